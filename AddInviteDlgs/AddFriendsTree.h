// The add-friends tree: the list in which the friend-finder dialogs show the people they found. It
// keeps its rows itself (groups at the top level, person rows under their group or at the top level,
// and message rows standing in an empty group), each of a fixed height, in insertion order, and draws
// everything through one memory picture with a scroll offset of its own. This half holds the rows,
// the filling operations, the search filter, the row geometry, the painting and the scrolling; the
// row buttons' actions, the picture download and the spinner build on it. GUI thread only.
#pragma once

#include "AddInviteDlgs/AddFriendsUser.h"
#include "guiutils/SkinScrollbars.h"
#include "guiutils/SystemButton.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/TimerNode.h"

#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CAddFriendsTree;

// One row of the tree (its handle is its address).
struct AddFriendsTreeItem {
    enum Kind : DWORD { KIND_GROUP = 0, KIND_PERSON = 1, KIND_MESSAGE = 2 };
    // Person rows: idle, adding, done. Group rows: plain, "Add all" offered, all added.
    enum State : DWORD { STATE_IDLE = 0, STATE_ADDING = 1, STATE_DONE = 2, STATE_ADD_ALL = 3, STATE_ALL_ADDED = 5 };
    static constexpr int kButtons = 5;
    enum ButtonSlot { SLOT_MAIN = 0, SLOT_SPINNER = 1, SLOT_DONE = 2, SLOT_ADD_ALL = 3, SLOT_REMOVE = 4 };

    DWORD kind = KIND_GROUP;
    DWORD state = STATE_IDLE;
    DWORD empty = 0;
    DWORD expanded = 0;
    DWORD childCount = 0;
    std::u16string name;
    CObjPtr<CAddFriendsUser> user;
    AddFriendsTreeItem* handle = nullptr;
    std::array<std::unique_ptr<CSystemButton>, kButtons> buttons;
    DWORD spinnerFrame = 0;
    DWORD spinnerTime = 0;
    BYTE selected = 0;
    std::list<AddFriendsTreeItem*>* selectedList = nullptr;

    // The tree's structure.
    AddFriendsTreeItem* parent = nullptr;
    std::vector<AddFriendsTreeItem*> children;
    int Height() const { return kind == KIND_GROUP ? 21 : 60; }
};

class CAddFriendsTree : public win::ui::Window {
public:
    static constexpr UINT WM_AFT_REQUEST_PICTURE = 0xFB9;
    static constexpr UINT WM_AFT_PICTURE_READY = 0xFBA;
    static constexpr UINT WM_AFT_UPDATE_SCROLL = 0xFBB;
    static constexpr UINT WM_AFT_ROW_BUTTON = 0x1046;
    static constexpr int kLine = 30;
    static constexpr COLORREF kBack = 0xF5F5F5, kHover = 0xDFDDDA, kGroupTitle = 0x737373, kAddAll = 0xC6692A,
                              kAddAllGrey = 0x969696, kName = 0x353228, kDetails = 0x323232, kShownId = 0x9A9A9D;
    // The pictures of the rows.
    static constexpr UINT kMainStrip = 14005, kSpinnerStrip = 14051, kDoneMark = 14006, kRemoveStrip = 14048,
                          kGroupArrows = 14023, kDefaultPicture = 17011;

    explicit CAddFriendsTree(QWidget* parent = nullptr);
    ~CAddFriendsTree() override;

    // ---- Filling (GUI thread) ----
    void Init(BOOL paintVisibleOnly);
    bool FindOrCreateGroup(const std::u16string& name, AddFriendsTreeItem** row, BOOL serviceUsers);
    bool AddUser(CAddFriendsUser* user, const std::u16string& group);
    bool AddUserToGroup(CAddFriendsUser* user, const std::u16string& group);
    bool AddUserNoGroup(CAddFriendsUser* user);
    void AddMessageRow(const std::u16string& text, const std::u16string& group);
    void BeginUpdate();
    void EndUpdate(const std::u16string& group, const std::u16string& message);
    void Clear();
    void ResetUsers();
    void Filter(const std::u16string& text);
    void SetSearchEmail(const std::u16string& email) { m_sSearchEmail = email; }
    const std::u16string& GetSearchEmail() const { return m_sSearchEmail; }
    // The key lowered names a contact of the process-wide users, or is the signed-in user's name.
    static bool IsOwnOrContact(const std::u16string& key);

