// Connection failure handling of the XMPP contexts: the failure's layer and code against the outcome
// (next candidate, proxy prompt, sign-out with the sign-in pane's text, the social context's delayed
// reconnect), first as a table on a context whose sign-in and candidate walk are scripted, then
// against real failures: Prosody stopped mid-session, a second sign-in with the same resource, a
// wrong password and a certificate for another name.
#include "im/JabberCtxVelmo.h"
#include "im/tests/JabberWorkerTestSupport.h"

#include "im/JabberSettings.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerJabber.h"
#include "netutils/LayerTls.h"
#include "netutils/LayerXmpp.h"
#include "platform/tls/Sspi.h"
#include "runtime/SysUtilsException.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/ProsodyServer.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestPaths.h"

namespace jabber_worker_tests {
namespace {

// A failure as the worker reports it: the layer's interface id and the code.
ComPtr<SYSUtils::IErrorInfoEx> LayerError(const IID& layer, DWORD code)
{
    ComPtr<SYSUtils::IErrorInfoEx> error;
    try {
        SYSUtils::RaiseError(E_FAIL, &layer, code);
    } catch (...) {
        error.Attach(ErrorInfoFromCurrentException());
    }
    return error;
}

// A system failure: a Win32 error (0: the TLS layer's handshake failure, a certificate for another name).
ComPtr<SYSUtils::IErrorInfoEx> SystemError(DWORD win32)
{
    ComPtr<SYSUtils::IErrorInfoEx> error;
    try {
        SYSUtils::RaiseHResult(win32 ? HRESULT_FROM_WIN32(win32) : SEC_E_WRONG_PRINCIPAL);
    } catch (...) {
        error.Attach(ErrorInfoFromCurrentException());
    }
    return error;
}

// The context with its sign-in, candidate walk and network check scripted.
class ScriptedCtx : public CJabberCtxVelmo {
public:
    std::vector<std::string> calls;
    bool buildResult = true;
    bool online = true;

    void Prepare(bool connected, bool social, bool hasConnected)
    {
        m_connected = connected ? 1 : 0;
        m_hasConnected = hasConnected ? 1 : 0;
        m_host = social ? GetSocialChatDomain() : u"localhost";
        m_resourceText = u"home";
    }
    bool Connected() const { return m_connected != 0; }
    void Fail(SYSUtils::IErrorInfoEx* error) { OnGuiError(error); }
    void LoadRosterFromDB(bool) override { calls.push_back("LoadRoster"); }

protected:
    void InitGuarded(const std::u16string& user, const std::u16string& password, const std::u16string& resource,
                     bool silent) override
    {
        calls.push_back("Init " + win::Utf16ToUtf8(user + u" " + password + u" " + resource) + (silent ? " silent" : ""));
    }
    bool BuildConnectionParams(bool&) override
    {
        calls.push_back("Build");
        return buildResult;
    }
    bool IsInternetConnected() override { return online; }
};

// The main window, also recording its modes.
class ErrorsHost : public velmo_test::ScopedMainDlgHost {
public:
    int mode = 2;
    int32_t XmppConnectionMode() override { return mode; }
    std::vector<int> modes;
    void SetVelmoMode(int mode) override { modes.push_back(mode); }
};

class JabberCtxErrors : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // a main window to sign out of; never used as one
        me = GetSignedInUser();
        me->SetJid(u"alice@localhost/home");
        me->m_sPassword = u"pw-alice";
    }
    void TearDown() override
    {
        me->SetJid(u"");
        me->m_sPassword.clear();
        WorkerTest::TearDown();
    }
    ErrorsHost host;
    velmo_test::ScriptedDialogHost dialogs;
    CObjPtr<CGUIUser> me;
};

