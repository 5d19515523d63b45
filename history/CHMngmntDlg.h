// The chat history window: the stored text chats of one contact at a time, a page of at most 1000
// messages of the chosen period in the owner-drawn message list, with the contact selector and its
// type-ahead, the period filter, the Back and Next paging links, the sortable date column, a preview
// of the selected message and the search bar. Every read goes to the chat-history store's worker and
// comes back through IChatHistoryEvents on the GUI thread. Modeless; the main window opens it as
// module 47 and forgets it when it says it closes. Made modeless with auto-deletion, the object deletes
// itself after its window is gone.
// GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/RichEditEmoticons.h"
#include "guiutils/SmallCtrls.h"
#include "guiutils/StateStatic.h"
#include "guiutils/SystemButton.h"
#include "guiutils/VelmoBaseDlg.h"
#include "history/ListChatHistory.h"
#include "im/ChatHistoryMgr.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CCHMngmntDlg : public CVelmoBaseDlg, public CGuiNotifier, public IChatHistoryEvents {
public:
    enum : UINT {
        IDD = 9674,
        IDC_CLOSE = 9675, IDC_SETTINGS = 9676, IDC_FIND_NEXT = 9677, IDC_FIND_PREVIOUS = 9678,
        IDC_CLEAR_HISTORY = 9679, IDC_REMOVE = 9680, IDC_CAPTION = 9688, IDC_LIST = 9689, IDC_CONTACTS = 9690,
        IDC_PERIOD = 9691, IDC_FIND = 9692, IDC_PREVIEW = 9694, IDC_SAVE_AS = 9695, IDC_NO_ITEMS = 9700,
        IDC_LOADING = 9704,
    };
    // Pictures: the link arrows (strips), the not-found icon, the magnifier, the buttons and the notes.
    static constexpr UINT kBackArrow = 9701, kNextArrow = 9702, kNotFoundIcon = 9687, kMagnifier = 9693,
                          kCloseImage = 2017, kSettingsImage = 9685, kSaveAsImage = 9699, kNextImage = 9681,
                          kPreviousImage = 9682, kClearImage = 9683, kRemoveImage = 9684, kNoItemsIcon = 2051,
                          kLoadingIcon = 9703;
    static constexpr int kBodyWidth = 690, kBodyHeight = 525;
    static constexpr int kPageRows = 1000;
    static constexpr int kHelpTopic = 79;
    static constexpr DWORD kOpenedStatistic = 174;
    static constexpr int kSettingsModule = 7, kSettingsPage = 2;
    static constexpr int kChatHistoryModule = 47;
    static constexpr COLORREF kLinkColour = 0xB3750F; // RGB(15,117,179)
    // The search starts this long after the last change of its text (timer 3).
    static constexpr UINT_PTR kFindTimer = 3;
    static constexpr UINT kFindDelayMs = 600;
    // The rows' menu and its commands.
    enum : UINT { IDM_ROW_MENU = 9696, IDM_REMOVE = 9697, IDM_COPY = 9698 };
    // The look of a link arrow.
    enum LinkState { kLinkNormal = 0, kLinkHover = 1, kLinkPressed = 2 };

    // `contactId` is selected once the contacts are loaded (may be empty); `mgr` is the process's store
    // unless given.
    explicit CCHMngmntDlg(const std::u16string& contactId, CChatHistoryMgr* mgr = nullptr);
    ~CCHMngmntDlg() override;

    // The main window opens the window again for `id`: its entry is selected and loaded, or added with
    // the empty-result note.
    void SelectContact(const std::u16string& id);
    // Replaces the contact the first contact load selects (before that load has answered).
    void SetInitialContact(const std::u16string& id) { m_strInitialContact = id; }

    // ---- IChatHistoryEvents ----
    void FinishPerformFind(CppSQLite3Query& query, int32_t firstRow, uint64_t anchor) override;
    void FinishedGetAllContacts(CppSQLite3Query& query) override;
    void FinishedGetLimitedItems(CppSQLite3Query& query, int32_t total, bool withCount) override;
    void FinishedPrepareExportToFile(CppSQLite3Query& query) override;

    void OnLangChanged() override;
    int GetHelpTopic() const override { return kHelpTopic; }

    // ---- state, as the window shows it ----
    int32_t GetTotal() const { return m_nTotal; }
    int32_t GetFirst() const { return m_nFirst; }
    bool IsRequestPending() const { return m_bRequestPending; }
    bool IsItemsLoading() const { return m_bItemsLoading; }
    bool IsContactsLoading() const { return m_bContactsLoading; }
    bool IsPagingBusy() const { return m_bPagingBusy; }
    bool IsNotFound() const { return m_bNotFound; }
    bool IsFindPending() const { return m_bFindPending; }
    bool HasNextLink() const { return m_nTotal > 0 && m_nFirst + kPageRows <= m_nTotal; }
    bool HasBackLink() const { return m_nTotal > 0 && m_nFirst > kPageRows; }
    int GetLinkState(bool next) const { return next ? m_nNextState : m_nBackState; }
    // The selected entry's contact id, empty for none.
    std::u16string GetSelectedContactId() const;
    CListChatHistory& GetList() { return m_List; }
    CComboBoxExt& GetContacts() { return m_cbContacts; }
    CComboBoxExt& GetPeriod() { return m_cbPeriod; }
    CEditFind& GetFindEdit() { return m_edFind; }
    CRichChatMsg& GetPreview() { return m_reMessage; }
    CStateStatic& GetNoItemsNote() { return m_lblNoItems; }
    CStateStatic& GetLoadingNote() { return m_lblLoading; }
    CBtnEx& GetButton(UINT id);
    // The link's arrow and text in client coordinates.
    RECT GetLinkArrowRect(bool next) const;
    RECT GetLinkTextRect(bool next) const;
    // The paging strip's line as it is drawn ("<B>1</B>-<B>1000</B> of total <B>2500</B> messages"),
    // and its plain text; empty while there is nothing to page.
    std::u16string GetStripMarkup() const;
    std::u16string GetStripText() const;
    // The body rectangle in window coordinates (where the child controls are placed).
    RECT GetBodyInWindow() const;
    static std::u16string Tr(const std::u16string& id);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;

