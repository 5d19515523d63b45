#include "runtime/StreamBufSolid.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerTimeout.h"
#include "netutils/LayerTls.h"
#include "services/Downloads.h"
#include "services/HttpEng.h"
#include "services/tests/ServicesTestSupport.h"
#include "platform/net/HostLookup.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

using namespace services_tests;
using SYSUtils::IErrorInfoEx;

// What a download's requester heard.
class RecordingSink : public WEBUtils::CEventsDL {
public:
    void OnWebErr(IErrorInfoEx* error) override
    {
        ++errors;
        SYSUtils::WStrRef d, s;
        error->GetDescription(d);
        error->GetSource(s);
        description = std::u16string(d.View());
        source = std::u16string(s.View());
        error->GetGUID(iid);
        code = error->GetHResult();
    }
    void OnWebFinishedDL() override { ++finished; }
    int Reports() const { return finished + errors; }

    int finished = 0;
    int errors = 0;
    std::u16string description, source;
    GUID iid{};
    HRESULT code = 0;
};

// A failure of the connection itself, not an answer of the server.
bool IsNetworkFailureText(const RecordingSink& sink) { return sink.source != u"WEB Server" && sink.errors == 1; }

ComPtr<SYSUtils::IStreamBufSolid> NewBody()
{
    ComPtr<SYSUtils::IStreamBufSolid> s;
    SYSUtils::NewStreamBufSolid(&s);
    return s;
}

std::string Contents(SYSUtils::IStreamBufSolid* s)
{
    std::string out(s->GetSize(), '\0');
    if (!out.empty())
        s->ReadAt(out.data(), static_cast<DWORD>(out.size()), 0);
    return out;
}

// What curl prints for a URL (the reference client).
std::string CurlText(const std::string& args)
{
    return testsupport::RunShell("curl -s " + args).out;
}

// A request of a chosen kind whose outcome is counted on the GUI thread.
struct Tally {
    int ok = 0;
    int failed = 0;
    std::u16string lastError;
    std::vector<std::string> bodies; // of the successful requests, in the order they ended
};

class TestEntry : public CHttpEng::CTask {
public:
    TestEntry(int kind, std::shared_ptr<Tally> tally, const std::string& upload = "")
        : m_kind(kind), m_tally(std::move(tally)), m_uploadText(upload)
    {
    }
    void StartOnPooler(CHttpEng::CPooler& pooler) override
    {
        // Every start (also a retry) sends the whole body.
        if (!m_uploadText.empty()) {
            m_upload = NewBody();
            m_upload->Write(m_uploadText.data(), static_cast<DWORD>(m_uploadText.size()));
        }
        StartHelper(pooler, m_upload, m_body, nullptr, nullptr);
    }
    void ReportCompletion() override
    {
        std::u16string error;
        if (m_error) {
            SYSUtils::WStrRef d;
            m_error->GetDescription(d);
            error = d.View();
            if (error.empty())
                error = u"?";
        }
        auto tally = m_tally;
        std::string body = Contents(m_body);
        ComPtr<CTaskGui> task(new FnTask([tally, error, body] {
            tally->bodies.push_back(body);
            if (error.empty())
                ++tally->ok;
            else {
                ++tally->failed;
                tally->lastError = error;
            }
        }));
        if (m_owner) {
            m_owner->PostGuiTask(task);
            ReleaseOwner();
        }
    }
    void OnContentOver() override { ReportCompletion(); }
    int GetKind() override { return m_kind; }

private:
    int m_kind;
    std::shared_ptr<Tally> m_tally;
    ComPtr<SYSUtils::IStreamBufSolid> m_body = NewBody();
    std::string m_uploadText; // empty: a GET
    ComPtr<SYSUtils::IStreamBufSolid> m_upload;
};

class StartTestEntry : public CTaskINet {
public:
    StartTestEntry(int kind, std::string path, WORD port, std::shared_ptr<Tally> tally, int selector = 4,
                   std::string upload = "")
        : m_kind(kind), m_path(std::move(path)), m_port(port), m_tally(std::move(tally)), m_selector(selector),
          m_upload(std::move(upload))
    {
    }
    void Run(IUnknown*) override
    {
        ComPtr<TestEntry> entry(new TestEntry(m_kind, m_tally, m_upload));
        entry->SetOwner(m_owner);
        entry->SetEndpoint({"127.0.0.1", m_port});
        SYSUtils::AStrRef text;
        text.Assign(m_upload.empty() ? "GET" : "POST");
        entry->GetRequest()->SetMethod(text);
        text.Assign(m_path);
        entry->GetRequest()->SetUri(text);
        entry->Start(m_key, m_selector);
    }

private:
    int m_kind;
    std::string m_path;
    WORD m_port;
    std::shared_ptr<Tally> m_tally;
    int m_selector;
    std::string m_upload;
};

struct EngineState {
    int bound = 0;
    size_t queued = 0;
    bool settingsLoaded = false;
    bool useProxy = false;
    bool suspended = false;
    DWORD qos[CHttpEng::kPoolerCount] = {};
    DWORD retries = 0;
};