TEST_P(JabberCtxErrors, EachFailureLeadsToItsOutcome)
{
    enum Kind { None, Layer, System };
    const IID& tls = NETUtils::ILayerTls::kIID;
    const IID& xmpp = NETUtils::ILayerXmpp::kIID;
    const IID& jabber = NETUtils::ILayerJabber::kIID;
    const IID& proxyAuth = NETUtils::ILayerHttpProxyAuth::kIID;
    const IID other = MakeGuid("0E4A59D2-6C1B-4A57-9D0C-3A2B1C0D9E8F");
    struct Case {
        const char* name;
        Kind kind;
        const IID* layer;
        DWORD code;
        bool connected, social, hasConnected, visible, signedIn;
        bool build;
        int prompt; // the proxy prompt's button, 0: none expected
        std::vector<std::string> calls;
        int signOuts;
        std::vector<int> statuses;
        std::vector<int> modes;
        int reconnects; // social reconnects scheduled
    } cases[] = {
        {"TLS failure while signing in, a candidate left", Layer, &tls, 0, false, false, false, true, false, true, 0,
         {"Build", "Init alice pw-alice home silent"}, 0, {}, {}, 0},
        {"TLS failure while signing in, none left", Layer, &tls, 0, false, false, false, true, false, false, 0,
         {"Build"}, 0, {}, {}, 0},
        {"certificate for another name while signing in", System, nullptr, 0, false, false, false, true, false, true,
         0, {"Build", "Init alice pw-alice home silent"}, 0, {}, {}, 0},
        {"connection reset while connected", System, nullptr, 10054, true, false, false, true, true, true, 0,
         {}, 0, {}, {OM_JABBER_DISCONNECTED}, 0},
        {"stream closed while connected", Layer, &xmpp, NETUtils::XMPP_ERR_STREAM_CLOSED, true, false, false, true,
         true, true, 0, {}, 0, {}, {OM_JABBER_DISCONNECTED}, 0},
        {"stream error while signing in", Layer, &xmpp, NETUtils::XMPP_ERR_STREAM_ERROR, false, false, false, true,
         false, true, 0, {"Build", "Init alice pw-alice home silent"}, 0, {}, {}, 0},
        {"signed in elsewhere", Layer, &xmpp, NETUtils::XMPP_ERR_CONFLICT, true, false, false, true, true, true, 0,
         {}, 1, {4}, {}, 0},
        {"social account signed in elsewhere", Layer, &xmpp, NETUtils::XMPP_ERR_CONFLICT, true, true, true, true, true,
         true, 0, {}, 0, {}, {}, 1},
        {"not authorised, window shown", Layer, &jabber, NETUtils::ILayerJabber::ERR_NOTAUTHORIZED, false, false,
         false, true, false, true, 0, {"Build"}, 1, {2}, {}, 0},
        {"not authorised, window hidden", Layer, &jabber, NETUtils::ILayerJabber::ERR_NOTAUTHORIZED, false, false,
         false, false, false, true, 0, {"Build", "Init alice pw-alice home silent"}, 0, {}, {}, 0},
        {"social not authorised before its session", Layer, &jabber, NETUtils::ILayerJabber::ERR_NOTAUTHORIZED, false,
         true, false, true, true, true, 0, {}, 1, {2}, {}, 0},
        {"social network failure after its session", System, nullptr, 10054, true, true, true, true, true, true, 0,
         {}, 0, {}, {}, 1},
        {"proxy refused, credentials given", Layer, &proxyAuth, 407, true, false, false, true, true, true, IDOK,
         {"Init alice pw-alice home silent"}, 0, {}, {}, 0},
        {"proxy refused, prompt cancelled", Layer, &proxyAuth, 407, true, false, false, true, true, true, IDCANCEL,
         {}, 0, {}, {OM_JABBER_DISCONNECTED}, 0},
        {"unknown failure", Layer, &other, 5, true, false, false, true, true, true, 0, {}, 1, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.disconnects = 0;
        host.loginStatuses.clear();
        host.reconnectDelays.clear();
        host.visible = c.visible;
        host.signedIn = c.signedIn;
        dialogs.promptsShown = 0;
        if (c.prompt)
            dialogs.prompts.push_back({c.prompt, u"alice", u"secret", nullptr});
        CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken = u"token";
        CGlobalParams::GetInstance()->m_Facebook.m_sAppId = u"app";
        ScriptedCtx ctx;
        ctx.buildResult = c.build;
        ctx.Prepare(c.connected, c.social, c.hasConnected);
        host.modes.clear();
        ComPtr<SYSUtils::IErrorInfoEx> error =
            c.kind == Layer ? LayerError(*c.layer, c.code) : c.kind == System ? SystemError(c.code) : nullptr;
        ctx.Fail(error.Get());
        EXPECT_EQ(ctx.calls, c.calls);
        EXPECT_EQ(host.disconnects, c.signOuts);
        EXPECT_EQ(host.loginStatuses, c.statuses);
        EXPECT_EQ(host.modes, c.modes);
        EXPECT_EQ(static_cast<int>(host.reconnectDelays.size()), c.reconnects);
        for (UINT delay : host.reconnectDelays)
            EXPECT_TRUE(delay >= 30000 && delay <= 60000) << delay;
        EXPECT_EQ(dialogs.promptsShown, c.prompt ? 1 : 0);
        EXPECT_EQ(host.passwordSelections, c.statuses == std::vector<int>{2} ? 1 : 0);
        host.passwordSelections = 0;
        EXPECT_FALSE(ctx.Connected());
        // Only a social attempt that failed before its session forgets the access token and API id.
        const bool forgotten = c.social && !c.hasConnected && c.kind != None && c.layer != &xmpp;
        EXPECT_EQ(CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.empty(), forgotten);
        EXPECT_EQ(CGlobalParams::GetInstance()->m_Facebook.m_sAppId.empty(), forgotten);
        ctx.Disconnect(true);
    }
    CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.clear();
    CGlobalParams::GetInstance()->m_Facebook.m_sAppId.clear();
}

TEST_P(JabberCtxErrors, FailureWithoutErrorObjectReconnectsWhenTheNetworkIsBack)
{
    struct Case {
        const char* name;
        bool signedIn, mark, online;
        int keepLoggedIn;
        int relogins, retryTimers;
        std::vector<int> statuses;
        bool markAfter;
    } cases[] = {
        {"signed in, online, asked to reconnect", true, true, true, 0, 1, 0, {0}, false},
        {"signed in, offline", true, true, false, 0, 0, 1, {0}, true},
        {"signed in, not asked", true, false, true, 0, 0, 1, {0}, false},
        {"signing in, keep me logged in", false, false, true, 3, 0, 1, {1}, false},
        {"signing in, box clear", false, false, true, 1, 0, 0, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.posted.clear();
        host.disconnects = 0;
        host.retryTimers = 0;
        host.loginStatuses.clear();
        host.connectionLost = false;
        host.signedIn = c.signedIn;
        host.reconnectWhenOnline = c.mark;
        host.keepMeLoggedIn = c.keepLoggedIn;
        ScriptedCtx ctx;
        ctx.online = c.online;
        ctx.Prepare(true, false, false);
        ctx.Fail(nullptr);
        const long relogins = std::count_if(host.posted.begin(), host.posted.end(),
                                            [](const auto& p) { return p.message == WM_RELOGIN_NOW; });
        EXPECT_EQ(relogins, c.relogins);
        EXPECT_EQ(host.retryTimers, c.retryTimers);
        EXPECT_EQ(host.loginStatuses, c.statuses);
        EXPECT_EQ(host.reconnectWhenOnline, c.markAfter);
        EXPECT_EQ(host.connectionLost, c.signedIn);
        EXPECT_TRUE(ctx.calls.empty());
        // The sign-out of the failed session comes first; the new sign-in follows it.
        EXPECT_EQ(host.disconnects, 1);
    }
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxErrors);

// The own-service context with its real failure handling, recording its failures and sign-ins.
class RealCtx : public CJabberCtxVelmo, public CallLog {
public:
    explicit RealCtx(win::ui::IGuiLoop* loop) : CallLog(loop) {}
    // Runs at the start of each sign-in attempt.
    std::function<void()> beforeInit;
    ~RealCtx() override { Disconnect(true); }
    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        GUID id = GUID_NULL;
        if (error)
            error->GetGUID(id);
        Add("Error " + win::Utf16ToUtf8(win::GuidToString(id)) + " " +
            std::to_string(error ? static_cast<DWORD>(error->GetHResult()) : 0));
        CJabberCtxVelmo::OnError(error);
    }
    void OnJabberConnected() override
    {
        Add("Connected");
        CJabberCtxVelmo::OnJabberConnected();
    }

protected:
    void InitGuarded(const std::u16string& user, const std::u16string& password, const std::u16string& resource,
                     bool silent) override
    {
        Add(std::string("Init ") + win::Utf16ToUtf8(m_port) + (m_proxyType != 3 ? " proxy" : "") +
            (silent ? " silent" : ""));
        if (beforeInit)
            beforeInit();
        CJabberCtxVelmo::InitGuarded(user, password, resource, silent);
    }
};

class JabberCtxFailures : public JabberCtxErrors {
protected:
    void SetUp() override
    {
        JabberCtxErrors::SetUp();
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(Pki("ca.pem")));
        WriteConnText(kJabberDomainValue, u"localhost");
        GetUserDirectory().RemoveAll();
        me->SetJid(u"alice@localhost");
        me->SetResource(u"");
        CGlobalParams::GetInstance()->m_bMultiLogin = false;
        host.mode = 2;
        host.visible = true;
        jab = std::make_unique<RealCtx>(loop.get());
        jab->SetJabberDomain(u"localhost");
    }
    void TearDown() override
    {
        jab.reset();
        GetUserDirectory().RemoveAll();
        me->SetResource(u"");
        WorkerTest::TearDown();
        me->SetJid(u"");
        me->m_sPassword.clear();
    }
    bool StartProsody(std::vector<uint16_t> directTlsPorts = {}, bool plainForPeers = false)
    {
        testsupport::ProsodyOptions options;
        options.certificate = Pki("server.pem");
        options.key = Pki("server.key");
        options.directTlsPorts = std::move(directTlsPorts);
        if (plainForPeers)
            options.cyrusMechanisms = "DIGEST-MD5 PLAIN";
        std::string why;
        if (!prosody.Start(options, &why) || !prosody.AddUser("alice", "pw-alice", &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        return true;
    }
    // Starts a sign-in of alice with `password` over the candidates in `servers`.
    bool SignIn(const std::u16string& servers, const std::u16string& password)
    {
        me->m_sPassword = password;
        jab->ReadXmppTag(servers);
        return jab->Init(u"alice", password, u"");
    }
    std::u16string Twice(uint16_t port)
    {
        const std::u16string p = win::Utf8ToUtf16(std::to_string(port));
        return u"localhost:" + p + u"," + p;
    }

    std::unique_ptr<RealCtx> jab;
    testsupport::ProsodyServer prosody;
};

// A certificate for another name on the first candidate: the next one is taken silently; with none
// left and no proxy found nothing is signed out and the main window is left disconnected.
TEST_P(JabberCtxFailures, TlsFailureMovesToTheNextCandidateThenGivesUpQuietly)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartProsody({443}));
    testsupport::TempFolder dir{"velmo-s-server"};
    testsupport::ServerProcess impostor;
    std::string why;
    ASSERT_TRUE(impostor.Start({"openssl", "s_server", "-accept", "5223", "-cert", Pki("other.pem"), "-key",
                                Pki("other.key"), "-quiet"},
                               dir.Path(), dir.Path() + "/out.log", &why))
        << why;
    ASSERT_TRUE(impostor.WaitReady(5223));
    host.mode = 1;
    ASSERT_TRUE(SignIn(u"localhost:5223,443", u"pw-alice"));
    ASSERT_TRUE(Run([&] { return jab->Has("Connected"); })) << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_EQ(jab->calls[0], "Init 5223");
    EXPECT_TRUE(jab->Has("Init 443 silent")) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(host.disconnects, 0);
    EXPECT_TRUE(host.loginStatuses.empty());

    jab->Disconnect(true);
    jab->calls.clear();
    ASSERT_TRUE(SignIn(u"localhost:5223", u"pw-alice"));
    ASSERT_TRUE(Run([&] { return !host.modes.empty(); })) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(host.modes, std::vector<int>{OM_JABBER_DISCONNECTED});
    EXPECT_EQ(jab->Count("Init"), 1);
    EXPECT_EQ(host.disconnects, 0);
    EXPECT_TRUE(host.loginStatuses.empty());
}

