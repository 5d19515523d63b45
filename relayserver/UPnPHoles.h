// One port-mapping run of the hosted relay server: the router's free external ports chosen for the
// server's ports (moving a port the router already forwards to another computer) and the mappings
// that forward them to this computer. Router mappings outlive the object.
#pragma once

#include "runtime/UnknownGeneric.h"

#include "platform/net/RouterPorts.h"

#include <atomic>
#include <memory>
#include <string>

class CUPnPHoles : public CUnknownGeneric {
public:
    // The server's abort flag (1 once the server is being destroyed), shared so that a run that
    // outlives the server still reads a live flag.
    using AbortFlag = std::shared_ptr<const std::atomic<LONG>>;

    CUPnPHoles(WORD mainPort, WORD configPort, WORD udpPort, std::string localAddress, AbortFlag abort);
    ~CUPnPHoles() override;

    // The router-configuration library step: unless "zConf" (Conn) is non-zero, reads the library's
    // log path ("RouterConfig Log", General) and looks for the library. No such library exists here,
    // so the step always ends without one and UPnP does the mapping. True when a library was loaded.
    bool LoadRouterLibrary();

    // Chooses free ports (only while no router library does the mapping) and maps, in this order,
    // main TCP, main UDP, config TCP, config UDP, udp UDP; port 0 is skipped. A failure on one port
    // does not stop the next. `discoverWaitMs` bounds the wait for the router's answer, which the
    // run's stop flag cuts short.
    void OpenAll(int discoverWaitMs = 2000);

    WORD MainPort() const { return m_mainPort; }
    WORD ConfigPort() const { return m_configPort; }
    WORD UdpPort() const { return m_udpPort; }
    const std::string& LocalAddress() const { return m_localAddress; }

    // Mappings are wanted (set while the run maps, cleared when the object goes).
    BYTE m_open = 0;
    // Whether a router library is loaded; none exists here, so UPnP always does the mapping.
    bool m_routerLibrary = false;
    // The router library's log file (read by LoadRouterLibrary; kept while a library is loaded).
    std::u16string m_routerLog;

    // The mapping's name on the router ("Velmo TCP port 443").
    static std::string Description(routerports::Protocol protocol, WORD port);

private:
    bool Aborted() const { return m_abort && m_abort->load(std::memory_order_acquire) != 0; }
    // Free for the protocol: not mapped, or mapped to this computer's same port. Failed on an error.
    routerports::Router::Lookup Check(const routerports::Router& router, WORD port, routerports::Protocol protocol) const;
    // The first free port from `start` upward (65535 wraps to 1), passing over `skip`; `start` when
    // none is found or the router fails.
    WORD FindFree(const routerports::Router& router, WORD start, bool bothProtocols, WORD skip) const;
    void Map(const routerports::Router* router, WORD port, routerports::Protocol protocol);

    const AbortFlag m_abort;
    WORD m_mainPort;
    WORD m_configPort;
    WORD m_udpPort;
    std::string m_localAddress;
};
