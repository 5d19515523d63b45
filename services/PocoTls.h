// TLS for the clients that talk HTTP through POCO directly: one process-wide set-up, and the client
// context that trusts the certificate authorities named by the connection settings, else the system's.
#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/URI.h>

#include <memory>
#include <string>

namespace pocotls {

// Initialises POCO's TLS once; certificates that fail verification are refused without asking anyone.
void InitTlsOnce();
// The client context: the "TlsCaFile" of the Conn settings when set, else the system's authorities.
Poco::Net::Context::Ptr MakeTlsContext();
// A session for `uri` (TLS for https, the URL's port), through the proxy of the connection settings
// when they name one (`viaProxy` then true). `proxyUser` (when not empty) replaces the stored proxy
// credentials; without any, the proxy is asked without credentials first. Raises Poco exceptions.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, const std::string& proxyUser,
                                                          const std::string& proxyPassword, bool& viaProxy);

// Whether an https session's server certificate names the URL's host (true for plain http). Call after
// the request went out (the handshake is over then).
bool PeerMatchesHost(Poco::Net::HTTPClientSession& session, const Poco::URI& uri);

} // namespace pocotls
