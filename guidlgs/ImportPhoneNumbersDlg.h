// "Importing phone contacts from Microsoft Office Outlook": the phone book's Import. A search thread
// walks Outlook's Contacts folder and its sub-folders (sub-folders first) and collects one line per
// contact with a mobile, home or business number; the dialog then lists them with check boxes and,
// on OK, hands the checked ones back as lines (model/PhoneContactLine.h). The dialog hides itself
// while the search starts (Outlook may ask the user for access) and shows itself again once the
// first item of a folder was read.
//
// The thread shares only the search state below with the dialog, which it holds itself, and reaches
// the dialog only by messages posted to its window id. Closing sets the stop event and waits at most
// a second; a thread still blocked in Outlook then is handed over to the finishing threads, which
// the process joins at its end, and never touches the closed dialog.
#pragma once

#include "guidlgs/OutlookObjectModel.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ListCtrlSearchResults.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "rosterui/DialerPages.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CImportPhoneNumbersDlg : public CVelmoBaseDlg, public CGuiNotifier, public IImportPhoneNumbersDialog {
public:
    static constexpr UINT IDD = 6997;
    static constexpr UINT IDC_OK = 7000, IDC_CANCEL = 7001, IDC_SELECT_ALL = 7002, IDC_DESELECT_ALL = 7003,
                          IDC_CAPTION = 7004, IDC_STATUS = 7005, IDC_SELECT_NOTE = 7006, IDC_LIST = 7007,
                          IDC_NONE_FOUND = 7008, IDC_ANIMATION = 7009, IDC_HIDDEN = 7011;
    static constexpr UINT kHeaderPicture = 6998, kNoteIcon = 17012, kAnimation = 7010, kNoneIcon = 2051,
                          kOkStrip = 2017, kSelectStrip = 6942;
    static constexpr UINT_PTR IDT_START_SEARCH = 1;
    static constexpr UINT kStartDelayMs = 1500;
    static constexpr UINT WM_PHONE_SEARCH_DONE = 0xFC5;
    // Posted by the search thread after the first item of a folder: the dialog shows itself again.
    static constexpr UINT WM_PHONE_SEARCH_SHOW = 0xFC6;
    static constexpr DWORD kStopWaitMs = 1000;
    static constexpr int kHelpTopic = 53;
    static constexpr int kBodyWidth = 590, kBodyHeight = 427;
    // The state images of a row's box.
    static constexpr UINT kUnchecked = 1, kChecked = 2;

    // What the dialog and its search thread share: held by both, so that it outlives whichever goes
    // first.
    struct SearchShare {
        SearchShare();
        ~SearchShare();
        SearchShare(const SearchShare&) = delete;
        SearchShare& operator=(const SearchShare&) = delete;
        bool Stopped() const;

        HANDLE stopEvent = nullptr;  // manual reset, set to stop the search
        HANDLE endedEvent = nullptr; // set by the thread as its last step
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> running{false};
        std::mutex lock; // guards lines
        std::vector<std::u16string> lines;
    };

    explicit CImportPhoneNumbersDlg(win::ui::Window* parent);
    ~CImportPhoneNumbersDlg() override;

    // IImportPhoneNumbersDialog
    int DoModal() override { return CVelmoBaseDlg::DoModal(); }
    const std::vector<std::u16string>& GetEntries() const override { return m_lines; }

    int GetHelpTopic() const override { return kHelpTopic; }
    void OnLangChanged() override;

    // Checks (true) or unchecks every row.
    void CheckAll(bool checked);
    void DisplayResults();
    bool IsSearchRunning() const { return m_pShare && m_pShare->running.load(); }
    // The stop event of the current search (null once the dialog let go of it).
    HANDLE GetStopEvent() const { return m_pShare ? m_pShare->stopEvent : nullptr; }
    bool IsNoteShown() const { return m_bNote; }

    CListCtrlInviteMail& GetList() { return m_List; }
    CStaticEx& GetStatus() { return m_lblStatus; }
    CBtnEx& GetOkButton() { return m_btnOK; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    CStateStatic& GetNoneFound() { return m_lblNone; }

    // The search thread's work, on its share only.
    static void _ReadLocalNumbers(std::shared_ptr<SearchShare> share);
    static void SearchOutlook(SearchShare& share);
    static void GetContactsFromFolder(SearchShare& share, Outlook::MAPIFolder& folder);

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button.
    void OnOK() override {}
    void OnCancel() override { HandleClose(win::ui::IDCANCEL); }
    void OnTimer(UINT_PTR id);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnSearchDone(WPARAM, LPARAM);
    LRESULT OnSearchShow(WPARAM, LPARAM);
    LRESULT OnNotifyMsg(WPARAM, LPARAM);
    void OnBtnOK();
    void OnBtnCancel() { HandleClose(win::ui::IDCANCEL); }
    void OnSelectAll() { CheckAll(true); }
    void OnDeselectAll() { CheckAll(false); }

private:
    void PlaceButtons();
    void SetupList();
    void SetupStatics();
    void SetTexts();
    void LayoutControls();
    void UpdateOkButton();
    void HandleClose(int result);
    // Stops the search: the stop event, at most kStopWaitMs for the thread, then the thread joined or
    // handed over.
    void Abort();
    // A body rectangle in window coordinates.
    RECT At(int left, int top, int width, int height) const;

    std::vector<std::u16string> m_lines;
    std::shared_ptr<SearchShare> m_pShare;
    std::thread m_SearchThread;
    bool m_bNote = true;
    bool m_bSearched = false;
    BitmapCore m_Header;
    BitmapCore m_NoteIcon;

    CStaticEx m_lblStatus, m_lblSelect;
    CPanelCaption m_Caption;
    CStateStatic m_lblNone;
    CAnimGifCntrl m_Anim;
    CListCtrlInviteMail m_List;
    CBtnEx m_btnSelectAll, m_btnDeselectAll, m_btnOK, m_btnCancel;
};

