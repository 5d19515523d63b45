// Keyboard and mouse on a contact tree in its host: selection, anchor and caret, the reports to the
// parent, the last used tree, the own list's Delete and F2, and scrolling by wheel.
#include "rosterui/tests/TreeTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QTest>

using namespace treetest;
using win::ui::HTREEITEM;

namespace {

class TreeInput : public TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        SetMainDlgHost(&main);
        tree->m_wFlags = TREE_OWN_LIST;
        a = Contact(u"a@velmo.com", u"Amy", PRESENCE_ONLINE);
        b = Contact(u"b@velmo.com", u"Bob", PRESENCE_ONLINE);
        c = Contact(u"c@velmo.com", u"Cy", PRESENCE_ONLINE);
        d = Contact(u"d@velmo.com", u"Dee", PRESENCE_OFFLINE);
        tree->SetUsers(Users({a, b, c, d}).Get());
        ASSERT_TRUE(Settle());
        Plain();
    }
    void TearDown() override
    {
        Plain();
        SetMainDlgHost(nullptr);
        TreeFixture::TearDown();
    }
    // A key without modifiers, so that the modifier state of the last key event is none.
    void Plain() { QTest::keyClick(tree, Qt::Key_F24); }
    HTREEITEM Row(const CObjPtr<CGUIUser>& u)
    {
        std::list<HTREEITEM> rows;
        tree->GetUserItems(u.Get(), rows);
        return rows.empty() ? nullptr : rows.front();
    }
    HTREEITEM Group(const std::u16string& name) { return tree->m_groupMap.at(name)->m_hItem; }
    QPoint At(HTREEITEM h)
    {
        RECT r{};
        EXPECT_TRUE(tree->GetItemRect(h, &r));
        return QPoint(20, (r.top + r.bottom) / 2 - tree->m_nScrollY);
    }
    // The selected contacts' names, newest first.
    std::vector<std::u16string> Selected()
    {
        std::vector<std::u16string> names;
        for (HTREEITEM h : tree->m_selection) {
            const CGroupTreeItem* r = tree->GetRecord(h);
            names.push_back(r->m_spUser ? r->m_spUser->GetGuiName() : u"[" + r->m_strGroup + u"]");
        }
        return names;
    }
    // The reports that arrived since the last call.
    std::vector<UINT> Reports()
    {
        parent->PostMessage(SpyParent::kMarker);
        EXPECT_TRUE(RunUntil([&] { return !parent->reports.empty() && parent->reports.back().message == SpyParent::kMarker; }));
        std::vector<UINT> out;
        for (const auto& r : parent->reports)
            if (r.message != SpyParent::kMarker)
                out.push_back(r.message);
        parent->reports.clear();
        return out;
    }
    void Click(HTREEITEM h, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(tree, button, mods, At(h));
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(tree, static_cast<Qt::Key>(key), mods); }

    velmo_test::ScriptedMainDlgHost main;
    CObjPtr<CGUIUser> a, b, c, d;
    using Names = std::vector<std::u16string>;
    static constexpr UINT kPress = WM_GROUPTREE_RBUTTONDOWN, kRowMenu = WM_GROUPTREE_ITEM_RBUTTONDOWN,
                          kDbl = WM_GROUPTREE_ITEM_DBLCLK;
};

