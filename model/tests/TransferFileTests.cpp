// The URL download thread against real peers: nginx (plain and TLS, slowed down with limit_rate),
// tinyproxy demanding Basic authentication, and a listener that never answers.
#include "ModelTestSupport.h"

#include "model/TransferFileMgrEx.h"
#include "platform/threads/Handle.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/ui/HeadlessLoop.h"
#include "runtime/ThreadCtx.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "testing/HttpPeers.h"
#include "testing/WaitLimit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace model_tests;
using testsupport::kWaitLimitMs;

// The notify window: a window id on the test thread that keeps what it receives.
class StatusWindow {
public:
    StatusWindow()
    {
        m_hwnd = win::CreateWindowId([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_TRANSFER_FILE_STATUS)
                received.push_back({w, l});
            return 0;
        });
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // makes this thread's queue
    }
    ~StatusWindow() { win::DestroyWindowId(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    // Serves the queue until `done` holds; false when the wait limit ran out first.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const ULONGLONG end = GetTickCount64() + kWaitLimitMs;
        while (!done()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
        }
        return true;
    }
    bool Finished() const
    {
        return !received.empty() && (received.back().first == kTransferDone || received.back().first == kTransferFailed);
    }
    bool WaitFinished() { return PumpUntil([this] { return Finished(); }); }
    size_t ProgressCount() const
    {
        size_t n = 0;
        for (const auto& r : received)
            n += r.first == kTransferProgress;
        return n;
    }

    std::vector<std::pair<WPARAM, LPARAM>> received;

private:
    HWND m_hwnd = nullptr;
};

// The GUI's dialogs, scripted: the proxy prompt ends with `proxyButton` and alice's credentials.
struct ScriptedDialogs : IDialogHost {
    void ShowProxyAuth() override {}
    int proxyButton = IDCANCEL;
    int prompts = 0;
    int elsewhere = 0; // prompts shown on a thread other than the GUI thread
    std::thread::id guiThread = std::this_thread::get_id();
    int RunProxyAuth(CProxyAuthDlg& dlg) override
    {
        ++prompts;
        elsewhere += std::this_thread::get_id() != guiThread;
        dlg.EndPrompt(proxyButton, u"alice", u"secret");
        return proxyButton;
    }
    bool PumpUntil(const std::function<bool()>&) override { return false; }
    int RunMessageBox(CMessageBoxDlg&) override { return IDNO; }
};

class TransferFileTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        m_env.Unset("http_proxy");
        m_env.Unset("https_proxy");
        m_env.Unset("HTTP_PROXY");
        m_env.Unset("HTTPS_PROXY");
        SetConn(u"ProxyType", 3);
        m_quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_target = m_dir + "/out/video.flv";
        fs::create_directories(m_dir + "/out");
    }
    void TearDown() override
    {
        SetDialogHost(nullptr);
        CloseHandle(m_quit);
        HomeFixture::TearDown();
    }
    void SetConn(const WCHAR* name, DWORD value)
    {
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteDword(name, value));
    }
    void SetConnText(const WCHAR* name, const std::string& value)
    {
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteString(name, win::Utf8ToUtf16(value)));
    }
    // Runs one download of `url` to its end; the messages are in `window.received`.
    void Download(const std::string& url, StatusWindow& window)
    {
        CTransferFileMgrEx mgr;
        mgr.SetQuitEvent(m_quit);
        ASSERT_TRUE(mgr.Start(win::Utf8ToUtf16(url), win::Utf8ToUtf16(m_target), window.Handle()));
        ASSERT_TRUE(window.WaitFinished());
    }
    bool TargetExists() const { return fs::exists(m_target); }
    bool PartialLeft() const { return fs::exists(m_target + ".part"); }

    HANDLE m_quit = nullptr;
    std::string m_target;
};