class HttpEngTest : public WebEngineTest {
protected:
    EngineState ReadEngine()
    {
        auto st = std::make_shared<EngineState>();
        NetUsage none;
        ComPtr<CTaskEx> read(new FnTaskEx([st](IUnknown*) {
            CHttpEng* e = CHttpEng::Get();
            for (int i = 0; i < CHttpEng::kPoolerCount; ++i) {
                if (e->Pooler(i).GetTask())
                    ++st->bound;
                st->qos[i] = e->Pooler(i).GetQosBudget();
            }
            st->queued = e->QueuedCount();
            st->settingsLoaded = e->IsSettingsLoaded();
            st->useProxy = GetUseWebProxy();
            st->suspended = e->IsProxySuspended();
            st->retries = e->GetRetryCount();
        }));
        read->PostToWorker(none);
        WorkerBarrier();
        return *st;
    }

    void StartEntries(int count, int kind, const std::string& prefix, WORD port, std::shared_ptr<Tally> tally)
    {
        for (int i = 0; i < count; ++i) {
            ComPtr<CTaskINet> t(new StartTestEntry(kind, "/hold/" + prefix + std::to_string(i), port, tally));
            t->Start(NewUsage());
        }
    }

    bool StartHoldServer()
    {
        hold.port = testsupport::PickFreeLoopbackPort();
        std::string error;
        if (!hold.process.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/hold_http_server.py",
                                 std::to_string(hold.port)},
                                "", "", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return hold.process.WaitReady(hold.port);
    }
    // Asks the hold server how many requests arrived until it says `count` (bounded).
    bool HeldReaches(int count)
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(hold.port) + "/count";
        for (int tries = 0; tries < 1000; ++tries)
            if (CurlText(url) == std::to_string(count))
                return true;
        return false;
    }
    void Release(const std::string& name)
    {
        EXPECT_EQ(CurlText("http://127.0.0.1:" + std::to_string(hold.port) + "/release/" + name), "ok");
    }

    struct {
        uint16_t port = 0;
        testsupport::ServerProcess process;
    } hold;
};

INSTANTIATE_TEST_SUITE_P(Headless, HttpEngTest, ::testing::Values(GuiLoopKind::Headless), services_tests::LoopName);

TEST(HttpUrls, SplitAndBuild)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        WORD port, defaultPort;
        const char* path;
    } cases[] = {
        {"http://pics.example.com:8080/x.jpg", true, "pics.example.com", 8080, 80, "/x.jpg"},
        {"HTTPS://pics.example.com/a/b?c=d", true, "pics.example.com", 443, 443, "/a/b?c=d"},
        {"http://h:0/p", true, "h", 80, 80, "/p"},
        {"http://h:x1/p", true, "h", 80, 80, "/p"},
        {"http://h", true, "h", 80, 80, ""},
        {"ftp://h/p", true, "h", 0, 0, "/p"},
        {"h:81/p", true, "h", 81, 0, "/p"},
        {"http://h/p q", false, "", 0, 80, ""},
        {"http://h/p\r\nX: y", false, "", 0, 80, ""},
        {"http://h x/p", false, "", 0, 80, ""},
        {"http:///p", false, "", 0, 80, ""},
    };
    for (const Case& c : cases) {
        std::string host, path;
        WORD port = 1, def = 1;
        EXPECT_EQ(ParseHttpUrl(c.url, host, port, def, path), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_EQ(def, c.defaultPort) << c.url;
            EXPECT_EQ(path, c.path) << c.url;
        }
    }
    EXPECT_EQ(BuildAbsoluteUrl(80, 80, "h", "/p"), "http://h/p");
    EXPECT_EQ(BuildAbsoluteUrl(8080, 8080, "h", "p"), "http://h:8080/p");
    EXPECT_EQ(BuildAbsoluteUrl(0, 0, "h", "/p"), "http://h/p");
    EXPECT_EQ(BuildAbsoluteUrl(443, 443, "h", "/p"), "https://h/p");
    EXPECT_EQ(BuildAbsoluteUrl(443, 8443, "h", "/p"), "https://h:8443/p");
}

class HttpEngErrors : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override { EXPECT_EQ(SysUtilsUninitialize(), 0); }
    static ComPtr<IErrorInfoEx> Error(HRESULT hr, const IID* iid, DWORD code)
    {
        ComPtr<IErrorInfoEx> e;
        try {
            if (iid)
                SYSUtils::RaiseError(hr, iid, code);
            SYSUtils::RaiseHResult(hr);
        } catch (...) {
            e.Attach(ErrorInfoFromCurrentException());
        }
        return e;
    }
};

