// The contact lists' context menus as the user sees them: contacts of the model's directory are
// selected in the main contact list, the menu is read through the offscreen menu tracker and compared
// with its table for the users and the window's state.
#include "app/tests/MenuTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"

#include "guidlgs/ChatWnd.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "rosterui/GroupTree.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmo_dlg_contact_menus_test {

namespace {

using apptest::Lines;

// The phone-call submenu's own lines are the phone-number menu's: only its item is compared here.
Lines WithoutPhoneNumbers(const Lines& lines)
{
    Lines out;
    bool inside = false;
    for (const std::string& line : lines) {
        if (inside && line.rfind("  ", 0) == 0)
            continue;
        inside = line.rfind("> Start &phone call", 0) == 0 || line.rfind("> Start phone call", 0) == 0;
        out.push_back(line);
    }
    return out;
}

class ContactMenusTest : public apptest::MenusTest {
protected:
    void SetUp() override
    {
        apptest::MenusTest::SetUp();
        tree = dlg->ContactPane()->m_pTree;
        ASSERT_NE(tree, nullptr);
        tree->m_nFilter = 0;
    }
    void TearDown() override
    {
        tree->ClearSelection();
        tree->SetUsers(CObjPtr<CGUIUsers>(new CGUIUsers).Get());
        dlg->SetTargetUsers(62, nullptr);
        dlg->m_rooms.clear();
        dlg->CallMgr().m_bRoomCall = 0;
        apptest::MenusTest::TearDown();
    }
    // A user of the directory: `subscription` its roster flag word (1 a contact, 8 blocked); its
    // group list starts with the translated "All", as the roster keeps it.
    static CObjPtr<CGUIUser> User(const std::u16string& jid, int presence, DWORD subscription,
                                  std::vector<std::u16string> groups = {})
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->m_nPresence = presence;
        u->SetSubscriptionFlags(subscription);
        u->m_bCustomPicture = 0;
        groups.insert(groups.begin(), i18n::MsgCatalog::GetText(u"All"));
        u->SetGroups(std::move(groups));
        return u;
    }
    // The main list shows `listed`, grouped by `groupBy`, with a row of each of `selected` selected:
    // the one under `group`, else the first.
    void Select(std::vector<CObjPtr<CGUIUser>> listed, std::vector<CObjPtr<CGUIUser>> selected, int groupBy = 0,
                const std::u16string& group = {})
    {
        tree->ClearSelection();
        tree->m_nGroupBy = groupBy;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const auto& u : listed)
            users->SetAt(u->GetUserName(), u);
        tree->SetUsers(users.Get());
        for (const auto& u : selected) {
            std::list<HTREEITEM> rows;
            tree->GetUserItems(u.Get(), rows);
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](HTREEITEM h) { return group.empty() || tree->GetRecord(h)->m_strGroup == group; });
            ASSERT_NE(row, rows.end()) << win::Utf16ToUtf8(u->GetUserName());
            tree->GetRecord(*row)->SetSelected(TRUE);
            tree->m_selection.push_back(*row);
        }
    }
    // The line of the menu that starts with `start`, empty for none.
    static std::string Line(const Lines& lines, const std::string& start)
    {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(start) != std::string::npos; });
        return it == lines.end() ? std::string() : *it;
    }

    CGroupTree* tree = nullptr;
};

