#include "runtime/ProxyDetect.h"
#include "platform/win/HexDigit.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <cstdlib>

namespace {

void LogProxyNote(std::u16string_view note)
{
    const std::u16string text(note);
    LogWrite(LOG_SITE("sett", LOG_WARNING), u"%s", text.c_str());
}

constexpr WORD kDetectHttpPort = 80;
constexpr WORD kDetectHttpsPort = 443;
constexpr WORD kFtpPort = 21;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A decimal port number of 1 to 65535; 0 for anything else.
WORD ParsePort(std::string_view s)
{
    if (s.empty() || s.size() > 5)
        return 0;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= 65535 ? static_cast<WORD>(v) : 0;
}

WORD SchemePort(std::string_view scheme)
{
    std::string s = LowerAscii(scheme);
    if (s == "http")
        return kDetectHttpPort;
    if (s == "https")
        return kDetectHttpsPort;
    if (s == "ftp")
        return kFtpPort;
    return 0;
}

// Splits "host[:port]" or "[v6]:port". False when a bracket is not closed.
bool SplitHostPort(std::string_view text, std::string_view& host, std::string_view& port)
{
    port = {};
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        host = text.substr(1, close - 1);
        std::string_view tail = text.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':')
                return false;
            port = tail.substr(1);
        }
        return true;
    }
    size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos)
        port = text.substr(colon + 1);
    return true;
}

// An entry serves a connection to `port` when it names no scheme or that port's scheme, and has a
// proxy host and port of its own.
bool Serves(WORD schemePort, const std::string& host, WORD proxyPort, WORD port)
{
    return (schemePort == 0 || schemePort == port) && proxyPort != 0 && !host.empty();
}

void UseProxy(CSettingsReg::CConn& conn, const std::string& host, WORD port)
{
    conn.Proxy.Host = win::Utf8ToUtf16(host);
    conn.Proxy.Port = port;
    conn.ProxyType = conn.ProxyUser.empty() ? CSettingsReg::CConn::kProxyUse : CSettingsReg::CConn::kProxyUseAuth;
}

using win::HexDigit;

bool PercentDecode(std::string_view in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string EnvValue(const char* lower, const char* upper)
{
    for (const char* name : {lower, upper}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return v;
    }
    return {};
}

// A host name as no_proxy compares it: lower case, without the brackets of an IPv6 address and without
// a trailing dot.
std::string NormaliseHost(std::string_view host)
{
    host = Trim(host);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return LowerAscii(host);
}

} // namespace

// ---- proxy lists -------------------------------------------------------------------------------

bool NextProxyToken(std::string_view& cursor, CProxyToken& token)
{
    while (!cursor.empty() && cursor.front() == ' ')
        cursor.remove_prefix(1);
    if (cursor.empty())
        return false;
    size_t end = cursor.find(' ');
    std::string_view entry = cursor.substr(0, end);
    cursor.remove_prefix(entry.size());

    token = CProxyToken{};
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos) {
        token.SchemePort = SchemePort(entry.substr(0, eq));
        entry.remove_prefix(eq + 1);
    }
    token.Text.assign(entry);
    std::string_view host, port;
    if (SplitHostPort(entry, host, port)) {
        token.Host.assign(host);
        token.Port = ParsePort(port);
    } else {
        token.Host.assign(entry);
    }
    return true;
}

bool ParseProxyList(CSettingsReg::CConn& conn, std::string_view list, WORD port)
{
    CProxyToken token;
    while (NextProxyToken(list, token)) {
        if (!Serves(token.SchemePort, token.Host, token.Port, port))
            continue;
        UseProxy(conn, token.Host, token.Port);
        return true;
    }
    return false;
}

// ---- the environment ---------------------------------------------------------------------------

CProxyEnvironment CProxyEnvironment::FromProcess()
{
    CProxyEnvironment env;
    env.HttpProxy = EnvValue("http_proxy", "HTTP_PROXY");
    env.HttpsProxy = EnvValue("https_proxy", "HTTPS_PROXY");
    env.NoProxy = EnvValue("no_proxy", "NO_PROXY");
    return env;
}