TEST_F(HttpEngErrors, NetworkFailuresAreTheListedSystemErrorsAndTheTimeoutAndHttpLayers)
{
    struct Case {
        DWORD win32;
        bool network;
    } system[] = {{50, false}, {51, true}, {87, true}, {88, false}, {121, true}, {1199, false}, {1200, true},
                  {1256, true}, {1257, false}, {8999, false}, {9000, true}, {10060, true}, {11999, true},
                  {12000, false}, {5, false}};
    for (const Case& c : system)
        EXPECT_EQ(IsNetworkFailure(Error(HRESULT_FROM_WIN32(c.win32), nullptr, 0)), c.network) << c.win32;
    EXPECT_TRUE(IsNetworkFailure(Error(E_FAIL, &NETUtils::ILayerTimeout::kIID, 0)));
    EXPECT_TRUE(IsNetworkFailure(Error(E_FAIL, &NETUtils::ILayerHttp::kIID, 0)));
    EXPECT_TRUE(IsNetworkFailure(Error(E_FAIL, &NETUtils::IHttpRequestCarrier::kIID, 0)));
    EXPECT_FALSE(IsNetworkFailure(Error(E_FAIL, &NETUtils::ILayerHttpProxyAuth::kIID, 407)));
    EXPECT_FALSE(IsNetworkFailure(Error(E_FAIL, &IID_HttpEngError, 404)));
    EXPECT_FALSE(IsNetworkFailure(nullptr));
}

TEST_P(HttpEngTest, DownloadsMatchNginxWithRangesRedirectsAndErrors)
{
    http_peers::Nginx nginx;
    nginx.serverExtra = "absolute_redirect off;"
                        " location = /r1 { return 302 /r2; } location = /r2 { return 302 /r3; }"
                        " location = /r3 { return 302 /file.bin; }"
                        " location = /a1 { return 302 /a2; } location = /a2 { return 302 /a3; }"
                        " location = /a3 { return 302 /a4; } location = /a4 { return 302 /file.bin; }"
                        " location = /abs { return 302 $scheme://$host:$server_port/file.bin; }"
                        " location = /ftp { return 302 ftp://127.0.0.1/file.bin; }";
    ASSERT_TRUE(nginx.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port);
    const std::string file = http_peers::BinaryFile();

    struct Case {
        std::string path;
        DWORD start, end;
        std::string expect; // empty: an error
        std::u16string error;
    } cases[] = {
        {"/file.bin", 0, 0, file, u""},
        {"file.bin", 1000, 2000, CurlText("-r 1000-1999 " + base + "/file.bin"), u""},
        {"/file.bin", 1000, CTaskINet_DLoad::kRangeToEnd, file.substr(1000), u""},
        {"/r1", 0, 0, file, u""},
        {"/abs", 0, 0, file, u""},
        {"/a1", 0, 0, "", u"Code=302, Txt=Moved Temporarily"},
        {"/ftp", 0, 0, "", u"Code=302, Txt=Moved Temporarily"},
        {"/missing", 0, 0, "", u"Code=404, Txt=Not Found"},
    };
    ASSERT_EQ(cases[1].expect, file.substr(1000, 1000)) << "curl's range is the reference";
    for (const Case& c : cases) {
        RecordingSink sink;
        auto body = NewBody();
        ComPtr<CTaskINet> task(new CTaskINet_DLoadUrl("127.0.0.1", nginx.port, c.path, body, &sink, nullptr, c.start, c.end));
        task->Start(NewUsage());
        ASSERT_TRUE(Run([&] { return sink.Reports() > 0; })) << c.path;
        WorkerBarrier();
        queue->Drain();
        EXPECT_EQ(sink.Reports(), 1) << c.path << ": one report";
        if (c.error.empty()) {
            EXPECT_EQ(sink.finished, 1) << c.path << " " << Narrow(sink.description);
            EXPECT_TRUE(Contents(body) == c.expect) << c.path << ": " << Contents(body).size() << " bytes";
        } else {
            EXPECT_EQ(sink.errors, 1) << c.path;
            EXPECT_EQ(sink.description, c.error) << c.path;
            EXPECT_EQ(sink.source, u"WEB Server");
            EXPECT_EQ(sink.iid, IID_HttpEngError);
        }
    }

    // A picture URL goes through the engine's queue to the URL's own host and port.
    RecordingSink pic;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic(base + "/file.bin", body, &pic, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return pic.Reports() > 0; }));
    EXPECT_EQ(pic.finished, 1);
    EXPECT_TRUE(Contents(body) == file);
    EXPECT_FALSE(StartDLoadPic("http://bad host/x", body, &pic, NewUsage(), nullptr));

    // An address with a range: the bytes of it, on a connection of its own; only http and https.
    RecordingSink part;
    auto partBody = NewBody();
    ASSERT_TRUE(StartDLoadUrl(win::Utf8ToUtf16(base + "/file.bin"), partBody, &part, NewUsage(), nullptr, 1000, 2000));
    ASSERT_TRUE(Run([&] { return part.Reports() > 0; }));
    EXPECT_EQ(part.finished, 1) << Narrow(part.description);
    EXPECT_TRUE(Contents(partBody) == cases[1].expect) << Contents(partBody).size() << " bytes";
    for (const char16_t* refused : {u"ftp://127.0.0.1/file.bin", u"file://127.0.0.1:80/file.bin"})
        EXPECT_FALSE(StartDLoadUrl(refused, NewBody(), &part, NewUsage(), nullptr, 0, 10)) << Narrow(refused);
}