TEST_F(ContactMenusTest, TheSelectionMenuFollowsTheUsers)
{
    // One blocked contact, online, in the main list; the own Parlor is a feature.
    const auto bob = User(u"cm-bob@velmo.example", PRESENCE_ONLINE, 0x9);
    Select({bob}, {bob});
    const Lines blocked = {
        "122 Start &video call !",
        "> Start &phone call",
        "123 Start &chat",
        "-",
        "190 Send video &message",
        "125 Send &files",
        "2150 Su&ggest friends",
        "-",
        "205 View profile",
        "> &More",
        "  2338 &History",
        "  -",
        "  207 &Rename",
        "  208 Re&place display picture",
        "  257 Re&store display picture ~",
        "  -",
        "  209 R&emove from contact list",
        "  210 &Unblock contact",
        "  211 Report a&buse",
        "-",
        "590 &Enter my Parlor",
    };
    EXPECT_EQ(WithoutPhoneNumbers(Show(121)), blocked);

    // Rooms without the Parlor feature: two rooms make a submenu, the running room's item disabled;
    // one room is a web call, none removes the entry.
    CGlobalParams::GetInstance()->m_bParlorEnabled = 0;
    dlg->m_rooms = {{u"r-1", u"Lobby"}, {u"r-2", u"Studio"}};
    dlg->CallMgr().m_bRoomCall = 1;
    dlg->CallMgr().m_RoomId = u"r-2";
    Lines menu = Show(121);
    EXPECT_EQ(Lines(menu.end() - 3, menu.end()),
              (Lines{"> Video chat rooms", "  595 Enter Lobby", "  596 Enter Studio ~"}));
    dlg->CallMgr().m_bRoomCall = 0;
    dlg->m_rooms.resize(1);
    EXPECT_EQ(Show(121).back(), "595 &Start Web Call");
    dlg->m_rooms.clear();
    EXPECT_EQ(Show(121).back(), "-") << "no room: the entry goes";

    // A phone-book entry with an account contact: nothing to call, chat or remove together.
    const auto entry = User(std::u16string(kPrefixPhoneBook) + u"cm1", PRESENCE_ONLINE, 0);
    const auto ann = User(u"cm-ann@velmo.example", PRESENCE_ONLINE, 0x1);
    Select({entry, ann}, {entry, ann});
    menu = Show(121);
    for (const char* disabled : {"122 Start &video call ~", "123 Start &chat ~", "  209 R&emove from contact list ~",
                                 "> Start &phone call ~", "205 View profile ~", "  210 &Block contact ~"})
        EXPECT_EQ(Line(menu, disabled), disabled);
    EXPECT_EQ(Line(menu, "!"), "") << "no default item";

    // Two reachable contacts: the group call; the chat also reaches both.
    const auto carl = User(u"cm-carl@velmo.example", PRESENCE_AWAY, 0x1);
    Select({ann, carl}, {ann, carl});
    menu = Show(121);
    EXPECT_EQ(menu[0], "122 Start &video call !");
    EXPECT_EQ(Line(menu, "123 "), "123 Start &chat");
    EXPECT_EQ(Line(menu, "207"), "  207 &Rename ~") << "several users";

    // Disconnected: no call, no removal, no blocking.
    dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
    Select({bob}, {bob});
    menu = Show(121);
    EXPECT_EQ(menu[0], "122 Start &video call ~");
    EXPECT_EQ(Line(menu, "190"), "190 Send video &message !");
    EXPECT_EQ(Line(menu, "210"), "  210 &Unblock contact ~");
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
}

