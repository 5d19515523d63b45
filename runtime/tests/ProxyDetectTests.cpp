#include "runtime/ProxyDetect.h"

#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

CSettingsReg::CConn FreshConn()
{
    CSettingsReg::CConn conn;
    conn.Reset();
    return conn;
}

// ---- proxy lists -------------------------------------------------------------------------------

TEST(ProxyList, TokensCarrySchemeHostAndPort)
{
    std::string_view cursor = "  http=a.example:80 https=b.example:8443  FTP=c:21 socks=d:1080 e:3128 f [::1]:8080 g:x";
    const struct {
        WORD scheme;
        const char* text;
        const char* host;
        WORD port;
    } want[] = {
        {80, "a.example:80", "a.example", 80}, {443, "b.example:8443", "b.example", 8443},
        {21, "c:21", "c", 21},                 {0, "d:1080", "d", 1080},
        {0, "e:3128", "e", 3128},              {0, "f", "f", 0},
        {0, "[::1]:8080", "::1", 8080},        {0, "g:x", "g", 0},
    };
    CProxyToken token;
    for (const auto& w : want) {
        ASSERT_TRUE(NextProxyToken(cursor, token)) << w.text;
        EXPECT_EQ(token.SchemePort, w.scheme) << w.text;
        EXPECT_EQ(token.Text, w.text);
        EXPECT_EQ(token.Host, w.host);
        EXPECT_EQ(token.Port, w.port) << w.text;
    }
    EXPECT_FALSE(NextProxyToken(cursor, token));
    std::string_view blank = "   ";
    EXPECT_FALSE(NextProxyToken(blank, token));
}