// A wrong password: with the main window shown, a sign-out with the password text and the password
// selected; hidden, the next candidate is tried silently.
TEST_P(JabberCtxFailures, WrongPasswordSignsOutOrTriesTheNextCandidate)
{
    ASSERT_TRUE(StartProsody());
    ASSERT_TRUE(SignIn(Twice(prosody.Port()), u"wrong"));
    ASSERT_TRUE(Run([&] { return host.disconnects > 0; })) << ::testing::PrintToString(jab->calls) << prosody.Log();
    EXPECT_EQ(host.loginStatuses, std::vector<int>{2});
    EXPECT_EQ(host.passwordSelections, 1);
    EXPECT_EQ(jab->Count("Init"), 1);
    EXPECT_EQ(jab->Count("Error " + win::Utf16ToUtf8(win::GuidToString(NETUtils::ILayerJabber::kIID)) + " 1"), 1)
        << ::testing::PrintToString(jab->calls);

    jab->Disconnect(true);
    jab->calls.clear();
    host.disconnects = 0;
    host.loginStatuses.clear();
    host.visible = false;
    ASSERT_TRUE(SignIn(Twice(prosody.Port()), u"wrong"));
    ASSERT_TRUE(Run([&] { return jab->Count("Error") == 2 && !host.modes.empty(); }))
        << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(jab->Count("Init"), 2);
    EXPECT_EQ(host.disconnects, 0);
}

