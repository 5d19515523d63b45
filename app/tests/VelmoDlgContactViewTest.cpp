// The main window's contact-tree commands on the main list and on a second, embedded list: the view
// commands act on the list the menu was for and are remembered for the other lists, the action
// buttons are always the main list's, and the group commands change the first target user's groups,
// store them through the main XMPP context and keep the main tree's group rows.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/DeleteGroupDlg.h"
#include "rosterui/GroupTree.h"
#include "rosterui/GroupsDlg.h"
#include "rosterui/RenameGroupDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <list>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmo_dlg_contact_view_test {

namespace {

using Groups = std::vector<std::u16string>;

// The main XMPP context, recording the roster items the main window stores.
class RosterCtx : public RecordingVelmoCtx {
public:
    void SetUser(CGUIUser* contact, bool store) override
    {
        saved.emplace_back(contact->GetJid(), contact->GetGroups());
        stored = stored && store;
    }
    std::vector<std::pair<std::u16string, Groups>> saved;
    bool stored = true;
};

// The change kinds a contact announces.
struct ChangeRecorder : CObserver {
    ~ChangeRecorder() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* c = dynamic_cast<CEvtUserChange*>(e))
            kinds.push_back(c->GetKinds());
        CObserver::OnNotify(e);
    }
    std::vector<DWORD> kinds;
};

std::u16string All() { return i18n::MsgCatalog::GetText(u"All"); }

class ContactViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg.CreateModeless());
        main = dlg.MainTree();
        ASSERT_NE(main, nullptr);
        main->SetFilter(1); // the service's contacts, filed under their own groups
        main->SetGroupBy(1, TRUE, FALSE);
        bob = Contact(u"bob@velmo.test", {u"Work"});
        cy = Contact(u"cy@velmo.test", {u"Work", u"Chess"});
        dee = Contact(u"dee@velmo.test", {u"Home"});
        dlg.AddUsers(Users({bob, cy, dee}).Get(), true);
        // A second list, as a window embeds one, with the same contacts.
        secondParent = std::make_unique<QWidget>();
        secondParent->resize(240, 400);
        second = std::make_unique<CBuddyListDlg>(secondParent.get(), FALSE);
        second->setGeometry(0, 0, 240, 400);
        ASSERT_TRUE(second->CreateModeless());
        second->AddUsers(Users({bob, cy, dee}).Get(), nullptr);
    }
    void TearDown() override
    {
        second.reset();
        secondParent.reset();
        dlg.DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    static CObjPtr<CGUIUser> Contact(const std::u16string& jid, Groups groups, int presence = PRESENCE_ONLINE)
    {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(jid, created, true);
        user->SetSubscriptionFlags(3);
        user->m_nPresence = presence;
        groups.insert(groups.begin(), All());
        user->SetGroups(std::move(groups));
        return user;
    }
    static CObjPtr<CGUIUsers> Users(std::initializer_list<CObjPtr<CGUIUser>> list)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const auto& u : list)
            users->SetAt(u->GetUserName(), u);
        return users;
    }
    void Command(UINT id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // The menu was opened for the second list (or, with false, for none stored).
    void MenuFor(bool secondList)
    {
        CGroupTree& tree = second->GetTree();
        dlg.SetLastUsedTree(secondList ? tree.GetSafeHwnd() : nullptr, secondList ? second->GetSafeHwnd() : nullptr);
    }
    // The contact command's user, chosen in a module window.
    void Target(const CObjPtr<CGUIUser>& user) { dlg.SetTargetUsers(11, Users({user}).Get()); }

    apptest::UserFolders folders{"vcv"};
    RosterCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
    CGroupTree* main = nullptr;
    std::unique_ptr<QWidget> secondParent;
    std::unique_ptr<CBuddyListDlg> second;
    CObjPtr<CGUIUser> bob, cy, dee;
};

