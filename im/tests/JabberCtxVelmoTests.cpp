// The own-service XMPP context: the server list and its mode filter, the resource of a sign-in, the
// walk over the server candidates, and against a private Prosody the order of the requests after the
// session came up.
#include "im/tests/JabberCtxVelmoTestSupport.h"

#include "model/AppHelpers.h"
#include "runtime/SettingsReg.h"
#include "testing/RunTool.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/NetNamespace.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace jabber_worker_tests {
namespace {

TEST(XmppServerList, ParsesEntriesPortsAndBlanks)
{
    struct Case {
        const char16_t* text;
        std::vector<ServerEntry> servers;
    } cases[] = {
        {u"HostA:5222,443;hostB:5223", {{u"hosta", u"5222"}, {u"hosta", u"443"}, {u"hostb", u"5223"}}},
        {u";; a:5222,, ;noport; b:443 ;", {{u"a", u"5222"}, {u"b", u"443"}}},
        {u"a:5222, 443", {{u"a", u"5222"}, {u"a", u" 443"}}},
        {u"", {}},
        {u"a:", {}},
    };
    for (const Case& c : cases) {
        ServerEntryList list;
        ParseXmppServerList(c.text, list);
        EXPECT_EQ(list.Entries(), c.servers) << win::Utf16ToUtf8(c.text);
    }
}

TEST(XmppServerList, ModeFilterKeepsThePortsOfTheMode)
{
    const std::vector<ServerEntry> servers = {{u"a", u"5222"}, {u"a", u"5223"}, {u"b", u"443"}, {u"b", u" 443"}};
    struct Case {
        int32_t mode;
        std::vector<ServerEntry> kept;
    } cases[] = {
        {0, {{u"a", u"5222"}, {u"b", u" 443"}}},
        {1, {{u"a", u"5223"}, {u"b", u"443"}}},
        {2, servers},
        {3, {}},
    };
    for (const Case& c : cases) {
        std::vector<ServerEntry> kept;
        for (const ServerEntry& e : servers)
            if (ServerAllowedInMode(e, c.mode))
                kept.push_back(e);
        EXPECT_EQ(kept, c.kept) << c.mode;
    }
}

TEST(XmppResource, MultiLoginResourceCarriesTheVersionAndFifteenRandomCharacters)
{
    const std::u16string a = MakeMultiLoginResource(u"3.5.7.45");
    const std::u16string b = MakeMultiLoginResource(u" 3.5.7 .45");
    ASSERT_EQ(a.size(), 22u) << win::Utf16ToUtf8(a);
    EXPECT_EQ(a.substr(0, 7), u"00-357-");
    EXPECT_EQ(b.substr(0, 7), u"00-357-");
    EXPECT_NE(a.substr(7), b.substr(7));
    EXPECT_EQ(MakeMultiLoginResource(u"357"), u"00");
    // Over many characters both classes and every value of each class occur.
    std::u16string many;
    RandomResourceChars(4000, many);
    for (char16_t c : std::u16string(u"0123456789abcdefghijklmnopqrstuvwxyz"))
        EXPECT_NE(many.find(c), std::u16string::npos) << char(c);
    EXPECT_EQ(many.find_first_not_of(u"0123456789abcdefghijklmnopqrstuvwxyz"), std::u16string::npos);
    EXPECT_EQ(UnescapeGroupName(u"pp"), u"p");
    EXPECT_EQ(UnescapeGroupName(u"p"), u"");
    EXPECT_EQ(UnescapeGroupName(u"pop"), u"pop");
}

TEST_P(JabberCtxVelmoTest, ServerListTextChoosesTheFirstCandidateOfTheMode)
{
    host.mode = 1;
    jab->ReadXmppTag(u"A:5222,5223;b:443");
    EXPECT_EQ(jab->ConfiguredServers().GetCount(), 3u);
    EXPECT_TRUE(jab->IsServerListReady());
    EXPECT_EQ(jab->Host(), u"a");
    EXPECT_EQ(jab->Port(), u"5223");
    EXPECT_EQ(jab->Candidates().Entries(), (std::vector<ServerEntry>{{u"b", u"443"}}));

    // The registry's host takes every candidate's place; the ports stay.
    WriteConnText(u"JabberServer", u"pinned.example");
    host.mode = 0;
    jab->SetConnectionOption();
    EXPECT_EQ(jab->Host(), u"pinned.example");
    EXPECT_EQ(jab->Port(), u"5222");

    // No entry for the mode: port "0".
    jab->ReadXmppTag(u"a:5222, 443");
    host.mode = 1;
    jab->SetConnectionOption();
    EXPECT_EQ(jab->Port(), u"0");

    // An empty text empties the list and changes nothing else.
    jab->ReadXmppTag(u"");
    EXPECT_TRUE(jab->ConfiguredServers().IsEmpty());
    EXPECT_EQ(jab->Port(), u"0");
}

TEST_P(JabberCtxVelmoTest, ResourceIsHomeWithoutMultiLoginAndKeptForTheProcess)
{
    jab->walk = false;
    jab->ReadXmppTag(u"localhost:1");
    ASSERT_TRUE(jab->Init(u"alice", u"pw", u"Proposed"));
    EXPECT_EQ(me->GetFullJid(), u"alice@localhost/home");
    jab->Disconnect(false);

    me->SetResource(u"");
    CGlobalParams::GetInstance()->m_bMultiLogin = true;
    ASSERT_TRUE(jab->Init(u"alice", u"pw", u""));
    const std::u16string generated = me->GetResource();
    EXPECT_EQ(generated.substr(0, 2), u"00");
    EXPECT_EQ(generated, [&] {
        std::u16string lower = generated;
        for (char16_t& c : lower)
            c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        return lower;
    }());
    jab->Disconnect(false);
    ASSERT_TRUE(jab->Init(u"alice", u"pw", u""));
    EXPECT_EQ(me->GetResource(), generated);
}

TEST_P(JabberCtxVelmoTest, AllCandidatesFailingWithoutProxyEndsDisconnectedAndStartsOverDirect)
{
    jab->walk = false;
    host.mode = 2;
    jab->ReadXmppTag(u"localhost:1,2");
    EXPECT_EQ(jab->Port(), u"1");
    jab->Usage().Init(CJabberCtxVelmo::kContextGuid);
    bool failed = false;
    EXPECT_TRUE(jab->BuildConnectionParams(failed));
    EXPECT_EQ(jab->Port(), u"2");
    EXPECT_FALSE(failed);
    // No candidate left and no proxy found.
    EXPECT_FALSE(jab->BuildConnectionParams(failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(host.velmoModes, std::vector<int>{OM_JABBER_DISCONNECTED});
    EXPECT_EQ(jab->ProxyType(), 3);
    EXPECT_FALSE(jab->IsServerListReady());
    // The next walk starts again from the direct candidates.
    failed = false;
    EXPECT_TRUE(jab->BuildConnectionParams(failed));
    EXPECT_EQ(jab->Port(), u"1");
}

// Once the session is up: the offline-action timer with "SendJabberActionInterval" (500 ms when
// absent); the own presence only once the roster is there, with the own room link in "roomurl".
TEST_P(JabberCtxVelmoTest, PresenceWaitsForTheRosterAndCarriesTheRoomLink)
{
    namespace jx = NETUtils::JabberXml;
    me->SetJid(u"alice@localhost/home");
    jab->OnJabberConnected(); // no connection on the worker: the posts are only recorded
    EXPECT_EQ(loop->setTimers.back().elapse, 500u);
    jab->SetPresence(true);
    EXPECT_FALSE(jab->Has("SetPresence"));

    jab->OnJabberRoster(nullptr, nullptr);
    me->m_sProfileUrl = u"https://velmo.example/room/alice";
    jab->SetPresence(true);
    const std::vector<CTaskEx_JabOut_SetPresence*> sent = jab->Posted<CTaskEx_JabOut_SetPresence>();
    ASSERT_EQ(sent.size(), 2u);
    std::vector<std::u16string> links;
    for (CTaskEx_JabOut_SetPresence* p : sent) {
        SYSUtils::WStrRef name;
        ASSERT_TRUE(p->Extra());
        p->Extra()->GetName(name);
        EXPECT_EQ(name.View(), u"roomurl");
        links.emplace_back(jx::TextOf(p->Extra()).View());
    }
    EXPECT_EQ(links, (std::vector<std::u16string>{u"", u"https://velmo.example/room/alice"}));

    ASSERT_TRUE(log_tests::SetRegDword(kMainStatePath, u"SendJabberActionInterval", 1500));
    jab->OnJabberConnected();
    EXPECT_EQ(loop->setTimers.back().elapse, 1500u);
    me->m_sProfileUrl.clear();
}

// A roster item: jid, subscription (null: none), ask, then its group texts.
ComPtr<NETUtils::IXmlElement> RosterItem(const char16_t* jid, const char16_t* subscription, bool ask,
                                   std::vector<std::u16string> groups = {})
{
    namespace jx = NETUtils::JabberXml;
    ComPtr<NETUtils::IXmlElement> item = jx::NewElement(u"item");
    jx::SetAttribute(item, u"jid", jx::MakeText(jid));
    if (subscription)
        jx::SetAttribute(item, u"subscription", jx::MakeText(subscription));
    if (ask)
        jx::SetAttribute(item, u"ask", jx::MakeText(u"subscribe"));
    for (const std::u16string& g : groups) {
        const SYSUtils::WStrRef text = jx::MakeText(g);
        jx::AddChild(item, u"group", g.empty() ? nullptr : &text);
    }
    return item;
}

TEST_P(JabberCtxVelmoTest, RosterItemsPendingRequestsGroupsAndPushes)
{
    me->SetJid(u"alice@localhost/home");
    jab->SetUnknownMaxAllowed(1);
    std::vector<ComPtr<NETUtils::IXmlElement>> items = {
        RosterItem(u"nosub@localhost", nullptr, false),
        RosterItem(u"carol@localhost", u"none", true),
        RosterItem(u"dave@localhost", u"none", true),
        RosterItem(u"erin@localhost", u"both", false, {u"p"}),
        RosterItem(u"frank@localhost", u"to", false, {u"pp", u"Work"}),
        RosterItem(u"gina@localhost", u"from", false),
    };
    for (size_t i = 0; i + 1 < items.size(); ++i)
        items[i]->SetNext(items[i + 1].Get());
    jab->OnJabberRoster(nullptr, items[0].Get());
    for (auto& item : items)
        item->SetNext(nullptr);
    auto user = [](const char16_t* name) { return GetOrCreateUserForTest(name); };
    EXPECT_FALSE(jab->GetUserEx(false, u"nosub", false));
    // Within the allowance a pending request stays; beyond it the request is taken back.
    EXPECT_EQ(user(u"carol")->m_dwSubscription, 0x22u);
    EXPECT_EQ(user(u"carol")->m_nPresence, 5);
    EXPECT_EQ(user(u"dave")->m_dwSubscription, 0x20u);
    EXPECT_EQ(jab->Count("RemoveUser"), 1);
    // A group "p" arrives empty: the item is sent back with its groups; "pp" is the group "p".
    EXPECT_EQ(user(u"erin")->m_dwSubscription, 0x25u);
    EXPECT_EQ(user(u"erin")->m_arrGroups.size(), 1u);
    EXPECT_EQ(jab->Count("SetUser"), 1);
    EXPECT_EQ(user(u"frank")->m_arrGroups, (std::vector<std::u16string>{u"All", u"p", u"Work"}));
    EXPECT_EQ(user(u"frank")->m_nPresence, 0);
    EXPECT_EQ(jab->RosterState(), CJabberCtxBase::GR_ALREADY_GOT);
    ASSERT_EQ(host.rosters.size(), 1u);
    EXPECT_EQ(host.rosters[0], (std::vector<std::u16string>{u"carol", u"erin", u"frank"}));

    // A push "from" for a two-way contact: the contact leaves, presence 5.
    CObjPtr<CGUIUser> erin = user(u"erin");
    erin->m_nPresence = 2;
    ComPtr<NETUtils::IXmlElement> push = RosterItem(u"erin@localhost", u"from", false);
    jab->OnJabberXcpPush(nullptr, push.Get());
    EXPECT_EQ(erin->m_dwSubscription, 0x24u);
    EXPECT_EQ(erin->m_nPresence, 5);
    EXPECT_EQ(host.removedContacts, 1);
    EXPECT_EQ(erin->m_arrGroups, std::vector<std::u16string>{u"All"});

    // A presence from a contact without "to" shows 5 whatever it says.
    CObjPtr<CGUIUser> gina = user(u"gina");
    ComPtr<NETUtils::IXmlElement> presence = NETUtils::JabberXml::NewElement(u"presence");
    jab->OnJabberPresence(presence, SYSUtils::WStrRef(u"gina@localhost"), SYSUtils::WStrRef(u"pc"), 2,
                          SYSUtils::WStrRef(u"hi"), SYSUtils::WStrRef());
    EXPECT_EQ(gina->m_nPresence, 5);
    EXPECT_EQ(gina->m_sStatusText, u"hi");
}

// What a merge of the server's roster left: the contacts' state, the posts and vCard requests in
// order, what the main window was told, and the stored rows.
struct MergeOutcome {
    std::vector<std::string> contacts, calls, vcards, stored;
    std::vector<std::vector<std::u16string>> windowRosters;
    // The contacts handed to the list slice by slice, sorted.
    std::vector<std::u16string> listed;
};

std::string ContactName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "c%05d", i);
    return name;
}

// A large roster merges in slices, each its own GUI task after what was queued before it, and ends
// as the merge in one go did: the same contacts, groups and presence, the same posts and vCard
// requests in the server's order, the same list handed to the main window and the same stored rows.
TEST_P(JabberCtxVelmoTest, LargeRosterMergesInSlicesWithTheResultOfOneMerge)
{
    constexpr int kItems = 10000;
    const char16_t* const subscriptions[] = {u"both", u"to", u"from", u"none", u"both", nullptr, u"none"};
    std::vector<ComPtr<NETUtils::IXmlElement>> items;
    for (int i = 0; i < kItems; ++i) {
        const std::string text = ContactName(i) + "@localhost";
        const std::u16string jid = win::Utf8ToUtf16(text);
        std::vector<std::u16string> groups;
        if (i % 3 == 0)
            groups.push_back(i % 2 ? u"Work" : u"Friends");
        if (i % 11 == 0)
            groups.push_back(u"p"); // arrives empty: the item is sent back
        items.push_back(RosterItem(jid.c_str(), subscriptions[i % 7], i % 7 == 3, groups));
        if (i % 5 == 0)
            NETUtils::JabberXml::SetAttribute(items.back(), u"name", NETUtils::JabberXml::MakeText(u"Name " + win::Utf8ToUtf16(text)));
        if (i > 0)
            items[i - 1]->SetNext(items.back().Get());
    }
    auto merge = [&](size_t slice, bool expectSliced) {
        me->SetJid(u"alice@localhost/home");
        const std::u16string db = GetCurrentUserFolder() + u"/Roster.db";
        jab.reset();
        GetUserDirectory().RemoveAll();
        std::error_code ec;
        std::filesystem::remove(win::Utf16ToUtf8(db), ec);
        host.rosters.clear();
        host.added.clear();
        jab = std::make_unique<TestVelmoCtx>(loop.get());
        jab->SetJabberDomain(u"localhost");
        me->SetJid(u"alice@localhost/home");
        jab->SetUnknownMaxAllowed(200);
        jab->LoadRosterFromDB(false);
        EXPECT_TRUE(Run([&] { return jab->Has("DBGetRoster"); }));
        jab->calls.clear();
        host.rosters.clear();
        jab->SetRosterSliceItems(slice);
        jab->OnJabberRoster(nullptr, items[0].Get());
        // Sliced, the call leaves the loop free after the first slice: nothing is stored or shown yet.
        EXPECT_EQ(jab->IsMergingRoster(), expectSliced);
        EXPECT_EQ(host.rosters.empty(), expectSliced);
        EXPECT_TRUE(Run([&] { return !jab->IsMergingRoster(); }));
        // Everything the store and the context queued afterwards has run.
        jab->RosterStore().CloseAndWait();
        bool drained = false;
        ComPtr<CTaskGui> marker(new services_tests::FnTask([&] { drained = true; }));
        PostGuiTask(marker);
        EXPECT_TRUE(Run([&] { return drained; }));

        MergeOutcome out;
        for (int i = 0; i < kItems; ++i) {
            const std::string name = ContactName(i);
            CObjPtr<CGUIUser> c = jab->GetUserEx(false, win::Utf8ToUtf16(name), false);
            if (!c) {
                out.contacts.push_back(name + " none");
                continue;
            }
            std::string line = name + " " + std::to_string(c->m_dwSubscription) + " " + std::to_string(c->m_nPresence) +
                               " " + std::to_string(c->m_nPreviousPresence) + " " + win::Utf16ToUtf8(c->m_sRosterName);
            for (const std::u16string& g : c->m_arrGroups)
                line += " [" + win::Utf16ToUtf8(g) + "]";
            out.contacts.push_back(line);
        }
        out.calls = jab->calls;
        out.vcards = jab->vcardTraffic;
        out.windowRosters = host.rosters;
        out.listed = host.added;
        std::sort(out.listed.begin(), out.listed.end());
        const testsupport::ToolRun rows = testsupport::RunTool(
            {"sqlite3", win::Utf16ToUtf8(db), "select jid, roster_name, subscription, groups, rw_state from Roster_Users order by rowid"});
        EXPECT_EQ(rows.status, 0) << rows.err;
        std::istringstream lines(rows.out);
        for (std::string line; std::getline(lines, line);)
            out.stored.push_back(line);
        return out;
    };

    const MergeOutcome whole = merge(kItems, false);
    const MergeOutcome sliced = merge(CJabberCtxVelmo::kRosterSliceItems, true);
    for (auto& item : items)
        item->SetNext(nullptr);
    // The fixture is a real one: items were sent back, requests taken back and cards asked for.
    EXPECT_GT(std::count(whole.calls.begin(), whole.calls.end(), "SetUser"), 0);
    EXPECT_GT(std::count(whole.calls.begin(), whole.calls.end(), "RemoveUser"), 0);
    EXPECT_FALSE(whole.vcards.empty());
    ASSERT_EQ(whole.windowRosters.size(), 1u);
    EXPECT_GT(whole.windowRosters[0].size(), 4000u);
    EXPECT_GT(whole.stored.size(), 4000u);
    EXPECT_EQ(sliced.contacts, whole.contacts);
    EXPECT_EQ(sliced.calls, whole.calls);
    EXPECT_EQ(sliced.vcards, whole.vcards);
    EXPECT_EQ(sliced.windowRosters, whole.windowRosters);
    // Merged at once the list takes the roster whole; sliced, it took the same contacts slice by slice.
    EXPECT_TRUE(whole.listed.empty());
    EXPECT_EQ(sliced.listed, whole.windowRosters[0]);
    EXPECT_EQ(sliced.stored, whole.stored);
}

// A disconnection while a large roster merges ends the merge: the rest is not merged, nothing is
// stored or shown and no presence is sent for the old connection.
TEST_P(JabberCtxVelmoTest, DisconnectionEndsARosterMergeHalfway)
{
    me->SetJid(u"alice@localhost/home");
    std::vector<ComPtr<NETUtils::IXmlElement>> items;
    for (int i = 0; i < 3; ++i) {
        const std::u16string jid = u"d" + win::Utf8ToUtf16(std::to_string(i)) + u"@localhost";
        items.push_back(RosterItem(jid.c_str(), u"both", false));
        if (i > 0)
            items[i - 1]->SetNext(items.back().Get());
    }
    jab->SetRosterSliceItems(1);
    jab->OnJabberRoster(nullptr, items[0].Get());
    EXPECT_TRUE(jab->IsMergingRoster());
    jab->Disconnect(false);
    EXPECT_FALSE(jab->IsMergingRoster());
    bool drained = false;
    ComPtr<CTaskGui> marker(new services_tests::FnTask([&] { drained = true; }));
    PostGuiTask(marker);
    EXPECT_TRUE(Run([&] { return drained; }));
    for (auto& item : items)
        item->SetNext(nullptr);
    EXPECT_EQ(GetOrCreateUserForTest(u"d0")->m_dwSubscription, 0x25u);
    EXPECT_FALSE(jab->GetUserEx(false, u"d2", false));
    EXPECT_FALSE(jab->Has("SetPresence"));
    EXPECT_TRUE(host.rosters.empty());
}

// Roster pushes by subscription value: the flags, the presence, the groups the push names and what
// the main window and the friend-request window are told.
TEST_P(JabberCtxVelmoTest, RosterPushesSetFlagsGroupsAndTellTheWindows)
{
    me->SetJid(u"alice@localhost/home");
    struct Case {
        const char16_t* subscription; // null: none
        bool ask;
        DWORD before;
        std::vector<std::u16string> groups; // the push's group texts
        DWORD after;
        int32_t presence;
        std::vector<std::string> events;
        std::vector<std::u16string> groupsAfter;
    } cases[] = {
        {nullptr, false, 0x1, {}, 0x1, 2, {}, {u"All", u"Old"}},
        {u"to", false, 0x22, {u"Work"}, 0x21, 2, {"regroup"}, {u"All", u"Work"}},
        {u"both", false, 0x42, {u"pp", u""}, 0x25, 2, {"regroup"}, {u"All", u"p"}},
        {u"from", false, 0x0, {}, 0x24, 2, {"request kim", "regroup"}, {u"All"}},
        {u"from", false, 0x25, {}, 0x24, 5, {"removed kim", "regroup"}, {u"All"}},
        {u"remove", false, 0x25, {}, 0x24, 5, {"removed kim", "unrequest kim", "regroup"}, {u"All"}},
        {u"remove", false, 0x23, {}, 0x20, 5, {"removed kim", "unrequest kim", "regroup"}, {u"All"}},
        {u"none", true, 0x0, {}, 0x22, 5, {"added kim", "regroup"}, {u"All"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.subscription ? win::Utf16ToUtf8(c.subscription) : "none") << " "
                                          << c.before);
        CObjPtr<CGUIUser> kim = jab->GetUser(u"kim@localhost", false, 0);
        kim->SetSubscriptionFlags(c.before);
        kim->m_nPresence = 2;
        kim->m_arrGroups = {u"All", u"Old"};
        host.pushEvents.clear();
        ComPtr<NETUtils::IXmlElement> push = RosterItem(u"kim@localhost", c.subscription, c.ask, c.groups);
        jab->OnJabberXcpPush(nullptr, push.Get());
        EXPECT_EQ(kim->m_dwSubscription, c.after);
        EXPECT_EQ(kim->m_nPresence, c.presence);
        EXPECT_EQ(host.pushEvents, c.events);
        EXPECT_EQ(kim->m_arrGroups, c.groupsAfter);
    }
}

// Contacts dropped from the stored roster leave the main window's list only when the contact known by
// that name still has the dropped address.
TEST_P(JabberCtxVelmoTest, ContactsDroppedFromTheStoreLeaveTheListOnlyUnderTheSameAddress)
{
    jab->GetUser(u"kim@localhost", false, 0);
    jab->GetUser(u"lou@localhost", false, 0);
    CObjPtr<CGUIUsers> dropped(new CGUIUsers);
    for (const char16_t* jid : {u"kim@localhost", u"lou@old.example", u"nobody@localhost"}) {
        CObjPtr<CGUIUser> record(new CGUIUser);
        record->SetJid(jid);
        dropped->SetAt(record->GetUserName(), record);
    }
    jab->OnDBRemoveUsers(dropped.Get());
    EXPECT_EQ(host.listRemovals, std::vector<std::u16string>{u"kim"});
}

// A sign-in walks the candidates, the first a closed port; in modes 1 and 2 the TLS port of Prosody is
// reached second. The server owns 5223 in a network of its own.
TEST_P(JabberCtxVelmoTest, SignInWalksTheCandidatesAndAsksInOrder)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::ProsodyServer prosody;
    testsupport::ProsodyOptions options;
    options.certificate = Pki("server.pem");
    options.key = Pki("server.key");
    options.directTlsPorts = {5223};
    std::string why;
    ASSERT_TRUE(prosody.Start(options, &why) && prosody.AddUser("alice", "pw-alice", &why)) << why;
    jab->user = u"alice";
    jab->password = u"pw-alice";
    me->SetJid(u"alice@localhost");
    jab->LoadRosterFromDB(false);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        host.mode = mode;
        jab->calls.clear();
        jab->ReadXmppTag(u"localhost:443,5223");
        ASSERT_TRUE(jab->Init(u"alice", u"pw-alice", u""));
        ASSERT_TRUE(Run([&] { return jab->Has("SetPresence"); }))
            << ::testing::PrintToString(jab->calls) << prosody.Log();
        EXPECT_FALSE(jab->offGuiThread);
        const std::vector<std::string> expected = {
            "Error localhost:443", "Connected", "Fetch 3", "Fetch 2", "Fetch 1", "Fetch 0", "Roster", "SetPresence"};
        std::vector<std::string> seen;
        for (const std::string& c : jab->calls)
            if (c.rfind("Bind", 0) != 0 && c != "DBGetRoster" && c != "Prefs" && c != "Blacklist")
                seen.push_back(c);
        EXPECT_EQ(seen, expected) << ::testing::PrintToString(jab->calls);
        EXPECT_TRUE(jab->Has("Bind alice@localhost/home"));
        EXPECT_EQ(jab->RosterState(), CJabberCtxBase::GR_ALREADY_GOT);
        EXPECT_TRUE(jab->ActionTimerArmed());
        jab->Disconnect(false);
        WorkerBarrier();
    }
    EXPECT_EQ(host.connectedWork, 2);
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxVelmoTest);