    // ---- Rows ----
    std::vector<AddFriendsTreeItem*> GetUserRows(const CAddFriendsUser* user) const;
    bool IsUserInGroup(const CAddFriendsUser* user, const std::u16string& group) const;
    AddFriendsTreeItem* RowAtPoint(POINT client) const;
    int GetContentHeight() const;
    void SelectRow(AddFriendsTreeItem* row, bool select);
    void ClearSelection();
    void DeleteRow(AddFriendsTreeItem* row);
    AddFriendsTreeItem* InsertRow(std::unique_ptr<AddFriendsTreeItem> row, AddFriendsTreeItem* parent);
    // The rows at the top level, in order.
    const std::vector<AddFriendsTreeItem*>& GetRoots() const { return m_Roots; }
    AddFriendsTreeItem* FindGroup(const std::u16string& name) const;
    // The row's rectangle in content coordinates (before the scroll offset); empty when it is hidden.
    RECT GetRowRect(const AddFriendsTreeItem* row) const;
    // A part of a row (0 main button, 1 spinner, 2 done mark, 3 "Add all", 4 remove button).
    RECT GetRowButtonRect(const AddFriendsTreeItem* row, int index) const;
    // "%s - Found (%d)" while a filter is active, else the group's name.
    std::u16string GetGroupTitle(const AddFriendsTreeItem* group) const;
    // The person's picture, else the default one; a person with a picture address and none yet becomes
    // the pending download when none is pending.
    const BitmapCore& GetUserPicture(CAddFriendsUser* user);
    // The person whose picture is being fetched, and whether the picture thread runs.
    CAddFriendsUser* GetPictureUser() const { return m_pPictureUser.Get(); }
    bool IsPictureThreadRunning() const { return m_PictureThread.joinable(); }
    // Shut-down: joins the picture threads that closed trees left running.
    static void JoinAbandonedPictureThreads();
    // A downloaded picture larger than this is no picture.
    static constexpr size_t kMaxPictureBytes = 2u << 20;
    const CAddFriendsUsers& GetShownUsers() const { return *m_pUsers; }
    const CAFGroupIndexes& GetGroupIndex() const { return m_GroupIndex; }
    const CAFItemIndexes& GetItemIndex() const { return m_ItemIndex; }
    int GetScrollOffset() const { return m_nScrollY; }
    bool IsFilterActive() const { return m_bFilterActive; }
    // The row under the pointer (set by the mouse handling).
    void SetHoverRow(AddFriendsTreeItem* row);
    AddFriendsTreeItem* GetHoverRow() const { return m_pHover; }
    // Row data still held by the tree.
    bool IsRow(const AddFriendsTreeItem* row) const;

    // ---- Drawing ----
    void DrawItem(HDC dc, AddFriendsTreeItem* row);
    void DrawRowButton(HDC dc, AddFriendsTreeItem* row);

    // ---- Actions ----
    // Adds the people as contacts (the contact limits first) and asks the service to tell them; the
    // row, when given, spins. False when a limit refused or nobody was handed in.
    bool AddContacts(CAddFriendsUsers* users, AddFriendsTreeItem* row);
    // Adds every service user not added yet, after asking.
    void AddAll();
    // Invites a person without an account; IDOK marks the row done.
    void OpenInviteDialog(AddFriendsTreeItem* row);
    void HandleRemoveUserBtn(AddFriendsTreeItem* row);
    void RemoveUser(CAddFriendsUser* user);
    void StartSpinner(AddFriendsTreeItem* row);
    void Click(POINT client, bool down, bool dbl);
    void PressRowButton(AddFriendsTreeItem* row, int index);
    void OnSpinnerTimeout();
    const CTimerNode& GetSpinnerTimer() const { return m_SpinnerTimeout; }
    const std::list<AddFriendsTreeItem*>& GetSpinnerRows() const { return m_SpinnerRows; }
    // The statistic a source adds to every addition (0: none) and its invitation source code.
    static DWORD SourceStatistic(AddFriendsSource source);
    static int32_t SourceInviteFrom(AddFriendsSource source);

    // The reply sinks: the notification e-mails' reply is not read; a removal's reply removes the
    // pending person.
    class CSendEmail : public SOAPUtils::CEvents {
    public:
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
        void OnSoapRes(NETUtils::IXmlNamedNode*) override {}
    };
    class CRemoveFriend : public SOAPUtils::CEvents {
    public:
        explicit CRemoveFriend(CAddFriendsTree& tree) : m_tree(tree) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;