TEST_F(TreeInput, PressesSelectReportAndKeepTheMultiSelectionForARightClick)
{
    ASSERT_EQ(ContactsUnder(*tree, Tr(u"Online")), (Names{u"Amy", u"Bob", u"Cy"}));
    Click(Row(a));
    EXPECT_EQ(Selected(), (Names{u"Amy"}));
    EXPECT_EQ(tree->m_hAnchor, Row(a));
    EXPECT_EQ(Reports(), (std::vector<UINT>{kPress}));
    ASSERT_FALSE(main.lastUsedTrees.empty());
    EXPECT_EQ(main.lastUsedTrees.back().first, tree->GetSafeHwnd());
    EXPECT_EQ(main.lastUsedTrees.back().second, host->GetSafeHwnd());

    Click(Row(c), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{u"Cy", u"Amy"}));
    // A right click on one of them keeps both for the menu.
    Click(Row(a), Qt::RightButton);
    EXPECT_EQ(Selected(), (Names{u"Cy", u"Amy"}));
    EXPECT_EQ(Reports(), (std::vector<UINT>{kPress, kRowMenu, kPress}));
    // On an unselected contact it selects that one alone.
    Click(Row(b), Qt::RightButton);
    EXPECT_EQ(Selected(), (Names{u"Bob"}));
    EXPECT_EQ(Reports(), (std::vector<UINT>{kRowMenu, kPress}));
    // A reserved group gets no row menu.
    Click(Group(Tr(u"Online")), Qt::RightButton);
    EXPECT_EQ(Reports(), (std::vector<UINT>{kPress}));
    // Empty space clears everything.
    QTest::mouseClick(tree, Qt::RightButton, {}, QPoint(20, 390));
    EXPECT_TRUE(tree->m_selection.empty());
    EXPECT_EQ(tree->m_hAnchor, nullptr);
    EXPECT_EQ(tree->m_hCaret, nullptr);
    EXPECT_EQ(Reports(), (std::vector<UINT>{kPress}));
}

TEST_F(TreeInput, ControlClickOnAGroupDeselectsItsContactsAndToggles)
{
    Click(Row(a));
    Click(Row(d), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{u"Dee", u"Amy"}));
    const HTREEITEM offline = Group(Tr(u"Offline"));
    Click(offline, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{u"Amy"}));
    EXPECT_EQ(tree->GetRecord(offline)->m_bExpanded, 0);
    int saved = -1;
    EXPECT_TRUE(tree->GetGroupState(Tr(u"Offline"), saved));
    EXPECT_EQ(saved, 0);
    // On the first root row it clears the whole selection.
    Click(Group(Tr(u"Online")), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(tree->m_selection.empty());
}

TEST_F(TreeInput, KeysMoveSelectRangesOverHeadersAndExpandGroups)
{
    Key(Qt::Key_Down); // no anchor: nothing
    EXPECT_TRUE(tree->m_selection.empty());
    Click(Row(a));
    Key(Qt::Key_Down);
    EXPECT_EQ(Selected(), (Names{u"Bob"}));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Names{u"Cy", u"Bob"}));
    // Onto the header: the key comes again and the range steps past it.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(RunUntil([&] { return tree->m_selection.size() == 3; }));
    EXPECT_EQ(Selected(), (Names{u"Dee", u"Cy", u"Bob"}));
    EXPECT_EQ(tree->m_hCaret, Row(d));
    // At the last row there is nothing beyond.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(tree->m_selection.size(), 3u);
    Plain();
    Key(Qt::Key_Home);
    EXPECT_EQ(tree->m_hAnchor, Group(Tr(u"Online")));
    EXPECT_EQ(Selected(), (Names{u"[" + Tr(u"Online") + u"]"}));
    // Left collapses without saving; numeric-pad minus collapses and saves.
    Key(Qt::Key_Left);
    EXPECT_EQ(tree->GetRecord(tree->m_hAnchor)->m_bExpanded, 0);
    int saved = -1;
    const bool had = tree->GetGroupState(Tr(u"Online"), saved);
    EXPECT_TRUE(!had || saved != 0);
    Key(Qt::Key_Right);
    EXPECT_EQ(tree->GetRecord(tree->m_hAnchor)->m_bExpanded, 1);
    QTest::keyClick(tree, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(tree->GetRecord(tree->m_hAnchor)->m_bExpanded, 0);
    EXPECT_TRUE(tree->GetGroupState(Tr(u"Online"), saved));
    EXPECT_EQ(saved, 0);
    // Ctrl+A takes every contact of the expanded groups only.
    Plain();
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{u"Dee"}));
    QTest::keyClick(tree, Qt::Key_Plus, Qt::KeypadModifier);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(tree->m_selection.size(), 4u);
    EXPECT_EQ(tree->m_hAnchor, Group(Tr(u"Online")));
}

TEST_F(TreeInput, PageKeysWithoutHostActAsHomeAndEnd)
{
    tree->SetHost(nullptr);
    Click(Row(b));
    // The last visible row is the empty "Pending" group.
    Key(Qt::Key_PageDown);
    ASSERT_TRUE(RunUntil([&] { return tree->m_hAnchor == Group(Tr(u"Pending")); }));
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(RunUntil([&] { return tree->m_hAnchor == Group(Tr(u"Online")); }));
    EXPECT_EQ(tree->m_nScrollY, 0);
    tree->SetHost(host.get());
}

