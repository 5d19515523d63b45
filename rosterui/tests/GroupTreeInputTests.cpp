// Keyboard and mouse on a contact tree in its host: selection, anchor and caret, the reports to the
// parent, the last used tree, the own list's Delete and F2, and scrolling by wheel.
#include "rosterui/tests/TreeTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QTest>

namespace group_tree_input_tests {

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
        // Twice: what the handlers of the first round post arrives before the second marker.
        for (int round = 0; round < 2; ++round) {
            parent->PostMessage(SpyParent::kMarker);
            EXPECT_TRUE(RunUntil([&] {
                return std::count_if(parent->reports.begin(), parent->reports.end(),
                                     [](const auto& r) { return r.message == SpyParent::kMarker; }) == round + 1;
            }));
        }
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

// ---- row action buttons ----

class TreeButtons : public TreeInput {
protected:
    // The centre of a row button on screen; (-1, -1) when the row does not show it.
    QPoint ButtonAt(HTREEITEM h, int button)
    {
        RECT row{};
        EXPECT_TRUE(tree->GetItemRect(h, &row));
        row.top -= tree->m_nScrollY;
        row.bottom -= tree->m_nScrollY;
        const RECT r = tree->GetSpecialBtnRect(button, row, tree->GetRecord(h));
        if (r.right <= r.left)
            return QPoint(-1, -1);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Runs the GUI loop until what the tree posted to itself and to the parent was handled.
    void Drain() { Reports(); }
    std::vector<std::u16string> Actions()
    {
        Drain();
        return std::exchange(main.rowActions, {});
    }
};

TEST_F(TreeButtons, RowsGetTheButtonsAndPlacesOfTheirMode)
{
    const HTREEITEM row = Row(a);
    CGroupTreeItem* r = tree->GetRecord(row);
    for (size_t b = 0; b < CGroupTreeItem::kButtons; ++b)
        EXPECT_NE(r->m_buttons[b], nullptr) << b;
    RECT rc{};
    ASSERT_TRUE(tree->GetItemRect(row, &rc));
    struct Place {
        int button, dx, dy, w, h;
    };
    for (const Place& p : {Place{6, -23, 0, 23, 45}, Place{0, -80, 17, 18, 18}, Place{3, -48, 17, 18, 18},
                           Place{4, -48, 14, 18, 18}, Place{12, -79, 22, 93, 22}}) {
        const RECT got = tree->GetSpecialBtnRect(p.button, rc, r);
        EXPECT_EQ(got.left, rc.right + p.dx) << p.button;
        EXPECT_EQ(got.top, rc.top + p.dy) << p.button;
        EXPECT_EQ(got.right - got.left, p.w) << p.button;
        EXPECT_EQ(got.bottom - got.top, p.h) << p.button;
    }
    // Button 11 of normal rows has no picture: never hit.
    EXPECT_EQ(tree->GetSpecialBtnRect(11, rc, r).right, tree->GetSpecialBtnRect(11, rc, r).left);
    // Other lists show only the menu button; lists with only special groups not even that.
    tree->m_wFlags = 0;
    EXPECT_EQ(tree->GetSpecialBtnRect(3, rc, r).right, 0);
    EXPECT_EQ(tree->GetSpecialBtnRect(6, rc, r).left, rc.right - 23);
    tree->m_wFlags = TREE_SPECIAL_GROUPS_ONLY;
    EXPECT_EQ(tree->GetSpecialBtnRect(6, rc, r).right, 0);
    tree->m_wFlags = TREE_OWN_LIST;
    // Small rows: the menu button, open-message, own-room and connect buttons only.
    tree->SetViewMode(2);
    ASSERT_TRUE(Settle());
    r = tree->GetRecord(Row(a));
    std::vector<int> have;
    for (size_t b = 0; b < CGroupTreeItem::kButtons; ++b)
        if (r->m_buttons[b])
            have.push_back(static_cast<int>(b));
    EXPECT_EQ(have, (std::vector<int>{6, 8, 10, 12}));
}

TEST_F(TreeButtons, AButtonActsOnlyForTheOneSelectedContactAfterTheMouse)
{
    a->m_dwSubscription = 3;
    b->m_dwSubscription = 3;
    Click(Row(a));
    Drain();
    // A reachable subscribed contact: chat with the source of the list (filter 0).
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(a), 3));
    EXPECT_EQ(Actions(), (std::vector<std::u16string>{u"chat 6"}));
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(a), 0));
    EXPECT_EQ(Actions(), (std::vector<std::u16string>{u"call"}));
    // With a second contact selected by Ctrl the press only selects.
    Click(Row(b), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(tree, Qt::LeftButton, Qt::ControlModifier, ButtonAt(Row(a), 3));
    EXPECT_TRUE(Actions().empty());
    Plain();
    // A double click on a button is no double click on the row.
    QTest::mouseDClick(tree, Qt::LeftButton, {}, ButtonAt(Row(b), 3));
    const auto reports = Reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), kDbl), 0);
    main.rowActions.clear();
    // "Hide actions buttons": only the row menu button is hit.
    tree->m_bShowActionButtons = FALSE;
    Click(Row(a));
    Drain();
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(a), 3));
    EXPECT_TRUE(Actions().empty());
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(a), 6));
    const auto menu = Reports();
    EXPECT_EQ(std::count(menu.begin(), menu.end(), kRowMenu), 1);
    EXPECT_FALSE(tree->m_bContactPressed);
}

