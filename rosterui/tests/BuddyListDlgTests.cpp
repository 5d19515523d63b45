#include "rosterui/BuddyListDlg.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "model/JabberCtx.h"
#include "services/MetricEvents.h"
#include "runtime/RegSettings.h"
#include "services/UsageReporting.h"
#include "testing/RealSkin.h"
#include "testing/EnvGuard.h"
#include "testing/GoldenPicture.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/QuietJabberCtx.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>

#include <memory>

namespace buddy_list_dlg_tests {

using namespace paneltest;
using treetest::Contact;
using treetest::Tr;
using treetest::Users;

namespace {

class BuddyListPanel : public PanelFixture {
protected:
    void TearDown() override
    {
        panel.reset();
        parent.reset();
        PanelFixture::TearDown();
    }
    // A panel of the role inside a recording parent of 260 x 420.
    void Make(BOOL mainList)
    {
        parent = std::make_unique<RecordingParent>();
        parent->watched = {WM_GROUPTREE_RBUTTONDOWN, WM_GROUPTREE_ITEM_RBUTTONDOWN, WM_GROUPTREE_ITEM_DBLCLK,
                           WM_GROUPTREE_CHANGED};
        parent->resize(260, 420);
        panel = std::make_unique<CBuddyListDlg>(parent.get(), mainList);
        panel->setGeometry(0, 0, 260, 420);
        ASSERT_TRUE(panel->CreateModeless());
        parent->show();
        panel->show();
        Drain();
    }
    CGroupTree& Tree() { return panel->GetTree(); }
    void Select(CGUIUser* user)
    {
        std::list<HTREEITEM> rows;
        Tree().GetUserItems(user, rows);
        ASSERT_FALSE(rows.empty());
        Tree().GetRecord(rows.front())->SetSelected(TRUE);
    }
    // The tree host spans the panel's width between the two rows (its frame may shift it sideways).
    void ExpectHostRows(int top, int bottom)
    {
        const RECT r = Geometry(panel->GetTreeHost());
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(r.bottom, bottom);
        EXPECT_EQ(r.right - r.left, 260);
    }
    static RECT Geometry(const QWidget& w)
    {
        const QRect g = w.geometry();
        return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }

    std::unique_ptr<RecordingParent> parent;
    std::unique_ptr<CBuddyListDlg> panel;
};

::testing::AssertionResult SameRect(const RECT& a, const RECT& b)
{
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom
                                         << ") is not (" << b.left << ", " << b.top << ", " << b.right << ", "
                                         << b.bottom << ")";
}

TEST_F(BuddyListPanel, EmbeddedShowsOnlyTheFindBoxAndTreeAndPassesTheTreeReportsOn)
{
    velmo_test::ScopedDialerPageMakers makers;
    Make(FALSE);
    EXPECT_FALSE(panel->m_tabVelmo.isVisible());
    EXPECT_FALSE(panel->m_tabFacebook.isVisible());
    EXPECT_FALSE(panel->m_tabAll.isVisible());
    EXPECT_FALSE(panel->m_btnAddFriends.isVisible());
    EXPECT_FALSE(panel->m_btnWatchTogether.isVisible());
    EXPECT_FALSE(panel->m_btnAddFriendsBig.isVisible());
    EXPECT_FALSE(panel->m_btnConnectFacebook.isVisible());
    EXPECT_TRUE(panel->m_btnChangeView.isVisible());
    EXPECT_EQ(panel->m_pDialer, nullptr);
    EXPECT_EQ(makers.log.made, 0) << "an embedded panel makes no dialer";
    EXPECT_EQ(Tree().m_nFilter, 0);
    EXPECT_EQ(g_pMainContactTree, nullptr);
    // a = 260 - 58: the box up to it, the tree under it, the menu button at the right edge.
    EXPECT_TRUE(SameRect(Geometry(panel->m_quickFind), RECT{8, 8, 202, 26}));
    ExpectHostRows(37, 420);
    const RECT view = panel->m_btnChangeView.GetRect();
    EXPECT_EQ(view.right, 259);
    EXPECT_EQ(view.top, 3);

    for (UINT message : {WM_GROUPTREE_RBUTTONDOWN, WM_GROUPTREE_ITEM_RBUTTONDOWN, WM_GROUPTREE_ITEM_DBLCLK,
                         WM_GROUPTREE_CHANGED})
        panel->SendMessage(message, 7, 9);
    ASSERT_EQ(parent->got.size(), 4u);
    const UINT expected[] = {WM_GROUPTREE_RBUTTONDOWN, WM_GROUPTREE_ITEM_RBUTTONDOWN, WM_GROUPTREE_ITEM_DBLCLK,
                             WM_GROUPTREE_CHANGED};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parent->got[i].message, expected[i]);
        EXPECT_EQ(parent->got[i].wParam, 0u);
        EXPECT_EQ(parent->got[i].lParam, 0);
    }
    EXPECT_TRUE(main.targetUsers.empty());
    EXPECT_TRUE(main.popups.empty());
}

