#include "rosterui/tests/TreeTestSupport.h"

#include "testing/ScriptedHosts.h"

#include <QImage>

#include <thread>

namespace group_tree_order_tests {

using namespace treetest;
using Names = std::vector<std::u16string>;

namespace {

CObjPtr<CGUIUser> WithCalls(CObjPtr<CGUIUser> u, DWORD calls)
{
    u->m_dwCallCount = calls;
    return u;
}

// Counts the messages a window is posted, whoever handles them.
struct MessageSpy {
    static inline int sorts = 0;
    static inline int hostUpdates = 0;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_GROUPTREE_SORT)
            ++sorts;
        if (message == WM_TREEHOST_UPDATE)
            ++hostUpdates;
        return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
    }
};

} // namespace

TEST_F(TreeFixture, ByStatusOrdersGroupsThenOnlineAwayBusyByName)
{
    tree->m_wFlags = TREE_OWN_LIST;
    CObjPtr<CGUIUser> c1 = Contact(u"c1@velmo.com", u"zoe", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> c2 = Contact(u"c2@velmo.com", u"Adam", PRESENCE_BUSY);
    CObjPtr<CGUIUser> c3 = Contact(u"c3@velmo.com", u"bert", PRESENCE_AWAY);
    CObjPtr<CGUIUser> c4 = Contact(u"c4@velmo.com", u"Anna", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> c5 = Contact(u"c5@velmo.com", u"carl", PRESENCE_OFFLINE);
    CObjPtr<CGUIUser> c6 = Contact(u"c6@velmo.com", u"Bea", PRESENCE_OFFLINE);
    CObjPtr<CGUIUser> mail = Contact(u"EMAIL:a@example.com", u"A mail", PRESENCE_ONLINE, {}, false);
    tree->SetUsers(Users({c1, c2, c3, c4, c5, c6, mail}).Get());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Online"), Tr(u"Offline"), Tr(u"Pending")}));
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Online")), (Names{u"Anna", u"zoe", u"bert", u"Adam", u"A mail"}));
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Offline")), (Names{u"Bea", u"carl"}));

    // By groups the presence plays no part.
    tree->SetGroupBy(2, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"All")), (Names{u"Adam", u"Anna", u"Bea", u"bert", u"carl", u"zoe", u"A mail"}));
}

TEST_F(TreeFixture, GroupsOrderSpecialNamesFirstAndMostCalledByCount)
{
    tree->m_nFilter = 1;
    tree->m_bShowMostFrequent = TRUE;
    CObjPtr<CGUIUser> a = WithCalls(Contact(u"a@velmo.com", u"Amy", PRESENCE_ONLINE, {u"zeta", u"Alpha"}), 2);
    CObjPtr<CGUIUser> b = WithCalls(Contact(u"b@velmo.com", u"Bo", PRESENCE_OFFLINE, {u"beta"}), 9);
    tree->SetGroupBy(1, TRUE, FALSE);
    tree->AddUsers(Users({a, b}).Get(), Users({a, b}).Get(), TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupRows(*tree), (Names{Tr(u"Most frequently called"), u"Velmo", u"Alpha", u"beta", u"zeta"}));
    // The most-called contact heads its group even offline.
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Most frequently called")), (Names{u"Bo", u"Amy"}));
}

TEST_F(TreeFixture, CompactTreeOrdersByCallCountThenName)
{
    tree->m_bCompact = TRUE;
    tree->m_nViewMode = 3;
    tree->SetUsers(Users({WithCalls(Contact(u"a@velmo.com", u"b", 2, {}), 1),
                          WithCalls(Contact(u"b@velmo.com", u"A", 0, {}), 5),
                          WithCalls(Contact(u"c@velmo.com", u"a2", 0, {}), 1)})
                       .Get());
    ASSERT_TRUE(Settle());
    Names order;
    HTREEITEM root = tree->GetRootItem();
    for (HTREEITEM h = tree->GetChildItem(root); h; h = tree->GetNextSiblingItem(h))
        order.push_back(tree->GetRecord(h)->m_spUser->GetGuiName());
    EXPECT_EQ(order, (Names{u"A", u"a2", u"b"}));
}

TEST_F(TreeFixture, FindPutsReachableFirstThenConfirmedContacts)
{
    CObjPtr<CGUIUser> off = Contact(u"x1@velmo.com", u"xa", PRESENCE_OFFLINE);
    CObjPtr<CGUIUser> confirmed = Contact(u"x2@velmo.com", u"xz", PRESENCE_OFFLINE);
    confirmed->m_dwSubscription = 1;
    CObjPtr<CGUIUser> busy = Contact(u"x3@velmo.com", u"xy", PRESENCE_BUSY);
    CObjPtr<CGUIUser> on = Contact(u"x4@velmo.com", u"xx", PRESENCE_ONLINE);
    tree->SetUsers(Users({off, confirmed, busy, on}).Get());
    tree->QuickFind(u"x", nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ContactsUnder(*tree, Tr(u"Found")), (Names{u"xx", u"xy", u"xz", u"xa"}));
}

