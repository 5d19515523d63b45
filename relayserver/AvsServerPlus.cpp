#include "relayserver/AvsServerPlus.h"

#include "platform/net/WinSock.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"

#include <arpa/inet.h>

#include <cstdio>
#include <vector>

#define AVSP_SITE(level) LOG_SITE_NAMED("avss", u"AvsServerPlus", level)

CAvsServerPlus::CAvsServerPlus(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor, PortsReport report)
    : CAvsServer(std::move(ownerProcessor)), m_report(std::move(report))
{
}

CAvsServerPlus::~CAvsServerPlus()
{
    m_abort = 1;
    Stop();
}

void CAvsServerPlus::Start()
{
    m_mainPort = kMainPort;
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    const WORD port = static_cast<WORD>(conn.Port);
    m_configPort = port == kMainPort ? 0 : port;
    m_udpPort = static_cast<WORD>(port + 1);
    if (m_udpPort == 0)
        m_udpPort = 1;
    LearnLocalAddress();
    Restart();
}

void CAvsServerPlus::Restart()
{
    ClearListenPorts();
    if (m_report)
        m_report(0, 0, 0);
    DoAddLPort(m_mainPort);
    DoAddLPort(m_configPort);
    CAvsServer::Stop();
    if (InitCrypto()) {
        if (StartTcpListeners())
            StartUdpListeners();
        else
            CAvsServer::Stop();
    }
    const WORD config = IsActive(m_configPort) ? m_configPort : 0;
    const WORD main = IsActive(m_mainPort) ? m_mainPort : 0;
    if (m_report)
        m_report(config, main, m_udpPort);
}

void CAvsServerPlus::DoAddLPort(WORD port)
{
    if (port == 0)
        return;
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    LogWrite(AVSP_SITE(LOG_INFO), u"DoAddLPort() - requested port : %ld, settings value : %ld", long(port),
             long(conn.Port443AltInc));
    if (port == kMainPort && conn.Port443AltInc == 0)
        return;
    LogWrite(AVSP_SITE(LOG_INFO), u"DoAddLPort() - adding port to list");
    AddListenPort(port);
}

void CAvsServerPlus::Stop()
{
    CAvsServer::Stop();
    ClearListenPorts();
    if (m_report)
        m_report(0, 0, 0);
}

void CAvsServerPlus::SetPorts(WORD mainPort, WORD configPort, WORD udpPort, const std::string& localAddress)
{
    m_mainPort = mainPort;
    m_configPort = configPort;
    m_udpPort = udpPort;
    m_localAddress = localAddress;
}

bool CAvsServerPlus::IsActive(WORD port) { return port != 0 && GetListenEndPoint(port).valid; }

void CAvsServerPlus::LearnLocalAddress()
{
    std::vector<uint32_t> addresses;
    if (winsock::LocalIPv4Addresses(addresses) != 0 || addresses.empty())
        return;
    const uint32_t host = ntohl(addresses.front());
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(host >> 24), unsigned((host >> 16) & 0xFF),
                  unsigned((host >> 8) & 0xFF), unsigned(host & 0xFF));
    m_localAddress = text;
}
