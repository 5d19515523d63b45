// The dialer pages that the contact-list panel and the add-contacts picker show but do not build: the
// main list's manual dialer, the picker's phone page and its share-link page; the dialer panel's
// utilities panel, which the dialer panel shows but does not build; and the e-mail and phone-number
// import dialogs (below). The dialer windows
// implement these interfaces and register a maker for each at start-up; without a maker the main list
// has no dialer and a picker page of that kind cannot be created. GUI thread only.
#pragma once

#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGUIUsers;

// The main list's manual phone dialer (dialog template 2225).
struct IContactListDialer {
    static constexpr UINT kTemplateId = 2225;
    virtual ~IContactListDialer() = default;
    // Creates the dialer as a child of `parent`; FALSE when it could not be made.
    virtual BOOL Create(win::ui::Window* parent) = 0;
    // The dialer's window (null before Create).
    virtual win::ui::Window* GetWindow() = 0;
    // Its country control selects its current country again, telling the dialer; then it repaints.
    virtual void ReselectCountry() = 0;
    // Closes the pop-up window the dialer keeps open (WM_CLOSE) and forgets it; nothing without one.
    virtual void ClosePopup() = 0;
    // Applies its translated texts again.
    virtual void UpdateTexts() = 0;
    // The calling credit it shows: the remaining talk seconds and the balance in hundredths.
    virtual void SetCredits(DWORD seconds, LONG cents) = 0;
    // The main window keeps every dialer on one country and one number: the country (a row of the
    // country table) selected without telling anyone, and the number text (empty: the cue again).
    virtual void SelectCountry(int index) = 0;
    virtual void SetNumberText(const std::u16string& text) = 0;
};

// The remaining talk time as the manual dialer shows it, with its bold markup: whole minutes
// ("<B>%ld</B>") when a minute or more is left or an exact number of minutes (0 included), otherwise
// minutes and seconds ("<B>%.2d:%.2d</B>", so 59 seconds are "00:59").
std::u16string FormatDialerTalkTime(DWORD seconds);

// The add-contacts picker's phone page (dialog template 16008).
struct IPickerPhonePage {
    static constexpr UINT kTemplateId = 16008;
    virtual ~IPickerPhonePage() = default;
    virtual BOOL Create(win::ui::Window* parent) = 0;
    virtual win::ui::Window* GetWindow() = 0;
    // Its country control selects a country (a row of the country table) without telling its parent.
    virtual void SetCountry(int index) = 0;
    // Lays the dialer's credits area out again.
    virtual void LayoutCredits() = 0;
};

// The add-contacts picker's share-link page (dialog template 16207).
struct IPickerLinkPage {
    static constexpr UINT kTemplateId = 16207;
    virtual ~IPickerLinkPage() = default;
    // 0: the user's own call-me link; 1: the given text as a broadcast link.
    virtual void SetMode(int broadcast, const std::u16string& text) = 0;
    // Shows a link text with its flag.
    virtual void SetLink(const std::u16string& text, int flag) = 0;
    virtual BOOL Create(win::ui::Window* parent) = 0;
    virtual win::ui::Window* GetWindow() = 0;
};

// The dialer panel's utilities panel (dialog template 16009), shown below the panel's number area in
// place of the keypad: the phone book with its search field, the dialled numbers or the save-number
// pane. Its parent, the dialer panel, hears WM_DIALER_UTILS_CLOSED, WM_DIALED_NUMBER_PICKED and
// WM_PHONEBOOK_ENTRY_PICKED from it. Without a maker the dialer panel has no utilities panel.
struct IDialerUtilsPanel {
    static constexpr UINT kTemplateId = 16009;
    // The panes: phone book, dialled numbers, save number, none.
    enum Mode : int { kPhoneBook = 0, kDialedNumbers = 1, kSaveNumber = 2, kNone = 4 };
    virtual ~IDialerUtilsPanel() = default;
    virtual BOOL Create(win::ui::Window* parent) = 0;
    virtual win::ui::Window* GetWindow() = 0;
    // Shows the pane of the mode and hides the others (kNone: every pane hidden).
    virtual void SetMode(int mode) = 0;
    virtual int GetMode() const = 0;
    // The phone book's search field back to its cue.
    virtual void ResetSearchCue() = 0;
    // The number the save-number pane offers to save (international form; empty for none).
    virtual void SetSaveNumber(const std::u16string& number) = 0;
};