TEST_F(TreeFixture, RegroupingTwoThousandContactsPostsOneSortAndOneHostUpdate)
{
    std::vector<CObjPtr<CGUIUser>> people;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int i = 0; i < 2000; ++i) {
        const std::u16string id = u"p" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                  std::u16string(1, static_cast<char16_t>(u'a' + (i / 26) % 26)) +
                                  std::u16string(1, static_cast<char16_t>(u'a' + i / 676));
        CObjPtr<CGUIUser> u = Contact(id + u"@velmo.com", id, i % 3 == 0 ? PRESENCE_ONLINE : PRESENCE_OFFLINE,
                                      {i % 2 ? u"Odd" : u"Even"});
        users->SetAt(u->GetUserName(), u);
    }
    tree->m_nFilter = 1;
    tree->SetUsers(users.Get());
    ASSERT_TRUE(Settle());
    MessageSpy::sorts = MessageSpy::hostUpdates = 0;
    tree->SetSubclassProc(&MessageSpy::Proc);
    host->SetSubclassProc(&MessageSpy::Proc);
    tree->SetGroupBy(1, FALSE, TRUE);
    EXPECT_FALSE(tree->IsRedrawOn()); // until the sort
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(tree->IsRedrawOn());
    EXPECT_EQ(MessageSpy::sorts, 1);
    EXPECT_EQ(MessageSpy::hostUpdates, 1);
    EXPECT_EQ(ContactsUnder(*tree, u"Odd").size(), 1000u);
    EXPECT_EQ(ContactsUnder(*tree, u"Velmo").size(), 2000u);
    tree->SetSubclassProc(nullptr);
    host->SetSubclassProc(nullptr);
}

TEST_F(TreeFixture, ContactChangesRefileByKindAndReportTwice)
{
    GetSignedInUser()->SetJid(u"me@velmo.com");
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE, {u"Work"});
    CObjPtr<CGUIUser> me = Contact(u"me@velmo.com", u"Me", PRESENCE_ONLINE);
    tree->SetUsers(Users({ann}).Get());
    ASSERT_TRUE(Settle());
    parent->reports.clear();

    // By status a presence change moves the row; a picture change only repaints.
    ann->m_nPresence = PRESENCE_OFFLINE;
    ann->NotifyChanged(USER_CHANGE_STATUS);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Offline")}));
    ann->m_nPresence = PRESENCE_ONLINE;
    ann->NotifyChanged(USER_CHANGE_PHOTO);
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Offline")}));
    // The host hears it with no data (and passes that on), then the host's parent with the data.
    ASSERT_EQ(parent->reports.size(), 4u);
    EXPECT_EQ(parent->reports[0].wParam, 0u);
    EXPECT_EQ(parent->reports[0].id, u"");
    EXPECT_EQ(parent->reports[1].wParam, static_cast<WPARAM>(USER_CHANGE_STATUS));
    EXPECT_EQ(parent->reports[1].id, u"ann@velmo.com");
    EXPECT_EQ(parent->reports[3].wParam, static_cast<WPARAM>(USER_CHANGE_PHOTO));

    // By groups only a name change with it moves the contact.
    tree->SetGroupBy(1, FALSE, TRUE);
    ASSERT_TRUE(Settle());
    ann->SetGroups({Tr(u"All"), u"Home"});
    ann->NotifyChanged(USER_CHANGE_STATUS);
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{u"Velmo"}));
    ann->NotifyChanged(USER_CHANGE_STATUS | USER_CHANGE_NAME);
    ASSERT_TRUE(Settle());
    // (the all filter files a single account under its own groups)
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{u"Home", u"Velmo"}));

    // The signed-in user's own contact never reaches the parent.
    tree->AddUser(me.Get(), nullptr);
    parent->reports.clear();
    me->NotifyChanged(0);
    EXPECT_TRUE(parent->reports.empty());

    // A compact tree never moves a row.
    tree->m_bCompact = TRUE;
    ann->SetGroups({Tr(u"All"), u"Gym"});
    ann->NotifyChanged(USER_CHANGE_GROUP);
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{u"Home", u"Velmo"}));
    tree->m_bCompact = FALSE;
    ASSERT_TRUE(Settle());
}

TEST_F(TreeFixture, AChangeOnAnotherThreadIsHandledOnTheGuiThread)
{
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE);
    tree->SetUsers(Users({ann}).Get());
    ASSERT_TRUE(Settle());
    std::thread other([&] {
        ann->m_nPresence = PRESENCE_OFFLINE;
        ann->NotifyChanged(USER_CHANGE_STATUS);
    });
    other.join();
    // Nothing moved on the other thread; the GUI thread re-files it.
    EXPECT_EQ(GroupsOf(*tree, ann.Get()), (Names{Tr(u"Online")}));
    ASSERT_TRUE(RunUntil([&] { return GroupsOf(*tree, ann.Get()) == Names{Tr(u"Offline")}; }));
}