TEST_P(HttpEngTest, TwelveRequestsShareElevenConnections)
{
    ASSERT_TRUE(StartHoldServer());
    auto tally = std::make_shared<Tally>();
    StartEntries(12, 0, "o", hold.port, tally);
    EngineState st = ReadEngine();
    EXPECT_EQ(st.bound, 11);
    EXPECT_EQ(st.queued, 12u);
    EXPECT_TRUE(HeldReaches(11)) << "eleven requests reach the server";
    Release("o3");
    ASSERT_TRUE(Run([&] { return tally->ok + tally->failed == 1; }));
    st = ReadEngine();
    EXPECT_EQ(st.bound, 11) << "the twelfth took the free connection";
    EXPECT_EQ(st.queued, 11u);
    EXPECT_TRUE(HeldReaches(12));
    Release("all");
    ASSERT_TRUE(Run([&] { return tally->ok + tally->failed == 12; })) << Narrow(tally->lastError);
    EXPECT_EQ(tally->ok, 12);
}

TEST_P(HttpEngTest, SevenDownloadsRunFiveAtOnce)
{
    ASSERT_TRUE(StartHoldServer());
    auto tally = std::make_shared<Tally>();
    StartEntries(7, 1, "d", hold.port, tally);
    EngineState st = ReadEngine();
    EXPECT_EQ(st.bound, 5);
    EXPECT_EQ(st.queued, 7u);
    Release("d0");
    ASSERT_TRUE(Run([&] { return tally->ok + tally->failed == 1; }));
    st = ReadEngine();
    EXPECT_EQ(st.bound, 5) << "the sixth started when one ended";
    EXPECT_EQ(st.queued, 6u);
    Release("all");
    ASSERT_TRUE(Run([&] { return tally->ok + tally->failed == 7; }));
    EXPECT_EQ(tally->ok, 7);
}

TEST_P(HttpEngTest, AnAbortedDownloadReportsNothingAndFreesItsConnection)
{
    ASSERT_TRUE(StartHoldServer());
    RecordingSink sink;
    auto body = NewBody();
    NetUsage& usage = NewUsage();
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(hold.port) + "/hold/x", body, &sink, usage, nullptr));
    EngineState st = ReadEngine();
    EXPECT_EQ(st.bound, 1);
    usage.Abort();
    st = ReadEngine();
    EXPECT_EQ(st.bound, 0);
    EXPECT_EQ(st.queued, 0u);
    Release("all");
    // Another download runs to its end meanwhile; the aborted one never reports.
    RecordingSink other;
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(hold.port) + "/hold/y", NewBody(), &other,
                              NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return other.Reports() > 0; }));
    WorkerBarrier();
    queue->Drain();
    EXPECT_EQ(sink.Reports(), 0);
}

TEST_P(HttpEngTest, AConnectionResetAtOnceIsRetriedOnceThenReportedAndTheSettingsInvalidated)
{
    testsupport::TempFolder dir("velmo-reset");
    const std::string log = dir.Path() + "/socat.log";
    testsupport::ServerProcess socat;
    const uint16_t port = testsupport::PickFreeLoopbackPort();
    std::string error;
    // Every connection is accepted and closed at once with a reset (no lingering).
    ASSERT_TRUE(socat.Start({"socat", "-d", "-d", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,linger=0",
                             "SYSTEM:true"},
                            "", log, &error))
        << error;
    ASSERT_TRUE(socat.WaitReady(port));
    auto accepts = [&] {
        const std::string text = testsupport::ReadTextFile(log);
        int n = 0;
        for (size_t p = text.find("accepting connection"); p != std::string::npos; p = text.find("accepting connection", p + 1))
            ++n;
        return n;
    };
    const int before = accepts(); // the readiness probe
    RecordingSink sink;
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(port) + "/x", NewBody(), &sink, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    EXPECT_EQ(sink.errors, 1);
    EXPECT_TRUE(IsNetworkFailureText(sink)) << Narrow(sink.description);
    EngineState st = ReadEngine(); // behind the invalidation command
    EXPECT_FALSE(st.settingsLoaded) << "the settings are read again before the next request";
    EXPECT_EQ(st.retries, 1u) << "one retry";
    EXPECT_GE(accepts() - before, 2) << "the retry went to the server again";
}