TEST_F(BuddyListPanel, MainListWorksWithoutADialerAndUsesTheRegisteredOne)
{
    Make(TRUE);
    EXPECT_FALSE(panel->isWindow()) << "the list is drawn inside its pane, not as a window of its own";
    EXPECT_EQ(panel->m_pDialer, nullptr);
    EXPECT_EQ(g_pMainContactTree, &Tree());
    EXPECT_TRUE(Tree().m_wFlags & TREE_OWN_LIST);
    EXPECT_TRUE(panel->m_tabVelmo.isVisible());
    EXPECT_TRUE(SameRect(Geometry(panel->m_quickFind), RECT{8, 8, 58, 26}));
    ExpectHostRows(61, 362);
    panel->RefreshView();
    panel->CloseDialerPopup();

    // A second main list keeps the first one's tree as the main tree.
    CGroupTree* first = &Tree();
    {
        velmo_test::ScopedDialerPageMakers makers;
        CBuddyListDlg second(parent.get(), TRUE);
        second.setGeometry(0, 0, 260, 420);
        ASSERT_TRUE(second.CreateModeless());
        EXPECT_EQ(g_pMainContactTree, first);
        ASSERT_NE(second.m_pDialer, nullptr);
        EXPECT_TRUE(SameRect(Geometry(*second.m_pDialer->GetWindow()), RECT{-1, 362, 261, 420}));
        second.RefreshView();
        second.CloseDialerPopup();
        CGuiNotifier::NotifyLangChanged();
        const std::vector<std::u16string> calls = {u"dialer: create child", u"dialer: reselect country",
                                                   u"dialer: close popup", u"dialer: texts"};
        EXPECT_EQ(makers.log.calls, calls);
    }
}

TEST_F(BuddyListPanel, TheChangeViewButtonDropsItsMenuAndHidingHidesTheTree)
{
    Make(TRUE);
    panel->m_btnChangeView.OnLButtonUp(0, POINT{2, 2});
    ASSERT_EQ(main.popups.size(), 1u);
    EXPECT_EQ(main.popups[0].menuId, 2120u);
    EXPECT_EQ(main.popups[0].source, Tree().GetSafeHwnd());

    panel->hide();
    EXPECT_TRUE(panel->GetTreeHost().isHidden());
    panel->SelectList(1);
    Drain();
    panel->show();
    Drain();
    EXPECT_EQ(Tree().m_nFilter, 1) << "shown again: the same list";

    // A language change sets the empty box's cue again and re-applies the texts.
    panel->m_quickFind.SetCueText(u"stale");
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(panel->m_quickFind.GetCueText(), Tr(u"Quick Find"));
    EXPECT_EQ(panel->m_tabAll.GetWindowText(), Tr(u"All"));
}

