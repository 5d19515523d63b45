// Overlapped sockets in the Winsock shape on Linux.
//
// A socket is a non-blocking, close-on-exec descriptor behind a SOCKET value of our own, with a FIFO
// of pending operations per direction. An overlapped operation never completes inside the call that
// starts it: the call answers WSA_IO_PENDING and the completion follows
//  - with a completion routine: as an APC to the issuing thread, after that thread's reactor served
//    the operation inside one of its alertable waits;
//  - without one, on a socket associated with a completion port: as a packet on that port, served by
//    the network thread;
//  - without either: the OVERLAPPED's event is set, also by the network thread.
// Closing completes what was pending with WSA_OPERATION_ABORTED the same way.
//
// Network events of WSAEventSelect are watched by the network thread, which records them and sets
// the selected event. Socket options pass through to the system unchanged (levels and names are the
// system's own constants). Errors are the Winsock codes, read with WSAGetLastError.
#pragma once

#include "platform/threads/CompletionPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace winsock {

using SOCKET = uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

inline constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// ---- error codes -----------------------------------------------------------------------------------
inline constexpr int WSA_OPERATION_ABORTED = 995;
inline constexpr int WSA_IO_INCOMPLETE = 996;
inline constexpr int WSA_IO_PENDING = 997;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

// The Winsock code for a system errno value.
int ErrorFromErrno(int error);

// ---- network events ----------------------------------------------------------------------------------
inline constexpr LONG FD_READ = 0x01;
inline constexpr LONG FD_WRITE = 0x02;
inline constexpr LONG FD_OOB = 0x04;
inline constexpr LONG FD_ACCEPT = 0x08;
inline constexpr LONG FD_CONNECT = 0x10;
inline constexpr LONG FD_CLOSE = 0x20;
inline constexpr int FD_READ_BIT = 0;
inline constexpr int FD_WRITE_BIT = 1;
inline constexpr int FD_OOB_BIT = 2;
inline constexpr int FD_ACCEPT_BIT = 3;
inline constexpr int FD_CONNECT_BIT = 4;
inline constexpr int FD_CLOSE_BIT = 5;
inline constexpr int FD_MAX_EVENTS = 10;

struct WSANETWORKEVENTS {
    LONG lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};

// ---- types -------------------------------------------------------------------------------------------
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

struct WSABUF {
    ULONG len;
    char* buf;
};

// Called on the issuing thread with the operation's Winsock error (0 on success) and byte count.
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error, DWORD bytes, OVERLAPPED* overlapped, DWORD flags);

// ---- the library ---------------------------------------------------------------------------------------
// Counts the uses of the library; versions below 2.2 are refused. Returns 0 or the error.
int WSAStartup(WORD version, WSADATA* data);
// Ends one use; the last one stops the network thread.
int WSACleanup();
// How many WSAStartup calls are not yet ended by WSACleanup.
int StartupCount();

// The calling thread's last error (the same slot as GetLastError).
int WSAGetLastError();
void WSASetLastError(int error);

// ---- sockets ---------------------------------------------------------------------------------------
// IPv4 only (AF_INET); SOCK_STREAM or SOCK_DGRAM.
SOCKET WSASocketW(int af, int type, int protocol, void* protocolInfo, unsigned group, DWORD flags);
int closesocket(SOCKET s);

int bind(SOCKET s, const sockaddr* address, int length);
// Non-blocking: WSAEWOULDBLOCK while the connection is being made.
int connect(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int getpeername(SOCKET s, sockaddr* address, int* length);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);
// The machine's host name, zero-terminated; SOCKET_ERROR (WSAEFAULT) when it does not fit `length` bytes.
int gethostname(char* name, int length);
// Ending the sending side waits for the sends already started; later sends fail (WSAESHUTDOWN).
int shutdown(SOCKET s, int how);

// Non-blocking listening socket; `backlog` as the system takes it (SOMAXCONN: its own limit).
int listen(SOCKET s, int backlog);

