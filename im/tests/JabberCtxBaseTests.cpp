// The XMPP context base: the full reset of Disconnect, the socket's coming and going as the main window
// sees it, contact lookup with the domain repair, the vCard request refusals, and, against a private
// Prosody, a sign-in whose events reach the context on the GUI thread and a Disconnect after which no
// event of the old connection arrives while a roster-store event still does.
#include "im/JabberCtxBase.h"
#include "im/tests/JabberWorkerTestSupport.h"

#include "im/JabberSettings.h"
#include "model/GUIUsers.h"
#include "testing/ProsodyServer.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestPaths.h"

#include <condition_variable>
#include <thread>

namespace jabber_worker_tests {
namespace {

constexpr GUID kTestCtxKey = MakeGuid("7A41C0E2-95D3-4B1F-8E26-3C5F0B9D1A72");

// A context with the abstract parts filled in by recording.
class TestCtx : public CJabberCtxBase, public CallLog {
public:
    explicit TestCtx(win::ui::IGuiLoop* loop) : CallLog(loop) { SetServiceName(u"velmo"); }
    ~TestCtx() override { Disconnect(true); }

    int vcardRequests = 0;

    void Connect(uint16_t port, const std::string& user)
    {
        Disconnect(false);
        StartConnection("localhost", user, "pw-" + user, "velmo", "localhost", port, false);
    }
    void SetHost(const std::u16string& host) { m_host = host; }
    void SetConnectedFlag(int v) { m_connected = v; }
    int ConnectedFlag() const { return m_connected; }
    void SetConnectingFlag(BYTE v) { m_connecting = v; }
    int ConnectingFlag() const { return m_connecting; }
    void SetProxyTypeForTest(int32_t t) { m_proxyType = t; }
    ServerEntryList& Servers() { return m_configuredServers; }
    CJabRosterEvents& RosterEvents() { return m_rosterEvents; }
    bool PostToWorkerForTest(CTaskEx* task) { return PostToWorker(task); }

    // The events.
    void OnConnect(DWORD address, DWORD port) override
    {
        CJabberCtxBase::OnConnect(address, port);
        Add("Socket up");
    }
    void OnDisconnect() override
    {
        CJabberCtxBase::OnDisconnect();
        Add("Socket down");
    }
    void OnJabberConnected() override
    {
        m_connected = 1;
        Add("Connected");
    }
    void OnJabberMsg(Element*, const WStrRef& from, const WStrRef&, const WStrRef& body, const WStrRef&, bool,
                     const WStrRef&, bool) override
    {
        Add("Msg " + U8(from) + " " + U8(body));
    }
    void OnError(SYSUtils::IErrorInfoEx*) override { Add("Error"); }
    void OnDBGetRoster(CGUIUsers*) override { Add("DBGetRoster"); }
    void OnDBOfflineAction(int32_t, const std::u16string&, const std::u16string&) override {}
    void OnDBOfflineRequestSubscribtion(const std::u16string&, const std::u16string&) override {}
    void OnDBRemoveUsers(CGUIUsers*) override {}
    void OnDBGetUserVCard(CVCard*) override {}
    void OnDBVCardNotAlive(CGUIUser*) override {}
    void GetVCard(CObjPtr<CGUIUser>, bool) override { ++vcardRequests; }