// Each list tab's name, measured in the tab's own face, fits inside the tab's face (no "Face..."),
// and the row of tabs ends before the change-view button, inside the panel.
TEST_F(BuddyListPanel, TheListTabsReadWholeInTheProgramsSkin)
{
    auto skin = testsupport::UseRealSkin();
    Make(TRUE);
    for (CTabBtn* tab : {&panel->m_tabVelmo, &panel->m_tabFacebook, &panel->m_tabAll}) {
        SCOPED_TRACE(QString::fromStdU16String(tab->GetWindowText()).toStdString());
        EXPECT_FALSE(tab->GetWindowText().empty());
        EXPECT_FALSE(IsButtonTextElided(*tab)) << "tab width " << tab->width();
    }
    EXPECT_LE(panel->m_tabAll.GetRect().right, panel->m_btnChangeView.GetRect().left);
    EXPECT_LE(panel->m_btnChangeView.GetRect().right, panel->width());
}

TEST_F(BuddyListPanel, QuickFindRunsOnce200msAfterTheLastKeyAndEmptyingEndsIt)
{
    Make(FALSE);
    CGUIUser* ann = nullptr;
    auto users = Users({Contact(u"ann@velmo.com", u"Ann", 2), Contact(u"bob@velmo.com", u"Bob", 2)});
    ann = users->GetAt(0).Get();
    (void)ann;
    Tree().AddUsers(users.Get(), nullptr, TRUE);
    Drain();
    QWidget* editor = panel->m_quickFind.Editor();
    ASSERT_NE(editor, nullptr);
    for (char c : std::string("annaa")) {
        QTest::keyClick(editor, c);
        loop.Advance(150);
        EXPECT_FALSE(Tree().m_bFindActive) << "no find between keys less than 200 ms apart";
    }
    loop.Advance(49);
    EXPECT_FALSE(Tree().m_bFindActive);
    loop.Advance(1);
    EXPECT_TRUE(Tree().m_bFindActive);
    EXPECT_EQ(Tree().m_strFind, u"annaa");
    EXPECT_EQ(loop.fired[CBuddyListDlg::kQuickFindTimer], 1);
    EXPECT_FALSE(loop.Armed(CBuddyListDlg::kQuickFindTimer));

    // The reset from the tree empties the box; the find ends 200 ms later.
    panel->SendMessage(WM_GROUPTREE_RESET_FIND, 0, 0);
    EXPECT_TRUE(panel->m_quickFind.GetWindowText().empty());
    loop.Advance(199);
    EXPECT_TRUE(Tree().m_bFindActive);
    loop.Advance(1);
    EXPECT_FALSE(Tree().m_bFindActive);
    EXPECT_EQ(loop.fired[CBuddyListDlg::kQuickFindTimer], 2);
}

TEST_F(BuddyListPanel, ATabSwitchesTheListOnceAndEmptiesTheFindBox)
{
    Make(TRUE);
    panel->SelectList(1);
    Drain();
    EXPECT_EQ(Tree().m_nFilter, 1);
    EXPECT_TRUE(panel->m_tabVelmo.IsSelected());
    EXPECT_EQ(panel->m_tabVelmo.GetLook(), 2);
    panel->m_quickFind.SetWindowText(u"ann");
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_TAB_VELMO, 0);
    Drain();
    EXPECT_EQ(panel->m_quickFind.GetWindowText(), u"ann") << "the list already shown";
    EXPECT_EQ(Tree().m_nFilter, 1);

    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_TAB_ALL, 0);
    EXPECT_TRUE(panel->m_quickFind.GetWindowText().empty());
    EXPECT_TRUE(panel->m_tabAll.IsSelected());
    EXPECT_FALSE(panel->m_tabVelmo.IsSelected());
    EXPECT_EQ(panel->m_tabVelmo.GetLook(), 0);
    EXPECT_EQ(Tree().m_nFilter, 1) << "the filter follows the posted message";
    Drain();
    EXPECT_EQ(Tree().m_nFilter, 0);
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_TAB_FACEBOOK, 0);
    Drain();
    EXPECT_EQ(Tree().m_nFilter, 2);
    EXPECT_TRUE(panel->m_tabFacebook.IsSelected());
}