TEST_F(TransferFileTest, AFileArrivesOverHttpAndHttpsWithProgress)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    SetConnText(u"TlsCaFile", pki.Path("ca.pem"));
    http_peers::Nginx plain;
    http_peers::Nginx tls;
    tls.fixedPort = testsupport::PickFreeLoopbackPort();
    tls.secondAddress = "127.0.0.2"; // an address the certificate does not name
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(&pki));
    const std::string urls[] = {"http://127.0.0.1:" + std::to_string(plain.port) + "/file.bin",
                                "https://localhost:" + std::to_string(tls.port) + "/file.bin"};
    for (const std::string& url : urls) {
        fs::remove(m_target);
        StatusWindow window;
        Download(url, window);
        ASSERT_FALSE(window.received.empty()) << url;
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferDone, 0})) << url;
        ASSERT_GE(window.ProgressCount(), 1u) << url;
        EXPECT_EQ(window.received[window.received.size() - 2].second,
                  static_cast<LPARAM>(http_peers::BinaryFile().size()))
            << url;
        EXPECT_TRUE(ReadFile(m_target) == http_peers::BinaryFile()) << url;
        EXPECT_FALSE(PartialLeft()) << url;
    }

    // The certificate does not name this address: refused before the request goes out.
    {
        fs::remove(m_target);
        StatusWindow window;
        Download("https://127.0.0.2:" + std::to_string(tls.port) + "/file.bin?wrong-name", window);
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, INET_E_DOWNLOAD_FAILURE}));
        EXPECT_FALSE(TargetExists());
        EXPECT_EQ(tls.AccessLog().find("wrong-name"), std::string::npos) << "sent before the name was checked";
    }

    // A certificate of the trusted authority for another name is refused.
    {
        const std::string dir = m_dir + "/other-pki";
        fs::create_directories(dir);
        fs::copy_file(pki.Path("other.pem"), dir + "/server.pem");
        fs::copy_file(pki.Path("other.key"), dir + "/server.key");
        const http_peers::TestPki otherName{dir};
        http_peers::Nginx wrong;
        ASSERT_TRUE(wrong.Start(&otherName));
        fs::remove(m_target);
        StatusWindow window;
        Download("https://localhost:" + std::to_string(wrong.port) + "/file.bin", window);
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, INET_E_DOWNLOAD_FAILURE}));
        EXPECT_FALSE(TargetExists());
    }

    // Without the test authority among the trusted ones the server's certificate is refused.
    {
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        conn.DeleteValue(u"TlsCaFile");
    }
    fs::remove(m_target);
    StatusWindow window;
    Download(urls[1], window);
    EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, INET_E_DOWNLOAD_FAILURE}));
    EXPECT_FALSE(TargetExists());
    EXPECT_FALSE(PartialLeft());
}

TEST_F(TransferFileTest, FailuresReachTheWindowWithTheirCodesAndLeaveNoFile)
{
    http_peers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    WriteFile(m_target, "an older copy");
    struct Case {
        std::string url;
        HRESULT code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(nginx.port) + "/missing.bin", INET_E_DOWNLOAD_FAILURE},
        {"http://127.0.0.1:" + std::to_string(testsupport::PickFreeLoopbackPort()) + "/file.bin",
         INET_E_DOWNLOAD_FAILURE},
        {"ftp://127.0.0.1/file.bin", E_INVALIDARG},
        {"file:///etc/passwd", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        StatusWindow window;
        Download(c.url, window);
        ASSERT_EQ(window.received.size(), 1u) << c.url;
        EXPECT_EQ(window.received[0], (std::pair<WPARAM, LPARAM>{kTransferFailed, c.code})) << c.url;
        EXPECT_EQ(ReadFile(m_target), "an older copy") << c.url;
        EXPECT_FALSE(PartialLeft()) << c.url;
    }
}

TEST_F(TransferFileTest, TheQuitEventStopsASlowTransferAndAStalledOne)
{
    http_peers::Nginx nginx;
    nginx.serverExtra = "location /slow/ { limit_rate 20k; }";
    ASSERT_TRUE(nginx.Start());
    fs::create_directories(nginx.Dir() + "/www/slow");
    WriteFile(nginx.Dir() + "/www/slow/big.bin", std::string(4 << 20, 'v'));
    {
        StatusWindow window;
        CTransferFileMgrEx mgr;
        mgr.SetQuitEvent(m_quit);
        mgr.Start(win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(nginx.port) + "/slow/big.bin"),
                  win::Utf8ToUtf16(m_target), window.Handle());
        ASSERT_TRUE(window.PumpUntil([&] { return window.ProgressCount() >= 1 || window.Finished(); }));
        ASSERT_FALSE(window.Finished());
        SetEvent(m_quit);
        ASSERT_TRUE(window.WaitFinished());
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ABORT}));
    }
    EXPECT_FALSE(TargetExists());
    EXPECT_FALSE(PartialLeft());

    // A server that takes the request and never answers.
    ResetEvent(m_quit);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    {
        StatusWindow window;
        CTransferFileMgrEx mgr;
        mgr.SetQuitEvent(m_quit);
        mgr.Start(win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"),
                  win::Utf8ToUtf16(m_target), window.Handle());
        SetEvent(m_quit);
        ASSERT_TRUE(window.WaitFinished());
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ABORT}));
    }
    ::close(listener);
    EXPECT_FALSE(PartialLeft());
}

// A cancel ends the set-up of the connection as well: a TLS handshake that the server never answers,
// and a connect that the server's full backlog holds up.
TEST_F(TransferFileTest, TheQuitEventEndsAHandshakeAndAConnectThatHang)
{
    auto listen = [](int backlog) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        return std::make_pair(fd, ntohs(addr.sin_port));
    };
    const auto [silent, silentPort] = listen(4);
    const auto [full, fullPort] = listen(0);
    // The one connection the full listener's queue takes; a further connect waits for room.
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(fullPort);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    const std::string urls[] = {"https://127.0.0.1:" + std::to_string(silentPort) + "/x",
                                "http://127.0.0.1:" + std::to_string(fullPort) + "/x"};
    for (const std::string& url : urls) {
        ResetEvent(m_quit);
        StatusWindow window;
        CTransferFileMgrEx mgr;
        mgr.SetQuitEvent(m_quit);
        mgr.Start(win::Utf8ToUtf16(url), win::Utf8ToUtf16(m_target), window.Handle());
        SetEvent(m_quit);
        ASSERT_TRUE(window.WaitFinished()) << url << ": the cancel was not heard";
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ABORT})) << url;
    }
    ::close(filler);
    ::close(full);
    ::close(silent);
    EXPECT_FALSE(PartialLeft());
}

