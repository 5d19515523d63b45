// Subscriptions, the privacy list "blist", the private preferences and the replay of offline actions
// of the own-service context: the decisions on their own, then against a private Prosody with slixmpp
// contacts (mod_private, mod_privacy_lists).
#include "im/tests/JabberCtxVelmoTestSupport.h"

#include "im/AIMsg.h"
#include "model/AppHelpers.h"
#include "platform/threads/Tick.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsFolders.h"
#include "services/AppShell.h"
#include "runtime/SettingsReg.h"
#include "testing/SqliteShell.h"

#include <algorithm>
#include <sstream>

namespace jabber_worker_tests {
namespace {

namespace jx = NETUtils::JabberXml;

std::string XmlText(NETUtils::IXmlNamedNode* first)
{
    ComPtr<NETUtils::IXmlWriter> writer;
    NETUtils::CreateXmlWriterObject(NETUtils::IXmlWriter::kIID, writer.OutVoid());
    SYSUtils::WStrRef out;
    writer->FormatText(first, 0, out);
    return U8(out);
}

// An element with attributes, in order.
ComPtr<NETUtils::IXmlElement> Elem(const char16_t* name,
                                   std::vector<std::pair<const char16_t*, const char16_t*>> attributes)
{
    ComPtr<NETUtils::IXmlElement> e = jx::NewElement(name);
    for (auto& [n, v] : attributes)
        jx::AddAttribute(e, n, jx::MakeText(v));
    return e;
}

// Links elements as siblings (the first keeps them alive through the vector).
NETUtils::IXmlElement* Chain(std::vector<ComPtr<NETUtils::IXmlElement>>& elements)
{
    for (size_t i = 0; i + 1 < elements.size(); ++i)
        elements[i]->SetNext(elements[i + 1].Get());
    return elements.empty() ? nullptr : elements[0].Get();
}

void Unchain(std::vector<ComPtr<NETUtils::IXmlElement>>& elements)
{
    for (auto& e : elements)
        e->SetNext(nullptr);
}

// The context of alice@localhost, connected as the main window sees it, every contact's flags cleared.
class VelmoSubs : public JabberCtxVelmoTest {
protected:
    void SetUp() override
    {
        JabberCtxVelmoTest::SetUp();
        me->SetJid(u"alice@localhost/home");
        host.xmppConnected = true;
        host.usersCount = 5;
        m_savedFlags = CGlobalParams::GetInstance()->m_nPrivacyFlags;
        UserMap& all = GetUserDirectory();
        for (size_t i = 0; i < all.GetCount(); ++i)
            if (CObjPtr<CGUIUser> c = all.GetAt(i))
                c->SetSubscriptionFlags(0);
    }
    void TearDown() override
    {
        CGlobalParams::GetInstance()->m_nPrivacyFlags = m_savedFlags;
        me->m_sStatusText.clear();
        JabberCtxVelmoTest::TearDown();
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, DWORD flags)
    {
        CObjPtr<CGUIUser> c = jab->GetUser(jid, false, 0);
        c->SetSubscriptionFlags(flags);
        c->m_nPresence = PRESENCE_UNKNOWN;
        return c;
    }
    // What was posted since the last call, one line a task of the kinds these tests look at.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> lines;
        for (const ComPtr<CTaskEx>& t : jab->posts) {
            if (auto* s = dynamic_cast<CTaskEx_JabOut_RequestSubscription*>(t.Get()))
                lines.push_back("subscribe " + win::Utf16ToUtf8(s->Jid()) + " " +
                                (s->Extra() ? XmlText(s->Extra()) : "-"));
            else if (auto* a = dynamic_cast<CTaskEx_JabOut_AllowSubscribtion*>(t.Get()))
                lines.push_back("allow " + win::Utf16ToUtf8(a->Jid()));
            else if (dynamic_cast<CTaskEx_JabOut_SetUser*>(t.Get()))
                lines.push_back("setuser");
            else if (dynamic_cast<CTaskEx_JabOut_RemoveUser*>(t.Get()))
                lines.push_back("remove");
            else if (auto* g = dynamic_cast<CTaskEx_JabOut_SetGroup*>(t.Get()))
                lines.push_back("setgroup " + XmlText(g->Element()));
            else if (auto* b = dynamic_cast<CTaskEx_JabOut_SetBlacklist*>(t.Get()))
                lines.push_back("blist " + XmlText(b->Element()));
            else if (auto* p = dynamic_cast<CTaskEx_JabOut_SelfPrefsUpdate*>(t.Get()))
                lines.push_back("prefs " + XmlText(p->Element()));
            else if (auto* c = dynamic_cast<CTaskEx_JabOut_SendChatMsg*>(t.Get()))
                lines.push_back("chat " + win::Utf16ToUtf8(c->To()) + " " + win::Utf16ToUtf8(c->Body()) + " [" +
                                win::Utf16ToUtf8(c->ChatId()) + "] " + (c->RightToLeft() ? "rtl " : "ltr ") +
                                (c->Extra() ? XmlText(c->Extra()) : "-"));
        }
        jab->posts.clear();
        return lines;
    }

private:
    uint32_t m_savedFlags = 0;
};

TEST_P(VelmoSubs, RequestSubscribtionSetsFlagsOnceAndSendsEveryTime)
{
    struct Case {
        const char16_t* jid;
        DWORD before;
        const char16_t* text;
        bool list;
        DWORD after;
        std::vector<std::string> sent;
    } cases[] = {
        {u"ann@localhost", 0, u"hi <ann>", true, 0x22,
         {"setuser", "subscribe ann@localhost <status>hi <ann></status>"}},
        // A request already pending is sent again; flags and list stay as they are.
        {u"ben@localhost", 0x22, u"", true, 0x22, {"subscribe ben@localhost -"}},
        // We already see the contact: nothing.
        {u"cid@localhost", 0x25, u"x", true, 0x25, {}},
        // A blocked contact is unblocked through the main window first.
        {u"dan@localhost", 0x8, u"", false, 0x2A, {"setuser", "subscribe dan@localhost -"}},
    };
    for (const Case& c : cases) {
        CObjPtr<CGUIUser> contact = Contact(c.jid, c.before);
        jab->RequestSubscribtion(contact.Get(), c.text, c.list);
        EXPECT_EQ(contact->m_dwSubscription, c.after) << U8(SYSUtils::WStrRef(c.jid));
        EXPECT_EQ(Sent(), c.sent) << U8(SYSUtils::WStrRef(c.jid));
    }
    EXPECT_EQ(host.added, std::vector<std::u16string>{u"ann"});
    EXPECT_EQ(host.blockChanges, (std::vector<std::pair<std::u16string, bool>>{{u"dan", false}}));
    // Oneself: nothing at all.
    jab->RequestSubscribtion(jab->GetUser(u"alice@localhost", false, 0).Get(), u"me", true);
    EXPECT_TRUE(Sent().empty());
}

TEST_P(VelmoSubs, SubscribeRequestsAreAnsweredOnlyForKnownContacts)
{
    struct Case {
        const char16_t* jid;
        DWORD before;
        bool subscribe;
        const char16_t* text;
        DWORD after;
        std::vector<std::string> sent;
    } cases[] = {
        {u"eve@localhost", 0, true, u"", 0x60, {}},
        // A stranger's text does not open our presence: the user is asked as well.
        {u"fay@localhost", 0, true, u"let me in", 0x60, {}},
        // A contact we asked: accepted and asked back (the pending request is sent again).
        {u"gus@localhost", 0x22, true, u"", 0x66, {"allow gus@localhost", "subscribe gus@localhost -"}},
        // We already see the contact: the two-way subscription is completed.
        {u"hal@localhost", 0x21, true, u"", 0x25, {"allow hal@localhost"}},
        {u"ida@localhost", 0x8, true, u"hi", 0x28, {}},
        {u"jon@localhost", 0x25, false, u"", 0x21, {}},
    };
    for (const Case& c : cases) {
        CObjPtr<CGUIUser> contact = Contact(c.jid, c.before);
        jab->OnJabberSubscribe(nullptr, SYSUtils::WStrRef(c.jid), c.subscribe, SYSUtils::WStrRef(c.text));
        EXPECT_EQ(contact->m_dwSubscription, c.after) << U8(SYSUtils::WStrRef(c.jid));
        EXPECT_EQ(Sent(), c.sent) << U8(SYSUtils::WStrRef(c.jid));
    }
    const std::vector<std::pair<int, std::u16string>> asked = {{MODULE_REQUEST_PRESENCE, u"eve"},
                                                               {MODULE_REQUEST_PRESENCE, u"fay"}};
    EXPECT_EQ(host.modules, asked);
    EXPECT_EQ(host.accepted, std::vector<std::u16string>{u"hal"});
}

TEST_P(VelmoSubs, SubscriptionAnswersChangeOnlyContactsAndOnlyOnce)
{
    CObjPtr<CGUIUser> stranger = Contact(u"kim@localhost", 0);
    jab->OnJabberSubscribeReply(nullptr, SYSUtils::WStrRef(u"kim@localhost"), true);
    EXPECT_EQ(stranger->m_dwSubscription, 0u) << "nobody asked";

    CObjPtr<CGUIUser> lee = Contact(u"lee@localhost", 0x22);
    jab->OnJabberSubscribeReply(nullptr, SYSUtils::WStrRef(u"lee@localhost"), true);
    EXPECT_EQ(lee->m_dwSubscription, 0x21u);
    EXPECT_EQ(lee->m_nPresence, PRESENCE_OFFLINE);
    EXPECT_EQ(Sent(), std::vector<std::string>{"setuser"});
    lee->m_nPresence = PRESENCE_ONLINE;
    jab->OnJabberSubscribeReply(nullptr, SYSUtils::WStrRef(u"lee@localhost"), true);
    EXPECT_EQ(lee->m_nPresence, PRESENCE_ONLINE) << "a second acceptance changes nothing";
    EXPECT_TRUE(Sent().empty());
    jab->OnJabberSubscribeReply(nullptr, SYSUtils::WStrRef(u"lee@localhost"), false);
    EXPECT_EQ(lee->m_dwSubscription, 0x20u);
    EXPECT_EQ(lee->m_nPresence, PRESENCE_UNKNOWN);
    EXPECT_EQ(lee->m_nPreviousPresence, PRESENCE_ONLINE);

    // Refusing a request removes the contact; accepting answers it.
    CObjPtr<CGUIUser> mo = Contact(u"mo@localhost", 0x60);
    jab->AllowSubscribtion(mo.Get(), false);
    EXPECT_EQ(Sent(), std::vector<std::string>{"remove"});
    jab->AllowSubscribtion(mo.Get(), true);
    EXPECT_EQ(mo->m_dwSubscription & 0x4, 0x4u);
    EXPECT_EQ(Sent(), std::vector<std::string>{"allow mo@localhost"});
}

TEST_P(VelmoSubs, GroupsOfSeveralContactsGoInOneQueryAndARemovedContactIsForgotten)
{
    CObjPtr<CGUIUser> nia = Contact(u"nia@localhost", 0x25), ole = Contact(u"ole@localhost", 0x21);
    nia->m_sRosterName = u"Nia";
    nia->m_arrGroups = {u"All", u"p", u"", u"Work"};
    ole->m_arrGroups = {u"All"};
    CObjPtr<CGUIUsers> both(new CGUIUsers);
    both->SetAt(u"nia", nia);
    both->SetAt(u"ole", ole);
    jab->SetGroup(both.Get(), false);
    EXPECT_EQ(Sent(), std::vector<std::string>{"setgroup <item jid='nia@localhost' name='Nia'><group>pp</group>"
                                               "<group>Work</group></item><item jid='ole@localhost' name=''/>"});

    // Removing: the contact that receives our presence is only unsubscribed; one that does not is
    // taken off the server's roster.
    for (CGUIUser* c : {nia.Get(), ole.Get()}) {
        c->m_nPresence = PRESENCE_ONLINE;
        c->m_sStatusText = u"here";
        jab->RemoveUser(c, 0);
        EXPECT_EQ(c->m_dwSubscription & 0x3, 0u);
        EXPECT_EQ(c->m_nPresence, PRESENCE_UNKNOWN);
        EXPECT_EQ(c->m_nPreviousPresence, PRESENCE_UNKNOWN);
        EXPECT_EQ(c->m_sRosterName + c->m_sStatusText, u"");
    }
    const std::vector<CTaskEx_JabOut_RemoveUser*> removed = jab->Posted<CTaskEx_JabOut_RemoveUser>();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_TRUE(removed[0]->UnsubscribeOnly());
    EXPECT_FALSE(removed[1]->UnsubscribeOnly());
    EXPECT_EQ(removed[1]->Jid(), u"ole@localhost");
    jab->posts.clear();
}

TEST_P(VelmoSubs, PrivacyListIsBuiltFromBlockedContactsAndReadBackSkippingBadItems)
{
    jab->SetBlacklist();
    EXPECT_EQ(Sent(), std::vector<std::string>{"blist <item action='allow' order='1'/>"});

    CObjPtr<CGUIUser> nia = Contact(u"nia@localhost", 0x29);
    CObjPtr<CGUIUser> ole = Contact(u"ole@localhost", 0x8);
    CObjPtr<CGUIUser> pip = Contact(u"pip@localhost", 0x21);
    jab->SetBlacklist();
    EXPECT_EQ(Sent(), std::vector<std::string>{
                          "blist <item type='jid' value='nia@localhost' action='deny' order='1'><message/><iq/>"
                          "<presence-out/></item><item type='jid' value='ole@localhost' action='deny' "
                          "order='2'><message/><iq/><presence-out/></item><item action='allow' order='3'/>"});

    // The server's list: nia is no longer in it; a malformed item does not end the list.
    std::vector<ComPtr<NETUtils::IXmlElement>> items = {
        Elem(u"item", {{u"type", u"jid"}, {u"value", u"ole@localhost"}, {u"action", u"deny"}, {u"order", u"1"}}),
        Elem(u"item", {{u"type", u"jid"}, {u"value", u"not a jid"}, {u"action", u"deny"}, {u"order", u"2"}}),
        Elem(u"item", {{u"type", u"group"}, {u"value", u"qui@localhost"}, {u"action", u"deny"}, {u"order", u"3"}}),
        Elem(u"item", {{u"type", u"jid"}, {u"value", u"pip@localhost"}, {u"action", u"deny"}, {u"order", u"4"}}),
        Elem(u"item", {{u"action", u"allow"}, {u"order", u"5"}}),
    };
    jab->OnJabberBlacklist(Chain(items));
    Unchain(items);
    EXPECT_EQ(nia->m_dwSubscription, 0x21u);
    EXPECT_EQ(ole->m_dwSubscription, 0x8u);
    EXPECT_EQ(pip->m_dwSubscription, 0x29u);
    EXPECT_FALSE(jab->GetUserEx(false, u"qui@localhost", false) &&
                 (jab->GetUserEx(false, u"qui@localhost", false)->m_dwSubscription & 0x8));
    EXPECT_EQ(host.blockedPageRefreshes, 1);
}

TEST_P(VelmoSubs, StoredPreferencesAreTakenAndWrittenOnlyWhenMissingOrChanged)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    me->m_sStatusText = u"busy";
    // A first sign-in with no local "Privacy" group: the default flags 2 go to the server.
    jab->OnJabberPrefs(nullptr);
    EXPECT_EQ(params->m_nPrivacyFlags, 2u);
    EXPECT_EQ(me->m_sStatusText, u"");
    EXPECT_EQ(Sent(), std::vector<std::string>{"prefs <gui pmsg=''/><privacy flags='2'/>"});
    EXPECT_EQ(host.privacyPages, (std::vector<std::pair<bool, bool>>{{true, false}}));