TEST_F(ContactMenusTest, TheOneContactMenuOffersTheOtherGroupsAndThePendingInvitation)
{
    EXPECT_TRUE(Show(2104).empty()) << "no first user";

    // An accepted, blocked contact online in the main list grouped by groups; fifteen other groups.
    std::vector<std::u16string> others;
    for (int i = 1; i <= 15; ++i)
        others.push_back(u"G" + std::u16string(i < 10 ? u"0" : u"") + QString::number(i).toStdU16String());
    const auto dora = User(u"cm-dora@velmo.example", PRESENCE_ONLINE, 0x9, {u"G00"});
    const auto eve = User(u"cm-eve@velmo.example", PRESENCE_OFFLINE, 0x1, others);
    tree->m_nFilter = 1; // the service's contacts: filed under their own groups
    Select({dora, eve}, {dora}, 1, u"G00");
    Lines expected = {
        "122 Start video call !",
        "> Start phone call",
        "123 Start chat",
        "-",
        "190 Send video message",
        "125 Send files",
        "2150 Suggest friends",
        "-",
        "205 View profile",
        "> More",
        "  2338 History",
        "  -",
        "  207 Rename",
        "  208 Replace display picture",
        "  257 Restore display picture ~",
        "  -",
        "  209 Remove from contact list",
        "  210 Unblock contact",
        "  559 Report Abuse",
        "  -",
        "  > Groups options",
        "    > Move contact to",
    };
    for (int i = 0; i < 15; ++i)
        expected.push_back("      " + std::to_string(2800 + i) + " " + win::Utf16ToUtf8(others[size_t(i)]));
    expected.push_back("    > Copy contact to");
    for (int i = 0; i < 15; ++i)
        expected.push_back("      " + std::to_string(2600 + i) + " " + win::Utf16ToUtf8(others[size_t(i)]));
    expected.push_back("    2141 Remove contact from group ~");
    EXPECT_EQ(WithoutPhoneNumbers(Show(2104)), expected) << "in one group only: not removed from it";
    EXPECT_EQ(dlg->m_menuGroups, others);
    EXPECT_EQ(dlg->m_strMenuCurrentGroup, u"G00");

    // A pending contact that is a contact, and one that is not: the last item, no default, no groups.
    const auto fay = User(u"cm-fay@velmo.example", PRESENCE_UNKNOWN, 0x1, {u"G00"});
    Select({fay, eve}, {fay}, 1, u"G00");
    Lines menu = Show(2104);
    EXPECT_EQ(menu.back(), "2618 Resend an invitation to communicate");
    EXPECT_EQ(Line(menu, "!"), "");
    EXPECT_EQ(Line(menu, "Groups options"), "  > Groups options ~");
    EXPECT_EQ(menu[0], "122 Start video call ~");
    const auto gus = User(u"cm-gus@velmo.example", PRESENCE_UNKNOWN, 0x0);
    CObjPtr<CGUIUsers> card(new CGUIUsers);
    card->SetAt(gus->GetUserName(), gus);
    dlg->SetTargetUsers(27, card.Get());
    menu = Show(2104);
    EXPECT_EQ(menu.back(), "552 Add contact");
    EXPECT_EQ(Line(menu, "209"), "  209 Remove from contact list ~") << "not a contact";
    EXPECT_EQ(Line(menu, "205"), "205 View profile ~") << "from the contact card";
}

