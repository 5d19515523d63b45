#include "relayserver/UPnPHoles.h"

#include "runtime/Log.h"

#include <cstdio>

#define UPNP_SITE(level) LOG_SITE_NAMED("avss", u"UPnPHoles", level)

using routerports::Protocol;
using routerports::Router;

CUPnPHoles::CUPnPHoles(WORD mainPort, WORD configPort, WORD udpPort, std::string localAddress, const volatile LONG* abort)
    : m_abort(abort), m_mainPort(mainPort), m_configPort(configPort), m_udpPort(udpPort),
      m_localAddress(std::move(localAddress))
{
}

CUPnPHoles::~CUPnPHoles()
{
    // Router mappings stay as they are; only the wish for them ends.
    m_open = 0;
}

std::string CUPnPHoles::Description(Protocol protocol, WORD port)
{
    char text[64];
    std::snprintf(text, sizeof text, "Velmo %s port %u", protocol == Protocol::Tcp ? "TCP" : "UDP", unsigned(port));
    return text;
}

Router::Lookup CUPnPHoles::Check(const Router& router, WORD port, Protocol protocol) const
{
    routerports::Mapping mapping;
    const Router::Lookup found = router.Find(port, protocol, &mapping);
    if (found == Router::Lookup::Mapped && mapping.client == m_localAddress && mapping.port == port)
        return Router::Lookup::Free;
    return found;
}

WORD CUPnPHoles::FindFree(const Router& router, WORD start, bool bothProtocols, WORD skip) const
{
    if (start == 0)
        return 0;
    WORD port = start;
    for (int tries = 0; tries < 65536 && !Aborted(); ++tries, port = port == 65535 ? 1 : WORD(port + 1)) {
        if (port == skip)
            continue;
        const Router::Lookup udp = Check(router, port, Protocol::Udp);
        const Router::Lookup tcp = bothProtocols ? Check(router, port, Protocol::Tcp) : Router::Lookup::Free;
        if (udp == Router::Lookup::Failed || tcp == Router::Lookup::Failed)
            return start;
        if (udp == Router::Lookup::Free && tcp == Router::Lookup::Free)
            return port;
    }
    return start;
}

void CUPnPHoles::OpenAll(int discoverWaitMs)
{
    m_open = 1;
    const std::unique_ptr<Router> router = m_routerLibrary ? nullptr : Router::Discover(discoverWaitMs);
    if (router && m_open) {
        const Router::Lookup tcp = Check(*router, m_mainPort, Protocol::Tcp);
        const Router::Lookup udp = Check(*router, m_mainPort, Protocol::Udp);
        if (tcp == Router::Lookup::Mapped || udp == Router::Lookup::Mapped)
            m_mainPort = 0;
        m_configPort = FindFree(*router, m_configPort, true, 0);
        m_udpPort = FindFree(*router, m_udpPort, false, m_configPort);
    }
    Map(router.get(), m_mainPort, Protocol::Tcp);
    Map(router.get(), m_mainPort, Protocol::Udp);
    Map(router.get(), m_configPort, Protocol::Tcp);
    Map(router.get(), m_configPort, Protocol::Udp);
    Map(router.get(), m_udpPort, Protocol::Udp);
}

void CUPnPHoles::Map(const Router* router, WORD port, Protocol protocol)
{
    if (port == 0 || !m_open || !router || Aborted())
        return;
    const int result = router->Add(port, protocol, m_localAddress, Description(protocol, port));
    if (result != 0)
        LogWrite(UPNP_SITE(LOG_INFO), u"AddPortMapping %u returned %d", unsigned(port), result);
}
