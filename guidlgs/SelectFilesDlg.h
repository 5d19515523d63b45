// The "Send files" chooser: the user collects up to 20 files (each above 0 and at most 25 MB) and the
// recipients, may type a short message, and "Send" hands the request (a "files" document) with the
// recipients to the main window, which opens the upload window. A batch of files, chosen in the file
// dialog or handed over by the main window, is checked whole before anything is added: it is added
// completely or not at all. Its toolbar along the bottom adds, removes and opens files. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/DropTarget.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ListCtrlFiles.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUsers.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/GroupTreeEx.h"

#include <string>
#include <utility>
#include <vector>

class CStorageFiles;
class CSelectFilesDlg;

inline constexpr UINT WM_SELECTFILES_UPDATE = 0xFC1;
inline constexpr UINT WM_SELECTFILES_BROWSE = 0xFE3;

inline constexpr UINT IDC_SELECTFILES_SEND = 6525;
inline constexpr UINT IDC_SELECTFILES_ADDCONTACTS = 6524;
inline constexpr UINT IDC_SELECTFILES_REMOVECONTACTS = 6523;
inline constexpr UINT IDC_SELECTFILES_HELP = 6526;
inline constexpr UINT IDC_SELECTFILES_EDIT = 6528;
inline constexpr UINT IDC_SELECTFILES_SUMMARY = 6529;
inline constexpr UINT IDC_SELECTFILES_CALLNOTE = 6530;
inline constexpr UINT IDC_SELECTFILES_LIST = 6527;
inline constexpr UINT IDC_SELECTFILES_TOOLBAR = 2136;
inline constexpr UINT IDC_SELECTFILES_REMOVE = 2055;
inline constexpr UINT IDC_SELECTFILES_ADD = 2056;
inline constexpr UINT IDC_SELECTFILES_OPEN = 2137;

// The chooser's toolbar: "Remove files", "Add file to file list" and "Open file", placed from the left
// edge of its centred picture.
class CSelectFilesController : public win::ui::Dialog {
public:
    static constexpr UINT IDD = 2136;
    explicit CSelectFilesController(CSelectFilesDlg& owner);

    BOOL Create(win::ui::Window* parent, const RECT& rect);
    // Whether Create made the toolbar (a window object has its handle from the start).
    bool IsCreated() const { return m_bCreated; }
    void Layout();
    // The left edge of the centred picture in the toolbar's client area.
    int CentreLeft() const;

    CBtnEx m_btnRemove;
    CBtnEx m_btnAdd;
    CBtnEx m_btnOpen;

    DECLARE_MESSAGE_MAP()

protected:
    void OnOK() override {}
    void OnCancel() override {}
    void OnSize(UINT type, int cx, int cy);
    // The background into a memory picture: the tile stretched across, the centred picture, and at the
    // right edge the brand picture with its frame, or the product picture without a brand.
    BOOL OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnAdd();
    void OnRemove();
    void OnOpen();

private:
    CSelectFilesDlg& m_owner;
    BitmapCore m_Tile, m_Centre, m_BrandFrame, m_Product;
    bool m_bCreated = false;
};

class CSelectFilesDlg : public CVelmoBaseDlg, public CGuiNotifier, public CDropTargetBinder {
public:
    static constexpr UINT IDD = 6522;
    static constexpr int kModule = 5;
    static constexpr int kTransferModule = 4;
    static constexpr int kWidth = 650, kHeight = 565;
    static constexpr int kMaxFiles = 20;
    static constexpr ULONGLONG kMaxFileSize = 26214400;
    static constexpr int kHelpTopic = 23;
    static constexpr int kTargetSource = 5; // the main window's code of users chosen in this window
    static constexpr UINT kMenuOneContact = 2104, kMenuContacts = 2105;

    // A file that passed the checks: display name and path, kept apart (a path may hold any character).
    using StagedFile = std::pair<std::u16string, std::u16string>;

    explicit CSelectFilesDlg(win::ui::Window* parent = nullptr);
    ~CSelectFilesDlg() override;

    // Before the window is made: the recipients (a reference is kept), or a new empty collection.
    void SetRecipients(CGUIUsers* users);
    // 0 without recipients, 1 when the contact is one of them, -1 otherwise.
    int HasRecipient(CGUIUser* user) const;
    void AddUser(CGUIUser* user);
    CGUIUsers* GetRecipients() const { return m_pRecipients.Get(); }

    BOOL Create();
    void UpdateControls();
    // The file dialog until a choice passes or the user cancels.
    void BrowseFiles();
    // Files handed over (dropped or given to the main window); true when they were added.
    bool AddFiles(const std::vector<std::u16string>& paths);
    void RemoveSelectedFiles();
    // Opens the file at the selection mark with the desktop's program for its type.
    void OnFileView();
    // The request text "Send" hands over; empty when the document cannot be made.
    std::u16string BuildRequestXml() const;
    void OnSend();