    private:
        CAddFriendsTree& m_tree;
    };

    // Modes, set by the owning dialogs.
    DWORD m_bAddAllOffered = 0;
    DWORD m_bShowRemoveButtons = 0;
    DWORD m_bBulkInsert = 0;
    DWORD m_bPaintVisibleOnly = 0;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnPaintMsg(WPARAM, LPARAM);
    LRESULT OnEraseBkgndMsg(WPARAM, LPARAM) { return TRUE; }
    LRESULT OnUpdateScroll(WPARAM, LPARAM);
    LRESULT OnVScrollMsg(WPARAM, LPARAM);
    LRESULT OnMouseWheelMsg(WPARAM, LPARAM);
    LRESULT OnKeyDownMsg(WPARAM, LPARAM);
    LRESULT OnSizeMsg(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT, POINT pt) { Click(pt, true, false); }
    void OnLButtonUp(UINT, POINT pt) { Click(pt, false, false); }
    void OnLButtonDblClk(UINT, POINT pt) { Click(pt, true, true); }
    LRESULT OnRButtonDownMsg(WPARAM, LPARAM) { return 0; }
    LRESULT OnRowButtonMsg(WPARAM index, LPARAM row);
    LRESULT OnRequestUserImage(WPARAM, LPARAM);
    LRESULT OnUserImageReady(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    // Shows the invitation dialog of one person; its result.
    virtual int RunInviteDialog(CAddFriendsUser* user);

private:
    class SpinnerTimeout : public CTimerNode {
    public:
        explicit SpinnerTimeout(CAddFriendsTree& tree) : m_tree(tree) {}
        void OnTimer() override { m_tree.OnSpinnerTimeout(); }

    private:
        CAddFriendsTree& m_tree;
    };
    void RepaintRow(const AddFriendsTreeItem* row);
    struct PictureJob;
    // The picture thread: fetches the job's address and posts WM_AFT_PICTURE_READY to the window.
    static void RequestUserImage(std::shared_ptr<PictureJob> job);

    // Every deleted row passes here (the tree control's delete notification): unindexed, its buttons
    // and person let go.
    void OnDeleteItem(AddFriendsTreeItem* row);
    void DeleteAllRows();
    bool IsShown(const AddFriendsTreeItem* row) const;
    void PostScrollUpdate();
    std::unique_ptr<AddFriendsTreeItem> NewPersonRow(CAddFriendsUser* user, const std::u16string& group);
    void DrawGroup(HDC dc, AddFriendsTreeItem* row, const RECT& r);
    void DrawPerson(HDC dc, AddFriendsTreeItem* row, const RECT& r);
    void DrawRowLines(HDC dc, const RECT& r);
    bool CornerInClient(const RECT& row) const;
    static bool Matches(const CAddFriendsUser& user, const std::u16string& lowered);

    std::list<std::unique_ptr<AddFriendsTreeItem>> m_Items; // owns every row
    std::vector<AddFriendsTreeItem*> m_Roots;
    std::list<AddFriendsTreeItem*> m_Selected;
    CAFItemIndexes m_ItemIndex;
    CAFGroupIndexes m_GroupIndex;
    std::u16string m_sMessageGroup;
    std::u16string m_sMessageText;
    bool m_bFilterActive = false;
    std::u16string m_sFilterText;
    std::u16string m_sSearchEmail;
    bool m_bPainted = false;
    AddFriendsTreeItem* m_pHover = nullptr;
    AddFriendsTreeItem* m_pLastClicked = nullptr;
    BitmapCore m_DefaultPicture, m_DoneMark, m_Spinner, m_GroupArrows;
    std::map<std::u16string, AddFriendsTreeItem*> m_GroupMap;
    CObjPtr<CAddFriendsUsers> m_pUsers;
    SkinScrollState m_Scroll;
    int m_nScrollY = 0;
    bool m_bScrollPosted = false;
    CObjPtr<CAddFriendsUser> m_pPendingRemove;
    CObjPtr<CAddFriendsUser> m_pPictureUser;
    std::shared_ptr<PictureJob> m_pPictureJob;
    std::thread m_PictureThread;
    std::list<AddFriendsTreeItem*> m_SpinnerRows;
    SpinnerTimeout m_SpinnerTimeout{*this};
    CSendEmail m_SendEmail;
    NetUsage m_SendEmailUsage;
    CRemoveFriend m_RemoveFriend{*this};
    NetUsage m_RemoveFriendUsage;
};
