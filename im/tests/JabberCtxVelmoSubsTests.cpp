// Subscriptions, the privacy list "blist", the private preferences and the replay of offline actions
// of the own-service context: the decisions on their own, then against a private Prosody with slixmpp
// contacts (mod_private, mod_privacy_lists).
#include "im/tests/JabberCtxVelmoTestSupport.h"

#include "im/AIMsg.h"
#include "model/AppHelpers.h"
#include "platform/threads/Tick.h"
#include "runtime/SettingsReg.h"
#include "testing/SqliteShell.h"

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
    EXPECT_EQ(host.addContactParamsCleared, 1);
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

INSTANTIATE_ON_HEADLESS_LOOP(VelmoSubs);

} // namespace
} // namespace jabber_worker_tests
