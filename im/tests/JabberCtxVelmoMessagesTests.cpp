// The own-service context's message transport: routing by message type, application messages cut into
// chunks and joined per sender, service notices only from the service, and outgoing chat with its
// escaping, its bare-jid rule and the offline chat records of Roster.db.
#include "im/JabberCtxVelmo.h"
#include "im/JabberSettings.h"
#include "im/tests/JabberWorkerTestSupport.h"

#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "platform/win/LocalTime.h"
#include "runtime/SettingsFolders.h"
#include "testing/NetNamespace.h"
#include "testing/ProsodyServer.h"
#include "testing/ScriptedChatDlg.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "testing/XmlReply.h"

#include <cstdlib>

namespace jabber_worker_tests {
namespace {

struct ReceivedAIMsg {
    std::u16string from, resource;
    WORD type;
    std::u16string text;
};

class MsgHost : public velmo_test::ScopedMainDlgHost {
public:
    std::vector<ReceivedAIMsg> received;
    std::vector<std::u16string> roomLinks;
    bool hasRoomList = true;
    int limit = 100;
    int highest = 0;
    int lostBoxes = 0;
    int mode = 2;
    int32_t XmppConnectionMode() override { return mode; }
    void OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool) override
    {
        std::u16string text;
        if (auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(message))
            text = files->GetText();
        received.push_back({from, resource, message->GetType(), text});
    }
    bool SetOwnRoomLink(const std::u16string& link) override
    {
        roomLinks.push_back(link);
        return hasRoomList;
    }
    int OfflineChatLimit() override { return limit; }
    void RaiseOfflineChatHighest(int count) override { highest = std::max(highest, count); }
    bool ShowConnectionLostDlg(void*) override
    {
        ++lostBoxes;
        return !xmppConnected;
    }
};

class MsgCtx : public CJabberCtxVelmo {
public:
    MsgCtx()
    {
        onPost = [this](CTaskEx* task) {
            if (auto* m = dynamic_cast<CTaskEx_JabOut_SendMsg*>(task))
                sent.push_back({m->To(), m->Body(), m->Type()});
            else if (auto* c = dynamic_cast<CTaskEx_JabOut_SendChatMsg*>(task))
                chats.push_back({c->To(), c->Body(), c->Composing()});
            else if (dynamic_cast<CTaskEx_JabOut_SetPresence*>(task))
                ++presences;
        };
    }
    ~MsgCtx() override { Disconnect(true); }
    bool IsConnected() override { return signIn ? CJabberCtxVelmo::IsConnected() : connected; }
    // The state after the roster arrived, so that SetPresence sends.
    void RosterArrived()
    {
        m_connected = 1;
        m_rosterState = GR_ALREADY_GOT;
    }
    void Receive(const std::u16string& from, const std::u16string& body, const char* type = "arlmsg2",
                 const std::string& xml = "<message/>")
    {
        ComPtr<NETUtils::IXmlNamedNode> node = testsupport::ParseReply(xml);
        ComQIPtr<NETUtils::IXmlElement> element(node.Get());
        const std::u16string typeText = win::Utf8ToUtf16(type);
        OnJabberMsg(element.Get(), SYSUtils::WStr(from), SYSUtils::WStr(u"pc"), SYSUtils::WStr(body),
                    SYSUtils::WStr(typeText), false, SYSUtils::WStr(u""), false);
    }

    struct Sent {
        std::u16string to, body, type;
    };
    struct Chat {
        std::u16string to, body;
        bool composing;
    };
    std::vector<Sent> sent;
    std::vector<Chat> chats;
    int presences = 0;
    bool connected = true;
    // Signed in for real: the context's own connection state counts.
    bool signIn = false;
};

// Deterministic text that deflates poorly, so its compressed size follows its length.
std::u16string NoisyText(size_t length)
{
    std::u16string text;
    uint32_t x = 12345;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        text += char16_t(u'!' + (x >> 16) % 90);
    }
    return text;
}

