// The embedded relay server as the main window hosts it: the listening ports chosen from the
// settings (443 besides the configured port, and the configured port + 1 for media datagrams), the
// computer's local IPv4 address, and the ports that really listen handed to the call manager.
#pragma once

#include "relayserver/AvsServer.h"

#include <functional>
#include <string>

class CAvsServerPlus : public CAvsServer {
public:
    // The ports that listen, handed to the call manager: the configured port, 443 and the datagram
    // port (0 for one that does not listen).
    using PortsReport = std::function<void(WORD configPort, WORD mainPort, WORD udpPort)>;

    static constexpr WORD kMainPort = 443;

    CAvsServerPlus(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor, PortsReport report);
    ~CAvsServerPlus() override;

    // Owner's thread. Chooses the ports from the settings, learns the local address and restarts.
    void Start();
    // Listens again on the ports held now and reports what listens.
    void Restart();
    // Adds a port to the listening list unless it is 0, or 443 while the settings forbid it.
    void DoAddLPort(WORD port);
    // Stops listening, empties the list and reports no ports.
    void Stop();

    WORD MainPort() const { return m_mainPort; }
    WORD ConfigPort() const { return m_configPort; }
    WORD UdpPort() const { return m_udpPort; }
    const std::string& LocalAddress() const { return m_localAddress; }
    // The ports and address the router mapping settled on; the caller restarts afterwards.
    void SetPorts(WORD mainPort, WORD configPort, WORD udpPort, const std::string& localAddress);

private:
    void LearnLocalAddress();
    bool IsActive(WORD port);

    PortsReport m_report;
    // Set once destruction begins, so that a long router operation can stop early.
    volatile LONG m_abort = 0;
    WORD m_mainPort = 0;
    WORD m_configPort = 0;
    WORD m_udpPort = 0;
    std::string m_localAddress;
};
