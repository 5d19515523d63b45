// The contact tree: every contact list of the client is one. Contacts are rows under group rows; the
// tree files them by the contact filter, the grouping and the view mode, keeps them in a defined order
// with one coalesced sort, finds them by text, follows the changes of every contact it holds and tells
// its parent window about them through private messages. The tree keeps its own indexes from contacts
// and group names to rows, so no operation walks the rows to find one. It paints its own background
// and fades; rows are drawn by the row drawing. GUI thread only, except that a contact change
// announced on another thread is handed over to the GUI thread.
#pragma once

#include "guiutils/DropSource.h"
#include "guiutils/DropTarget.h"
#include "model/GUIUsers.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/TreeCtrl.h"
#include "runtime/Observer.h"

#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGroupTreeEx;
class CSystemButton;

// One row action button: a frame of a strip shared by every row (0 idle, 1 row hot, 2 under the mouse,
// 3 pressed, 4 empty), the state being the frame drawn. A button without strip is zero pixels wide.
struct CGroupTreeItemButton {
    const CSystemButton* strip = nullptr;
    int state = 0;
    bool enabled = true;
    int Width() const;
    int Height() const;
};

using win::ui::HTREEITEM;

// m_wFlags.
inline constexpr WORD TREE_OWN_LIST = 0x1;            // the signed-in user's own contact list
inline constexpr WORD TREE_SPECIAL_GROUPS_ONLY = 0x2; // only "Found" and "Skype contacts" may be created

// What a running sort reads of one contact, once: its kind, presence, subscription and call count,
// whether it is reachable and its shown name folded to lower case (treetext::Lower).
struct CGroupTreeSortFacts {
    int type = 0;
    int presence = 0;
    DWORD subscription = 0;
    DWORD callCount = 0;
    bool reachable = false;
    std::u16string name;
};

// The record of every row (its item data). A group row has no contact.
class CGroupTreeItem {
public:
    static constexpr size_t kButtons = 13;

    CGroupTreeItem() = default;
    CGroupTreeItem(const CGroupTreeItem&) = delete; // its buttons point into it
    CGroupTreeItem& operator=(const CGroupTreeItem&) = delete;

    int m_bExpanded = 0;
    int m_nChildren = 0;
    std::u16string m_strGroup; // a group row: its name; a contact row: the group it sits under
    CObjPtr<CGUIUser> m_spUser;
    // Its contact's facts while the tree sorts (set for each sort, read only during it); next to the
    // contact, as a sort reads the two together.
    const CGroupTreeSortFacts* m_pSortFacts = nullptr;
    HTREEITEM m_hItem = nullptr;
    // The row's buttons: each null or a slot of the row's own store, so a row costs no allocation each.
    std::array<CGroupTreeItemButton*, kButtons> m_buttons{};
    std::array<CGroupTreeItemButton, kButtons> m_buttonStore{};
    BYTE m_bSelected = 0;
    std::list<HTREEITEM>* m_pSelection = nullptr;

    // Selects the row (flag set, row at the head of the tree's selection) or deselects it.
    void SetSelected(BOOL on);
};

// The rows of one contact.
class CItemIndex : public CAObject {
public:
    CObjPtr<CGUIUser> m_spUser;
    std::list<HTREEITEM> m_items;
};

// The group rows of one name.
class CGroupIndex : public CAObject {
public:
    std::list<HTREEITEM> m_items;
};

class CGroupTree : public win::ui::TreeCtrl, public CObserver, public CDropTargetBinder, public CDropSourceBinder {
    DECLARE_MESSAGE_MAP()
public:
    explicit CGroupTree(BOOL dragDrop);
    ~CGroupTree() override;

    // ---- filling (GUI thread) ----
    void AddUsers(CGUIUsers* users, CGUIUsers* mostFrequent, BOOL postSort);
    BOOL AddUser(CGUIUser* user, CGUIUsers* mostFrequent);
    BOOL AddUserNoGroup(CGUIUser* user);
    BOOL RemoveUser(CGUIUser* user, BOOL removeEmptiedGroups);
    void SetGroupBy(int mode, BOOL force, BOOL sortAfter);
    void SetViewMode(int mode);
    void QuickFind(const std::u16string& text, CGUIUsers* users);
    BOOL UserMatchesFind(CGUIUser* user, const std::u16string& text);
    // Replaces every row with the given contacts and regroups.
    void SetUsers(CGUIUsers* users);
    // Removes the given contacts, and the groups they leave empty that are not built in (with their
    // saved state).
    void RemoveUsers(CGUIUsers* users);
    // Stops observing every contact the tree holds.
    void UnadviseAllUsers();