// The compressed size a file offer's chat texts carry.
size_t CompressedSize(const std::vector<std::u16string>& texts)
{
    const std::u16string& last = texts.back();
    size_t bytes = last.size() / 4 * 3;
    if (!last.empty() && last.back() == u'=')
        bytes -= (last.size() >= 2 && last[last.size() - 2] == u'=') ? 2 : 1;
    return (texts.size() - 1) * kAIMsgChunkBytes + bytes - 8;
}

ComPtr<CImplAIMsg> FileOffer(const std::u16string& text)
{
    ComPtr<CImplAIMsg> m = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_SEND_FILES>(m.Get())->SetText(text);
    return m;
}

// A file offer whose compressed form is exactly `size` bytes.
ComPtr<CImplAIMsg> FileOfferOfCompressedSize(size_t size)
{
    for (size_t length = size / 2; length < size * 2; ++length) {
        ComPtr<CImplAIMsg> m = FileOffer(NoisyText(length));
        if (CompressedSize(AIMsgToChatTexts(m.Get())) == size)
            return m;
    }
    ADD_FAILURE() << "no text compresses to " << size;
    return FileOffer(u"");
}

class VelmoMessagesTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        WriteConnText(u"AIMsg Service Senders", u"");
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(Pki("ca.pem")));
        WriteConnText(kJabberDomainValue, u"localhost");
        GetUserDirectory().RemoveAll();
        me = GetSignedInUser();
        me->SetJid(u"alice@localhost/home");
        jab = std::make_unique<MsgCtx>();
        jab->SetJabberDomain(u"localhost");
        host.xmppConnected = true;
    }
    // Starts Prosody with the accounts alice (the context) and dave (a slixmpp peer) and signs the
    // context in as alice; returns once its presence went out.
    void SignInAtProsody(testsupport::ProsodyServer& prosody, std::vector<std::string> extraModules)
    {
        ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}), 0)
            << "python3-slixmpp is missing";
        testsupport::ProsodyOptions options;
        options.certificate = Pki("server.pem");
        options.key = Pki("server.key");
        options.directTlsPorts = {5223};
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN";
        options.extraModules = std::move(extraModules);
        std::string why;
        ASSERT_TRUE(prosody.Start(options, &why) && prosody.AddUser("alice", "pw-alice", &why) &&
                    prosody.AddUser("dave", "pw-dave", &why))
            << why;
        me->SetJid(u"alice@localhost");
        me->SetResource(u"");
        jab->signIn = true;
        host.xmppConnected = false;
        host.mode = 1;
        jab->LoadRosterFromDB(false);
        jab->ReadXmppTag(u"localhost:5223");
        ASSERT_TRUE(jab->Init(u"alice", u"pw-alice", u""));
        ASSERT_TRUE(Run([&] { return jab->presences > 0; })) << prosody.Log();
    }
    // Opens the context's Roster.db (without asking for the roster).
    std::u16string OpenRosterDb()
    {
        std::u16string path = GetCurrentUserFolder();
        AppendPathComponent(path, u"Roster.db");
        bool openedNow = false;
        EXPECT_TRUE(jab->RosterStore().InitDB(path, me->GetJid(), openedNow));
        return path;
    }
    void TearDown() override
    {
        jab.reset();
        GetUserDirectory().RemoveAll();
        me->SetJid(u"");
        me->SetResource(u"");
        me->m_sProfileUrl.clear();
        WorkerTest::TearDown();
    }

    MsgHost host;
    CObjPtr<CGUIUser> me;
    std::unique_ptr<MsgCtx> jab;
};