private:
    // ---- contacts ----
    void LoadContacts();
    int AddContact(const std::u16string& id);
    // The text of the contact's selector entry: its display name, "%s (%s)" for a Facebook friend,
    // the id when the main window cannot name it.
    std::u16string ContactText(const std::u16string& id);
    // The contact's display name as the main window knows it; the id when it knows none.
    std::u16string DisplayNameOf(const std::u16string& id);
    int FindContactEntry(const std::u16string& id) const;
    void EmptyContacts();
    void OnContactsEditChange();
    void OnContactsDropDown();
    void ShowEmptyForSelected();

    // ---- pages ----
    void LoadSelectedContact();
    void RequestPage(uint64_t key, bool forward, bool recount);
    std::u16string LookupDisplayName(const std::u16string& id);
    void AppendDisplayName(std::u16string& list, const std::u16string& id);
    void FinishLoad(bool noResult);
    void SetBusy();
    // The busy cursor while a contact's first page or a request is outstanding.
    void UpdateCursor();
    void ResetPreviewAndSearch();
    void OnColumnClick(int column);
    void OnListItemChanged(const win::ui::NMLISTVIEW& change);
    void OnBtnSettings();

    // ---- search, removal, copy and export ----
    void OnFindTextChanged();
    void OnFindTimer();
    void StartFind();
    void OnBtnFind(int direction);
    void OnBtnRemove();
    void OnBtnClearHistory();
    void OnListContextMenu();
    void OnCopyToClipboard();
    void OnBtnSaveAs();
    // The export file's text: the header and a line a row, with the first five recipients.
    std::u16string ExportText(const std::u16string& contactId, CppSQLite3Query& query);
    // The search text as typed, trimmed ("" while the cue text shows).
    std::u16string SearchText() const;
    void RepaintNotFound();

    // ---- paging links ----
    void ComputeLinkRects();
    void RepaintStrip();
    void RepaintLink(bool next);
    void OnMouseMoveLinks(POINT point);
    bool OnLButtonDownLinks(POINT point);
    bool OnLButtonUpLinks(POINT point);
    bool OverLink(bool next, POINT point) const;

    // Text 1 of a result row ("" for NULL); the contact of an id through the main window (null when
    // it knows none); a text trimmed.
    static std::u16string Field(CppSQLite3Query& query, int column);
    static CObjPtr<CGUIUser> ContactById(const std::u16string& id);
    static std::u16string Trimmed(const std::u16string& text);
    // The item of a result row, its names looked up (the recipients up to `recipients`).
    CObjPtr<CHistoryListItem> MakeItem(CppSQLite3Query& query);
    // Fills the list with the result's rows (in reverse for `reversed`), redrawing off meanwhile.
    void FillRows(CppSQLite3Query& query, bool reversed);

    void ApplyTexts();
    void FillPeriods(int select);
    void Layout();
    LRESULT OnCreateWindow(WPARAM wParam, LPARAM lParam);
    void OnDestroyWindow();
    bool OnCommand(UINT id, UINT code);
    void AskToEnableSaving();

    CChatHistoryMgr* m_pMgr;
    std::u16string m_strInitialContact;
    int32_t m_nTotal = 0;
    int32_t m_nFirst = 1;
    int m_nPageDirection = 1;
    int m_nFindDirection = 1;
    bool m_bRequestPending = false;
    bool m_bNextPending = false, m_bBackPending = false;
    bool m_bItemsLoading = false;
    bool m_bContactsLoading = false;
    bool m_bFindPending = false, m_bNotFound = false;
    uint64_t m_nFindKey = 0;
    bool m_bSortReset = false;
    bool m_bPagingBusy = false;
    bool m_bTypeAhead = false; // the type-ahead opens the list itself: no refill then
    bool m_bInitialised = false;
    int m_nBackState = kLinkNormal, m_nNextState = kLinkNormal;
    std::map<std::u16string, int> m_KnownContacts;
    std::map<std::u16string, std::u16string> m_SelectorTexts;
    std::map<std::u16string, std::u16string> m_DisplayNames;

    CPanelCaption m_lblCaption;
    CListChatHistory m_List;
    CComboBoxExt m_cbContacts;
    CComboBoxExt m_cbPeriod;
    CEditFind m_edFind;
    CRichChatMsg m_reMessage;
    CStateStatic m_lblNoItems;
    CStateStatic m_lblLoading;
    CBtnEx m_btnClose, m_btnSettings, m_btnFindPrevious, m_btnFindNext, m_btnSaveAs, m_btnClearHistory, m_btnRemove;
    CSystemButton m_BackArrow;
    CSystemButton m_NextArrow;
    BitmapCore m_NotFoundIcon;
    BitmapCore m_Magnifier;
    RECT m_rcBackText{}, m_rcNextText{};
};