    // ---- set-up, saved view settings and the filter (GroupTreeSettings.cpp) ----
    // Set-up after the window exists: the own list reads its saved view; any other tree shows all
    // contacts. Then row height, fixed groups and the hint tooltip.
    void Init(BOOL ownList);
    // The own list's view mode, grouping, "Most frequently called" switch and group states, from the
    // registry or Config.ini.
    void ReadViewSettings();
    // Writes them back and empties the group states.
    void SaveViewSettings();
    // Empties the tree at sign-out (the own list saves its view settings first).
    void ResetTree();
    // The contact filter (-1 none yet, 0 all, 1 the service's contacts, 2 social-network chat
    // contacts): regroups and scrolls the host to the top.
    void SetFilter(int filter);
    // The tree shows a service account, or a reachable social-network friend on the service.
    bool HasReachableContacts() const;

    // ---- groups ----
    void CreateFixedGroups();
    // The group row's record, made when missing; FALSE when the name is refused.
    BOOL InsertGroup(const std::u16string& name, CGroupTreeItem** record = nullptr);
    BOOL AddUserToGroup(CGUIUser* user, const std::u16string& group);
    std::u16string GetStatusGroup(CGUIUser* user);
    BOOL IsGroupShown(const std::u16string& name) const;
    BOOL IsUserInGroup(CGUIUser* user, const std::u16string& group);
    // The saved expand states, by group key.
    bool GetGroupState(const std::u16string& name, int& expanded) const;
    void SetGroupState(const std::u16string& name, int expanded);
    bool HasGroupState(const std::u16string& key) const { return m_groupStates.count(key) != 0; }
    // Forgets a group: its entry in the group map and its saved state.
    void RemoveGroup(const std::u16string& name);
    // For the main window's "Move contact to" and "Copy contact to": with one contact selected in
    // one row, the row's group as `current` and every other group the contact is not in, but the
    // built-in ones; else the translated "All" and no groups.
    void GetCopyMoveGroups(std::vector<std::u16string>& groups, std::u16string& current) const;
    void PruneTreeStates();

    // Built-in and reserved names (translated where the tree translates them).
    static bool IsBuiltInGroupName(const std::u16string& name);
    static bool IsReservedGroupName(const std::u16string& name);
    // A group's key under "TreeStates": the English name for a built-in name, else the name.
    static std::u16string GroupKey(const std::u16string& name);
    // Whether the filter admits a kind of contact (0 all, 1 the service's, 2 the social network's).
    bool IsFilterShown(int kind) const;

    // ---- rows ----
    HTREEITEM InsertIndexedItem(const win::ui::TVINSERTSTRUCTW& insert);
    void UnindexItem(HTREEITEM item);
    void UnindexItem(HTREEITEM item, const CGroupTreeItem* record); // `record`: the row's item data
    void DeleteIndexedItem(HTREEITEM item);
    void GetUserItems(CGUIUser* user, std::list<HTREEITEM>& items) const;
    void GetUsersItems(CGUIUsers* users, std::list<HTREEITEM>& items) const;
    void GetGroupItems(std::list<HTREEITEM>& items) const;
    CGroupTreeItem* GetRecord(HTREEITEM item) const
    {
        return item ? reinterpret_cast<CGroupTreeItem*>(GetItemData(item)) : nullptr;
    }
    // The integral height of a contact row (and, given a row, sets it).
    int ItemHeight(HTREEITEM item);

    // ---- sort ----
    static int CompareItems(LPARAM first, LPARAM second, LPARAM tree);
    // What the sort compares of a contact (its shown name compared case-blind).
    static CGroupTreeSortFacts SortFactsOf(CGUIUser* user);
    // The translated "Most frequently called", read once per sort.
    const std::u16string& MostFrequentName() const;
    // Posts WM_GROUPTREE_SORT unless one is pending (RequestRefresh is the name other windows use).
    void PostSort();
    void RequestRefresh() { PostSort(); }
    // Posts WM_TREEHOST_UPDATE to the host unless it has one pending.
    void PostHostUpdate();

    // ---- host and parent ----
    // The window the tree reports to: the host's parent with a host, else the tree's own parent.
    win::ui::Window* ReportWindow() const;
    void SetHost(CGroupTreeEx* host) { m_pHost = host; }
    CGroupTreeEx* GetHost() const { return m_pHost; }
    // Every row button back to idle at the cursor, the selection cleared, anchor and caret forgotten.
    virtual void ReleaseAllButtons();