TEST_P(VelmoMessagesTest, CompressedSizesOf400And401TravelAsOneAndTwoChunksAndArriveOnce)
{
    for (size_t size : {size_t(400), size_t(401)}) {
        jab->sent.clear();
        host.received.clear();
        ComPtr<CImplAIMsg> offer = FileOfferOfCompressedSize(size);
        jab->SendAIMsg(u"bob@localhost/pc", offer.Get());
        ASSERT_EQ(jab->sent.size(), size == 400 ? 1u : 2u) << size;
        for (auto& s : jab->sent) {
            EXPECT_EQ(s.to, u"bob@localhost/pc");
            EXPECT_EQ(s.type, u"arlmsg2");
            EXPECT_LE(s.body.size(), 581u);
        }
        // Read back in reverse order: the message comes once, after the last chunk.
        for (size_t i = jab->sent.size(); i-- > 0;) {
            EXPECT_TRUE(host.received.empty());
            jab->Receive(u"bob@localhost", jab->sent[i].body);
        }
        ASSERT_EQ(host.received.size(), 1u) << size;
        EXPECT_EQ(host.received[0].type, AIMSGID_SEND_FILES);
        EXPECT_EQ(host.received[0].text, AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())->GetText());
        EXPECT_EQ(host.received[0].from, u"bob@localhost");
        EXPECT_EQ(host.received[0].resource, u"pc");
        EXPECT_EQ(jab->PendingAIMsgSenders(), 0u);
    }
}

TEST_P(VelmoMessagesTest, RepeatedChunksAndAChangedCountAndBadChunksDropOnlyWhatTheyMust)
{
    ComPtr<CImplAIMsg> two = FileOffer(NoisyText(600));
    ComPtr<CImplAIMsg> three = FileOffer(NoisyText(1000));
    const auto twoTexts = AIMsgToChatTexts(two.Get());
    const auto threeTexts = AIMsgToChatTexts(three.Get());
    ASSERT_EQ(twoTexts.size(), 2u);
    ASSERT_EQ(threeTexts.size(), 3u);

    // A repeated chunk changes nothing.
    jab->Receive(u"bob@localhost", twoTexts[0]);
    jab->Receive(u"bob@localhost", twoTexts[0]);
    jab->Receive(u"bob@localhost", twoTexts[1]);
    ASSERT_EQ(host.received.size(), 1u);

    // The sender starts a message of another count: the partial one is dropped and never completes.
    jab->Receive(u"bob@localhost", threeTexts[0]);
    jab->Receive(u"bob@localhost", threeTexts[1]);
    jab->Receive(u"bob@localhost", twoTexts[1]);
    jab->Receive(u"bob@localhost", threeTexts[2]);
    EXPECT_EQ(host.received.size(), 1u);
    jab->Receive(u"bob@localhost", twoTexts[0]);
    jab->Receive(u"bob@localhost", twoTexts[1]);
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(host.received[1].text, AIMsgAs<CImplAIMsg_SEND_FILES>(two.Get())->GetText());

    // Senders are joined apart; a malformed chunk of one is dropped without touching the other.
    jab->Receive(u"carol@localhost", threeTexts[0]);
    for (const char16_t* bad : {u"not base64!", u"AAAAAAAAAAA=", u""})
        jab->Receive(u"carol@localhost", bad);
    jab->Receive(u"dave@localhost", twoTexts[1]);
    jab->Receive(u"dave@localhost", twoTexts[0]);
    EXPECT_EQ(host.received.size(), 3u);
}

TEST_P(VelmoMessagesTest, OnlyArlmsg2IsAnApplicationMessageAndNoTypeIsChat)
{
    const auto texts = AIMsgToChatTexts(FileOffer(u"<files/>").Get());
    jab->Receive(u"bob@localhost", texts[0], "headline");
    jab->Receive(u"bob@localhost", texts[0], "ARLMSG2");
    EXPECT_TRUE(host.received.empty());
    EXPECT_TRUE(host.shown.empty());
    // No type: chat, which opens a chat window for the line.
    jab->Receive(u"bob@localhost", u"hello", "");
    ASSERT_FALSE(host.shown.empty());
    EXPECT_EQ(host.shown[0].module, MODULE_CHAT);
    EXPECT_TRUE(host.received.empty());
}