struct FakeJabber : testsupport::QuietJabberCtx {
    bool ready = false, connecting = false, connected = false;
    bool IsReady() override { return ready; }
    bool IsConnecting() override { return connecting; }
    bool IsConnected() override { return connected; }
};

TEST_F(BuddyListPanel, TheNoticeReplacesTheTreeWhenTheChosenListIsEmpty)
{
    FakeJabber social, own;
    main.socialJabber = &social;
    main.mainJabber = &own;
    Make(TRUE);
    // All: only phone-book entries count as empty.
    panel->SelectList(0);
    Drain();
    auto phoneOnly = Users({Contact(u"PHONEBOOK:7@PB", u"Pat", 0, {}, false)});
    panel->AddUsers(phoneOnly.Get(), nullptr);
    EXPECT_TRUE(panel->m_bNoticeShown);
    EXPECT_FALSE(panel->GetTreeHost().isVisible());
    EXPECT_TRUE(panel->m_btnAddFriendsBig.isVisible());
    EXPECT_FALSE(panel->m_btnConnectFacebook.isVisible());
    EXPECT_TRUE(panel->m_bLinkPromptHidden);
    // An account of the service fills the list.
    auto account = Users({Contact(u"ann@velmo.com", u"Ann", 2)});
    panel->AddUsers(account.Get(), nullptr);
    EXPECT_FALSE(panel->m_bNoticeShown);
    EXPECT_TRUE(panel->GetTreeHost().isVisible());
    EXPECT_FALSE(panel->m_btnAddFriendsBig.isVisible());

    // The social list while its chat is down: the Connect button.
    panel->SelectList(2);
    Drain();
    EXPECT_TRUE(panel->m_bNoticeShown);
    EXPECT_TRUE(panel->m_btnConnectFacebook.isVisible());
    EXPECT_FALSE(panel->m_btnAddFriendsBig.isVisible());
    // Connecting: the tree.
    social.connecting = true;
    panel->UpdateSocialBanner();
    EXPECT_FALSE(panel->m_bNoticeShown);
    EXPECT_TRUE(panel->GetTreeHost().isVisible());
    EXPECT_FALSE(panel->m_btnConnectFacebook.isVisible());
    // Loading: the animation instead of both buttons, and the notice state.
    panel->m_bFacebookLoading = 1;
    panel->UpdateSocialBanner();
    EXPECT_TRUE(panel->m_bNoticeShown);
    EXPECT_TRUE(panel->m_loadingAnim.isVisible());
    EXPECT_TRUE(panel->m_loadingAnim.m_bRunning);
    EXPECT_FALSE(panel->m_btnConnectFacebook.isVisible());
    EXPECT_FALSE(panel->m_btnAddFriendsBig.isVisible());
    panel->m_bFacebookLoading = 0;
    panel->UpdateSocialBanner();
    EXPECT_FALSE(panel->m_loadingAnim.isVisible());
    EXPECT_FALSE(panel->m_bNoticeShown);

    // Without a main window nothing changes.
    main.dlg = nullptr;
    social.connecting = false;
    panel->UpdateSocialBanner();
    EXPECT_FALSE(panel->m_bNoticeShown);
}