bool ParseProxyUrl(std::string_view url, CProxyUrl& out)
{
    out = CProxyUrl{};
    CProxyUrl parsed;
    url = Trim(url);
    size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string_view::npos) {
        if (LowerAscii(url.substr(0, schemeEnd)) != "http")
            return false;
        url.remove_prefix(schemeEnd + 3);
    }
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        size_t colon = userInfo.find(':');
        if (!PercentDecode(userInfo.substr(0, colon), parsed.User))
            return false;
        if (colon != std::string_view::npos && !PercentDecode(userInfo.substr(colon + 1), parsed.Password))
            return false;
    }
    std::string_view host, port;
    if (!SplitHostPort(authority, host, port) || host.empty())
        return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '[' || c == ']' || c == '@')
            return false;
    parsed.Host.assign(host);
    parsed.Port = port.empty() ? kDetectHttpPort : ParsePort(port);
    if (parsed.Port == 0)
        return false;
    out = std::move(parsed);
    return true;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host)
{
    std::string target = NormaliseHost(host);
    if (target.empty())
        return false;
    while (!noProxy.empty()) {
        size_t end = noProxy.find_first_of(", \t");
        std::string_view raw = noProxy.substr(0, end);
        noProxy.remove_prefix(end == std::string_view::npos ? noProxy.size() : end + 1);
        raw = Trim(raw);
        if (raw == "*")
            return true;
        if (raw.substr(0, 2) == "*.")
            raw.remove_prefix(2);
        else if (raw.substr(0, 1) == ".")
            raw.remove_prefix(1);
        std::string entry = NormaliseHost(raw);
        if (entry.empty())
            continue;
        if (target == entry)
            return true;
        if (target.size() > entry.size() && target.compare(target.size() - entry.size(), entry.size(), entry) == 0 &&
            target[target.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

void DetectStaticProxy(CSettingsReg::CConn& conn, std::u16string_view targetHost, WORD targetPort,
                       const CProxyEnvironment& env)
{
    if (env.HttpProxy.empty() && env.HttpsProxy.empty())
        return;
    if (NoProxyMatches(env.NoProxy, win::Utf16ToUtf8(targetHost)))
        return;
    const struct {
        WORD schemePort;
        const std::string& address;
    } entries[] = {{kDetectHttpPort, env.HttpProxy}, {kDetectHttpsPort, env.HttpsProxy}};
    for (const auto& e : entries) {
        if (e.address.empty() || e.schemePort != targetPort)
            continue;
        CProxyUrl url;
        if (!ParseProxyUrl(e.address, url)) {
            LogProxyNote(u"DetectStaticProxy() - the proxy address of the environment is not usable");
            continue;
        }
        if (!Serves(e.schemePort, url.Host, url.Port, targetPort))
            continue;
        if (!url.User.empty()) {
            conn.ProxyUser = win::Utf8ToUtf16(url.User);
            conn.ProxyPassword = win::Utf8ToUtf16(url.Password);
        }
        UseProxy(conn, url.Host, url.Port);
        return;
    }
}

void DetectStaticProxy(CSettingsReg::CConn& conn, std::u16string_view targetHost, WORD targetPort)
{
    DetectStaticProxy(conn, targetHost, targetPort, CProxyEnvironment::FromProcess());
}

// ---- CSettingsReg::CConn::DetectProxy ------------------------------------------------------------

void CSettingsReg::CConn::DetectProxy(std::u16string_view targetHost, WORD targetPort)
{
    if (ProxyType != kProxyDetect)
        return;
    ProxyType = kProxyNone;
    try {
        DetectStaticProxy(*this, targetHost, targetPort);
    } catch (...) {
        // Detection never fails loudly: the connection then goes direct.
        ProxyType = kProxyNone;
    }
}