// The modal dialogs that the call-me link panel, the phone book and the settings pages open but
// do not build; the dialogs' folder registers their makers at start-up. Without a maker the dialog
// cannot be opened, which its caller treats as cancelled.
// The e-mail dialog; mode 2 sends the user's call-me link by e-mail.
struct IAddEMailDialog {
    virtual ~IAddEMailDialog() = default;
    // Shows the dialog modally; IDOK or IDCANCEL.
    virtual int DoModal() = 0;
};

// The social network's publish dialog: run modally, it gets a Facebook token and, with its link-only
// switch cleared, publishes the user's call-me link; its state afterwards tells how it ended.
struct IPublishLinkDialog {
    virtual ~IPublishLinkDialog() = default;
    virtual int DoModal() = 0;
    virtual int GetState() const = 0;
};

// The import of telephone contacts from Outlook.
struct IImportPhoneNumbersDialog {
    virtual ~IImportPhoneNumbersDialog() = default;
    // Shows the dialog modally; IDOK when the user imported.
    virtual int DoModal() = 0;
    // After IDOK the chosen entries, each "name;mobile;home;office;e-mail".
    virtual const std::vector<std::u16string>& GetEntries() const = 0;
};

using ContactListDialerMaker = std::function<std::unique_ptr<IContactListDialer>()>;
using PickerPhonePageMaker = std::function<std::unique_ptr<IPickerPhonePage>()>;
using PickerLinkPageMaker = std::function<std::unique_ptr<IPickerLinkPage>()>;
using DialerUtilsPanelMaker = std::function<std::unique_ptr<IDialerUtilsPanel>()>;
// (parent window, contacts to preselect or null, mode)
using AddEMailDialogMaker = std::function<std::unique_ptr<IAddEMailDialog>(win::ui::Window*, CGUIUsers*, int)>;
// (parent window, mode, entry-point value of its usage metric, link-only switch, modal flag)
using PublishLinkDialogMaker =
    std::function<std::unique_ptr<IPublishLinkDialog>(win::ui::Window*, int mode, int entryPoint, bool linkOnly, bool modal)>;
// (parent window)
using ImportPhoneNumbersDialogMaker = std::function<std::unique_ptr<IImportPhoneNumbersDialog>(win::ui::Window*)>;

// Makes a page dialog a child window of `parent` under the control id `id` and runs its creation
// (WM_CREATE, WM_INITDIALOG); not shown. FALSE when its WM_CREATE failed.
BOOL CreateChildDialog(win::ui::Dialog& dialog, win::ui::Window* parent, UINT id);

// Registers (or, with an empty maker, removes) the maker of each page kind.
void RegisterContactListDialerMaker(ContactListDialerMaker maker);
void RegisterPickerPhonePageMaker(PickerPhonePageMaker maker);
void RegisterPickerLinkPageMaker(PickerLinkPageMaker maker);
void RegisterDialerUtilsPanelMaker(DialerUtilsPanelMaker maker);
void RegisterAddEMailDialogMaker(AddEMailDialogMaker maker);
void RegisterImportPhoneNumbersDialogMaker(ImportPhoneNumbersDialogMaker maker);
void RegisterPublishLinkDialogMaker(PublishLinkDialogMaker maker);
// Each page kind's maker slot by the maker's name, with whether a maker is registered in it.
void ForEachDialerMaker(const std::function<void(const char* name, bool registered)>& visit);

// A new page of each kind, or null when no maker is registered.
std::unique_ptr<IContactListDialer> MakeContactListDialer();
std::unique_ptr<IPickerPhonePage> MakePickerPhonePage();
std::unique_ptr<IPickerLinkPage> MakePickerLinkPage();
std::unique_ptr<IDialerUtilsPanel> MakeDialerUtilsPanel();
std::unique_ptr<IAddEMailDialog> MakeAddEMailDialog(win::ui::Window* parent, CGUIUsers* users, int mode);
std::unique_ptr<IImportPhoneNumbersDialog> MakeImportPhoneNumbersDialog(win::ui::Window* parent);
std::unique_ptr<IPublishLinkDialog> MakePublishLinkDialog(win::ui::Window* parent, int mode, int entryPoint, bool linkOnly,
                                                          bool modal);
