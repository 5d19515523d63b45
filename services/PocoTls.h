// TLS for the clients that talk HTTP through POCO directly: one process-wide set-up, and the client
// context that trusts the certificate authorities named by the connection settings, else the system's.
#pragma once

#include <Poco/Net/Context.h>

namespace pocotls {

// Initialises POCO's TLS once; certificates that fail verification are refused without asking anyone.
void InitTlsOnce();
// The client context: the "TlsCaFile" of the Conn settings when set, else the system's authorities.
Poco::Net::Context::Ptr MakeTlsContext();

} // namespace pocotls