TEST(GroupTreeWithoutHost, AChangeIsReportedTwiceToTheTreesParent)
{
    win::ui::QtLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
    {
        SpyParent parent;
        CGroupTree tree(FALSE);
        tree.setParent(&parent);
        tree.SetFilter(0);
        CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.com", u"Ann", PRESENCE_ONLINE);
        tree.SetUsers(Users({ann}).Get());
        ann->NotifyChanged(USER_CHANGE_PHOTO);
        ASSERT_EQ(parent.reports.size(), 2u);
        EXPECT_EQ(parent.reports[0].id, u"ann@velmo.com");
        EXPECT_EQ(parent.reports[1].id, u"ann@velmo.com");
        ASSERT_TRUE(loop.RunUntil([&] { return !tree.m_bSortPending; }, 10000));
    }
    win::ui::SetProcessGuiLoop(nullptr);
}

TEST_F(TreeFixture, HostScrollRangeFollowsContentAndLinesAreTheItemHeight)
{
    velmo_test::ScriptedMainDlgHost mainHost;
    SetMainDlgHost(&mainHost);
    // The program draws its scroll bars (installed at start-up) before the host is made.
    host.reset();
    SkinScrollbars_InstallHooks();
    MakeHost();
    ASSERT_NE(win::ui::GetPropW(host->GetSafeHwnd(), kSkinScrollProperty), nullptr);
    EXPECT_EQ(host->m_scroll.vert.style, 2);
    // Few rows: the range is the page less one, and the offset stays 0.
    tree->SetUsers(Users({Contact(u"a@velmo.com", u"A", PRESENCE_ONLINE)}).Get());
    ASSERT_TRUE(Settle());
    const int page = tree->GetClientRect().bottom;
    win::ui::SCROLLINFO si;
    si.fMask = win::ui::SIF_ALL;
    win::ui::GetScrollInfo(host->GetSafeHwnd(), SB_VERT, &si);
    EXPECT_EQ(si.nMax, page - 1);
    EXPECT_EQ(static_cast<int>(si.nPage), page);
    EXPECT_EQ(tree->m_nScrollY, 0);

    // Many rows: a line is the item height (3 pixels), the bottom is content - page + 1.
    CObjPtr<CGUIUsers> many(new CGUIUsers);
    for (int i = 0; i < 40; ++i) {
        CObjPtr<CGUIUser> u = Contact(u"u" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                          std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) + u"@velmo.com",
                                      u"U", PRESENCE_ONLINE);
        many->SetAt(u->GetUserName(), u);
    }
    tree->SetUsers(many.Get());
    ASSERT_TRUE(Settle());
    const int content = tree->GetContentHeight();
    ASSERT_GT(content, page);
    host->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(tree->m_nScrollY, 3);
    host->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(tree->m_nScrollY, content - page + 1);
    const int bottom = tree->m_nScrollY;
    host->SendMessage(WM_VSCROLL, SB_THUMBPOSITION, 0);
    EXPECT_EQ(tree->m_nScrollY, bottom);
    host->SendMessage(WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(tree->m_nScrollY, 0);

    // A contact change reaches the host: the contact pane is refreshed once per change.
    mainHost.dlg = reinterpret_cast<CVelmoDlg*>(&mainHost);
    many->GetAt(0)->NotifyChanged(USER_CHANGE_PHOTO);
    EXPECT_EQ(mainHost.contactPaneRefreshes, 1);
    SetMainDlgHost(nullptr);

    // Many update requests make one update.
    host->RequestUpdate();
    host->RequestUpdate();
    EXPECT_EQ(host->m_bUpdatePending, 1);
    ASSERT_TRUE(Settle());
    host->DestroyWindow();
    EXPECT_EQ(win::ui::GetPropW(host->GetSafeHwnd(), kSkinScrollProperty), nullptr);
    host.reset();
    SkinScrollbars_RemoveHooks();
}

TEST_F(TreeFixture, PaintFillsTheBackgroundAndFadesTheTopOnlyWhenScrolled)
{
    tree->SetUsers(Users({Contact(u"a@velmo.com", u"A", PRESENCE_ONLINE)}).Get());
    ASSERT_TRUE(Settle());
    const auto grab = [this] {
        tree->Invalidate();
        tree->repaint();
        return tree->grab().toImage();
    };
    QImage picture = grab();
    EXPECT_TRUE(tree->m_bPainted);
    const int h = picture.height();
    // Below the rows (a group row and one contact row) and without a top fade: the background.
    EXPECT_EQ(QColor(picture.pixel(10, 18 + 45 + 2)), QColor(0x1A, 0x1A, 0x1A));
    EXPECT_EQ(QColor(picture.pixel(10, h / 2)), QColor(0x1A, 0x1A, 0x1A));
    // The bottom fade darkens the last lines.
    EXPECT_LT(qRed(picture.pixel(10, h - 1)), 0x10);

    tree->m_nScrollY = 10;
    picture = grab();
    EXPECT_LT(qRed(picture.pixel(10, 0)), 0x08);
    EXPECT_EQ(QColor(picture.pixel(10, h / 2)), QColor(0x1A, 0x1A, 0x1A));
    tree->m_nScrollY = 0;
}

} // namespace group_tree_order_tests