    // Checks a batch in order against the list as it is; an empty text when every file passes, with the
    // files to add in `staged`, else the error to show. `dropped` adds the checks of handed-over paths.
    std::u16string CheckBatch(const std::vector<std::u16string>& paths, bool dropped,
                              std::vector<StagedFile>& staged) const;

    CListCtrlFiles& FileList() { return m_List; }
    CBtnEx& SendButton() { return m_btnSend; }
    CEditMsgVelmo& MessageEdit() { return m_Edit; }
    CStaticEx& SummaryLine() { return m_Summary; }
    CSelectFilesController& Toolbar() { return m_Toolbar; }
    CGroupTreeEx& RecipientTree() { return m_Tree; }
    CStateStatic& CallNote() { return m_CallNote; }
    CCheckBoxMulti& AddContactsToggle() { return m_AddContacts; }
    CBtnEx& HelpButton() { return m_btnHelp; }
    // The open contact picker, or null.
    CAddContactsDlg* ContactPicker() const { return m_pPicker; }

    // Opens the contact picker for files (with the recipients as taken), or closes the open one.
    void ToggleContactPicker();
    // The drag rules: dragged paths are refused only when none is a file (an empty list is taken);
    // dragged contacts are refused when any is a Skype contact, the placeholder entry or a
    // social-network chat contact.
    bool CanAcceptFiles(const std::vector<std::u16string>& paths) const;
    bool CanAcceptUsers(const std::vector<std::u16string>& ids) const;
    // The binder's side: dragged files by the rule above, contacts by it and then the binder's own
    // rule; dropped files come back as WM_SELECTFILES_ADDFILES, contacts as WM_VC_DROPUSERS.
    bool CanDrop(DWORD keyState, int x, int y, DWORD& effect) override;
    DWORD OnDrop(DWORD keyState, int x, int y) override;
    void OnRegistered() override;

    // Takes the contacts selected in the recipient tree out of the tree and the recipients.
    void RemoveRecipients();
    CBtnEx& RemoveContactsButton() { return m_btnRemoveContacts; }

    // Every text again from the catalogue.
    void OnLangChanged() override;
    // During a video call the file list is shorter and the call note shows below it.
    void OnTrafficChanged() override;

    int GetHelpTopic() const override { return kHelpTopic; }
    void OnDraw(HDC dc) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnUpdateMsg(WPARAM, LPARAM);
    LRESULT OnBrowseMsg(WPARAM, LPARAM);
    LRESULT OnAddFilesMsg(WPARAM, LPARAM);
    LRESULT OnFileListKey(WPARAM, LPARAM);
    // Selection changes in the file list refresh the buttons.
    LRESULT OnNotifyMsg(WPARAM, LPARAM);
    void OnSendButton();
    void OnHelpButton();
    void OnRemoveContactsButton() { RemoveRecipients(); }
    // The contacts among the recipient tree's selected rows.
    CObjPtr<CGUIUsers> SelectedRecipients() const;
    LRESULT OnToggleMsg(WPARAM, LPARAM);
    // The picker's chosen ids (lParam a new vector, deleted here).
    LRESULT OnAddUsers(WPARAM, LPARAM);
    LRESULT OnContactPickerClosed(WPARAM, LPARAM);
    // Dropped contacts (the payload a CStorageUsers): those known to the contact list and not yet
    // recipients become recipients.
    LRESULT OnDropUsers(WPARAM, LPARAM);
    // The recipient tree's selection changed: the Remove-contacts button follows it.
    LRESULT OnTreeSelection(WPARAM, LPARAM);
    // The main window's contact menu (one contact: 2104, several: 2105) for the selected recipients.
    LRESULT OnRButtonDownTree(WPARAM, LPARAM);
    // The main window's double-click action on the selected recipients.
    LRESULT OnLButtonDClickedTree(WPARAM, LPARAM);

private:
    void LayoutControls();
    void SetTexts();
    void SetUpRecipientTree();
    // Hands the recipients to an open contact picker again and reloads its list.
    void RefreshPicker();
    void AddStaged(const std::vector<StagedFile>& staged);
    void ShowError(const std::u16string& text);
    // While a file dialog or an error box is up, an open contact picker takes no input.
    void EnablePicker(bool enable);
    bool AsksBeforeClosing() const;

    CObjPtr<CGUIUsers> m_pRecipients;
    CBtnEx m_btnSend;
    CBtnEx m_btnRemoveContacts;
    CBtnEx m_btnHelp;
    CEditMsgVelmo m_Edit;
    CStaticEx m_Summary;
    CStateStatic m_CallNote;
    CCheckBoxMulti m_AddContacts{2073};
    CAddContactsDlg* m_pPicker = nullptr; // deletes itself after its window went
    BitmapCore m_Header;
    BitmapCore m_InfoIcon;
    HBITMAP m_hHeaderPattern = nullptr;
    CListCtrlFiles m_List;
    CSelectFilesController m_Toolbar{*this};
    // The recipients as a flat list of contacts, without groups.
    CGroupTreeEx m_Tree{FALSE, this};
    bool m_bTreeMade = false;
};