TEST_P(HttpEngTest, TrafficModeThrottlesLargeUploadsOnly)
{
    ASSERT_TRUE(StartHoldServer());
    auto tally = std::make_shared<Tally>();
    StartEntries(1, 2, "u", hold.port, tally);
    StartEntries(1, 0, "s", hold.port, tally);
    EngineState st = ReadEngine();
    EXPECT_EQ(st.qos[0], 0u);
    CHttpEng::SetTrafficMode(true);
    st = ReadEngine();
    EXPECT_EQ(st.qos[0], CHttpEng::kTrafficSendBudget);
    EXPECT_EQ(st.qos[1], 0u);
    CHttpEng::SetTrafficMode(false);
    st = ReadEngine();
    EXPECT_EQ(st.qos[0], 0u);
    Release("all");
    ASSERT_TRUE(Run([&] { return tally->ok == 2; }));
}

} // namespace

namespace {

TEST_P(HttpEngTest, TwoRequestsAnsweredWith407ShowOnePromptAndBothResume)
{
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    http_peers::Squid proxy;
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy.port, CSettingsReg::CConn::kProxyUse, u"", u"");

    velmo_test::ScriptedDialogHost dialogs;
    velmo_test::ScopedMainDlgHost mainDlg;
    // While the prompt is on screen the GUI keeps running, and the second report waits for it.
    dialogs.prompts.push_back({IDOK, u"alice", u"secret", [&] {
        Run([&] {
            queue->Drain();
            return dialogs.waits > 0;
        });
    }});
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin";
    RecordingSink a, b;
    auto bodyA = NewBody(), bodyB = NewBody();
    ASSERT_TRUE(StartDLoadPic(url, bodyA, &a, NewUsage(), nullptr));
    ASSERT_TRUE(StartDLoadPic(url, bodyB, &b, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return a.Reports() > 0 && b.Reports() > 0; }));
    EXPECT_EQ(dialogs.promptsShown, 1) << Narrow(a.description) << " " << std::hex << a.code;
    EXPECT_EQ(dialogs.waits, 1);
    EXPECT_EQ(a.finished, 1) << Narrow(a.description);
    EXPECT_EQ(b.finished, 1) << Narrow(b.description);
    EXPECT_TRUE(Contents(bodyA) == http_peers::BinaryFile());
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    EXPECT_EQ(conn.ProxyType, CSettingsReg::CConn::kProxyUseAuth) << "a user name was entered";
    EXPECT_EQ(conn.ProxyUser, u"alice");
    EXPECT_EQ(conn.ProxyPassword, u"secret");
    EXPECT_EQ(mainDlg.loginIdles, 0);
    EXPECT_TRUE(ReadEngine().useProxy);
}

// A 407 of a request that went before credentials were entered (its report came in once that prompt
// had closed, as on a loaded machine) resumes the engine without a second prompt; a 407 of a request
// that went with the entered credentials prompts again.
TEST_P(HttpEngTest, AReportOfARequestSentBeforeTheLastPromptAsksNoMore)
{
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    http_peers::Squid proxy;
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy.port, CSettingsReg::CConn::kProxyUse, u"", u"");
    velmo_test::ScriptedDialogHost dialogs;
    velmo_test::ScopedMainDlgHost mainDlg;
    dialogs.prompts.push_back({IDOK, u"alice", u"secret", nullptr});
    const DWORD before = ProxyCredentialsGeneration();
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin";
    RecordingSink a;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic(url, body, &a, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return a.Reports() > 0; }));
    ASSERT_EQ(a.finished, 1) << Narrow(a.description);
    ASSERT_EQ(dialogs.promptsShown, 1);
    EXPECT_EQ(ProxyCredentialsGeneration(), before + 1);

    ComPtr<CTaskGui> late(new CTaskGui_OnWebProxyErr(before));
    late->Execute();
    EXPECT_EQ(dialogs.promptsShown, 1);
    EXPECT_EQ(mainDlg.loginIdles, 0);
    ComPtr<CTaskGui> current(new CTaskGui_OnWebProxyErr(before + 1));
    current->Execute(); // no answer scripted: cancelled
    EXPECT_EQ(dialogs.promptsShown, 2);
    EXPECT_EQ(mainDlg.loginIdles, 1);
    WorkerBarrier();
}

TEST_P(HttpEngTest, ACancelledPromptEndsARequestOutsideTheQueueWithItsError)
{
    http_peers::Squid proxy;
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy.port, CSettingsReg::CConn::kProxyUse, u"", u"");
    velmo_test::ScriptedDialogHost dialogs;
    velmo_test::ScopedMainDlgHost mainDlg;
    mainDlg.dlg = reinterpret_cast<CVelmoDlg*>(&mainDlg);
    dialogs.prompts.push_back({IDCANCEL, u"", u"", {}});
    RecordingSink sink;
    ASSERT_TRUE(StartDLoadUrl(u"http://127.0.0.1:9/x", NewBody(), &sink, NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0 && dialogs.promptsShown > 0; }));
    WorkerBarrier();
    queue->Drain();
    EXPECT_EQ(sink.errors, 1);
    EXPECT_EQ(sink.code, 407);
    EXPECT_EQ(mainDlg.loginIdles, 1) << "the sign-in dialog is back to idle";
    EXPECT_EQ(mainDlg.disconnects, 1) << "cancel signs out";
}