TEST_P(VelmoMessagesTest, ServiceNoticesAreTakenOnlyFromTheService)
{
    auto roomChange = [](const std::u16string& link) {
        ComPtr<CImplAIMsg> m = CreateAIMsg(AIMSGID_ROOM_URL_CHANGED);
        AIMsgAs<CImplAIMsg_ROOM_URL_CHANGED>(m.Get())->SetText(link);
        return AIMsgToChatTexts(m.Get());
    };
    jab->RosterArrived();
    me->m_sProfileUrl = u"https://rooms.example/alice";

    // From an ordinary account: dropped, as are the other notices of the service.
    jab->Receive(u"mallory@localhost", roomChange(u"https://evil.example/")[0]);
    for (WORD type : {AIMSGID_PARTNER_CHANGE_PASSWORD, AIMSGID_CREDITS_REQUEST})
        jab->Receive(u"mallory@localhost", AIMsgToChatTexts(CreateAIMsg(type).Get())[0]);
    EXPECT_EQ(me->m_sProfileUrl, u"https://rooms.example/alice");
    EXPECT_TRUE(host.roomLinks.empty());
    EXPECT_TRUE(host.received.empty());
    EXPECT_EQ(jab->presences, 0);

    // From the own bare jid: the link is taken and the presence goes out again with it.
    jab->Receive(u"alice@localhost", roomChange(u"https://rooms.example/new")[0]);
    EXPECT_EQ(me->m_sProfileUrl, u"https://rooms.example/new");
    EXPECT_EQ(host.roomLinks, std::vector<std::u16string>{u"https://rooms.example/new"});
    EXPECT_EQ(jab->presences, 1);

    // The service's domain and a configured sender may send the other notices; they reach the window.
    jab->Receive(u"localhost", AIMsgToChatTexts(CreateAIMsg(AIMSGID_PARTNER_CHANGE_PASSWORD).Get())[0]);
    WriteConnText(u"AIMsg Service Senders", u"billing@localhost; ops@localhost");
    jab->Receive(u"ops@localhost", AIMsgToChatTexts(CreateAIMsg(AIMSGID_CREDITS_REQUEST).Get())[0]);
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(host.received[0].type, AIMSGID_PARTNER_CHANGE_PASSWORD);
    EXPECT_EQ(host.received[1].type, AIMSGID_CREDITS_REQUEST);
}

// The service's own accounts may send the credit notices too, at the service's own domain only.
TEST_P(VelmoMessagesTest, TheServiceAccountsAtTheServiceDomainSendServiceNotices)
{
    jab->RosterArrived();
    const struct {
        const char16_t* from;
        bool taken;
    } rows[] = {{u"iis01@localhost", true},   {u"IIS07@LocalHost", true}, {u"iis1000@localhost", true},
                {u"iis100@localhost/pc", true}, {u"iis7@localhost", false}, {u"iis007@localhost", false},
                {u"iis00@localhost", false},  {u"iis1001@localhost", false}, {u"iis07@elsewhere.example", false},
                {u"iis07@localhost.example", false}, {u"xiis07@localhost", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(win::Utf16ToUtf8(row.from));
        host.received.clear();
        jab->Receive(row.from, AIMsgToChatTexts(CreateAIMsg(AIMSGID_CREDITS_REQUEST).Get())[0]);
        EXPECT_EQ(host.received.size(), row.taken ? 1u : 0u);
    }
    EXPECT_TRUE(IsServiceAccountName(u"Iis99"));
    EXPECT_FALSE(IsServiceAccountName(u"iis"));
    EXPECT_FALSE(IsServiceAccountName(u"iis0a"));
}

TEST_P(VelmoMessagesTest, ChatTextIsEscapedForNewerClientsAndGoesToTheBareJidOfAnOfflineContact)
{
    CObjPtr<CGUIUser> bob = jab->GetUser(u"bob@localhost", false, 0);
    bob->m_nPresence = PRESENCE_ONLINE;
    struct Row {
        uint64_t version;
        const char16_t* sent;
    } rows[] = {{0, u"a<b & 5%"}, {0x0001000000030045ull, u"a<b & 5%"}, {0x0001000000030046ull, u"a%1b %3 5%%"},
                {0x0002000000000000ull, u"a%1b %3 5%%"}};
    for (const Row& r : rows) {
        bob->m_qwClientVersion = r.version;
        jab->chats.clear();
        EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"a<b & 5%", false, u"", nullptr, u"pc", false, nullptr));
        ASSERT_EQ(jab->chats.size(), 1u);
        EXPECT_EQ(jab->chats[0].body, r.sent) << std::hex << r.version;
        EXPECT_EQ(jab->chats[0].to, u"bob@localhost/pc");
    }
    EXPECT_EQ(EscapeChatText(u"<>&%x"), u"%1%2%3%%x");

    // Offline: the bare jid.
    bob->m_nPresence = PRESENCE_OFFLINE;
    jab->chats.clear();
    EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"hi", false, u"", nullptr, u"pc", false, nullptr));
    ASSERT_EQ(jab->chats.size(), 1u);
    EXPECT_EQ(jab->chats[0].to, u"bob@localhost");

    // An empty composing notice to an absent subscribed contact is dropped; to an online one it goes.
    bob->m_dwSubscription = 0x1;
    jab->chats.clear();
    for (int32_t presence : {PRESENCE_OFFLINE, PRESENCE_INVISIBLE, PRESENCE_UNKNOWN, PRESENCE_OFFLINE_UNSEEN}) {
        bob->m_nPresence = presence;
        EXPECT_FALSE(jab->SendChatMsg(bob.Get(), u"", true, u"", nullptr, u"", false, nullptr)) << presence;
    }
    EXPECT_TRUE(jab->chats.empty());
    bob->m_nPresence = PRESENCE_ONLINE;
    EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"", true, u"", nullptr, u"", false, nullptr));
    ASSERT_EQ(jab->chats.size(), 1u);
    EXPECT_TRUE(jab->chats[0].composing);
}