    void OnNotify(CEvtBase* event) override;

    // ---- keyboard and mouse (GroupTreeInput.cpp) ----
    // The tooltip relay, Ctrl+A (select all) and Enter (the default action); TRUE when taken.
    BOOL PreTranslateMessage(MSG* msg);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnRButtonDblClk(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    // A press on a contact moved off its row: the drag of the selection, when one starts (TRUE: it ran
    // and the move is over).
    virtual BOOL StartDrag(POINT point);

    // ---- drag and drop (GroupTreeDragDrop.cpp) ----
    // Finishes the set-up once the tree has its host: a drag-and-drop tree takes drops of contacts
    // and files (the host scrolls while a drag hovers near its edges).
    void PreSubclassWindow();
    // The selected contacts' bare ids with the group of each row, but entries that cannot be dragged.
    CObjPtr<CStorageUsers> GetDragUsers() const;
    // The drop target's handlers (screen points): the hot row follows a drag; files are taken on a
    // contact row, contacts dragged from a tree grouped by groups on a group that is not reserved
    // (Ctrl copies, else move). A drop is carried out by a message the tree posts to itself.
    DWORD OnDragOver(DWORD keyState, int x, int y) override;
    bool CanDrop(DWORD keyState, int x, int y, DWORD& effect) override;
    DWORD OnDrop(DWORD keyState, int x, int y) override;
    void OnRegistered() override;
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    LRESULT OnDropUsers(WPARAM wParam, LPARAM lParam);
    // Adds the contact to `target` and (unless copying) takes it out of `source`, then tells every
    // tree and the roster.
    void CopyMoveUser(CGUIUser* user, const std::u16string& target, const std::u16string& source, BOOL copy);
    // No contact of the global contact list is in the group.
    static BOOL IsGroupEmpty(const std::u16string& name);
    BOOL OnMouseWheel(UINT flags, short delta, POINT screen);
    void HandleBtnDown(POINT point, BOOL left, BOOL dblClick);
    void HandleKeyDown(HTREEITEM item, int scrollMode);
    void SelectItemByKey(HTREEITEM item, BOOL paging);
    void ExtendSelection(HTREEITEM item, int scrollMode);
    void SelectAll();
    BOOL IsGroupOfItem(HTREEITEM group, HTREEITEM item) const;
    // The visible row whose on-screen rectangle holds the client point.
    HTREEITEM HitTestItem(int x, int y) const;
    void EnsureItemVisible(HTREEITEM item);
    void ScrollItemIntoView(HTREEITEM item, BOOL movingUp);
    // The contacts of the contact rows of the list, once each by user name, in list order.
    CObjPtr<CGUIUsers> GetUsersOfItems(const std::list<HTREEITEM>& items) const;
    CGroupTreeItem* GetSelectedGroup() const;
    void ClearSelection();
    void DeselectGroupChildren(HTREEITEM group);
    // The default action on the one selected contact: WM_GROUPTREE_ITEM_DBLCLK to the parent.
    void DoDblClick();
    // The room flag of the sign-in reply is set and the contact has a web link.
    BOOL HasParlorRoom(CGUIUser* user) const;
    // The row action buttons (GroupTreeButtons.cpp). Points and row rectangles are on screen (client
    // coordinates). PressSpecialButton without record releases the button at the point.
    void PressSpecialButton(int button, CGroupTreeItem* record, HTREEITEM item, POINT point);
    void UpdateButtonState(BOOL held, int button, POINT point, HTREEITEM previousHot, BOOL repaint);
    BOOL IsOverSpecialButton(int button, POINT point, const RECT& row, CGroupTreeItem* record);
    // The rectangle of a row button in the row's coordinates; empty when the row does not show it.
    RECT GetSpecialBtnRect(int button, const RECT& row, CGroupTreeItem* record);
    // Whether the row's kind lets the button act.
    bool ButtonActs(int button, CGroupTreeItem* record) const;
    // Every enabled button of the row to `state`, button 6 to `menuState` (-1 leaves a state).
    void SetRowButtonsState(CGroupTreeItem* record, int state, int menuState);
    // ---- hints (GroupTreeHints.cpp) ----
    // The tooltip of the rows and their buttons, made once (tool 1, plain text, 1024 pixels wide).
    void CreateHintTip();
    // The tooltip's text and rectangle for the hot row at a client point.
    virtual void UpdateHint(POINT point);
    // The row text of a contact's tooltip.
    std::u16string RowHintText(CGUIUser* user);
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }
    LRESULT OnSpecialButton(WPARAM wParam, LPARAM lParam);
    // Reachable: online, away or busy, or through mobile push.
    static bool IsReachable(CGUIUser* user);
    // Subscribed: roster bit value 1 set and a contact.
    static bool IsSubscribed(CGUIUser* user);
    LRESULT OnKeyDownMsg(WPARAM wParam, LPARAM lParam);
    LRESULT OnCharMsg(WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseWheelMsg(WPARAM wParam, LPARAM lParam);

    // ---- handlers ----
    LRESULT OnSortItems(WPARAM, LPARAM);
    LRESULT OnRegroup(WPARAM wParam, LPARAM);
    LRESULT OnReflectedNotify(WPARAM, LPARAM lParam);
    LRESULT OnUserChangedPosted(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnEraseBkgndMsg(WPARAM, LPARAM) { return TRUE; }
    LRESULT OnPaintMsg(WPARAM, LPARAM);
    LRESULT OnNcCalcSizeMsg(WPARAM wParam, LPARAM lParam);

    // Paints the frame into `dc` (content coordinates, the client area `client`).
    void PaintFrame(HDC dc, const RECT& client);
    // ---- drawing (GroupTreeDraw.cpp); rows in content coordinates ----
    // Every root row and its visible descendants.
    virtual void DrawRows(HDC dc, const RECT& client);
    void DrawItem(HDC dc, HTREEITEM item);
    void DrawGroupRow(HDC dc, CGroupTreeItem* record, const RECT& row);
    void DrawContactRowNormal(HDC dc, CGroupTreeItem* record, const RECT& row);
    void DrawContactRowLarge(HDC dc, CGroupTreeItem* record, const RECT& row);
    void DrawContactRowSmall(HDC dc, CGroupTreeItem* record, const RECT& row);
    void DrawContactRowList(HDC dc, CGroupTreeItem* record, const RECT& row);
    // Repaints the inclusive column range (from the row's left) over the inclusive row range (from its
    // top) in the row's background, the highlighted one or the plain one.
    void DrawPictureSideBars(HDC dc, const RECT& row, int firstColumn, int lastColumn, int firstRow, int lastRow,
                             BOOL highlighted);
    void DrawSpecialButton(HDC dc, int button, const RECT& row, CGroupTreeItem* record);
    // The picture a row shows for a contact (never null; it may be empty).
    const BitmapCore* GetUserPicture(CGUIUser* user) const;
    // Invisible, unknown, or offline and not reachable through mobile push.
    static bool IsShownUnavailable(CGUIUser* user);
    // A picture of the tree's set by resource number (empty when it did not load).
    const BitmapCore& Picture(UINT id) const;

    // ---- compact flat list: rows sized to fit the window (GroupTreeDraw.cpp) ----
    // 1 large, 0 normal or 2 small, by the client height and the number of rows.
    int ChooseCompactSize();
    void UpdateCompactRowSize();
    void ApplyCompactRowSize(int units);
    // The integral height of the first row under the first root row; 30 without one.
    int GetFirstRowUnits() const;
    LRESULT OnFitRows(WPARAM, LPARAM);
    LRESULT OnSizeMsg(WPARAM wParam, LPARAM lParam);
    // The row action buttons of a contact row: made when the row is filed, freed when it goes.
    virtual void CreateItemButtons(CGroupTreeItem* record);
    virtual void DeleteItemButtons(CGroupTreeItem* record);

    // ---- state (public: the keyboard, drawing, drag and drop and panels read and set it) ----
    std::map<std::u16string, CObjPtr<CItemIndex>> m_itemIndex;
    std::map<std::u16string, CObjPtr<CGroupIndex>> m_groupIndex;
    std::map<std::u16string, CGroupTreeItem*> m_groupMap;
    std::map<std::u16string, int> m_groupStates;
    std::list<HTREEITEM> m_selection;
    CObjPtr<CGUIUsers> m_spUsers;
    int m_nAccountUsers = 0;
    int m_nFacebookUsers = 0;

    BOOL m_bDragDrop = FALSE;
    int m_nFilter = -1;
    int m_nGroupBy = 0;
    int m_nViewMode = 0;
    int m_nCompactSize = 1;
    BOOL m_bCompact = FALSE;
    WORD m_wFlags = 0;
    BOOL m_bShowMostFrequent = FALSE;
    BOOL m_bShowActionButtons = TRUE;
    // The kind of contact list the window that owns the tree shows (0, 1 or 2; 0 unless it sets one):
    // the main window's menus and chat origins tell the lists apart by it.
    int m_nListKind = 0;
    BOOL m_bFindActive = FALSE;
    std::u16string m_strFind;
    HTREEITEM m_hAnchor = nullptr;
    HTREEITEM m_hCaret = nullptr;
    HTREEITEM m_hHot = nullptr;
    int m_nScrollY = 0;
    CGroupTreeEx* m_pHost = nullptr;
    BYTE m_bSortPending = 0;
    BOOL m_bContactPressed = FALSE;
    BOOL m_bDragging = FALSE;
    BOOL m_bInDragOver = FALSE; // the mouse-move handling runs for a drag: the pointer is not captured
    BOOL m_bPainted = FALSE;

    // The last group row any tree created (the main window reads it).
    static HTREEITEM s_hLastGroupItem;

private:
    // Takes the focus and makes this tree the main window's last used tree.
    void NoteLastUsed(const char16_t* where);
    // Releases every row button at the cursor.
    void ReleaseButtonsAtCursor();
    // The first and last rows of Home, End and select-all (a compact tree: its first child and at most
    // the seventh visible row).
    HTREEITEM FirstKeyRow() const;
    HTREEITEM LastKeyRow() const;
    // Toggles a group row's expand state (and, with `save`, stores it).
    void ToggleGroup(HTREEITEM item, bool save);
    void RightClickSteps(HTREEITEM item, HTREEITEM oldAnchor);
    RECT ScreenRect(HTREEITEM item) const;
    // Sets the host's scroll position and asks the host to follow it.
    void SetHostScrollPos(int pos);
    void ApplyChange(CGUIUser* user, DWORD kinds);
    void RepaintButton(HTREEITEM item, CGroupTreeItem* record, int button);
    // The row's button 6 made anew over the menu strip of a compact row height.
    void ReplaceMenuButton(CGroupTreeItem* record, int units);
    // The button's rectangle, false when the layout gives it no place.
    bool SpecialBtnPlace(int button, const RECT& row, CGroupTreeItem* record, RECT& out);
    // Which buttons the row's painter shows, by the row's kind.
    std::vector<int> ShownButtons(CGroupTreeItem* record, int layout);
    void DrawOverlay(HDC dc, CGUIUser* user, const RECT& square, bool large);
    void DrawPresence(HDC dc, CGUIUser* user, int x, int y, bool facebookRule);
    void DrawRowLines(HDC dc, const RECT& row);
    void LoadPictures();
    std::map<UINT, std::unique_ptr<BitmapCore>> m_pictures;
    win::ui::ToolTipCtrl m_ToolTip;
    // The contact records that have buttons: a posted button press acts only on a record still alive.
    std::unordered_map<const CGroupTreeItem*, int> m_liveRecords;
    void FileByStatusOrGroups(CGUIUser* user, bool bulk);
    void DeleteTreeStateValue(const std::u16string& name);

    // Setting the contacts notes the expand state of every group that each contact, filed alone,
    // would sit under (the batch filing that fills the tree shows fewer of them): the single filing
    // runs with rows and groups only counted here, without making them.
    struct NotedFiling {
        std::unordered_map<std::u16string, int> groups; // the groups filed into, by name
        std::unordered_map<std::u16string, int> rows;   // contact name + '\n' + group name
        std::unordered_map<std::u16string, int> users;  // the contacts with a row
        int accountUsers = 0;                            // as m_nAccountUsers would count them
    };
    void NoteSingleFilingStates(const std::vector<CObjPtr<CGUIUser>>& users, CGUIUsers* mostFrequent);
    // A contact's row counted in the noted filing; false when it had one in that group.
    bool NoteRow(CGUIUser* user, const std::u16string& group);
    bool IsGroupFiled(const std::u16string& name) const;
    int AccountUsers() const { return m_noted ? m_noted->accountUsers : m_nAccountUsers; }
    std::unique_ptr<NotedFiling> m_noted;

    // What a running sort reads once: each contact's facts (its rows point at them) and the
    // translated group name.
    bool m_bSorting = false;
    std::unordered_map<const CGUIUser*, CGroupTreeSortFacts> m_sortFacts;
    mutable std::u16string m_sortMostFrequent;
};