TEST_F(BuddyListPanel, TheLinkPromptOpensTheLinkDialogAndSignsOutAfterALink)
{
    FakeJabber own;
    own.ready = true;
    main.mainJabber = &own;
    CGlobalParams::GetInstance()->m_Facebook.m_bSignedInWithFacebook = 1;
    Make(TRUE);
    panel->SelectList(1);
    Drain();
    ASSERT_TRUE(panel->m_bNoticeShown);
    EXPECT_FALSE(panel->m_bLinkPromptHidden);
    const RECT link = panel->m_rcLink;
    const POINT inside{(link.left + link.right) / 2, link.top + 5};
    panel->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    panel->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(link.left - 5, inside.y));
    EXPECT_TRUE(main.dialogsRun.empty()) << "outside the link";
    main.linkAccountAnswer = win::ui::IDOK;
    panel->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(inside.x, inside.y));
    ASSERT_EQ(main.dialogsRun.size(), 1u);
    EXPECT_EQ(main.dialogsRun[0].first, u"link account");
    EXPECT_EQ(main.dialogsRun[0].second, panel->GetSafeHwnd());
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, WM_COMMAND);
    EXPECT_EQ(main.posted[0].wParam, kMainDlgCmdSignOut);

    // With the tree shown the former rectangle does nothing.
    auto account = Users({Contact(u"ann@velmo.com", u"Ann", 2)});
    panel->SelectList(0);
    panel->AddUsers(account.Get(), nullptr);
    Drain();
    ASSERT_FALSE(panel->m_bNoticeShown);
    panel->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(inside.x, inside.y));
    EXPECT_EQ(main.dialogsRun.size(), 1u);
    CGlobalParams::GetInstance()->m_Facebook.m_bSignedInWithFacebook = 0;
}

TEST_F(BuddyListPanel, RightClicksOpenTheMenuOfTheSelection)
{
    Make(TRUE);
    Tree().m_nGroupBy = 1;
    auto a = Contact(u"ann@velmo.com", u"Ann", 2, {u"Work"});
    auto b = Contact(u"bob@velmo.com", u"Bob", 2, {u"Work"});
    auto fb = Contact(u"fred@chat.facebook.com", u"Fred", 2);
    auto buddy = Contact(u"BUDDY:web", u"Web Call", 2, {}, false);
    auto connect = Contact(u"CONNECTFACEBOOK:x", u"Connect", 2, {}, false);
    struct Case {
        const char* name;
        std::vector<CGUIUser*> selected;
        int menu; // 0: none
    };
    const Case cases[] = {
        {"one contact", {a.Get()}, 2104},
        {"two contacts", {a.Get(), b.Get()}, 2105},
        {"a social chat contact among several", {a.Get(), fb.Get()}, 0},
        {"the Web Call entry", {buddy.Get()}, 2108},
        {"the connect entry", {connect.Get()}, 2103},
        {"the Web Call entry among others", {buddy.Get(), a.Get()}, 0},
    };
    for (const Case& c : cases) {
        auto users = CObjPtr<CGUIUsers>(new CGUIUsers);
        for (CGUIUser* u : c.selected)
            users->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        main.popups.clear();
        main.targetSource = 0;
        main.getTargets = [&] {
            users->AddRefObj();
            return users.Get();
        };
        panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
        EXPECT_EQ(main.targetSource, 62) << c.name;
        if (c.menu) {
            ASSERT_EQ(main.popups.size(), 1u) << c.name;
            EXPECT_EQ(main.popups[0].menuId, static_cast<UINT>(c.menu)) << c.name;
            EXPECT_EQ(main.popups[0].source, Tree().GetSafeHwnd()) << c.name;
            EXPECT_EQ(main.popups[0].grayedCommand, -1) << c.name;
        } else {
            EXPECT_TRUE(main.popups.empty()) << c.name;
        }
    }
    main.getTargets = nullptr;

    // Group rows: only the user's own groups while grouping by groups.
    auto users = Users({a, b});
    Tree().AddUsers(users.Get(), nullptr, TRUE);
    Tree().SetGroupBy(1, TRUE, TRUE);
    Drain();
    for (const std::u16string& group : std::vector<std::u16string>{u"Work", Tr(u"All"), Tr(u"Found")}) {
        Tree().ClearSelection();
        CGroupTreeItem* row = Tree().m_groupMap.count(group) ? Tree().m_groupMap[group] : nullptr;
        if (!row) {
            std::u16string name = group;
            ASSERT_TRUE(Tree().InsertGroup(name, &row));
        }
        row->SetSelected(TRUE);
        main.popups.clear();
        main.targetSource = 62;
        panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
        const bool own = group == u"Work";
        ASSERT_EQ(main.popups.size(), own ? 1u : 0u);
        if (own) {
            EXPECT_EQ(main.popups[0].menuId, 2211u);
        }
    }
    Tree().m_nGroupBy = 0;
    main.popups.clear();
    panel->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(main.popups.empty()) << "grouped by status";

    // Without a main window: no menu, no target users, no double click.
    main.dlg = nullptr;
    main.targetUsers.clear();
    panel->SendMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
    panel->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
    EXPECT_TRUE(main.targetUsers.empty());
    EXPECT_TRUE(main.sent.empty());
}