TEST(ProxyList, FirstEntryServingThePortBecomesTheProxy)
{
    const struct {
        const char* list;
        WORD port;
        bool user;
        bool taken;
        const char16_t* host;
        WORD proxyPort;
        int32_t type;
    } cases[] = {
        {"http=h1.example:80 https=h2.example:8443", 443, false, true, u"h2.example", 8443, 1},
        {"http=h1.example:80 https=h2.example:8443", 80, false, true, u"h1.example", 80, 1},
        {"http=h1.example:80 https=h2.example:8443", 443, true, true, u"h2.example", 8443, 2},
        {"socks=s.example:1080 https=h2.example:8443", 443, false, true, u"s.example", 1080, 1},
        {" host.example:3128", 443, false, true, u"host.example", 3128, 1}, // an auto-configuration answer
        {"https=noport.example fallback.example:8080", 443, false, true, u"fallback.example", 8080, 1},
        {"http=h1.example:80", 443, false, false, u"", 0, 0},
        {"https=:8443", 443, false, false, u"", 0, 0},
        {"", 443, false, false, u"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " for " + std::to_string(c.port));
        CSettingsReg::CConn conn = FreshConn();
        if (c.user)
            conn.ProxyUser = u"alice";
        EXPECT_EQ(ParseProxyList(conn, c.list, c.port), c.taken);
        EXPECT_EQ(conn.Proxy.Host, c.host);
        EXPECT_EQ(conn.Proxy.Port, c.proxyPort);
        EXPECT_EQ(conn.ProxyType, c.type);
    }
}

// ---- the environment ---------------------------------------------------------------------------

TEST(ProxyEnvironment, ProxyAddressesAreParsedOrRefused)
{
    const struct {
        const char* url;
        bool ok;
        const char* host;
        WORD port;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://127.0.0.1:8888", true, "127.0.0.1", 8888, "", ""},
        {"127.0.0.1:8888", true, "127.0.0.1", 8888, "", ""},
        {" HTTP://Proxy.Example:3128/ \n", true, "Proxy.Example", 3128, "", ""},
        {"http://proxy.example", true, "proxy.example", 80, "", ""},
        {"http://alice:p%40ss%3Aword@proxy.example:3128", true, "proxy.example", 3128, "alice", "p@ss:word"},
        {"http://al%20ice@proxy.example:3128", true, "proxy.example", 3128, "al ice", ""},
        {"http://[::1]:3128", true, "::1", 3128, "", ""},
        {"https://proxy.example:443", false, "", 0, "", ""},
        {"socks5://proxy.example:1080", false, "", 0, "", ""},
        {"http://proxy.example:0", false, "", 0, "", ""},
        {"http://proxy.example:99999", false, "", 0, "", ""},
        {"http://proxy.example:80x", false, "", 0, "", ""},
        {"http://:8080", false, "", 0, "", ""},
        {"http://::1:8080", false, "", 0, "", ""},
        {"http://[::1:8080", false, "", 0, "", ""},
        {"http://a:%zz@proxy.example:1", false, "", 0, "", ""},
        {"http://a:%4@proxy.example:1", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        CProxyUrl url;
        EXPECT_EQ(ParseProxyUrl(c.url, url), c.ok) << c.url;
        EXPECT_EQ(url.Host, c.host) << c.url;
        EXPECT_EQ(url.Port, c.port) << c.url;
        EXPECT_EQ(url.User, c.user) << c.url;
        EXPECT_EQ(url.Password, c.password) << c.url;
    }
}

TEST(ProxyEnvironment, NoProxyMatchesHostsAndTheNamesBelowThem)
{
    const struct {
        const char* list;
        const char* host;
        bool direct;
    } cases[] = {
        {"example.net", "example.net", true},
        {"example.net", "api.example.net", true},
        {"example.net", "API.Example.NET.", true},
        {".example.net", "api.example.net", true},
        {"*.example.net", "api.example.net", true},
        {"example.net", "badexample.net", false},
        {"api.example.net", "example.net", false},
        {"localhost, 127.0.0.1 ,::1", "127.0.0.1", true},
        {"localhost,127.0.0.1,[::1]", "::1", true},
        {"localhost 10.0.0.1", "10.0.0.1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"*", "anything.example", true},
        {"", "example.net", false},
        {",, ,", "example.net", false},
        {"example.net", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoProxyMatches(c.list, c.host), c.direct) << "'" << c.list << "' / '" << c.host << "'";
}

TEST(ProxyEnvironment, SchemeOfTheTargetPicksTheVariable)
{
    const struct {
        const char* name;
        CProxyEnvironment env;
        const char16_t* target;
        WORD port;
        bool presetUser;
        int32_t type; // 0: conn left as it was
        const char16_t* host;
        WORD proxyPort;
        const char16_t* user;
        const char16_t* password;
    } cases[] = {
        {"https target", {"http://hp.example:8080", "http://sp.example:3128", ""}, u"api.example.net", 443, false, 1,
         u"sp.example", 3128, u"", u""},
        {"http target", {"http://hp.example:8080", "http://sp.example:3128", ""}, u"www.example.net", 80, false, 1,
         u"hp.example", 8080, u"", u""},
        {"other port", {"http://hp.example:8080", "http://sp.example:3128", ""}, u"xmpp.example.net", 5222, false, 0,
         u"", 0, u"", u""},
        {"only http set", {"http://hp.example:8080", "", ""}, u"api.example.net", 443, false, 0, u"", 0, u"", u""},
        {"user in the address", {"", "http://bob:pw%21@sp.example:3128", ""}, u"api.example.net", 443, false, 2,
         u"sp.example", 3128, u"bob", u"pw!"},
        {"configured user", {"", "http://sp.example:3128", ""}, u"api.example.net", 443, true, 2, u"sp.example", 3128,
         u"alice", u"secret"},
        {"no_proxy match", {"", "http://sp.example:3128", "localhost,.example.net"}, u"api.example.net", 443, false,
         0, u"", 0, u"", u""},
        {"no_proxy other host", {"", "http://sp.example:3128", "localhost"}, u"api.example.net", 443, false, 1,
         u"sp.example", 3128, u"", u""},
        {"unusable address", {"", "socks5://sp.example:1080", ""}, u"api.example.net", 443, false, 0, u"", 0, u"",
         u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsReg::CConn conn = FreshConn();
        if (c.presetUser) {
            conn.ProxyUser = u"alice";
            conn.ProxyPassword = u"secret";
        }
        DetectStaticProxy(conn, c.target, c.port, c.env);
        EXPECT_EQ(conn.ProxyType, c.type);
        EXPECT_EQ(conn.Proxy.Host, c.host);
        EXPECT_EQ(conn.Proxy.Port, c.proxyPort);
        EXPECT_EQ(conn.ProxyUser, c.user);
        EXPECT_EQ(conn.ProxyPassword, c.password);
    }
}

// Proxy variables of the test's choosing; the inherited ones are hidden.
class ProxyVariables : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            m_env.Unset(name);
    }
    testsupport::EnvGuard m_env;
};

TEST_F(ProxyVariables, DetectProxyActsOnlyOnTypeZeroAndReadsEitherCase)
{
    m_env.Set("HTTPS_PROXY", "http://upper.example:3128");
    CSettingsReg::CConn conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.ProxyType, 1);
    EXPECT_EQ(conn.Proxy.Host, u"upper.example");

    m_env.Set("https_proxy", "http://lower.example:3129");
    conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.Proxy.Host, u"lower.example");
    EXPECT_EQ(conn.Proxy.Port, 3129);

    conn = FreshConn();
    conn.ProxyType = 1;
    conn.Proxy = {u"configured.example", 8080};
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.ProxyType, 1);
    EXPECT_EQ(conn.Proxy.Host, u"configured.example");

    m_env.Set("NO_PROXY", "example.net");
    conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.ProxyType, 3);
    EXPECT_TRUE(conn.Proxy.Host.empty());

    m_env.Unset("https_proxy");
    m_env.Unset("HTTPS_PROXY");
    m_env.Unset("NO_PROXY");
    conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.ProxyType, 3);
}