    // The parts of the contexts.
    void SetPresence(bool) override {}
    void SetUser(CGUIUser*, bool) override {}
    void SetGroup(CGUIUsers*, bool) override {}
    void RemoveUser(CGUIUser*, int) override {}
    void RemoveUsers(CGUIUsers*) override {}
    void SaveSelfPrefs() override {}
    void SetBlacklist() override {}
    void SendDisconnectToUser(CGUIUser*) override {}
    void SetPrivacyFlags(bool, bool) override {}
    void SelfVCardUpdate(int) override {}
    void SelfPrefsUpdate() override {}
    void AllowSubscribtion(CGUIUser*, bool) override {}
    void RequestSubscribtion(CGUIUser*, const std::u16string&, bool) override {}
    int CountAndClearContacts() override { return 0; }

protected:
    const GUID& ContextGuid() const override { return kTestCtxKey; }
    void InitGuarded(const std::u16string&, const std::u16string&, const std::u16string&, bool) override
    {
        if (failInit)
            SYSUtils::RaiseError(E_FAIL, &IUnknown::kIID);
    }
    void OnGuiError(SYSUtils::IErrorInfoEx* error) override { Add(error ? "GuiError" : "GuiError without object"); }

public:
    bool failInit = false;

protected:
    void OnVCard(CVCard*, bool) override {}
    CObjPtr<CVCard> Xml2VCard(Element*, const WStrRef&) override { return {}; }
    bool VCard2Xml(CGUIUser*, ComPtr<NETUtils::IXmlElement>&) override { return false; }
    bool BuildConnectionParams(bool&) override { return false; }
};

class JabberCtxBaseTest : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        SetSocialChatDomain(u"chat.facebook.com");
        me = GetSignedInUser();
        me->SetJid(u"me@velmo.com/home");
        GetUserDirectory().RemoveAll();
        jab = std::make_unique<TestCtx>(loop.get());
    }
    void TearDown() override
    {
        jab.reset();
        GetUserDirectory().RemoveAll();
        me->SetJid(u"");
        WorkerTest::TearDown();
    }

    velmo_test::ScopedMainDlgHost host;
    CObjPtr<CGUIUser> me;
    std::unique_ptr<TestCtx> jab;
};

TEST_P(JabberCtxBaseTest, DisconnectKeepsOrForgetsTheServersAndResetsTheProxyTypeOnlyWhenClearing)
{
    jab->Servers().AddTail({u"a.example", u"5222"});
    jab->Servers().AddTail({u"b.example", u"5222"});
    jab->SetProxyTypeForTest(1);
    jab->SetConnectedFlag(1);
    jab->Disconnect(false);
    EXPECT_EQ(jab->Servers().GetCount(), 2u);
    EXPECT_EQ(jab->ProxyType(), 1);
    EXPECT_FALSE(jab->IsConnected());
    EXPECT_EQ(jab->RosterState(), 0);
    jab->Disconnect(true);
    EXPECT_TRUE(jab->Servers().IsEmpty());
    EXPECT_EQ(jab->ProxyType(), 3);
}

// A picture transfer that is still running.
struct RunningTransfer : CDynWebRequest {
};

TEST_P(JabberCtxBaseTest, DisconnectAbortsThePictureTransfersStillRunning)
{
    ComPtr<RunningTransfer> a(new RunningTransfer), b(new RunningTransfer);
    for (RunningTransfer* t : {a.Get(), b.Get()}) {
        t->Usage().Init(kTestCtxKey);
        t->AddToActiveList();
    }
    ASSERT_EQ(CDynWebRequest::ActiveCount(), 2u);
    jab->Disconnect(false);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    EXPECT_EQ(a->Usage().GetToken(), nullptr);
    EXPECT_EQ(b->Usage().GetToken(), nullptr);
}