TEST_F(ContactMenusTest, TheOtherContactMenusShowTheirTextsAndStates)
{
    const auto ann = User(u"cm-ann@velmo.example", PRESENCE_ONLINE, 0x1);
    const auto hal = User(u"cm-hal@velmo.example", PRESENCE_OFFLINE, 0x1);
    Select({ann, hal}, {ann, hal});
    EXPECT_EQ(Show(2105), (Lines{"122 Start a group video call ~", "123 Start chat ~", "190 Send video message",
                                 "125 Send files", "2150 Suggest friends", "209 Remove from contact list"}))
        << "one of them offline";

    // One phone-book entry: its numbers of kinds 0, 1 and 2 in their order, other kinds skipped.
    const auto entry = User(std::u16string(kPrefixPhoneBook) + u"cm2", PRESENCE_OFFLINE, 0x8);
    entry->m_ExtraData.Clear();
    for (const auto& [number, kind] : {std::pair{u"555-1", 1}, std::pair{u"555-3", 3}, std::pair{u"555-0", 0},
                                       std::pair{u"555-2", 2}}) {
        CObjPtr<CGUIUser::CUserExtraData> data(new CGUIUser::CUserExtraData);
        data->m_sNumber = number;
        data->m_nType = kind;
        entry->m_ExtraData.Add(data);
    }
    Select({entry}, {entry});
    EXPECT_EQ(Show(2104), (Lines{"190 Send video message", "> Dial to", "  841 555-1", "  843 555-0", "  842 555-2",
                                 "  844 Edit phone numbers", "2322 Send Call Me link", "852 Send invitation",
                                 "851 Remove from contact list"}));
    entry->SetSubscriptionFlags(0);
    Select({entry, ann}, {entry, ann});
    EXPECT_EQ(Show(2105), (Lines{"190 Send video message ~", "> Dial to ~", "  844 Edit phone numbers",
                                 "2322 Send Call Me link", "852 Send invitation ~", "851 Remove from contact list ~"}));

    // Social-network chat contacts: the social chat is down, so nothing starts.
    const auto chat = User(u"-881@" + GetSocialChatDomain(), PRESENCE_ONLINE, 0);
    chat->SetServiceId(u"");
    Select({chat}, {chat});
    EXPECT_EQ(Show(2104), (Lines{"124 Start video call ~", "123 Start chat ~", "2338 History", "-", "205 View profile"}));
    chat->SetServiceId(u"cm-ivy");
    EXPECT_EQ(Show(2104),
              (Lines{"124 Start video call ~", "123 Start chat ~", "-", "2338 History", "205 View profile"}))
        << "list kind 0, no friend on the service: no removal, no adding";
    tree->m_nListKind = 1;
    EXPECT_EQ(Show(2104), (Lines{"124 Start video call ~", "123 Start chat ~", "-", "552 Add as Velmo friend", "-",
                                 "2338 History", "205 View profile", "209 Remove from contact list"}));
    tree->m_nListKind = 0;
    chat->SetServiceId(u"");

    EXPECT_EQ(Show(2103), (Lines{"859 Connect with Facebook"}));
    EXPECT_EQ(Show(2108), (Lines{"2110 Call friends not yet on Velmo", "9422 Copy Web Call link"}));
    EXPECT_EQ(Show(2211), (Lines{"233 Rename group", "179 Edit group", "180 Delete group", "-", "178 Create a group"}));
    dlg->SetVelmoMode(OM_JABBER_DISCONNECTED);
    EXPECT_TRUE(Show(2211).empty()) << "disconnected";
    dlg->SetVelmoMode(OM_JABBER_CONNECTED);
}

// Command 123 tells the chat window where the chat was started: by the source of the target users
// and, for a contact list, by the kind of the list the menu came from.
TEST_F(ContactMenusTest, StartChatTellsTheChatWindowItsOrigin)
{
    const CObjPtr<CGUIUser> bob = User(u"bob@velmo.com", PRESENCE_ONLINE, 3);
    Select({bob}, {bob});
    const ModuleFactories saved = CurrentModuleFactories();
    std::vector<apptest::ModuleRequest> requests;
    CurrentModuleFactories().watchModuleRequest = apptest::RecordModuleRequests(requests);
    CurrentModuleFactories().makeChat = [] { return std::unique_ptr<CChatWnd>(); };
    dlg->m_bSignedIn = TRUE;
    const HWND mainTree = tree->GetSafeHwnd();
    const struct {
        int source;
        HWND tree;
        int kind;
        DWORD origin;
    } cases[] = {
        {10, nullptr, 0, 10}, {11, nullptr, 0, 10}, {12, nullptr, 0, 10}, {47, nullptr, 0, 10},
        {62, mainTree, 0, 6}, {62, mainTree, 1, 4}, {62, mainTree, 2, 5}, {62, mainTree, 3, 0},
        {62, nullptr, 0, 0},  {59, mainTree, 1, 50}, {3, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(bob->GetUserName(), bob);
        dlg->SetTargetUsers(c.source, users.Get());
        dlg->m_hLastUsedTree = c.tree;
        tree->m_nListKind = c.kind;
        requests.clear();
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(123, 0), 0);
        EXPECT_EQ(requests, (std::vector<apptest::ModuleRequest>{{MODULE_CHAT, bob->GetUserName(), 0, c.origin}}))
            << c.source << " kind " << c.kind << (c.tree ? "" : " no tree");
    }
    tree->m_nListKind = 0;
    dlg->m_hLastUsedTree = nullptr;
    dlg->m_bSignedIn = FALSE;
    CurrentModuleFactories() = saved;
}

} // namespace

} // namespace velmo_dlg_contact_menus_test
