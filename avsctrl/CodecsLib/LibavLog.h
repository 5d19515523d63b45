// libav's messages go into the system's log instead of the process's standard error: its errors as
// warnings (a peer's broken picture is no fault of this program), its warnings as information, and
// its chatter below that nowhere. libav's own log level, which every user of the library in this
// process shares, is left as it is.
#pragma once

// Installs the routing once for the process; every codec that opens a libav context calls it first.
void RouteLibavLog();