TEST(OfflineChatRecord, GroupElementsChooseCOffOrMembersAndOneToOneCarriesTheTime)
{
    auto group = [](const std::string& xml) {
        ComPtr<NETUtils::IXmlNamedNode> node = testsupport::ParseReply("<m>" + xml + "</m>");
        ComQIPtr<NETUtils::IXmlElement> m(node.Get());
        ComQIPtr<NETUtils::IXmlElement> first(m->GetFirstChild());
        return first;
    };
    EXPECT_EQ(win::Utf16ToUtf8(MakeOfflineChatXml(u"a%1b", u"", nullptr, false, 133500000000000001ull)),
              "<chat ChatID=\"\" RTL=\"0\" Text=\"a%1b\"><c_time TimeStamp=\"133500000000000001\"/></chat>");
    EXPECT_EQ(win::Utf16ToUtf8(MakeOfflineChatXml(
                  u"x", u"g1", group("<c_members><i>bob@localhost</i><i>carol@localhost</i></c_members><c_off/>"),
                  true, 5)),
              "<chat ChatID=\"g1\" RTL=\"1\" Text=\"x\"><c_members><user ID=\"bob@localhost\"/>"
              "<user ID=\"carol@localhost\"/></c_members></chat>");
    EXPECT_EQ(win::Utf16ToUtf8(MakeOfflineChatXml(u"x", u"g1", group("<x/><c_off/><c_members/>"), false, 5)),
              "<chat ChatID=\"g1\" RTL=\"0\" Text=\"x\"><c_off/></chat>");
    EXPECT_EQ(win::Utf16ToUtf8(MakeOfflineChatXml(u"x", u"g1", group("<x/>"), false, 5)),
              "<chat ChatID=\"g1\" RTL=\"0\" Text=\"x\"/>");
}