TEST_F(TreeInput, DeleteAndRenameFollowTheSelection)
{
    main.mainWindowMode = OM_JABBER_CONNECTED;
    CObjPtr<CGUIUser> pb = Contact(u"PHONEBOOK:7@PB", u"Pat", PRESENCE_ONLINE, {}, false);
    ASSERT_TRUE(pb->IsPhoneBookUser());
    tree->AddUser(pb.Get(), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_NE(Row(pb), nullptr);
    // Mixed phone-book and other contacts: nothing.
    Click(Row(a));
    Click(Row(pb), Qt::LeftButton, Qt::ControlModifier);
    Plain();
    Key(Qt::Key_Delete);
    EXPECT_TRUE(main.removedContacts.empty());
    // Two contacts: removed after asking, but not while disconnected; no rename.
    Click(Row(b), Qt::LeftButton, Qt::ControlModifier);
    Click(Row(pb), Qt::LeftButton, Qt::ControlModifier);
    Plain();
    main.mainWindowMode = OM_JABBER_DISCONNECTED;
    Key(Qt::Key_Delete);
    EXPECT_TRUE(main.removedContacts.empty());
    main.mainWindowMode = OM_JABBER_CONNECTED;
    Key(Qt::Key_Delete);
    EXPECT_EQ(main.removedContacts.size(), 1u);
    Key(Qt::Key_F2);
    EXPECT_TRUE(main.shown.empty());
    // One subscribed contact: F2 renames it, unless its presence is unknown.
    a->m_dwSubscription = 3;
    Click(Row(a));
    Key(Qt::Key_F2);
    ASSERT_EQ(main.shown.size(), 1u);
    EXPECT_EQ(main.shown.back().module, 18);
    a->m_nPresence = PRESENCE_UNKNOWN;
    Key(Qt::Key_F2);
    EXPECT_EQ(main.shown.size(), 1u);
    // A reserved group is never deleted.
    Click(Group(Tr(u"Online")));
    Key(Qt::Key_Delete);
    EXPECT_EQ(main.deleteGroups, 0);
    EXPECT_EQ(main.removedContacts.size(), 1u);
}

TEST_F(TreeInput, DoubleClickReportsOnlyForOneSelectedContact)
{
    const auto dbls = [](const std::vector<UINT>& r) { return std::count(r.begin(), r.end(), kDbl); };
    QTest::mouseDClick(tree, Qt::LeftButton, {}, At(Row(b)));
    EXPECT_EQ(dbls(Reports()), 1);
    Click(Row(a));
    QTest::mouseDClick(tree, Qt::LeftButton, Qt::ControlModifier, At(Row(c)));
    EXPECT_EQ(dbls(Reports()), 0);
    // Enter is the same default action.
    Plain();
    Click(Row(c));
    Key(Qt::Key_Return);
    EXPECT_EQ(dbls(Reports()), 1);
}

TEST_F(TreeInput, WheelScrollsOneRowWhateverTheDistance)
{
    std::vector<CObjPtr<CGUIUser>> many;
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int i = 0; i < 30; ++i) {
        auto u = Contact(u"m" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) +
                             u"@velmo.com",
                         u"M" + std::u16string(1, char16_t(u'a' + i)), PRESENCE_ONLINE);
        users->SetAt(u->GetUserName(), u);
    }
    tree->SetUsers(users.Get());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(tree->m_nScrollY, 0);
    const int row = 15 * tree->GetItemHeight();
    QWheelEvent far(QPointF(20, 200), tree->mapToGlobal(QPointF(20, 200)), QPoint(), QPoint(0, -1200), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tree, &far);
    ASSERT_TRUE(RunUntil([&] { return tree->m_nScrollY != 0 && !host->m_bUpdatePending; }));
    // The first contact row below the fold came into view, nothing more.
    EXPECT_GT(tree->m_nScrollY, 0);
    EXPECT_LE(tree->m_nScrollY, row);
}

} // namespace
