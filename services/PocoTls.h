// TLS for the clients that talk HTTP through POCO directly: one process-wide set-up, and the client
// context that trusts the certificate authorities named by the connection settings, else the system's.
#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/URI.h>

#include <Poco/Net/NetException.h>

#include <functional>
#include <memory>
#include <string>

namespace pocotls {

// Initialises POCO's TLS once; certificates that fail verification are refused without asking anyone.
void InitTlsOnce();
// The client context for a server named `host` (a name or an address literal, as in its URL). The
// handshake verifies the chain (the "TlsCaFile" of the Conn settings when set, else the system's
// authorities) and that the certificate names `host`: a server that fails either is refused before
// anything is sent to it. Raises Poco::Net::SSLException for a host that cannot be checked.
Poco::Net::Context::Ptr MakeTlsContext(const std::string& host);
// Asked every tenth of a second while a connection is being made (the connect, the proxy's tunnel,
// the TLS handshake); true ends the attempt with ConnectCancelled.
using CancelCheck = std::function<bool()>;
POCO_DECLARE_EXCEPTION(, ConnectCancelled, Poco::Net::NetException)

// A session for `uri` (TLS for https, the URL's port), through the proxy of the connection settings
// when they name one (`viaProxy` then true). `proxyUser` (when not empty) replaces the stored proxy
// credentials; without any, the proxy is asked without credentials first. With `cancelled`, every
// wait of the connection's set-up (each at most the session's time-out) hears it. Raises Poco
// exceptions.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, const std::string& proxyUser,
                                                          const std::string& proxyPassword, bool& viaProxy,
                                                          CancelCheck cancelled = {});

// Whether the last certificate this thread refused was refused for naming another host (cleared by
// each TLS connection the thread starts through OpenSession or MakeTlsContext).
bool LastRefusalWasTheName();

} // namespace pocotls