TEST_P(JabberCtxVelmoPeers, RosterAndPresenceOfContactsAndOwnSessions)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));

    // alice asks bob, bob accepts and asks back, alice accepts: a two-way subscription.
    CObjPtr<CGUIUser> b = Befriend(u"bob");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetResources(), std::vector<std::u16string>{u"one"});

    // A group "p" goes to the server as "pp" and comes back in the push as "p".
    b->m_arrGroups.push_back(u"p");
    b->m_sRosterName = u"Bobby";
    jab->SetUser(b.Get(), true);
    Peer aliceElsewhere;
    ASSERT_TRUE(aliceElsewhere.Start(prosody.Port(), "alice@localhost/slix", "pw-alice"));
    std::string item;
    ASSERT_TRUE(aliceElsewhere.Cmd("roster bob@localhost", &item));
    EXPECT_EQ(item, " both pp");
    // The own other session's resource joins the signed-in user's resources.
    ASSERT_TRUE(Run([&] {
        const auto r = me->GetResources();
        return std::find(r.begin(), r.end(), u"slix") != r.end();
    }));
    aliceElsewhere.Quit();

    // Status texts, the invisible form of unavailable, and a plain unavailable.
    ASSERT_TRUE(bob.Cmd("presence 4 out for lunch"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == 4 && b->m_sStatusText == u"out for lunch"; }));
    ASSERT_TRUE(bob.Cmd("unavailable Invisible"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == 3; }));
    EXPECT_EQ(b->GetResources(), std::vector<std::u16string>{u"one"}) << "invisible keeps the resources";
    ASSERT_TRUE(bob.Cmd("presence 2 back"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == 2; }));

    // Another XMPP client's presence: its show gives the value, whatever its priority says.
    const struct {
        const char* command; // show, priority ("-": none), status text
        int32_t presence;
        const char16_t* status;
    } standard[] = {{"standard - -", 2, u""},           {"standard - 5 here", 2, u"here"}, {"standard away - lunch", 4, u"lunch"},
                    {"standard xa 5", 4, u""},          {"standard dnd -", 1, u""},        {"standard chat 0 talk", 2, u"talk"}};
    for (const auto& c : standard) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(bob.Cmd(c.command));
        EXPECT_TRUE(Run([&] { return b->m_nPresence == c.presence && b->m_sStatusText == c.status; }))
            << b->m_nPresence << " " << win::Utf16ToUtf8(b->m_sStatusText);
    }
    // A Velmo client's value is its priority again.
    ASSERT_TRUE(bob.Cmd("presence 1 busy"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == 1 && b->m_sStatusText == u"busy"; }));
    ASSERT_TRUE(bob.Cmd("presence 2 back"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == 2; }));

    // Priority 0 from one of two resources removes it and leaves the presence.
    Peer bob2;
    ASSERT_TRUE(bob2.Start(prosody.Port(), "bob@localhost/two", "pw-bob"));
    ASSERT_TRUE(Run([&] { return b->GetResources().size() == 2; }));
    ASSERT_TRUE(bob2.Cmd("presence 0 leaving"));
    ASSERT_TRUE(Run([&] { return b->GetResources().size() == 1; }));
    EXPECT_EQ(b->m_nPresence, 2);
    bob2.Quit();

    // Waiting offline chat: two presences queue the sender once.
    b->m_bPendingAction = 1;
    ASSERT_TRUE(bob.Cmd("presence 2 one"));
    ASSERT_TRUE(bob.Cmd("presence 2 two"));
    ASSERT_TRUE(Run([&] { return b->m_sStatusText == u"two"; }));
    EXPECT_EQ(jab->OfflineChatSenders(), std::vector<std::u16string>{u"bob@localhost"});
    EXPECT_TRUE(jab->OfflineChatTimerArmed());
    b->m_bPendingAction = 0;

    // A roster push from another account is not taken.
    ASSERT_TRUE(bob.Cmd("push alice@localhost"));
    ASSERT_TRUE(bob.Cmd("presence 2 after push"));
    ASSERT_TRUE(Run([&] { return b->m_sStatusText == u"after push"; }));
    EXPECT_FALSE(User(u"mallory"));

    // A plain unavailable clears the resources and gives -1.
    ASSERT_TRUE(bob.Cmd("unavailable"));
    ASSERT_TRUE(Run([&] { return b->m_nPresence == -1; }));
    EXPECT_TRUE(b->GetResources().empty());

    // The next sign-in shows the stored roster first, and the server's matches it.
    jab->Disconnect(true);
    WorkerBarrier();
    host.rosters.clear();
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    const auto first = std::find(jab->calls.begin(), jab->calls.end(), "DBGetRoster");
    const auto server = std::find(jab->calls.begin(), jab->calls.end(), "Roster");
    ASSERT_NE(first, jab->calls.end()) << ::testing::PrintToString(jab->calls);
    EXPECT_LT(first, server);
    ASSERT_EQ(host.rosters.size(), 2u);
    EXPECT_EQ(host.rosters[0], std::vector<std::u16string>{u"bob"});
    EXPECT_EQ(host.rosters[0], host.rosters[1]);
    EXPECT_TRUE(b->IsInGroup(u"p"));
    EXPECT_EQ(b->m_sRosterName, u"Bobby");

    // The same resource signing in elsewhere ends this session with a conflict.
    Peer sameResource;
    ASSERT_TRUE(sameResource.Start(prosody.Port(), "alice@localhost/home", "pw-alice"));
    EXPECT_TRUE(Run([&] { return jab->Has("Error"); })) << ::testing::PrintToString(jab->calls);
    sameResource.Quit();
    bob.Quit();
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxVelmoPeers);


} // namespace
} // namespace jabber_worker_tests
