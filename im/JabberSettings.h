// The connection settings of the XMPP connections, read from the user's registry key
// HKCU\Software\Velmo\Settings\Conn (created when missing), and the small rules that go with them.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char16_t kJabberConnKey[] = u"Software\\Velmo\\Settings\\Conn";
inline constexpr char16_t kJabberKeepAliveValue[] = u"Jabber Keep-Alive";
inline constexpr char16_t kJabberPortViaProxyValue[] = u"Jabber Port via Proxy";
inline constexpr char16_t kJabberDomainValue[] = u"Jabber Domain";
inline constexpr char16_t kJabberTlsValue[] = u"Tls";

inline constexpr DWORD kJabberKeepAliveDefault = 300000;
inline constexpr uint16_t kJabberPortViaProxyDefault = 443;
// Time allowed from the start of a connection to the end of the sign-in.
inline constexpr DWORD kJabberConnectTimeout = 45000;

// The service names a connection is made for.
inline constexpr char16_t kJabberServiceVelmo[] = u"velmo";
inline constexpr char16_t kJabberServiceFacebook[] = u"facebook";

// Milliseconds between whitespace keep-alives (300000 when not set).
DWORD ReadJabberKeepAlive();
// The port handed to proxy discovery (443 when not set; only the low 16 bits count).
uint16_t ReadJabberPortViaProxy();
// Whether STARTTLS is asked for. On unless "Tls" holds 0, an explicit opt-out that is logged.
bool ReadJabberTls();
// The `to` of the stream header: for "velmo" the value "Jabber Domain" (default `ownDomain`), for
// "facebook" `socialDomain`, for any other service the empty text.
std::u16string JabberStreamDomain(std::u16string_view serviceName, std::u16string_view ownDomain,
                                  std::u16string_view socialDomain);

// Ports on which the server speaks TLS from the first byte.
inline bool IsJabberTlsPort(uint16_t port) { return port == 443 || port == 5223; }

// The status a presence request sends: statuses from 5 on go out as 2 (away).
inline int32_t JabberPresenceStatusToSend(int32_t status) { return status < 5 ? status : 2; }