    CSettingsReg::CPrivacy local;
    local.AcceptAnyCalls = 1;
    local.ShowVideoAuto = 0;
    ASSERT_TRUE(local.Save());
    std::vector<ComPtr<NETUtils::IXmlElement>> onlyGui = {Elem(u"gui", {{u"pmsg", u"away"}})};
    jab->OnJabberPrefs(Chain(onlyGui));
    EXPECT_EQ(params->m_nPrivacyFlags, 1u);
    EXPECT_EQ(Sent(), std::vector<std::string>{"prefs <gui pmsg='away'/><privacy flags='1'/>"})
        << "the stored status message is kept";

    struct Case {
        const char16_t* pmsg;
        const char16_t* flags;
        uint32_t taken;
        std::vector<std::u16string> shown;
    } cases[] = {
        {u"away", u"0", 0, {}},           // stored 0 is taken; the same message changes nothing
        {u"at lunch", u"3", 3, {u"at lunch"}},
    };
    host.statusMessages.clear();
    for (const Case& c : cases) {
        std::vector<ComPtr<NETUtils::IXmlElement>> stored = {Elem(u"other", {}), Elem(u"gui", {{u"pmsg", c.pmsg}}),
                                                             Elem(u"privacy", {{u"flags", c.flags}})};
        jab->OnJabberPrefs(Chain(stored));
        Unchain(stored);
        EXPECT_EQ(params->m_nPrivacyFlags, c.taken);
        EXPECT_EQ(me->m_sStatusText, c.pmsg);
        EXPECT_EQ(host.statusMessages, c.shown);
        EXPECT_TRUE(Sent().empty());
        host.statusMessages.clear();
    }