TEST_P(VelmoMessagesTest, DisconnectedTextsBecomeType41RecordsAndFileOffersAreKeptAndStillSent)
{
    const std::u16string path = OpenRosterDb();
    jab->connected = false;
    host.xmppConnected = false;
    CObjPtr<CGUIUser> bob = jab->GetUser(u"bob@localhost", false, 0);
    bob->m_nPresence = PRESENCE_ONLINE;
    bob->m_qwClientVersion = 0x0001000000030046ull;

    EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"", true, u"", nullptr, u"", false, nullptr));
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 0);
    const ULONGLONG before = win::UtcNowFileTime();
    EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"a<b", false, u"", nullptr, u"pc", false, nullptr));
    EXPECT_TRUE(jab->chats.empty());
    EXPECT_EQ(bob->m_bPendingAction, 1u);
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 1);
    const ULONGLONG after = win::UtcNowFileTime();

    ComPtr<CImplAIMsg> offer = FileOffer(u"<files><f name=\"a.txt\"/></files>");
    jab->SendAIMsg(u"bob@localhost", offer.Get());
    EXPECT_EQ(jab->sent.size(), 1u) << "still handed to the worker";
    jab->SendAIMsg(u"bob@localhost", CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    EXPECT_EQ(jab->sent.size(), 2u);
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 1); // a barrier for the queued writes

    auto r = testsupport::RunSqliteShell(win::Utf16ToUtf8(path),
                                         ".timeout 5000\nSELECT jid, action_type, msg_xml FROM Roster_Actions "
                                         "ORDER BY rowid;\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // Rows: jid|type|encoded xml, the xml's Base64 broken over lines.
    std::vector<std::string> rows;
    for (size_t at = 0; at < r.output.size();) {
        const size_t next = r.output.find("bob@localhost|", at + 1);
        rows.push_back(r.output.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? r.output.size() : next;
    }
    ASSERT_EQ(rows.size(), 2u) << r.output;
    EXPECT_EQ(rows[0].rfind("bob@localhost|41|", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("bob@localhost|21|", 0), 0u) << rows[1];
    const std::string chat = win::Utf16ToUtf8(RosterDecode(win::Utf8ToUtf16(rows[0].substr(17))));
    EXPECT_EQ(win::Utf16ToUtf8(RosterDecode(win::Utf8ToUtf16(rows[1].substr(17)))),
              "<files><f name=\"a.txt\"/></files>");
    const std::string prefix = "<chat ChatID=\"\" RTL=\"0\" Text=\"a%1b\"><c_time TimeStamp=\"";
    ASSERT_EQ(chat.rfind(prefix, 0), 0u) << chat;
    const ULONGLONG stamp = std::strtoull(chat.c_str() + prefix.size(), nullptr, 10);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_P(VelmoMessagesTest, AFullOfflineStoreDropsTheLineAfterTellingTheUser)
{
    OpenRosterDb();
    jab->connected = false;
    host.xmppConnected = false;
    host.limit = 1;
    CObjPtr<CGUIUser> bob = jab->GetUser(u"bob@localhost", false, 0);
    EXPECT_TRUE(jab->SendChatMsg(bob.Get(), u"one", false, u"", nullptr, u"", false, nullptr));
    EXPECT_EQ(host.lostBoxes, 0);
    EXPECT_FALSE(jab->SendChatMsg(bob.Get(), u"two", false, u"", nullptr, u"", false, nullptr));
    EXPECT_EQ(host.lostBoxes, 1);
    EXPECT_EQ(host.highest, 2);
    EXPECT_EQ(jab->RosterStore().GetNumOfflineChat(), 1);
}

// Against Prosody and an independent slixmpp client that answers each of our application messages with
// the same message built by its own envelope and chunk codec, sent out of order, with a repeated chunk,
// behind the first chunk of a message of another chunk count and a copy under another type: each
// arrives once; a room-link notice from that ordinary account is dropped.
TEST_P(VelmoMessagesTest, ApplicationMessagesTravelThroughARealServerAndPeer)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::ProsodyServer prosody;
    ASSERT_NO_FATAL_FAILURE(SignInAtProsody(prosody, {}));
    std::string why;

    testsupport::ServerProcess peer;
    testsupport::TempFolder logs("velmo-aimsg-peer");
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_xmpp_peer.py",
                            "127.0.0.1", std::to_string(prosody.Port()), "dave@localhost/peer", "pw-dave",
                            "alice@localhost", Pki("ca.pem")},
                           "", logs.Path() + "/peer.log", &why))
        << why;
    auto peerLog = [&] { return testsupport::ReadTextFile(logs.Path() + "/peer.log"); };
    // The peer's "ready" line is chat: it opens a chat window.
    ASSERT_TRUE(Run([&] { return !host.shown.empty(); })) << peerLog();

    ComPtr<CImplAIMsg> offer = FileOffer(NoisyText(600));
    jab->SendAIMsg(u"dave@localhost/peer", offer.Get());
    ASSERT_EQ(jab->sent.size(), 2u);
    ASSERT_TRUE(Run([&] { return !host.received.empty(); })) << peerLog();
    ComPtr<CImplAIMsg> room = CreateAIMsg(AIMSGID_ROOM_URL_CHANGED);
    AIMsgAs<CImplAIMsg_ROOM_URL_CHANGED>(room.Get())->SetText(u"https://evil.example/");
    jab->SendAIMsg(u"dave@localhost/peer", room.Get());
    // A second offer behind the notice: once it is back, the notice has been handled.
    jab->SendAIMsg(u"dave@localhost/peer", FileOffer(u"<files/>").Get());
    ASSERT_TRUE(Run([&] { return host.received.size() >= 2; })) << peerLog();
    ASSERT_EQ(host.received.size(), 2u) << [&] {
        std::string all;
        for (auto& r : host.received)
            all += std::to_string(r.type) + " " + win::Utf16ToUtf8(r.text).substr(0, 20) + "\n";
        return all;
    }();
    EXPECT_EQ(host.received[0].text, AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())->GetText());
    EXPECT_EQ(host.received[0].from, u"dave@localhost");
    EXPECT_EQ(host.received[0].resource, u"peer");
    EXPECT_EQ(host.received[1].text, u"<files/>");
    EXPECT_TRUE(host.roomLinks.empty());
    EXPECT_EQ(me->m_sProfileUrl, u"");

    EXPECT_TRUE(jab->SendChatMsg(jab->GetUser(u"dave@localhost", false, 0).Get(), u"bye", false, u"", nullptr,
                                 u"peer", false, nullptr));
    peer.Stop();
    jab->Disconnect(false);
    WorkerBarrier();
}

