// The contact-list panel: a contact tree in its scrolling host under a quick-find box. In the main
// list it also carries the list tabs (the service's own contacts, the social network's, all), the
// "Change view" menu button, the Add Friends and watch-together buttons, the manual dialer at its
// bottom and the empty-list notice that replaces the tree when the chosen list has nothing to show;
// it turns the tree's selection into the main window's target users and opens the contact menus.
// Embedded (in the add-contacts picker and the call window's moderator panel) only the quick-find
// box and the tree show, and the tree's reports go on to the parent unchanged. GUI thread only.
#pragma once

#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/EditEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/MenuBtn.h"
#include "guiutils/SmallCtrls.h"
#include "model/BitmapCore.h"
#include "platform/ui/Cursor.h"
#include "rosterui/DialerPages.h"
#include "rosterui/GroupTreeEx.h"

#include <memory>

class CMetricEvent_AddFriends;

// The main contact tree that the main window's menus fall back on: the first main list's tree.
extern CGroupTree* g_pMainContactTree;

// Posted by the panel to itself (lParam the list) so that the filter changes after the tabs repainted.
inline constexpr UINT WM_BUDDYLIST_SELECT_LIST = 0x3FAD;

class CBuddyListDlg : public win::ui::Dialog, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplateId = 16002;
    enum : int {
        IDC_CHANGE_VIEW = 16003,
        IDC_QUICK_FIND = 16004,
        IDC_ADD_FRIENDS = 16213,
        IDC_WATCH_TOGETHER = 16306,
        IDC_TAB_VELMO = 16288,
        IDC_TAB_FACEBOOK = 16289,
        IDC_TAB_ALL = 16290,
        IDC_ADD_FRIENDS_BIG = 16292,
        IDC_CONNECT_FACEBOOK = 16293,
        IDC_LOADING = 232355,
    };
    static constexpr UINT_PTR kQuickFindTimer = 2;
    static constexpr UINT kQuickFindDelay = 200; // ms after the last change
    static constexpr UINT kQuickFindLimit = 250; // characters

    // `mainList` 1: the main window's list; 0: embedded. It is also the tree's drag-and-drop flag.
    CBuddyListDlg(QWidget* parent, BOOL mainList);
    ~CBuddyListDlg() override;

    CGroupTree& GetTree() { return m_treeHost.GetTree(); }
    CGroupTreeEx& GetTreeHost() { return m_treeHost; }

    // The main window's calls: the tree's own operations, each followed by UpdateSocialBanner.
    void AddUsers(CGUIUsers* users, CGUIUsers* mostFrequent);
    void AddUser(CGUIUser* user);
    void RemoveUser(CGUIUser* user);
    void RemoveUsers(CGUIUsers* users);
    // Switches the tabs and the tree's filter: 1 the service's contacts, 2 the social network's, 0 all.
    void SelectList(int list);
    // Shows the tree or the empty-list notice for the chosen list.
    void UpdateSocialBanner();
    void Layout();
    void RefreshView();
    void CloseDialerPopup();
    // The contacts the main window's commands act on (a reference for the caller), null without a
    // main window.
    CObjPtr<CGUIUsers> GetSelectedUsers();

    // ---- state (read by the main window and the tests) ----
    std::unique_ptr<IContactListDialer> m_pDialer;
    CBtnEx m_btnAddFriends;
    CBtnEx m_btnWatchTogether;
    CEditMsgVelmo m_quickFind;
    CMenuBtn m_btnChangeView;
    CGroupTreeEx m_treeHost;
    BOOL m_bMainList;
    BitmapCore m_frameLeft, m_frameMiddle, m_frameRight, m_facebookPicture;
    CTabBtn m_tabVelmo, m_tabFacebook, m_tabAll;
    CBtnEx m_btnAddFriendsBig;
    CBtnEx m_btnConnectFacebook;
    int m_bNoticeShown = 0;
    int m_bLinkPromptHidden = 1;
    int m_bFacebookLoading = 0;
    CAnimGifCntrl m_loadingAnim;
    RECT m_rcLink{};

protected:
    BOOL OnInitDialog() override;
    void OnLangChanged() override;

    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT type, int width, int height);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnShowWindow(WPARAM shown, LPARAM);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);
    void OnTimer(UINT_PTR id);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonDownTree(WPARAM, LPARAM);
    LRESULT OnLButtonDClickedTree(WPARAM, LPARAM);
    LRESULT OnResetFind(WPARAM, LPARAM);
    LRESULT OnQuickFindChangedMsg(WPARAM, LPARAM);
    void OnQuickFindChanged();
    LRESULT OnTreeChanged(WPARAM, LPARAM);
    LRESULT OnSelectList(WPARAM, LPARAM list);
    void OnAddFriends();
    void OnWatchTogether();
    void OnTabVelmo();
    void OnTabFacebook();
    void OnTabAll();
    void OnConnectFacebook();

private:
    void InitTree();
    void SetupButtons();
    void UpdateToolTips();
    void SetupQuickFind();
    void UpdateTexts();
    void CreateLoadingAnimation();
    void CreateDialer();
    // The list switch of the tabs and SelectList; `tab` takes the focus first when given.
    void ChooseList(int list, win::ui::Window* tab);
    // Empties the quick-find box; the find ends with the next timer run.
    void ClearQuickFind();
    // Sends a tree report on to the parent with wParam 0 and lParam 0.
    LRESULT ForwardToParent(UINT message);
    bool LinkActive() const;
    void PaintNotice(HDC dc, const RECT& client);

    HCURSOR m_hHandCursor;
};

// The usage metric of an Add Friends press: a new event id, the system, installation, user, version
// and linked social-network id.
std::unique_ptr<CMetricEvent_AddFriends> NewAddFriendsMetric();
