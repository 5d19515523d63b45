// Finding the proxy for a connection: proxy lists of "[scheme=]host:port" entries separated by spaces,
// and the proxy settings of the environment (http_proxy, https_proxy, no_proxy, in lower or upper case).
// A proxy auto-configuration script is never fetched or run.
#pragma once

#include "runtime/SettingsReg.h"

#include <string>
#include <string_view>

// One entry of a proxy list.
struct CProxyToken {
    WORD SchemePort = 0; // "http" 80, "https" 443, "ftp" 21; 0 when the entry names no known scheme
    std::string Text;    // the entry after its "scheme="
    std::string Host;    // Text up to its ':' (the whole text when there is none)
    WORD Port = 0;       // the decimal number after the ':'; 0 when missing or not a port number
};

// Takes the next entry from `cursor` and moves the cursor past it. False at the end of the list.
bool NextProxyToken(std::string_view& cursor, CProxyToken& token);

// The first entry of the list that serves `port` (no scheme, or the scheme of that port, and a port of
// its own) becomes the proxy: Proxy host and port, ProxyType 2 when ProxyUser is set, else 1. False,
// and nothing changed, when no entry serves.
bool ParseProxyList(CSettingsReg::CConn& conn, std::string_view list, WORD port);

// The proxy settings of the environment.
struct CProxyEnvironment {
    std::string HttpProxy;  // proxy for http targets (port 80)
    std::string HttpsProxy; // proxy for https targets (port 443)
    std::string NoProxy;    // hosts that go direct

    // Each of http_proxy, https_proxy and no_proxy; the upper-case name when the lower-case one is unset
    // or empty.
    static CProxyEnvironment FromProcess();
};

// A proxy address of the environment: "[http://][user[:password]@]host[:port][/...]". User and password
// are percent-decoded; a missing port is 80.
struct CProxyUrl {
    std::string Host; // without the brackets of an IPv6 address
    WORD Port = 0;
    std::string User;
    std::string Password;
};
// False for an empty or malformed address and for schemes other than "http" (the proxy connection is
// plain HTTP).
bool ParseProxyUrl(std::string_view url, CProxyUrl& out);

// True when `host` goes direct by the no_proxy list: entries separated by commas or spaces; "*" matches
// every host; any other entry matches the host itself and the names below it (a leading "." or "*." is
// ignored). Letters match without regard to case.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// Sets the proxy for a connection to host:port from the environment, unless the host goes direct: the
// http_proxy address serves port 80, the https_proxy address port 443. A user name in the address
// replaces ProxyUser and ProxyPassword. Leaves `conn` as it is when no proxy applies.
void DetectStaticProxy(CSettingsReg::CConn& conn, std::u16string_view targetHost, WORD targetPort,
                       const CProxyEnvironment& env);
void DetectStaticProxy(CSettingsReg::CConn& conn, std::u16string_view targetHost, WORD targetPort);