TEST_F(TreeButtons, OfflineAndUnsubscribedContactsOfferMessagesAndTheRequestAgain)
{
    d->m_dwSubscription = 3; // offline, subscribed: chat and video message
    Click(Row(d));
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(d), 2));
    EXPECT_FALSE(tree->ButtonActs(0, tree->GetRecord(Row(d)))); // no call offered
    EXPECT_EQ(Actions(), (std::vector<std::u16string>{u"vmsg"}));
    d->m_dwSubscription = 0; // not subscribed: the contact request again
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(d), 4));
    EXPECT_EQ(Actions(), (std::vector<std::u16string>{u"resend"}));
    ASSERT_EQ(main.resentRequests.size(), 1u);
    EXPECT_EQ(main.resentRequests[0], d.Get());
}

TEST_F(TreeButtons, CallMeLinkHandsTheHandlerItsCollectionAndRoomLinksOpenOnlyWebPages)
{
    CObjPtr<CGUIUser> pb = Contact(u"PHONEBOOK:7@PB", u"Pat", PRESENCE_ONLINE, {}, false);
    tree->AddUser(pb.Get(), nullptr);
    ASSERT_TRUE(Settle());
    Click(Row(pb));
    QTest::mouseClick(tree, Qt::LeftButton, {}, ButtonAt(Row(pb), 5));
    Drain();
    ASSERT_EQ(main.posted.size(), 1u);
    EXPECT_EQ(main.posted[0].message, kMainDlgMsgSendCallMeLink);
    auto* users = reinterpret_cast<CGUIUsers*>(main.posted[0].wParam);
    ASSERT_EQ(users->GetCount(), 1u);
    EXPECT_EQ(users->GetAt(0).Get(), pb.Get());
    EXPECT_EQ(users->RefCountObj(), 1);
    users->ReleaseObj(); // the handler's part
    main.posted.clear();

    // A post the main window refuses gives back what it would have handed over: the call-me
    // collection (leak-checked) and the phone call's reference on the entry.
    main.failPosts = true;
    const int held = pb->RefCountObj();
    for (WPARAM button : {5, 7})
        tree->SendMessage(WM_GROUPTREE_BUTTON, button, reinterpret_cast<LPARAM>(tree->GetRecord(Row(pb))));
    EXPECT_TRUE(main.posted.empty());
    EXPECT_EQ(pb->RefCountObj(), held);
    main.failPosts = false;

    // The room action opens the contact's web link, never another scheme.
    a->m_dwSubscription = 3;
    for (const auto& [url, opened] : std::vector<std::pair<std::u16string, bool>>{
             {u"javascript:alert(1)", false}, {u"file:///etc/passwd", false}, {u"HTTPS://velmo.com/amy", true}}) {
        a->m_sProfileUrl = url;
        tree->SendMessage(WM_GROUPTREE_BUTTON, 11, reinterpret_cast<LPARAM>(tree->GetRecord(Row(a))));
        EXPECT_EQ(main.openedUrls.size(), opened ? 1u : 0u) << QString::fromStdU16String(url).toStdString();
        main.openedUrls.clear();
    }
}

} // namespace

} // namespace group_tree_input_tests