// A line to an offline contact goes to its bare jid; Prosody keeps it, and the contact's independent
// client gets it when it signs in (and answers it).
TEST_P(VelmoMessagesTest, ALineToAnOfflineContactReachesItWhenItSignsIn)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::ProsodyServer prosody;
    ASSERT_NO_FATAL_FAILURE(SignInAtProsody(prosody, {"offline"}));
    std::string why;

    CObjPtr<CGUIUser> dave = jab->GetUser(u"dave@localhost", false, 0);
    dave->m_nPresence = PRESENCE_OFFLINE;
    testing_chat::ScriptedChatDlg window;
    auto session = CObjPtr<CGUIUsers>(new CGUIUsers);
    session->SetAt(dave->GetUserName(), dave);
    window.session_source = [session](CObjPtr<CGUIUsers>& out) { out = session; };
    host.chats.push_back({u"", &window});
    ASSERT_TRUE(jab->SendChatMsg(dave.Get(), u"kept for you", false, u"", nullptr, u"gone", false, nullptr));
    ASSERT_EQ(jab->chats.size(), 1u);
    EXPECT_EQ(jab->chats[0].to, u"dave@localhost");
    WorkerBarrier();

    testsupport::ServerProcess peer;
    testsupport::TempFolder logs("velmo-offline-peer");
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/xmpp_echo_peer.py",
                            "127.0.0.1", std::to_string(prosody.Port()), "dave@localhost/peer", "pw-dave",
                            "alice@localhost", Pki("ca.pem")},
                           "", logs.Path() + "/peer.log", &why))
        << why;
    auto has = [&](const std::u16string& body) {
        for (auto& line : window.lines)
            if (line.body == body)
                return true;
        return false;
    };
    ASSERT_TRUE(Run([&] { return has(u"echo: kept for you"); }))
        << testsupport::ReadTextFile(logs.Path() + "/peer.log") << prosody.Log();
    dave->m_nPresence = PRESENCE_ONLINE;
    jab->SendChatMsg(dave.Get(), u"bye", false, u"", nullptr, u"peer", false, nullptr);
    peer.Stop();
    host.chats.clear();
    jab->Disconnect(false);
    WorkerBarrier();
}

INSTANTIATE_ON_HEADLESS_LOOP(VelmoMessagesTest);

} // namespace
} // namespace jabber_worker_tests