// Overlapped accept. `acceptSocket` is a fresh, unbound stream socket; when a connection arrives it
// becomes that connection (same SOCKET value). `output` receives `receiveLength` bytes (only 0 is
// supported), then the local address in a slot of `localLength` bytes and the remote address in a
// slot of `remoteLength` bytes (each at least sizeof(sockaddr_in) + 16); read them with
// GetAcceptExSockaddrs. Completes as the listening socket's receives do; FALSE with WSA_IO_PENDING
// means started.
BOOL AcceptEx(SOCKET listenSocket, SOCKET acceptSocket, void* output, DWORD receiveLength, DWORD localLength,
              DWORD remoteLength, DWORD* bytes, OVERLAPPED* overlapped);
void GetAcceptExSockaddrs(void* output, DWORD receiveLength, DWORD localLength, DWORD remoteLength,
                          sockaddr** local, int* localAddressLength, sockaddr** remote, int* remoteAddressLength);
using LPFN_ACCEPTEX = decltype(&AcceptEx);
using LPFN_GETACCEPTEXSOCKADDRS = decltype(&GetAcceptExSockaddrs);

// WSAIoctl knows one code: the look-up of the two extension functions above by their ids.
inline constexpr DWORD SIO_GET_EXTENSION_FUNCTION_POINTER = 0xC8000006;
inline constexpr GUID WSAID_ACCEPTEX = {0xb5367df1, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}};
inline constexpr GUID WSAID_GETACCEPTEXSOCKADDRS = {
    0xb5367df2, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}};
int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength, DWORD* returned,
             OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);

// Overlapped transfers. SOCKET_ERROR with WSA_IO_PENDING means started; `bytes` is written only when
// the call returns 0 (an operation finished in the call on a socket that skips the port on success). A stream send completes only when all its bytes are out; a datagram
// larger than the receive buffers completes with WSAEMSGSIZE.
int WSARecv(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD* flags, OVERLAPPED* overlapped,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD flags, OVERLAPPED* overlapped,
            LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
// `from` and `fromLength` are filled when the datagram is taken and must stay valid until then.
int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD* flags, sockaddr* from,
                int* fromLength, OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* bytes, DWORD flags, const sockaddr* to,
              int toLength, OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
// The result of a finished operation (WSA_IO_INCOMPLETE while pending; `wait` is not supported).
BOOL WSAGetOverlappedResult(SOCKET s, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait, DWORD* flags);

// Completion modes of a socket associated with a port. With FILE_SKIP_COMPLETION_PORT_ON_SUCCESS an
// operation without routine that succeeds in its call returns 0, writes its byte count and the
// OVERLAPPED's result fields, and queues no packet: the caller finishes it. Failures and operations
// that wait complete on the port as before. FILE_SKIP_SET_EVENT_ON_HANDLE is accepted (the socket has
// no event of its own to set). FALSE with ERROR_INVALID_HANDLE for anything but an open socket.
inline constexpr BYTE FILE_SKIP_COMPLETION_PORT_ON_SUCCESS = 0x1;
inline constexpr BYTE FILE_SKIP_SET_EVENT_ON_HANDLE = 0x2;
BOOL SetFileCompletionNotificationModes(HANDLE file, BYTE flags);

// Lets the datagram socket's completions run on the network thread that finishes the operations,
// through the port's inline runner (see SetInlineRunner), instead of waiting in the port for a taker:
// for a socket whose receive and send handlers never block. While such a handler runs there, the
// receives and sends it starts on the same socket are not tried in the call but wait for the network
// thread's next round, right after the handlers of that round: one recvmmsg fills the receives and
// one sendmmsg sends the datagrams. Operations finished anywhere else, and ports without a runner,
// complete as before. WSAENOTSOCK for anything but an open datagram socket.
int SetInlineCompletions(SOCKET s, bool on);

// Records FD_CONNECT, FD_ACCEPT, FD_READ and FD_CLOSE for the socket and sets `event` when one is
// recorded; a recorded event is not recorded again until it is enumerated. FD_CONNECT is recorded
// once per connect, with the connect result. A mask of 0 (or a null event) ends the selection.
int WSAEventSelect(SOCKET s, HANDLE event, LONG events);
// Takes and clears the recorded events; resets `event` when given.
int WSAEnumNetworkEvents(SOCKET s, HANDLE event, WSANETWORKEVENTS* out);

// ---- interfaces ---------------------------------------------------------------------------------------
// The IPv4 addresses (network byte order) of the interfaces that are up, loopback excluded, in the
// system's order. Returns 0 or the Winsock error.
int LocalIPv4Addresses(std::vector<uint32_t>& out);

} // namespace winsock
