// The glue that takes a relay socket through the user's HTTP proxy: the socket becomes the bottom
// tunnel of a chain of the network layers (HTTP, proxy authentication, CONNECT); while the tunnel is
// being set up the socket's received bytes go to that chain, and once the chain reports the tunnel
// open the socket runs its own handshake through it.
#pragma once

#include "netutils/IPEndPoint.h"
#include "netutils/ProxyParams.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/Tunnel.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <mutex>

class CSSLSocket;

// Gives back the runtime context of the calling thread when it is not one of the runtime's own (the
// network layers make one on every thread that calls into them).
void ReleaseCallingThreadContext();

class CProxyTalkCtx : public CAObject {
public:
    static constexpr int kProxyConnectTimeoutMs = 5000;
    static constexpr DWORD kMaxSend = 2025;

    // `socket` owns the context.
    explicit CProxyTalkCtx(CSSLSocket* socket);
    ~CProxyTalkCtx() override;

    bool InProxyPhase() const { return m_bProxyPhase.load(); }
    void SetProxyPhase(bool on) { m_bProxyPhase.store(on); }

    // Builds the chain (or reuses the one made before) for `target` through `proxy` and connects it;
    // the bottom tunnel only records the request: StartRequestedConnect then connects the socket, once
    // no call into the chain is under way.
    void ConnectChain(const CProxyParams& proxy, const CIPEndPoint& target);
    // The proxy's end point when the chain asked for a connect since the last call; false otherwise.
    bool TakeConnectRequest(CIPEndPoint& proxy);
    // The socket reached the proxy.
    void OnSocketConnected();
    // Bytes from the proxy during the set-up.
    void OnSocketData(const BYTE* bytes, DWORD length);
    // Detaches the chain's events and closes it.
    void Close();

    class CTunnel;
    class CEvents;

private:
    std::atomic<bool> m_bProxyPhase{false};
    ComPtr<CTunnel> m_tunnel;
    ComPtr<CEvents> m_events;
    ComPtr<NETUtils::ITunnel> m_chain; // the top of the layer chain; guarded by m_cs
    ComPtr<NETUtils::ILayerHttpsProxy> m_connect; // its CONNECT layer; guarded by m_cs
    std::mutex m_cs;                   // guards m_chain
    // One call into the chain at a time: the connect completion and the receives come on different
    // threads, and a reconnect the chain asks for may complete while it still works on a reply.
    std::recursive_mutex m_csChainCall;
};