// The same resource signing in elsewhere: signed out with "logged in from another location", no
// reconnect. Then, signed in again, the server going away leaves the main window disconnected.
TEST_P(JabberCtxFailures, ConflictSignsOutAndAServerGoneLeavesTheWindowDisconnected)
{
    ASSERT_TRUE(StartProsody({}, true));
    ASSERT_TRUE(SignIn(Twice(prosody.Port()), u"pw-alice"));
    ASSERT_TRUE(Run([&] { return jab->Has("Connected"); })) << ::testing::PrintToString(jab->calls) << prosody.Log();
    ScriptPeer same("roster_peer.py");
    ASSERT_TRUE(same.Start(prosody.Port(), "alice@localhost/home", "pw-alice"));
    ASSERT_TRUE(Run([&] { return host.disconnects > 0; })) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(host.loginStatuses, std::vector<int>{4});
    EXPECT_EQ(jab->Count("Init"), 1);
    EXPECT_FALSE(jab->IsConnected());
    same.Quit();

    jab->Disconnect(true);
    jab->calls.clear();
    host.disconnects = 0;
    ASSERT_TRUE(SignIn(Twice(prosody.Port()), u"pw-alice"));
    ASSERT_TRUE(Run([&] { return jab->Has("Connected"); })) << ::testing::PrintToString(jab->calls);
    prosody.Stop();
    ASSERT_TRUE(Run([&] { return jab->Has("Error"); })) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(host.modes, std::vector<int>{OM_JABBER_DISCONNECTED});
    EXPECT_EQ(host.disconnects, 0);
    EXPECT_EQ(jab->Count("Init"), 1);
}

