#include "relayserver/UPnPHoles.h"

#include "runtime/Log.h"
#include "runtime/RegSettings.h"

#include <cstdio>

#define UPNP_SITE(level) LOG_SITE_NAMED("avss", u"UPnPHoles", level)

using routerports::Protocol;
using routerports::Router;

CUPnPHoles::CUPnPHoles(WORD mainPort, WORD configPort, WORD udpPort, std::string localAddress, AbortFlag abort)
    : m_abort(std::move(abort)), m_mainPort(mainPort), m_configPort(configPort), m_udpPort(udpPort),
      m_localAddress(std::move(localAddress))
{
}

CUPnPHoles::~CUPnPHoles()
{
    // Router mappings stay as they are; only the wish for them ends.
    m_open = 0;
}

bool CUPnPHoles::LoadRouterLibrary()
{
    CRegSettings conn;
    if (conn.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Conn", false, KEY_QUERY_VALUE)) {
        const DWORD off = conn.ReadDword(u"zConf");
        if (off != DWORD(-1) && off != 0)
            return false;
    }
    CRegSettings general;
    general.OpenSection(u"General", false, KEY_QUERY_VALUE);
    general.ReadString(u"RouterConfig Log", m_routerLog, u"");
    // The library and its entry points ("DetectRouter", "OpenRouterPort", "CheckRouterIsValid") are
    // an outside component of another system; without it UPnP maps the ports.
    LogWrite(UPNP_SITE(LOG_INFO), u"router configuration library not available, using UPnP");
    m_routerLibrary = false;
    return false;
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
    const std::unique_ptr<Router> router = m_routerLibrary ? nullptr : Router::Discover(discoverWaitMs, [this] { return Aborted(); });
    if (!router && !m_routerLibrary)
        LogWrite(UPNP_SITE(LOG_INFO), u"no UPnP router found");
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