TEST_P(HttpEngTest, AProxyThatDiesMovesTheSameRequestToADirectConnection)
{
    ASSERT_TRUE(StartHoldServer());
    http_peers::Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start());
    UseProxy(proxy.port, CSettingsReg::CConn::kProxyUseAuth, u"alice", u"secret");

    RecordingSink sink;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(hold.port) + "/hold/x", body, &sink, NewUsage(), nullptr));
    EXPECT_TRUE(ReadEngine().useProxy);
    ASSERT_TRUE(HeldReaches(1)) << "the request did not reach the server through the proxy";
    proxy.Stop();
    ASSERT_TRUE(HeldReaches(2)) << "the request did not come again directly";
    EngineState st = ReadEngine();
    EXPECT_FALSE(st.useProxy);
    EXPECT_TRUE(st.suspended);
    Release("all");
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    EXPECT_EQ(sink.finished, 1) << Narrow(sink.description);
    EXPECT_EQ(Contents(body), "held x");
    // A settings invalidation brings the proxy back.
    ComPtr<CTaskEx> invalidate(new CTaskEx_InvalidateSettingsWeb);
    PostWorkerCommand(invalidate);
    ComPtr<CTaskEx> load(new FnTaskEx([](IUnknown*) { CHttpEng::Get()->EnsureSettings(); }));
    NetUsage none;
    load->PostToWorker(none);
    EXPECT_TRUE(ReadEngine().useProxy);
}

} // namespace

namespace {

TEST_P(HttpEngTest, ASilentServerEndsTheRequestWithTheTimeouterErrorAndAbortAllKeepsKind3)
{
    ASSERT_TRUE(StartHoldServer());
    WriteConn(CHttpEng::kRequestTimeoutSetting, 300);
    RecordingSink sink;
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(hold.port) + "/hold/never", NewBody(), &sink,
                              NewUsage(), nullptr));
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    EXPECT_EQ(sink.errors, 1);
    EXPECT_EQ(sink.source, u"Http request timeouter");
    EXPECT_EQ(sink.description, u"Timeout expired");
    EXPECT_EQ(sink.iid, IID_HttpEngError);
    EXPECT_EQ(ReadEngine().bound, 0) << "the connection is free again";

    // Abort of all web requests: kinds 0-2 end (reported as aborted), kind 3 stays.
    WriteConn(CHttpEng::kRequestTimeoutSetting, 120000);
    ComPtr<CTaskEx> reload(new CTaskEx_InvalidateSettingsWeb);
    PostWorkerCommand(reload);
    auto tally = std::make_shared<Tally>();
    StartEntries(1, 0, "k0-", hold.port, tally);
    StartEntries(1, 1, "k1-", hold.port, tally);
    StartEntries(1, 3, "k3-", hold.port, tally);
    EXPECT_EQ(ReadEngine().queued, 3u);
    CHttpEng::PostAbortAllWeb();
    ASSERT_TRUE(Run([&] { return tally->failed == 2; }));
    EngineState st = ReadEngine();
    EXPECT_EQ(st.queued, 1u);
    EXPECT_EQ(st.bound, 1);
    Release("all");
    ASSERT_TRUE(Run([&] { return tally->ok == 1; }));
}

// The request time-out is one of inactivity: a transfer that runs longer but keeps moving bytes
// goes on, in either direction (a slow server, an upload throttled during a call).
TEST_P(HttpEngTest, TransfersLongerThanTheTimeoutGoOnWhileBytesMove)
{
    WriteConn(CHttpEng::kRequestTimeoutSetting, 1000);
    http_peers::Nginx nginx;
    // In pieces of 4 KB (one every 133 ms), not one burst a second.
    nginx.serverExtra = "limit_rate 30k; sendfile on; sendfile_max_chunk 4k;";
    ASSERT_TRUE(nginx.Start());
    RecordingSink sink;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin", body, &sink, NewUsage(),
                              nullptr));
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    EXPECT_EQ(sink.finished, 1) << Narrow(sink.description);
    EXPECT_TRUE(Contents(body) == http_peers::BinaryFile()) << Contents(body).size() << " bytes";

    http_peers::PythonServer echo;
    ASSERT_TRUE(echo.Start(""));
    CHttpEng::SetTrafficMode(true); // 160 bytes per 100 ms
    const std::string upload = testsupport::Pattern(3000);
    auto tally = std::make_shared<Tally>();
    ComPtr<CTaskINet> t(new StartTestEntry(2, "/echo", echo.port, tally, 4, upload));
    t->Start(NewUsage());
    ASSERT_TRUE(Run([&] { return tally->ok + tally->failed == 1; }));
    CHttpEng::SetTrafficMode(false);
    EXPECT_EQ(tally->ok, 1) << Narrow(tally->lastError);
    EXPECT_TRUE(tally->bodies.back() == upload) << tally->bodies.back().size() << " bytes came back";
}