// A server that promises 100000 bytes and sends 1000: then closes the connection (/cut), or holds it
// open without sending more (/stall).
class CutServer {
public:
    bool Start()
    {
        m_dir.WriteFile("serve.py",
                        "import http.server, sys, threading\n"
                        "class H(http.server.BaseHTTPRequestHandler):\n"
                        "    protocol_version = 'HTTP/1.1'\n"
                        "    def do_GET(self):\n"
                        "        self.send_response(200)\n"
                        "        self.send_header('Content-Length', '100000')\n"
                        "        self.end_headers()\n"
                        "        self.wfile.write(b'v' * 1000)\n"
                        "        self.wfile.flush()\n"
                        "        if self.path == '/stall':\n"
                        "            self.rfile.read()\n"
                        "        self.close_connection = True\n"
                        "    def log_message(self, *args):\n"
                        "        pass\n"
                        "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n");
        port = testsupport::PickFreeLoopbackPort();
        std::string error;
        if (!m_process.Start({"/usr/bin/python3", m_dir.Path() + "/serve.py", std::to_string(port)}, m_dir.Path(),
                             m_dir.Path() + "/out.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_process.WaitReady(port);
    }
    uint16_t port = 0;

private:
    testsupport::TempFolder m_dir{"velmo-cut"};
    testsupport::ServerProcess m_process;
};

TEST_F(TransferFileTest, ACutTransferFailsAndAStalledOneStopsOnQuit)
{
    CutServer server;
    ASSERT_TRUE(server.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    {
        StatusWindow window;
        Download(base + "/cut", window);
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, INET_E_DOWNLOAD_FAILURE}));
        EXPECT_FALSE(TargetExists());
        EXPECT_FALSE(PartialLeft());
    }
    {
        StatusWindow window;
        CTransferFileMgrEx mgr;
        mgr.SetQuitEvent(m_quit);
        mgr.Start(win::Utf8ToUtf16(base + "/stall"), win::Utf8ToUtf16(m_target), window.Handle());
        ASSERT_TRUE(window.PumpUntil([&] { return window.ProgressCount() >= 1 || window.Finished(); }));
        ASSERT_FALSE(window.Finished());
        EXPECT_EQ(window.received[0], (std::pair<WPARAM, LPARAM>{kTransferProgress, 1000}));
        SetEvent(m_quit);
        ASSERT_TRUE(window.WaitFinished());
        EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ABORT}));
    }
    EXPECT_FALSE(TargetExists());
    EXPECT_FALSE(PartialLeft());
}

TEST_F(TransferFileTest, AProxyThatAsksForCredentialsIsAnsweredOnlyByThePromptsOk)
{
    http_peers::TestPki pki;
    ASSERT_TRUE(pki.made);
    SetConnText(u"TlsCaFile", pki.Path("ca.pem"));
    http_peers::Nginx plain;
    http_peers::Nginx tls;
    http_peers::Tinyproxy proxy;
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(&pki));
    ASSERT_TRUE(proxy.Start());
    SetConn(u"ProxyType", 1);
    SetConnText(u"Proxy", "127.0.0.1");
    SetConn(u"ProxyPort", proxy.port);
    ScriptedDialogs dialogs;
    SetDialogHost(&dialogs);
    // The prompt is the GUI thread's: its tasks run while the test thread serves its queue.
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    // A plain request through the proxy, and a tunnel to a TLS server.
    const std::string urls[] = {"http://127.0.0.1:" + std::to_string(plain.port) + "/file.bin",
                                "https://localhost:" + std::to_string(tls.port) + "/file.bin"};
    for (const std::string& url : urls) {
        fs::remove(m_target);
        dialogs.prompts = 0;
        dialogs.proxyButton = IDCANCEL;
        {
            StatusWindow window;
            Download(url, window);
            EXPECT_EQ(dialogs.prompts, 1) << url;
            EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferFailed, E_ACCESSDENIED})) << url;
            EXPECT_FALSE(TargetExists()) << url;
        }
        dialogs.proxyButton = IDOK;
        {
            StatusWindow window;
            Download(url, window);
            EXPECT_EQ(dialogs.prompts, 2) << url;
            EXPECT_EQ(window.received.back(), (std::pair<WPARAM, LPARAM>{kTransferDone, 0})) << url;
            EXPECT_TRUE(ReadFile(m_target) == http_peers::BinaryFile()) << url;
        }
    }
    EXPECT_EQ(dialogs.elsewhere, 0) << "the prompt ran on the download thread";
    // The queue's runs made thread context data on this thread; the thread is done with it.
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->ReleaseThread();
}

} // namespace