// ---- against a real proxy ----------------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

constexpr int kIoBoundMs = 10000; // a bound on every wait of these tests, never a measurement

int ConnectTo(const std::string& ip, uint16_t port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (s < 0 || ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    timeval tv{kIoBoundMs / 1000, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return s;
}

bool SendAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `stop` has arrived or the peer stops sending.
std::string ReadUntil(int fd, const std::string& stop)
{
    std::string got;
    char buf[512];
    while (got.find(stop) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string Base64(const std::string& in)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < in.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < in.size() ? abc[v & 63] : '=';
    }
    return out;
}

// A loopback listener standing for the service behind the proxy.
class Listener {
public:
    Listener()
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd.Get(), 4) == 0 &&
            ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    uint16_t Port() const { return m_port; }
    // The next connection, or -1 when none arrives within the bound.
    int Accept()
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, kIoBoundMs) != 1)
            return -1;
        return ::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    Fd m_fd;
    uint16_t m_port = 0;
};

// tinyproxy on a free loopback port with a configuration of the test's own.
class TinyProxyTest : public ProxyVariables {
protected:
    void StartProxy(const std::string& extraConfig)
    {
        ASSERT_FALSE(m_dir.Path().empty());
        std::string error;
        // A port picked as free may be taken before the proxy binds it; then another one is tried.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = testsupport::PickFreeLoopbackPort();
            ASSERT_NE(m_port, 0);
            std::string conf = "Port " + std::to_string(m_port) +
                               "\n"
                               "Listen 127.0.0.1\n"
                               "Timeout 30\n"
                               "MaxClients 8\n"
                               "Allow 127.0.0.1\n"
                               "LogLevel Info\n" +
                               extraConfig;
            std::string confPath = m_dir.WriteFile("tinyproxy.conf", conf);
            ASSERT_TRUE(m_proxy.Start({"tinyproxy", "-d", "-c", confPath}, m_dir.Path(), Log(), &error)) << error;
            if (m_proxy.WaitReady(m_port))
                return;
            m_proxy.Stop();
        }
        FAIL() << "tinyproxy did not start:\n" << testsupport::ReadTextFile(Log());
    }
    std::string Log() const { return m_dir.Path() + "/tinyproxy.log"; }
    std::string ProxyUrl(const std::string& userInfo = {}) const
    {
        return "http://" + userInfo + "127.0.0.1:" + std::to_string(m_port);
    }

    // Opens a tunnel to the listener through the detected proxy and checks that bytes pass both ways.
    // Returns the proxy's status code (0 when it did not answer).
    int TunnelThrough(const CSettingsReg::CConn& conn, const std::string& authorization)
    {
        Listener service;
        EXPECT_NE(service.Port(), 0);
        Fd client(ConnectTo(win::Utf16ToUtf8(conn.Proxy.Host), conn.Proxy.Port));
        if (client.Get() < 0) {
            ADD_FAILURE() << "the detected proxy does not answer";
            return 0;
        }
        std::string target = "127.0.0.1:" + std::to_string(service.Port());
        std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!authorization.empty())
            request += "Proxy-Authorization: " + authorization + "\r\n";
        request += "\r\n";
        EXPECT_TRUE(SendAll(client.Get(), request));
        std::string reply = ReadUntil(client.Get(), "\r\n\r\n");
        int code = 0;
        if (reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12)
            code = std::atoi(reply.c_str() + 9);
        if (code != 200)
            return code;
        Fd server(service.Accept());
        EXPECT_GE(server.Get(), 0) << "the proxy did not reach the service";
        if (server.Get() < 0)
            return code;
        timeval tv{kIoBoundMs / 1000, 0};
        ::setsockopt(server.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_TRUE(SendAll(client.Get(), "ping\n"));
        EXPECT_EQ(ReadUntil(server.Get(), "\n"), "ping\n");
        EXPECT_TRUE(SendAll(server.Get(), "pong\n"));
        EXPECT_EQ(ReadUntil(client.Get(), "\n"), "pong\n");
        return code;
    }

    testsupport::TempFolder m_dir{"velmo-tinyproxy"};
    testsupport::ServerProcess m_proxy;
    uint16_t m_port = 0;
};