TEST_P(JabberCtxBaseTest, ConnectAndDisconnectAsTheMainWindowSeesThem)
{
    struct Case {
        DWORD port;
        int mark;
    } cases[] = {{443, 1}, {5223, 1}, {5222, 0}};
    for (const Case& c : cases) {
        jab->OnConnect(0x0302010A, c.port);
        EXPECT_EQ(host.tlsPortMark, c.mark) << c.port;
        EXPECT_TRUE(jab->TunnelConnected());
    }
    EXPECT_EQ(host.ipTexts.back(), u"10.1.2.3");

    // The own-service context: one notice, the connected mark cleared.
    host.xmppConnected = true;
    jab->OnDisconnect();
    EXPECT_FALSE(jab->TunnelConnected());
    EXPECT_EQ(host.jabberDisconnectedNotices, 1);
    EXPECT_FALSE(host.xmppConnected);
    EXPECT_TRUE(host.reconnectDelays.empty());

    // The social context: its contacts go offline (the signed-in account excepted), the session ends
    // (a drop may come with no failure after it, and the timer reconnects only a context that is
    // neither connected nor connecting) and the reconnect timer is armed between 30 and 60 seconds.
    me->SetJid(u"123@chat.facebook.com");
    int created = 0;
    CObjPtr<CGUIUser> friendOf = GetOrCreateUser(u"456@chat.facebook.com", created, true);
    CObjPtr<CGUIUser> member = GetOrCreateUser(u"ann@velmo.com", created, true);
    friendOf->m_nPresence = PRESENCE_ONLINE;
    member->m_nPresence = PRESENCE_ONLINE;
    me->m_nPresence = PRESENCE_ONLINE;
    jab->SetHost(u"chat.facebook.com");
    jab->SetConnectedFlag(1);
    jab->SetConnectingFlag(1);
    for (int round = 0; round < 20; ++round)
        jab->OnDisconnect();
    EXPECT_EQ(jab->ConnectedFlag(), 0);
    EXPECT_EQ(jab->ConnectingFlag(), 0);
    EXPECT_EQ(friendOf->m_nPresence, PRESENCE_OFFLINE);
    EXPECT_EQ(friendOf->m_nPreviousPresence, PRESENCE_OFFLINE); // the second round saw it offline already
    EXPECT_EQ(member->m_nPresence, PRESENCE_ONLINE);
    EXPECT_EQ(me->m_nPresence, PRESENCE_ONLINE);
    EXPECT_EQ(host.jabberDisconnectedNotices, 1);
    ASSERT_EQ(host.reconnectDelays.size(), 20u);
    for (UINT d : host.reconnectDelays) {
        EXPECT_GE(d, 30000u);
        EXPECT_LE(d, 60000u);
    }
}

TEST_P(JabberCtxBaseTest, GetUserRepairsADomainUnlessItIsTheLegacyOne)
{
    WriteConnText(kJabberLegacyDomainValue, u"Legacy.example");
    int created = 0;
    CObjPtr<CGUIUser> ann = GetOrCreateUser(u"ann@velmo.com", created, true);
    EXPECT_EQ(jab->GetUser(u"ann@legacy.EXAMPLE", false, 1).Get(), nullptr);
    EXPECT_EQ(ann->GetDomain(), u"velmo.com");
    // Without the repair the contact is used as it is.
    EXPECT_EQ(jab->GetUser(u"ann@legacy.example", false, 0).Get(), ann.Get());
    CObjPtr<CGUIUser> moved = jab->GetUser(u"ann@new.example/pc", false, 1);
    ASSERT_EQ(moved.Get(), ann.Get());
    EXPECT_EQ(ann->GetDomain(), u"new.example");
    EXPECT_EQ(ann->GetJid(), u"ann@new.example");
}

TEST_P(JabberCtxBaseTest, VCardsAreAskedOnlyForConnectedServiceAccountsOfOthers)
{
    jab->Usage().Init(kTestCtxKey);
    jab->SetConnectedFlag(1);
    struct Case {
        const char16_t* jid;
        int asked;
    } cases[] = {{u"me@velmo.com", 0},          {u"EMAIL:ann@mail.example", 0}, {u"12345678@phone", 0},
                 {u"abc@velmo.com", 0} /* too short an id */, {u"annabel@velmo.com", 1}};
    for (const Case& c : cases) {
        jab->vcardRequests = 0;
        jab->GetUser(c.jid, true, 0);
        EXPECT_EQ(jab->vcardRequests, c.asked) << win::Utf16ToUtf8(c.jid);
    }
    jab->SetConnectedFlag(0);
    jab->vcardRequests = 0;
    jab->GetUser(u"annabel@velmo.com", true, 0);
    EXPECT_EQ(jab->vcardRequests, 0) << "not while disconnected";
    jab->RequestVCardIfNeeded(nullptr);
}