    // Pushed flags: 0 is ignored, anything else taken.
    for (const auto& [flags, taken] : {std::pair{u"0", 3u}, std::pair{u"1", 1u}}) {
        ComPtr<NETUtils::IXmlElement> arlim = jx::NewElement(u"arlim");
        jx::AddChild(arlim, u"gui");
        jx::SetAttribute(jx::AddChild(arlim, u"privacy"), u"flags", jx::MakeText(flags));
        jab->OnJabberQueryPrivate(nullptr, arlim);
        EXPECT_EQ(params->m_nPrivacyFlags, taken);
    }

    jab->SetPrivacyFlags(true, false);
    EXPECT_TRUE(Sent().empty()) << "unchanged";
    jab->SetPrivacyFlags(true, true);
    EXPECT_EQ(params->m_nPrivacyFlags, 3u);
    EXPECT_EQ(Sent(), std::vector<std::string>{"prefs <gui pmsg='at lunch'/><privacy flags='3'/>"});
}

TEST_P(VelmoSubs, StoredActionsAreSentByTheirType)
{
    Contact(u"pat@localhost", 0x25);
    struct Case {
        std::u16string stored;
        std::vector<std::string> sent;
    } cases[] = {
        {MakeOfflineChatXml(u"one & <two>", u"", nullptr, false, 133),
         {"chat pat@localhost one & <two> [] ltr <c_time>133</c_time>"}},
        {u"<chat Text='two' ChatID='g1' RTL='1'><c_members><user ID='a@x'/>\n<user ID='b@x'/></c_members></chat>",
         {"chat pat@localhost two [g1] rtl <c_members><item>a@x</item><item>b@x</item></c_members>"}},
        {u"<chat Text='three' ChatID='g2' RTL='0'><c_off/></chat>", {"chat pat@localhost three [g2] ltr <c_off/>"}},
        {u"<chat Text='four'><c_other/></chat>", {"chat pat@localhost four [] ltr -"}},
        {u"<chat Text='five'", {}},
    };
    for (const Case& c : cases) {
        jab->OnDBOfflineAction(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"pat@localhost", c.stored);
        EXPECT_EQ(Sent(), c.sent) << win::Utf16ToUtf8(c.stored);
    }

    // The end of one sender's messages takes it off the list; the end answers stop the timers.
    jab->SetOfflineChatSenders({u"pat@localhost", u"quin@localhost"});
    jab->OnDBOfflineAction(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"pat@localhost", u"");
    EXPECT_EQ(jab->OfflineChatSenders(), std::vector<std::u16string>{u"quin@localhost"});
    jab->ArmReplayTimers();
    jab->OnDBOfflineAction(-1, u"", u"");
    EXPECT_FALSE(jab->ActionTimerArmed());
    EXPECT_TRUE(jab->OfflineChatTimerArmed());
    jab->OnDBOfflineAction(-2, u"", u"");
    EXPECT_FALSE(jab->OfflineChatTimerArmed());

    // A stored file offer is sent again as an application message; a request as a subscription.
    jab->OnDBOfflineAction(AIMSGID_SEND_FILES, u"pat@localhost", u"<files n='2'/>");
    CAIMsgChunkJoiner joiner;
    ComPtr<CImplAIMsg> message;
    for (CTaskEx_JabOut_SendMsg* chunk : jab->Posted<CTaskEx_JabOut_SendMsg>())
        message = joiner.OnChatText(chunk->To(), chunk->Body());
    auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(message.Get());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->GetText(), u"<files n='2'/>");
    jab->posts.clear();
    jab->OnDBOfflineAction(AIMSGID_REQUEST_SUBSCRIBTION, u"ray@localhost", u"hey");
    jab->OnDBOfflineAction(99, u"pat@localhost", u"<x/>");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"setuser", "subscribe ray@localhost <status>hey</status>"}));
}