TEST_F(TinyProxyTest, DetectedProxyIsTheOneThatAnswers)
{
    ASSERT_NO_FATAL_FAILURE(StartProxy(""));
    m_env.Set("https_proxy", ProxyUrl());

    CSettingsReg::CConn conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    ASSERT_EQ(conn.ProxyType, 1);
    EXPECT_EQ(conn.Proxy.Host, u"127.0.0.1");
    EXPECT_EQ(conn.Proxy.Port, m_port);
    EXPECT_EQ(TunnelThrough(conn, ""), 200) << testsupport::ReadTextFile(Log());
}

TEST_F(TinyProxyTest, UserInTheProxyAddressGivesTypeTwoAndItsCredentialsPass)
{
    ASSERT_NO_FATAL_FAILURE(StartProxy("BasicAuth velmo s3cr-et\n"));
    m_env.Set("HTTPS_PROXY", ProxyUrl("velmo:s3cr%2Det@"));

    CSettingsReg::CConn conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    ASSERT_EQ(conn.ProxyType, 2);
    EXPECT_EQ(conn.Proxy.Port, m_port);
    EXPECT_EQ(conn.ProxyUser, u"velmo");
    EXPECT_EQ(conn.ProxyPassword, u"s3cr-et");

    EXPECT_EQ(TunnelThrough(conn, ""), 407);
    std::string credentials = win::Utf16ToUtf8(conn.ProxyUser) + ":" + win::Utf16ToUtf8(conn.ProxyPassword);
    EXPECT_EQ(TunnelThrough(conn, "Basic " + Base64(credentials)), 200) << testsupport::ReadTextFile(Log());
}

TEST_F(TinyProxyTest, NoProxyEntryForTheTargetGoesDirect)
{
    ASSERT_NO_FATAL_FAILURE(StartProxy(""));
    m_env.Set("https_proxy", ProxyUrl());
    m_env.Set("no_proxy", "localhost,127.0.0.1");

    CSettingsReg::CConn conn = FreshConn();
    conn.DetectProxy(u"127.0.0.1", 443);
    EXPECT_EQ(conn.ProxyType, 3);
    EXPECT_TRUE(conn.Proxy.Host.empty());

    // Another target still goes through the proxy.
    conn = FreshConn();
    conn.DetectProxy(u"api.example.net", 443);
    EXPECT_EQ(conn.ProxyType, 1);
    EXPECT_EQ(conn.Proxy.Port, m_port);
}

} // namespace