// A private Prosody for the sign-in tests.
class JabberCtxBaseProsody : public JabberCtxBaseTest {
protected:
    void SetUp() override
    {
        JabberCtxBaseTest::SetUp();
        const std::string pki = VELMO_TEST_PKI_DIR;
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(pki + "/ca.pem"));
        WriteConnText(kJabberDomainValue, u"localhost");
        testsupport::ProsodyOptions options;
        options.certificate = pki + "/server.pem";
        options.key = pki + "/server.key";
        std::string why;
        ASSERT_TRUE(prosody.Start(options, &why) && prosody.AddUser("alice", "pw-alice", &why)) << why;
    }
    testsupport::ProsodyServer prosody;
};

TEST_P(JabberCtxBaseProsody, AfterDisconnectNoEventOfTheOldConnectionArrivesButRosterStoreEventsDo)
{
    jab->Connect(prosody.Port(), "alice");
    ASSERT_TRUE(Run([&] { return (jab->Has("Connected") && jab->Has("Socket up")) || jab->Has("Error"); }))
        << prosody.Log();
    ASSERT_TRUE(jab->Has("Connected")) << ::testing::PrintToString(jab->calls);
    EXPECT_FALSE(jab->offGuiThread);
    EXPECT_TRUE(jab->IsConnected());
    EXPECT_TRUE(jab->TunnelConnected());
    EXPECT_EQ(host.ipTexts, std::vector<std::u16string>{u"127.0.0.1"});
    EXPECT_EQ(host.tlsPortMark, 0);

    // A message to herself comes back and waits in the GUI queue while the GUI thread does not run it.
    ComPtr<CTaskEx> msg(new CTaskEx_JabOut_SendMsg(u"alice@localhost/velmo", u"late", u"", u""));
    ASSERT_TRUE(jab->PostToWorkerForTest(msg));
    std::mutex lock;
    std::condition_variable cv;
    bool queued = false;
    NetUsage none;
    ComPtr<CTaskEx> watch(new FnTaskEx([&](IUnknown*) {
        ComPtr<SYSUtils::IThreadCtx> tc;
        SYSUtils::GetThreadCtx(&tc);
        ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> tick;
        tc->CreateScheduleTimer(&tick);
        for (int i = 0; i < 1000 && GuiTaskQueue::Instance()->PendingCount() == 0; ++i) {
            tick->Set(10);
            tick->Wait();
        }
        std::lock_guard<std::mutex> g(lock);
        queued = true;
        cv.notify_all();
    }));
    watch->PostToWorker(none);
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(15), [&] { return queued; }));
    }
    ASSERT_GT(GuiTaskQueue::Instance()->PendingCount(), 0u);

    jab->Disconnect(false);
    EXPECT_FALSE(jab->IsConnected());
    EXPECT_FALSE(jab->TunnelConnected());
    std::thread store([&] {
        CObjPtr<CGUIUsers> contacts(new CGUIUsers);
        jab->RosterEvents().OnDBGetRoster(contacts.Get());
    });
    store.join();
    ASSERT_TRUE(Run([&] { return jab->Has("DBGetRoster"); }));
    WorkerBarrier();
    ASSERT_TRUE(Run([&] { return GuiTaskQueue::Instance()->PendingCount() == 0; }));
    EXPECT_FALSE(jab->Has("Msg")) << ::testing::PrintToString(jab->calls);
    EXPECT_FALSE(jab->Has("Socket down"));
    // The connection was shut down in order and is gone.
    EXPECT_TRUE(WorkerUntil([] { return NETUtils::NetEngUseCount().load() == 0; }));
}

TEST_P(JabberCtxBaseTest, AFailingSignInGoesToTheFailureHandling)
{
    EXPECT_TRUE(jab->Init(u"alice", u"pw", u"home"));
    EXPECT_TRUE(jab->calls.empty());
    jab->failInit = true;
    EXPECT_FALSE(jab->Init(u"alice", u"pw", u"home"));
    EXPECT_EQ(jab->calls, std::vector<std::string>{"GuiError"});
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxBaseTest);
INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxBaseProsody);

} // namespace
} // namespace jabber_worker_tests