TEST_F(BuddyListPanel, TheSelectionBecomesTheTargetUsersAndADoubleClickGoesToTheMainWindow)
{
    Make(TRUE);
    auto users = Users({Contact(u"ann@velmo.com", u"Ann", 2)});
    Tree().SetFilter(0);
    Tree().AddUsers(users.Get(), nullptr, TRUE);
    Drain();
    Select(users->GetAt(0).Get());
    panel->SendMessage(WM_GROUPTREE_RBUTTONDOWN, 0, 0);
    ASSERT_EQ(main.targetUsers.size(), 1u);
    EXPECT_EQ(main.targetUsers[0].first, 62);
    EXPECT_EQ(main.contactPaneRefreshes, 1);
    CObjPtr<CGUIUsers> selected = panel->GetSelectedUsers();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->GetCount(), 1u);
    panel->SendMessage(WM_GROUPTREE_ITEM_DBLCLK, 3, 4);
    ASSERT_EQ(main.sent.size(), 1u);
    EXPECT_EQ(main.sent[0].message, WM_GROUPTREE_ITEM_DBLCLK);
    EXPECT_EQ(main.sent[0].wParam, 0u);
    panel->SendMessage(WM_GROUPTREE_CHANGED, 0, 0);
    EXPECT_TRUE(parent->got.empty()) << "the main list keeps the tree's reports";
}

TEST_F(BuddyListPanel, AddFriendsChecksTheConnectionThenCountsReportsAndOpensTheHub)
{
    Make(TRUE);
    main.connectionDown = true;
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_ADD_FRIENDS, 0);
    EXPECT_EQ(main.connectionLostBoxes, 1);
    EXPECT_TRUE(main.dialogsRun.empty());
    main.connectionDown = false;
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_ADD_FRIENDS_BIG, 0);
    ASSERT_EQ(main.dialogsRun.size(), 1u);
    EXPECT_EQ(main.dialogsRun[0].first, u"add friends");
    EXPECT_EQ(main.dialogsRun[0].second, panel->GetSafeHwnd());

    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_WATCH_TOGETHER, 0);
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_CONNECT_FACEBOOK, 0);
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, kMainDlgMsgOpenWatchTogether);
    EXPECT_EQ(main.facebookConnects, std::vector<WPARAM>{5});
}