// A stored proxy that refuses the stored password. squid answers 407: the proxy prompt, and the
// credentials given there carry the next candidate through the proxy. tinyproxy answers such a
// password with 401, an HTTP failure like any other: the next candidate, no prompt, and with none
// left the sign-in ends. The direct candidates fail first (nothing listens on 5223 until the walk
// reaches the proxy), so the proxy is the one the walk's own discovery finds.
TEST_P(JabberCtxFailures, ProxyRefusingThePasswordPromptsOnlyOnA407)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    http_peers::Tinyproxy tinyproxy;
    http_peers::Squid squid;
    ASSERT_TRUE(tinyproxy.Start(true) && squid.Start());
    bool serverUp = false;
    jab->beforeInit = [&] {
        if (jab->ProxyType() != 3 && !serverUp)
            serverUp = StartProsody({5223});
    };
    const std::string http = "Error " + win::Utf16ToUtf8(win::GuidToString(NETUtils::ILayerHttp::kIID)) + " 401";
    const std::string refused =
        "Error " + win::Utf16ToUtf8(win::GuidToString(NETUtils::ILayerHttpProxyAuth::kIID)) + " 407";
    struct Case {
        const char* name;
        uint16_t port;
        std::vector<std::string> attempts;
        int prompts;
        std::u16string storedPassword;
    } cases[] = {
        {"tinyproxy", tinyproxy.port,
         {"Init 5223", "Init 5223 silent", "Init 5223 proxy silent", http, "Init 5223 proxy silent", http}, 0,
         u"wrong"},
        {"squid", squid.port,
         {"Init 5223", "Init 5223 silent", "Init 5223 proxy silent", refused, "Init 5223 proxy silent", "Connected"},
         1, u"secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseProxy(c.port, CSettingsReg::CConn::kProxyUseAuth, u"alice", u"wrong");
        dialogs.promptsShown = 0;
        dialogs.prompts.push_back({IDOK, u"alice", u"secret", nullptr});
        host.jabberDisconnectedNotices = 0;
        jab->calls.clear();
        ASSERT_TRUE(SignIn(u"localhost:5223,5223", u"pw-alice"));
        ASSERT_TRUE(Run([&] { return jab->Has("Connected") || host.jabberDisconnectedNotices > 0; }))
            << ::testing::PrintToString(jab->calls) << prosody.Log();
        // The attempts, and the failures that did not come from the socket.
        std::vector<std::string> attempts;
        for (const std::string& call : jab->calls)
            if (call.rfind("Init", 0) == 0 || call == "Connected" || call == http || call == refused)
                attempts.push_back(call);
        EXPECT_EQ(attempts, c.attempts) << ::testing::PrintToString(jab->calls);
        EXPECT_EQ(dialogs.promptsShown, c.prompts);
        EXPECT_EQ(host.disconnects, 0);
        EXPECT_TRUE(host.modes.empty());
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        EXPECT_EQ(conn.ProxyPassword, c.storedPassword);
        dialogs.prompts.clear();
        jab->Disconnect(true);
        WorkerBarrier();
        prosody.Stop();
        serverUp = false;
    }
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberCtxFailures);

} // namespace
} // namespace jabber_worker_tests