// The usage statistics as the application thread would record them.
struct RecordingStatistics : IStatisticsTarget {
    std::vector<std::pair<DWORD, DWORD>> values;
    void Set(DWORD id, DWORD value) override { values.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
};

TEST_P(VelmoSubs, FirstRosterTakesTheReferralOfTheWebRegistration)
{
    RecordingStatistics statistics;
    SetStatisticsTarget(GetCurrentThreadId(), &statistics);
    CGlobalParams* params = CGlobalParams::GetInstance();
    {
        CRegSettings dm;
        ASSERT_TRUE(dm.OpenSection(u"DM", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(dm.WriteString(u"friendId", u"zed@localhost"));
        ASSERT_TRUE(dm.WriteString(u"velmoId", u"alice"));
    }
    params->m_CookieClient.Parse(u";;;;;Alice Invited;");
    host.userById = [this](const std::u16string& jid) {
        CObjPtr<CGUIUser> c = jab->GetUser(jid, false, 0);
        c->AddRefObj(); // the caller's reference
        return c.Get();
    };
    me->SetDisplayName(u"");
    for (DWORD statsSent : {1u, 0u}) {
        me->m_dwStatsSent = statsSent;
        jab->OnJabberRoster(nullptr, nullptr);
    }
    EXPECT_EQ(Sent(), (std::vector<std::string>{"setuser", "subscribe zed@localhost -"})) << "once, when not sent yet";
    EXPECT_EQ(host.added, std::vector<std::u16string>{u"zed"});
    EXPECT_EQ(statistics.values, (std::vector<std::pair<DWORD, DWORD>>{{26, 0}}));
    EXPECT_EQ(me->GetDisplayName(), u"Alice Invited");
    SetStatisticsTarget(0, nullptr);
    params->m_CookieClient.Parse(u";;;;;;");
    me->SetDisplayName(u"");
}

INSTANTIATE_ON_HEADLESS_LOOP(VelmoSubs);

// Against Prosody: alice is this context, the other accounts are slixmpp contacts.
class VelmoSubsPeers : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        m_savedFlags = CGlobalParams::GetInstance()->m_nPrivacyFlags;
        m_savedOffset = win::GetTickOffset();
    }
    void TearDown() override
    {
        win::FreezeTickClock(false);
        win::SetTickOffset(m_savedOffset);
        CGlobalParams::GetInstance()->m_nPrivacyFlags = m_savedFlags;
        me->m_sStatusText.clear();
        JabberCtxVelmoPeers::TearDown();
    }
    // Asks the peer `command` until its answer satisfies `done` (at most 20 s of real time).
    static bool PeerUntil(Peer& peer, const std::string& command, const std::function<bool(const std::string&)>& done,
                          std::string* answer = nullptr)
    {
        std::string reply;
        const int64_t start = win::RealTickCount64();
        // A bound for a stuck exchange only: a loaded machine may take long to deliver.
        while (win::RealTickCount64() - start < 60000) {
            if (!peer.Cmd(command, &reply))
                return false;
            if (done(reply)) {
                if (answer)
                    *answer = reply;
                return true;
            }
        }
        std::string stanzas;
        peer.Cmd("stanzas 0", &stanzas);
        ADD_FAILURE() << command << " answered " << reply << "; every message stanza:" << stanzas;
        return false;
    }
    // Sends a request on alice's own stream and waits for its answer: everything alice sent before
    // has been handled by the server.
    bool RoundTrip()
    {
        const int before = jab->Count("Prefs");
        ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_PRIVATE_PREFS));
        PostTask(fetch);
        return Run([&] { return jab->Count("Prefs") > before; });
    }
    std::string Sql(const std::string& script)
    {
        std::u16string path = GetCurrentUserFolder();
        AppendPathComponent(path, u"Roster.db");
        // The store may hold the file a moment longer than a statement takes.
        auto r = testsupport::RunSqliteShell(win::Utf16ToUtf8(path), ".timeout 10000\n" + script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Moves the frozen tick clock on.
    void Tick(int64_t ms) { win::SetTickOffset(win::GetTickOffset() + ms); }

private:
    uint32_t m_savedFlags = 0;
    int64_t m_savedOffset = 0;
};

TEST_P(VelmoSubsPeers, SubscriptionsWithRealAccountsAndTheEnforcedPrivacyList)
{
    ASSERT_TRUE(StartServer({"carol", "dave"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carol, dave;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(dave.Start(prosody.Port(), "dave@localhost/one", "pw-dave"));

    // Our request with a text: bob accepts and asks back, which completes both directions.
    CObjPtr<CGUIUser> b = jab->GetUser(u"bob@localhost", false, 0);
    jab->RequestSubscribtion(b.Get(), u"hello bob", true);
    ASSERT_TRUE(Run([&] { return (b->m_dwSubscription & 0x7) == 0x5; })) << b->m_dwSubscription;
    EXPECT_EQ(host.accepted, std::vector<std::u16string>{u"bob"});
    std::string answer;
    ASSERT_TRUE(bob.Cmd("requests", &answer));
    EXPECT_EQ(answer, " alice@localhost:hello bob");

    // Strangers ask without and with a text: both times the user is asked, nothing is answered.
    ASSERT_TRUE(carol.Cmd("subscribe alice@localhost"));
    ASSERT_TRUE(Run([&] { return host.modules.size() == 1; }));
    ASSERT_TRUE(dave.Cmd("subscribe alice@localhost please add me"));
    ASSERT_TRUE(Run([&] { return host.modules.size() == 2; }));
    const std::vector<std::pair<int, std::u16string>> asked = {{MODULE_REQUEST_PRESENCE, u"carol"},
                                                               {MODULE_REQUEST_PRESENCE, u"dave"}};
    EXPECT_EQ(host.modules, asked);
    ASSERT_TRUE(RoundTrip());
    for (Peer* stranger : {&carol, &dave}) {
        ASSERT_TRUE(stranger->Cmd("roster alice@localhost", &answer));
        EXPECT_EQ(answer, " none ") << "no stranger receives alice's presence";
    }
    dave.Quit();

    // The user takes carol from the window: accepted and asked back, carol answers.
    CObjPtr<CGUIUser> c = jab->GetUser(u"carol@localhost", false, 0);
    jab->AllowSubscribtion(c.Get(), true);
    jab->RequestSubscribtion(c.Get(), u"", true);
    ASSERT_TRUE(Run([&] { return (c->m_dwSubscription & 0x5) == 0x5; })) << c->m_dwSubscription;
    ASSERT_TRUE(RoundTrip());
    ASSERT_TRUE(carol.Cmd("roster alice@localhost", &answer));
    EXPECT_EQ(answer, " both ");

    // bob stops receiving alice's presence, then asks again with a text: a contact is accepted at once.
    ASSERT_TRUE(bob.Cmd("unsubscribe alice@localhost"));
    ASSERT_TRUE(Run([&] { return !(b->m_dwSubscription & 0x4); })) << b->m_dwSubscription;
    ASSERT_TRUE(bob.Cmd("subscribe alice@localhost again please"));
    ASSERT_TRUE(Run([&] { return (b->m_dwSubscription & 0x4) != 0; })) << b->m_dwSubscription;
    EXPECT_EQ(host.accepted, (std::vector<std::u16string>{u"bob", u"bob"}));
    EXPECT_EQ(host.modules.size(), 2u);

    // bob blocked: the list as alice's other session reads it from the server.
    b->SetSubscriptionFlags(b->m_dwSubscription | 0x8);
    jab->SetBlacklist();
    ASSERT_TRUE(RoundTrip());
    {
        Peer aliceElsewhere;
        ASSERT_TRUE(aliceElsewhere.Start(prosody.Port(), "alice@localhost/slix", "pw-alice"));
        ASSERT_TRUE(aliceElsewhere.Cmd("privacy blist", &answer));
        EXPECT_EQ(answer, " deny,jid,bob@localhost,1,message+iq+presence-out;allow,,,2,");
        aliceElsewhere.Quit();
    }
    // The server reads it back as it stands.
    b->SetSubscriptionFlags(b->m_dwSubscription & ~0x8u);
    const int lists = jab->Count("Blacklist");
    ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_PRIVACY_LIST));
    PostTask(fetch);
    ASSERT_TRUE(Run([&] { return jab->Count("Blacklist") > lists; }));
    EXPECT_TRUE(b->m_dwSubscription & 0x8);

    // The active list holds bob's messages back at the server; carol's still arrive. bob's roster
    // query returns only after the server handled his message.
    ASSERT_TRUE(carol.Cmd("message alice@localhost first"));
    ASSERT_TRUE(Run([&] { return jab->Has("Msg carol@localhost first"); })) << ::testing::PrintToString(jab->calls);
    ASSERT_TRUE(bob.Cmd("message alice@localhost blocked"));
    ASSERT_TRUE(bob.Cmd("roster alice@localhost"));
    ASSERT_TRUE(carol.Cmd("message alice@localhost second"));
    ASSERT_TRUE(Run([&] { return jab->Has("Msg carol@localhost second"); }));
    EXPECT_FALSE(jab->Has("Msg bob@localhost")) << ::testing::PrintToString(jab->calls);
    bob.Quit();
    carol.Quit();
}

TEST_P(VelmoSubsPeers, PreferencesRoundTripBetweenTwoContextsOfOneAccount)
{
    ASSERT_TRUE(StartServer());
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_nPrivacyFlags = 3;
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    // Nothing stored yet: the local flags (no "Privacy" settings: 2) are written at once.
    ASSERT_TRUE(Run([&] { return !jab->Posted<CTaskEx_JabOut_SelfPrefsUpdate>().empty(); }));
    EXPECT_EQ(params->m_nPrivacyFlags, 2u);

    me->m_sStatusText = u"in a meeting";
    jab->SetPrivacyFlags(true, true);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(jab->Posted<CTaskEx_JabOut_SelfPrefsUpdate>().size(), 2u) << "the stored values read back change nothing";
    Peer aliceElsewhere;
    ASSERT_TRUE(aliceElsewhere.Start(prosody.Port(), "alice@localhost/slix", "pw-alice"));
    std::string stored;
    ASSERT_TRUE(aliceElsewhere.Cmd("private", &stored));
    EXPECT_EQ(stored, " gui pmsg=in a meeting;privacy flags=3");
    aliceElsewhere.Quit();

    // A second context of the account takes them at its sign-in.
    jab.reset();
    WorkerBarrier();
    params->m_nPrivacyFlags = 0;
    me->m_sStatusText.clear();
    host.statusMessages.clear();
    jab = std::make_unique<TestVelmoCtx>(loop.get());
    jab->SetJabberDomain(u"localhost");
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    ASSERT_TRUE(Run([&] { return jab->Has("Prefs"); }));
    EXPECT_EQ(params->m_nPrivacyFlags, 3u);
    EXPECT_EQ(me->m_sStatusText, u"in a meeting");
    EXPECT_EQ(host.statusMessages, std::vector<std::u16string>{u"in a meeting"});
    EXPECT_TRUE(jab->Posted<CTaskEx_JabOut_SelfPrefsUpdate>().empty());
}

TEST_P(VelmoSubsPeers, OfflineActionsAreReplayedInStorageOrderOnePerTick)
{
    ASSERT_TRUE(StartServer({"carol", "dave"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    CObjPtr<CGUIUser> b = jab->GetUser(u"bob@localhost", false, 0);
    {
        Peer bob;
        ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
        jab->RequestSubscribtion(b.Get(), u"", true);
        ASSERT_TRUE(Run([&] { return (b->m_dwSubscription & 0x5) == 0x5 && b->m_nPresence == PRESENCE_ONLINE; }));
        bob.Quit();
    }
    ASSERT_TRUE(Run([&] { return b->m_nPresence != PRESENCE_ONLINE; }));

    // Offline: three chat lines to bob, a recorded-video notice and a file offer, two requests.
    jab->Disconnect(false);
    WorkerBarrier();
    host.xmppConnected = false;
    for (const char16_t* line : {u"one", u"two", u"three"})
        ASSERT_TRUE(jab->SendChatMsg(b.Get(), line, false, u"", nullptr, u"", line[0] == u't' && line[1] == u'h',
                                     nullptr));
    ComPtr<CImplAIMsg> video = CreateAIMsg(AIMSGID_RECORDED_VIDEO), files = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(video.Get())->SetText(u"<video n='1'/>");
    AIMsgAs<CImplAIMsg_SEND_FILES>(files.Get())->SetText(u"<files n='2'/>");
    jab->SendAIMsg(u"bob@localhost", video.Get());
    jab->SendAIMsg(u"bob@localhost", files.Get());
    jab->RequestSubscribtion(jab->GetUser(u"carol@localhost", false, 0).Get(), u"hi carol", true);
    jab->RequestSubscribtion(jab->GetUser(u"dave@localhost", false, 0).Get(), u"", true);
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 3); // also waits for the store's earlier work
    EXPECT_EQ(Sql("SELECT jid, action_type FROM Roster_Actions ORDER BY rowid;"),
              "bob@localhost|41\nbob@localhost|41\nbob@localhost|41\nbob@localhost|20\nbob@localhost|21\n"
              "carol@localhost|34\ndave@localhost|34\n");

    // The next sign-in, with the tick clock moving only by hand.
    win::FreezeTickClock(true);
    Peer carol, dave;
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(dave.Start(prosody.Port(), "dave@localhost/one", "pw-dave"));
    ASSERT_TRUE(carol.Cmd("answer off") && dave.Cmd("answer off"));
    jab->calls.clear();
    jab->posts.clear();
    ASSERT_TRUE(jab->Init(u"alice", u"pw-alice", u""));
    ASSERT_TRUE(Run([&] { return jab->Has("SetPresence"); })) << ::testing::PrintToString(jab->calls);
    // The stored requests go out at once, the empty text without a status.
    std::string answer;
    ASSERT_TRUE(PeerUntil(carol, "requests", [](const std::string& r) { return r.size() > 1; }, &answer));
    EXPECT_EQ(answer, " alice@localhost:hi carol");
    ASSERT_TRUE(PeerUntil(dave, "requests", [](const std::string& r) { return r.size() > 1; }, &answer));
    EXPECT_EQ(answer, " alice@localhost:");

    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(Run([&] { return jab->OfflineChatTimerArmed(); }));
    EXPECT_EQ(jab->OfflineChatSenders(), std::vector<std::u16string>{u"bob@localhost"});
    EXPECT_TRUE(jab->ActionTimerArmed());

    // One chat line and one plain action a tick.
    auto chats = [&] { return jab->Posted<CTaskEx_JabOut_SendChatMsg>().size(); };
    auto actions = [&] {
        CAIMsgChunkJoiner joiner;
        std::vector<int> types;
        for (CTaskEx_JabOut_SendMsg* chunk : jab->Posted<CTaskEx_JabOut_SendMsg>())
            if (ComPtr<CImplAIMsg> m = joiner.OnChatText(chunk->To(), chunk->Body()))
                types.push_back(m->GetType());
        return types;
    };
    Tick(500);
    ASSERT_TRUE(Run([&] { return chats() == 1 && actions().size() == 1; }));
    // The store deletes what went out on its own thread; its count waits for that work.
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 2);
    EXPECT_EQ(Sql("SELECT action_type FROM Roster_Actions ORDER BY rowid;"), "41\n41\n21\n");
    Tick(500);
    ASSERT_TRUE(Run([&] { return chats() == 2 && actions().size() == 2; }));
    Tick(500);
    ASSERT_TRUE(Run([&] { return chats() == 3 && !jab->ActionTimerArmed(); })) << "the empty queue stops it";
    EXPECT_EQ(actions(), (std::vector<int>{AIMSGID_RECORDED_VIDEO, AIMSGID_SEND_FILES}));
    Tick(500);
    ASSERT_TRUE(Run([&] { return jab->OfflineChatSenders().empty(); })) << "bob's messages are all sent";
    EXPECT_TRUE(jab->OfflineChatTimerArmed());
    Tick(500);
    ASSERT_TRUE(Run([&] { return !jab->OfflineChatTimerArmed(); }));
    EXPECT_EQ(chats(), 3u);
    EXPECT_EQ(Sql("SELECT count(*) FROM Roster_Actions;"), "0\n");

    // bob got them in storage order.
    ASSERT_TRUE(PeerUntil(bob, "messages 5", [](const std::string& r) {
        return r.find("three") != std::string::npos && std::count(r.begin(), r.end(), ';') >= 4;
    }, &answer));
    std::vector<std::string> lines, aimsgs;
    std::stringstream split(answer.substr(1));
    for (std::string part; std::getline(split, part, ';');)
        (part.rfind("arlmsg2:", 0) == 0 ? aimsgs : lines).push_back(part.substr(part.find(':') + 1));
    EXPECT_EQ(lines, (std::vector<std::string>{"alice@localhost:one", "alice@localhost:two", "alice@localhost:three"}));
    EXPECT_EQ(aimsgs.size(), 2u);
    bob.Quit();
    carol.Quit();
    dave.Quit();
}

INSTANTIATE_ON_HEADLESS_LOOP(VelmoSubsPeers);

} // namespace
} // namespace jabber_worker_tests