// Progress as the GUI hears it.
class RecordingProgress : public CNetProgress {
public:
    void OnProgress(DWORD done, DWORD total) override { reports.emplace_back(done, total); }
    std::vector<std::pair<DWORD, DWORD>> reports;
};

TEST_P(HttpEngTest, ProgressReachesTheGuiWithTheResponseLengthAndEndsAtTheTotalBeforeTheOutcome)
{
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    RecordingSink sink;
    RecordingProgress progress;
    auto body = NewBody();
    ASSERT_TRUE(StartDLoadPic("http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin", body, &sink, NewUsage(),
                              &progress));
    const DWORD size = static_cast<DWORD>(http_peers::BinaryFile().size());
    // The last count comes before the outcome, and none after it.
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    ASSERT_EQ(sink.finished, 1);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), std::make_pair(size, size)) << "the count with the outcome";
    const size_t heard = progress.reports.size();
    WorkerBarrier();
    queue->Drain();
    EXPECT_EQ(progress.reports.size(), heard) << "no count after the outcome";
    EXPECT_EQ(progress.reports.front(), std::make_pair(0u, size)) << "the header's length, nothing yet";
    EXPECT_EQ(progress.reports.back(), std::make_pair(size, size));
    for (size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);
}

TEST(StreamFileAutoDelete, KeepsTheFileOnlyWhenClosedAndNumbersTakenNames)
{
    SysUtilsInitialize();
    {
        testsupport::TempFolder dir("velmo-autodel");
        const std::u16string base = win::Utf8ToUtf16(dir.Path()) + u"/a.tmp";
        auto exists = [](const std::u16string& p) { return std::ifstream(win::Utf16ToUtf8(p)).good(); };
        {
            ComPtr<WEBUtils::IStreamFileAutoDelete> s;
            WEBUtils::IStreamFileAutoDelete::Create(base, &s, false);
            s->Write("hello", 5);
            EXPECT_EQ(s->GetPath(), base);
            EXPECT_TRUE(exists(base));
        }
        EXPECT_FALSE(exists(base)) << "released without Close: deleted";
        {
            ComPtr<WEBUtils::IStreamFileAutoDelete> s;
            WEBUtils::IStreamFileAutoDelete::Create(base, &s, true);
            s->Write("kept", 4);
            s->Close();
            EXPECT_EQ(s->GetHandle(), INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(testsupport::ReadTextFile(win::Utf16ToUtf8(base)), "kept");

        // Discarded while another holder still writes: the name goes at once, the late writes go
        // nowhere, and a new file of that name made meanwhile outlives the old stream.
        {
            ComPtr<WEBUtils::IStreamFileAutoDelete> s;
            WEBUtils::IStreamFileAutoDelete::Create(base, &s, true);
            s->Write("partial", 7);
            ComPtr<WEBUtils::IStreamFileAutoDelete> writer(s);
            s->Discard();
            s.Reset();
            EXPECT_FALSE(exists(base));
            writer->Write("late", 4);
            std::ofstream(win::Utf16ToUtf8(base)) << "new";
            writer.Reset();
            EXPECT_EQ(testsupport::ReadTextFile(win::Utf16ToUtf8(base)), "new");
        }

        // A name that cannot be replaced (here a folder of that name) moves to a numbered one.
        std::remove(win::Utf16ToUtf8(base).c_str());
        ASSERT_EQ(::mkdir(win::Utf16ToUtf8(base).c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dir.Path() + "/a_1.tmp").c_str(), 0700), 0);
        ComPtr<WEBUtils::IStreamFileAutoDelete> s;
        WEBUtils::IStreamFileAutoDelete::Create(base, &s, false);
        EXPECT_EQ(s->GetPath(), win::Utf8ToUtf16(dir.Path()) + u"/a_2.tmp");
        s->Write("xyz", 3);

        // Read back through a read-only mapping of the same file.
        CFileMappingRO map;
        map.Open(s->GetHandle());
        ASSERT_EQ(map.Size(), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.Data()), 3), "xyz");
        map.Close();
        s.Reset();

        // Another error raises with the system's code.
        ComPtr<WEBUtils::IStreamFileAutoDelete> none;
        try {
            WEBUtils::IStreamFileAutoDelete::Create(win::Utf8ToUtf16(dir.Path()) + u"/missing/b.tmp", &none, false);
            ADD_FAILURE() << "no error";
        } catch (const SYSUtils::SYSUtilsException& e) {
            EXPECT_TRUE(e.GetHResult() == HRESULT_FROM_WIN32(2) || e.GetHResult() == HRESULT_FROM_WIN32(3))
                << std::hex << e.GetHResult();
        }
        EXPECT_FALSE(none);
        CFileMappingRO bad;
        EXPECT_THROW(bad.Open(INVALID_HANDLE_VALUE), SYSUtils::SYSUtilsException);
    }
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

} // namespace

