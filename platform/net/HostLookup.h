// Asynchronous IPv4 host lookups in the manner of the socket library's asynchronous host-by-name
// request: a dotted address or a name is looked up with getaddrinfo on a lookup thread, and the
// result goes to a callback on that thread. A request can be cancelled until its callback begins.
//
// The lookup thread runs while requests wait; it ends by itself when none is left and is joined by
// the next request that starts a thread, or at process exit. getaddrinfo cannot be interrupted, so
// a lookup in progress at exit is waited for (its result is dropped).
#pragma once

#include "platform/net/WinSock.h"

#include <functional>

namespace winsock {

// Host lookup error codes.
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;

// The Winsock code for a getaddrinfo result (0 for 0); `savedErrno` is errno right after the call
// (only EAI_SYSTEM reads it).
int ErrorFromAddrInfo(int result, int savedErrno);

// A lookup request (0: none).
using LOOKUP = uint64_t;

// Called on the lookup thread once the lookup has ended: 0 and the first IPv4 address of the name
// (network byte order), or the Winsock error and 0.
using HostLookupDone = std::function<void(int error, uint32_t address)>;

// Looks `name` up on the calling thread (blocking): 0 and its first IPv4 address (network byte
// order), or the Winsock error and `address` unchanged. Null counts as empty.
int LookupHostByName(const char* name, uint32_t& address);

// Starts looking `name` up (null counts as empty). Returns the request, or 0 with the error set
// (WSANOTINITIALISED without WSAStartup, WSAENOBUFS when no thread could be started).
LOOKUP AsyncGetHostByName(const char* name, HostLookupDone done);

// Cancels a request. 0: cancelled, its callback is never called (a lookup under way finishes and
// its result is dropped). SOCKET_ERROR with WSAEALREADY: the callback has begun or is over;
// WSAEINVAL: not a request of this process.
int CancelAsyncRequest(LOOKUP request);

// Waits until the lookup thread has no request left, then joins it (for the socket library's
// shut-down once its last user has gone; a later request starts a new thread).
void JoinLookupThread();
// Whether the lookup thread is running now.
bool LookupThreadRunning();

} // namespace winsock