struct View {
    int groupBy, viewMode;
    BOOL mostFrequent, actionButtons;
    bool operator==(const View&) const = default;
};
View ViewOf(const CGroupTree& t) { return {t.m_nGroupBy, t.m_nViewMode, t.m_bShowMostFrequent, t.m_bShowActionButtons}; }

TEST_F(ContactViewTest, ViewCommandsOnASecondListChangeOnlyThatListAndAreRemembered)
{
    const View mainBefore = ViewOf(*main);
    const struct {
        UINT command;
        int groupBy, viewMode; // the second list's and the remembered values afterwards
        bool mostFrequent;
    } rows[] = {
        {182, 1, 0, false}, {2124, 2, 0, false}, {181, 0, 0, false}, {187, 0, 1, false},
        {188, 0, 2, false}, {183, 0, 2, true},   {186, 0, 0, true},  {183, 0, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        MenuFor(true);
        second->m_quickFind.SetWindowText(u"zed");
        Command(r.command);
        const CGroupTree& tree = second->GetTree();
        EXPECT_EQ(tree.m_nGroupBy, r.groupBy);
        EXPECT_EQ(tree.m_nViewMode, r.viewMode);
        EXPECT_EQ(tree.m_bShowMostFrequent != FALSE, r.mostFrequent);
        IMainDlgHost::ContactListView remembered;
        ASSERT_TRUE(dlg.GetContactListView(remembered));
        EXPECT_EQ(remembered.groupBy, r.groupBy);
        EXPECT_EQ(remembered.viewMode, r.viewMode);
        EXPECT_EQ(remembered.showMostFrequent, r.mostFrequent);
        EXPECT_EQ(ViewOf(*main), mainBefore) << "the main tree is left alone";
        EXPECT_EQ(dlg.m_hLastUsedTree, nullptr) << "the command's tree is forgotten";
        // The view commands leave the list's find; the item views keep it.
        const bool leavesFind = r.command != 186 && r.command != 187 && r.command != 188;
        EXPECT_EQ(second->m_quickFind.GetWindowText(), leavesFind ? u"" : u"zed");
    }
    EXPECT_TRUE(main->IsGroupShown(u"Work")) << "the main tree still groups by groups";
}

TEST_F(ContactViewTest, WithoutAStoredListTheMainTreeChangesAndNothingIsRemembered)
{
    MenuFor(false);
    const BOOL mostFrequent = main->m_bShowMostFrequent;
    Command(181);
    EXPECT_EQ(main->m_nGroupBy, 0);
    Command(188);
    EXPECT_EQ(main->m_nViewMode, 2);
    Command(183);
    EXPECT_EQ(main->m_bShowMostFrequent, !mostFrequent);
    IMainDlgHost::ContactListView remembered;
    ASSERT_TRUE(dlg.GetContactListView(remembered));
    EXPECT_EQ(remembered.groupBy, 0);
    EXPECT_EQ(remembered.viewMode, 0);
    EXPECT_FALSE(remembered.showMostFrequent);
    EXPECT_EQ(second->GetTree().m_nViewMode, 0);
}

TEST_F(ContactViewTest, AnItemViewKeepsTheMainListsFind)
{
    main->QuickFind(u"bob", nullptr);
    ASSERT_TRUE(main->m_bFindActive);
    MenuFor(false);
    Command(187);
    EXPECT_EQ(main->m_nViewMode, 1);
    EXPECT_TRUE(main->m_bFindActive);
    EXPECT_TRUE(main->IsGroupShown(i18n::MsgCatalog::GetText(u"Found")));
    EXPECT_FALSE(main->IsGroupShown(u"Work"));
}

TEST_F(ContactViewTest, HideActionButtonsAlwaysActsOnTheMainTree)
{
    const BOOL mainBefore = main->m_bShowActionButtons, secondBefore = second->GetTree().m_bShowActionButtons;
    MenuFor(true);
    Command(2311);
    EXPECT_EQ(main->m_bShowActionButtons, !mainBefore);
    EXPECT_EQ(second->GetTree().m_bShowActionButtons, secondBefore);
    Command(2311);
    EXPECT_EQ(main->m_bShowActionButtons, mainBefore);
}

TEST_F(ContactViewTest, CopyAndMoveChangeTheFirstTargetUsersGroupsAndStoreThem)
{
    ChangeRecorder changes;
    bob->Attach(&changes);
    dlg.m_menuGroups = {u"Chess", u"Home"};
    dlg.m_strMenuCurrentGroup = u"Work";
    Target(bob);

    Command(2602);
    Command(2802);
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Work"})) << "an index beyond the list does nothing";
    EXPECT_TRUE(ctx.saved.empty());
    EXPECT_TRUE(changes.kinds.empty());

    Command(2600);
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Work", u"Chess"}));
    ASSERT_EQ(ctx.saved.size(), 1u);
    EXPECT_EQ(ctx.saved.back().first, u"bob@velmo.test");
    EXPECT_EQ(ctx.saved.back().second, bob->GetGroups());
    EXPECT_EQ(changes.kinds, std::vector<DWORD>{USER_CHANGE_GROUP});
    Command(2600);
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Work", u"Chess"})) << "a group is named once";

    // Moving leaves the current group; cy keeps "Work", so its row stays.
    ctx.saved.clear();
    Command(2801);
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Chess", u"Home"}));
    ASSERT_FALSE(ctx.saved.empty());
    EXPECT_EQ(ctx.saved.back().second, bob->GetGroups());
    EXPECT_TRUE(ctx.stored);
    EXPECT_TRUE(main->IsGroupShown(u"Work"));
    bob->Detach(&changes);
}

// The contact menu of bob's row under "Work" offers the other groups; choosing one under "Move
// contact to" moves him there.
TEST_F(ContactViewTest, MovingThroughTheContactMenuTakesTheGroupItOffered)
{
    std::list<HTREEITEM> rows;
    main->GetUserItems(bob.Get(), rows);
    CGroupTreeItem* row = nullptr;
    for (HTREEITEM h : rows)
        if (CGroupTreeItem* r = main->GetRecord(h); r && r->m_strGroup == u"Work")
            row = r;
    ASSERT_NE(row, nullptr);
    row->SetSelected(TRUE);
    dlg.SetTargetUsers(CVelmoDlg::kSourceContactList, nullptr);
    win::ui::SetMenuTracker([this](const win::ui::Menu&, POINT) -> UINT_PTR {
        const auto& offered = dlg.m_menuGroups;
        const auto home = std::find(offered.begin(), offered.end(), u"Home");
        return home == offered.end() ? 0 : 2800 + (home - offered.begin());
    });
    dlg.ShowPopupMenu(2104, 10, 10, 10, 10, nullptr, -1, nullptr, 0);
    win::ui::SetMenuTracker(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(dlg.m_strMenuCurrentGroup, u"Work");
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Home"}));
    ASSERT_FALSE(ctx.saved.empty());
    EXPECT_EQ(ctx.saved.back().second, bob->GetGroups());
}

TEST_F(ContactViewTest, LeavingAGroupIsExactAndDropsTheGroupNoContactKeeps)
{
    // Another case is another group name.
    dlg.RemoveUserFromGroup(dee.Get(), u"home");
    EXPECT_EQ(dee->GetGroups(), (Groups{All(), u"Home"}));

    dlg.RemoveUserFromGroup(bob.Get(), u"Work");
    EXPECT_EQ(bob->GetGroups(), (Groups{All()}));
    EXPECT_TRUE(main->IsGroupShown(u"Work")) << "cy is still in it";

    dlg.m_strMenuCurrentGroup = u"Work";
    Target(cy);
    Command(2141);
    EXPECT_EQ(cy->GetGroups(), (Groups{All(), u"Chess"}));
    EXPECT_FALSE(main->IsGroupShown(u"Work"));
    EXPECT_TRUE(main->IsGroupShown(u"Chess"));

    // The last contact of a group leaves it without a regroup: the group row goes all the same.
    ASSERT_TRUE(main->IsGroupShown(u"Home"));
    dlg.RemoveUserFromGroup(dee.Get(), u"Home");
    EXPECT_FALSE(main->IsGroupShown(u"Home"));
    EXPECT_EQ(main->m_groupIndex.count(u"Home"), 0u);

    // A social-network chat contact's groups are not stored in the roster.
    const CObjPtr<CGUIUser> chat = Contact(u"-77@" + GetSocialChatDomain(), {u"Chess"});
    ASSERT_EQ(chat->GetUserType(), USER_FACEBOOK);
    const size_t saves = ctx.saved.size();
    dlg.RemoveUserFromGroup(chat.Get(), u"Chess");
    EXPECT_EQ(chat->GetGroups(), (Groups{All()}));
    EXPECT_EQ(ctx.saved.size(), saves);
}

TEST_F(ContactViewTest, TheResendItemOfAPendingContactNeverCopiesToAGroup)
{
    for (int i = 0; i < 19; ++i)
        dlg.m_menuGroups.push_back(u"g" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    const CObjPtr<CGUIUser> eve = Contact(u"eve@velmo.test", {}, PRESENCE_UNKNOWN);
    Target(eve);
    Command(2618);
    EXPECT_EQ(eve->GetGroups(), (Groups{All()}));
    Target(bob);
    Command(2618);
    EXPECT_EQ(bob->GetGroups(), (Groups{All(), u"Work", u"gs"})) << "group 18";
}

TEST_F(ContactViewTest, AGroupRowIsAddedOnlyWhileTheMainTreeGroupsByGroups)
{
    dlg.AddGroupToTree(u"Empty");
    EXPECT_TRUE(main->IsGroupShown(u"Empty"));
    dlg.RemoveGroupFromTree(u"Empty");
    EXPECT_FALSE(main->IsGroupShown(u"Empty"));
    EXPECT_EQ(main->m_groupIndex.count(u"Empty"), 0u);
    main->SetGroupBy(0, FALSE, FALSE);
    dlg.AddGroupToTree(u"Empty");
    EXPECT_FALSE(main->IsGroupShown(u"Empty"));
}

} // namespace

namespace {

// The group commands open the group's window with its name: edit (179), rename (233) and delete (180),
// the last two only while the main tree groups by groups.
TEST_F(ContactViewTest, TheGroupCommandsOpenTheSelectedGroupsWindows)
{
    main->ClearSelection();
    ASSERT_TRUE(main->m_groupMap.count(u"Work"));
    main->m_selection.push_back(main->m_groupMap[u"Work"]->m_hItem);
    const auto group = [&](int module) -> std::u16string {
        dlg.Modules().Prune();
        auto it = dlg.Modules().dialogs.find(module);
        if (it == dlg.Modules().dialogs.end())
            return u"(none)";
        auto* window = it->second.window.data();
        if (auto* edit = dynamic_cast<CGroupsDlg*>(window))
            return edit->GetGroupName();
        if (auto* rename = dynamic_cast<CRenameGroupDlg*>(window))
            return rename->GetGroupName();
        if (auto* drop = dynamic_cast<CDeleteGroupDlg*>(window))
            return drop->GetGroupName();
        return u"(other)";
    };
    main->m_nGroupBy = 0;
    Command(233);
    Command(180);
    EXPECT_EQ(group(MODULE_RENAME_GROUP), u"(none)");
    EXPECT_EQ(group(MODULE_DELETE_GROUP), u"(none)");
    main->m_nGroupBy = 1;
    Command(179);
    Command(233);
    Command(180);
    EXPECT_EQ(group(MODULE_GROUPS), u"Work");
    EXPECT_EQ(group(MODULE_RENAME_GROUP), u"Work");
    EXPECT_EQ(group(MODULE_DELETE_GROUP), u"Work");
}

} // namespace

} // namespace velmo_dlg_contact_view_test