namespace {

// The web service's endpoints have fixed ports (443, and 80 for WebGraph): this test runs again in a
// child process inside a network namespace of its own, where nginx may own those ports on loopback.
TEST_P(HttpEngTest, TheServiceEndpointsOnTheirFixedPortsOverTls)
{
    if (RerunInOwnNetworkNamespace())
        return;
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    http_peers::Nginx nginx;
    nginx.fixedPort = 443;
    const std::string addr = " location = /addr { return 200 $server_addr; }";
    nginx.serverExtra = "listen 127.0.0.2:443 ssl; listen 127.0.0.3:443 ssl;" + addr;
    nginx.httpExtra = "  server { listen 127.0.0.4:80; root " + nginx.Dir() + "/www;" + addr + " }\n";
    ASSERT_TRUE(nginx.Start(&pki));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    // Each selector reaches its endpoint; an unknown one is WebApi.
    auto tally = std::make_shared<Tally>();
    const int selectors[] = {0, 1, 2, 3, 9};
    for (int selector : selectors) {
        const size_t before = tally->bodies.size();
        ComPtr<CTaskINet> t(new StartTestEntry(0, "/addr", 0, tally, selector));
        t->Start(NewUsage());
        ASSERT_TRUE(Run([&] { return tally->bodies.size() > before; })) << selector;
    }
    EXPECT_EQ(tally->failed, 0) << Narrow(tally->lastError);
    EXPECT_EQ(tally->bodies, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"}));

    // File downloads from WebApi over TLS, whole and in ranges (curl is the reference for the range).
    const std::string file = http_peers::BinaryFile();
    const std::string ranged = CurlText("--cacert " + pki.Path("ca.pem") + " -r 1000-1999 https://localhost/file.bin");
    ASSERT_EQ(ranged, file.substr(1000, 1000));
    struct Case {
        DWORD start, end;
        std::string expect;
    } cases[] = {{0, 0, file}, {1000, 2000, ranged}, {1000, CTaskINet_DLoad::kRangeToEnd, file.substr(1000)}};
    for (const Case& c : cases) {
        RecordingSink sink;
        auto body = NewBody();
        StartDLoadFile("file.bin", body, &sink, NewUsage(), nullptr, c.start, c.end);
        ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
        EXPECT_EQ(sink.finished, 1) << Narrow(sink.description);
        EXPECT_TRUE(Contents(body) == c.expect) << c.start << "-" << c.end;
    }

    // A certificate whose name the pattern does not accept is refused.
    WriteConnText(CHttpEng::kTlsNamePatternSetting, u"([a-z]+\\.)*velmo\\.com");
    ComPtr<CTaskEx> invalidate(new CTaskEx_InvalidateSettingsWeb);
    PostWorkerCommand(invalidate);
    RecordingSink refused;
    StartDLoadFile("/file.bin", NewBody(), &refused, NewUsage(), nullptr, 0, 0);
    ASSERT_TRUE(Run([&] { return refused.Reports() > 0; }));
    EXPECT_EQ(refused.errors, 1);
}

} // namespace

namespace {

TEST_P(HttpEngTest, ProgressIsReportedOncePerPendingReportOrAfterFiftyMilliseconds)
{
    RecordingProgress progress;
    NetUsage& usage = NewUsage();
    usage.Init(MakeGuid("9A3C1E57-2B64-4F08-8D1A-6E0B7C5F4D21"));
    CUIMarshal* owner = usage.GetToken();
    auto keep = std::make_shared<ComPtr<SYSUtils::IStreamSeq>>();
    auto wrapper = std::make_shared<CWrapStreamBase*>(nullptr);
    ComPtr<CTaskEx> writes(new FnTaskEx([&progress, owner, keep, wrapper](IUnknown*) {
        // (The clock moves by 51 ms only: the GUI thread's bounded waits read it too.)
        const int64_t saved = win::GetTickOffset();
        *wrapper = CreateWrapperStream(NewBody(), &progress, owner, false, *keep);
        (*keep)->Write("0123456789", 10); // arms a report for the next run of the schedules
        (*keep)->Write("0123456789", 10); // one is pending: nothing more
        (*keep)->Write("", 0);            // nothing moved: nothing counted
        win::SetTickOffset(win::GetTickOffset() + 51);
        (*keep)->Write("0123456789", 10); // more than 50 ms after the report was armed: now
        (*keep)->Write("0123456789", 10); // arms the next one
        win::SetTickOffset(saved);
    }));
    writes->PostToWorker(usage);
    ASSERT_TRUE(Run([&] { return progress.reports.size() >= 2; }));
    EXPECT_EQ(progress.reports, (std::vector<std::pair<DWORD, DWORD>>{{30, 0xFFFFFFFF}, {40, 0xFFFFFFFF}}));
    NetUsage none;
    ComPtr<CTaskEx> release(new FnTaskEx([keep, wrapper](IUnknown*) {
        keep->Reset();
        (*wrapper)->ReleaseWrap();
    }));
    release->PostToWorker(none);
    WorkerBarrier();
    queue->Drain();
    EXPECT_EQ(progress.reports.size(), 2u);
}

} // namespace
