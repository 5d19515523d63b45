// Tunnels: one bidirectional byte connection with a state word, asynchronous events and flow
// control. Every protocol layer of the library is reached as a tunnel, and every user of the
// network layers talks to the top of its stack through ITunnel and hears from it through
// ITunnel::IEvents.
#pragma once

#include "netutils/NetSocketStream.h"
#include "runtime/IServer.h"
#include "runtime/StrRef.h"

namespace NETUtils {

// Tunnel state bits beside the socket's (StateConnecting 0x01, StateConnected 0x08, StateReceive
// 0x10, StateSend 0x20; other socket bits such as StateFailed pass through unchanged).
// The sending direction is open but takes no more data for now.
inline constexpr DWORD StateSendBlocked = 0x0040;
// Only in OnTunnelState: the tunnel was blocked and takes data again. A report carries it exactly
// when the previous report had StateSendBlocked and this one has not.
inline constexpr DWORD StateSendResumed = 0x0080;
// A fully open connection: connected, receiving and sending.
inline constexpr DWORD StateOpen = StateConnected | StateReceive | StateSend;

struct ITunnel : SYSUtils::IServer {
    static constexpr IID kIID = MakeGuid("E26649B0-2ECB-4688-9AA0-1F8DB450C3D3");

    struct IEvents : SYSUtils::IServer::IEvents {
        static constexpr IID kIID = MakeGuid("8450A57A-4FA0-42A6-B6E1-961F4936952F");
        // The state word changed.
        virtual void OnTunnelState(DWORD state) = 0;
        // Bytes arrived, in order. The block is valid for the call; a receiver that keeps it takes
        // a reference on its holder.
        virtual void OnTunnelDataIn(const SYSUtils::BufferRef* data) = 0;
    };

    virtual DWORD GetState() = 0;
    // Drops the connection at once, without events.
    virtual void Close() = 0;
    // Starts connecting to the target set beforehand; completion and failure come as events.
    virtual void Connect() = 0;
    // Stops delivering received data.
    virtual void ShutdownReceive() = 0;
    // Closes the sending direction after what was handed over.
    virtual void ShutdownSend() = 0;
    // Takes as many bytes from the front of the block as the tunnel can take now; returns that
    // count (0 when closed, blocked or shutting down).
    virtual DWORD Send(const SYSUtils::BufferRef* data) = 0;
    // Takes the whole block; true when the tunnel can take more at once, false when the caller
    // should wait for StateSendResumed (or when the tunnel is not open and nothing was taken).
    virtual bool Post(const SYSUtils::BufferRef* data) = 0;
};

// The bottom tunnel of a stack: a TCP connection by address or by host name.
struct ITunnelSockStream : ITunnel {
    static constexpr IID kIID = MakeGuid("3C40912A-114A-4B39-86C7-88103833EDA4");

    // The address (network order; 0xFFFFFFFF: resolve the host name) and port (host order).
    virtual void SetAddress(DWORD address, DWORD port) = 0;
    // The pair as stored (after a resolution, the resolved address).
    virtual void GetAddress(NetAddress* out) = 0;
    // The host name to resolve when the address is 0xFFFFFFFF.
    virtual void SetHost(const SYSUtils::AStrRef* host) = 0;
    // The host name, with a new reference on its holder.
    virtual void GetHost(SYSUtils::AStrRef* out) = 0;
    // The current stream socket or null, no reference added.
    virtual INetSocketStream* GetSocket() = 0;
    // Receives kept posted; on an open tunnel more are posted at once while fewer are.
    virtual void SetReceiveCount(DWORD count) = 0;
    virtual DWORD GetReceiveCount() = 0;
    // Size of receive buffers allocated from now on.
    virtual void SetReceiveSize(DWORD size) = 0;
    virtual DWORD GetReceiveSize() = 0;
    // The most bytes in flight; 0 = unlimited.
    virtual void SetSendWindow(DWORD window) = 0;
    virtual DWORD GetSendWindow() = 0;
};

// Address that asks a socket tunnel to resolve its host name.
inline constexpr DWORD kAddressResolve = 0xFFFFFFFF;

} // namespace NETUtils