// The notice of each list and the main list's tree, as the user sees them.
TEST_F(BuddyListPanel, NoticesAndTheMainListLookAsKept)
{
    FakeJabber social, own;
    own.ready = true;
    main.socialJabber = &social;
    main.mainJabber = &own;
    Make(TRUE);
    const auto expectLike = [&](const char* name) {
        for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{panel.get(), &panel->GetTreeHost(), &Tree()}) {
            w->Invalidate();
            w->repaint();
        }
        // The panel with its tree host drawn in at its place (a grab of the panel alone shows the host's
        // older picture).
        QImage shot = panel->grab().toImage();
        if (panel->GetTreeHost().isVisible()) {
            QPainter p(&shot);
            p.drawImage(panel->GetTreeHost().geometry().topLeft(), panel->GetTreeHost().grab().toImage());
        }
        testsupport::ExpectLikeKeptPicture(shot, "rosterui/tests/res", "rosterui/tests-out", name);
    };
    panel->SelectList(0);
    Drain();
    ASSERT_TRUE(panel->m_bNoticeShown);
    expectLike("panel_notice_all");
    CGlobalParams::GetInstance()->m_Facebook.m_bSignedInWithFacebook = 1;
    panel->SelectList(1);
    Drain();
    ASSERT_TRUE(panel->m_bNoticeShown);
    ASSERT_FALSE(panel->m_bLinkPromptHidden);
    expectLike("panel_notice_own");
    CGlobalParams::GetInstance()->m_Facebook.m_bSignedInWithFacebook = 0;
    panel->SelectList(2);
    Drain();
    ASSERT_TRUE(panel->m_btnConnectFacebook.isVisible());
    expectLike("panel_notice_social");
    panel->m_bFacebookLoading = 1;
    panel->UpdateSocialBanner();
    expectLike("panel_notice_loading");
    panel->m_bFacebookLoading = 0;

    auto users = Users({Contact(u"ann@velmo.com", u"Ann", 2), Contact(u"bob@velmo.com", u"Bob", 4)});
    panel->SelectList(0);
    Drain();
    panel->AddUsers(users.Get(), nullptr);
    Drain();
    ASSERT_FALSE(panel->m_bNoticeShown);
    expectLike("panel_main_list");
}

// The contact list in the program's own skin, as the user sees it.
TEST_F(BuddyListPanel, TheMainListInTheProgramsSkinLooksAsKept)
{
    auto skin = testsupport::UseRealSkin();
    FakeJabber social, own;
    own.ready = true;
    main.socialJabber = &social;
    main.mainJabber = &own;
    Make(TRUE);
    auto users = Users({Contact(u"ann@velmo.com", u"Ann", 2), Contact(u"bob@velmo.com", u"Bob", 4)});
    panel->SelectList(0);
    Drain();
    panel->AddUsers(users.Get(), nullptr);
    Drain();
    ASSERT_FALSE(panel->m_bNoticeShown);
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{panel.get(), &panel->GetTreeHost(), &Tree()}) {
        w->Invalidate();
        w->repaint();
    }
    QImage shot = panel->grab().toImage();
    if (panel->GetTreeHost().isVisible()) {
        QPainter p(&shot);
        p.drawImage(panel->GetTreeHost().geometry().topLeft(), panel->GetTreeHost().grab().toImage());
    }
    testsupport::ExpectLikeKeptPicture(shot, "rosterui/tests/res", "rosterui/tests-out", "real_skin_contact_list");
}

// The press reaches the analytics service: the posted body is event "1010" with a 36-character id.
TEST_F(BuddyListPanel, AddFriendsPostsItsMetricToTheAnalyticsService)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder recorder;
    ASSERT_TRUE(recorder.StartReporting());
    Make(TRUE);
    panel->SendMessage(WM_COMMAND, CBuddyListDlg::IDC_ADD_FRIENDS, 0);
    recorder.StopReporting();
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", ".Event.ID == \"1010\" and (.Event.RTMGUID | length) == 36 and .Event.SubCT == \"Win PC\" "
                     "and .Event.Platform == \"Client\"",
         recorder.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(recorder.bodies) << jq.err;
    EXPECT_EQ(main.dialogsRun.size(), 1u);
}

TEST(AddFriendsMetric, CarriesItsIdAGuidWithoutBracesAndTheClientTexts)
{
    const std::string json = NewAddFriendsMetric()->Serialize("");
    EXPECT_NE(json.find("\"ID\": \"1010\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"SubCT\": \"Win PC\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Platform\": \"Client\""), std::string::npos) << json;
    const size_t at = json.find("\"RTMGUID\": \"");
    ASSERT_NE(at, std::string::npos) << json;
    const size_t start = at + 12, end = json.find('"', start);
    EXPECT_EQ(end - start, 36u) << json;
    EXPECT_EQ(json.substr(start, end - start).find_first_of("{}"), std::string::npos) << json;
}

} // namespace

} // namespace buddy_list_dlg_tests
