// The embedded relay server as the main window hosts it: the listening ports chosen from the
// settings (443 besides the configured port, and the configured port + 1 for media datagrams), the
// computer's local IPv4 address, the ports that really listen handed to the call manager, and the
// router port mapping run on a worker of its own, whose moved ports restart the server.
#pragma once

#include "relayserver/AvsServer.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/SettingsReg.h"
#include "services/UIMarshal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Holds the socket layer's completion-port manager for as long as the server (made before the
// server's base, released after it).
class CAvsServerSockUser {
protected:
    CAvsServerSockUser();
    ~CAvsServerSockUser();
    CAvsServerSockUser(const CAvsServerSockUser&) = delete;
    CAvsServerSockUser& operator=(const CAvsServerSockUser&) = delete;
};

class CAvsServerPlus : private CAvsServerSockUser, public CAvsServer {
public:
    // The ports that listen, handed to the call manager: the configured port, 443 and the datagram
    // port (0 for one that does not listen).
    using PortsReport = std::function<void(WORD configPort, WORD mainPort, WORD udpPort)>;

    static constexpr WORD kMainPort = 443;

    CAvsServerPlus(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor, PortsReport report);
    ~CAvsServerPlus() override;

    // Owner's thread. Chooses the ports and the connection limits from the settings, learns the local
    // address and restarts.
    void Start();
    // The connection limits the "Conn" settings hold; a stored 0, and a per-address figure above the
    // total, fall back to the default (logged).
    static ConnectionLimits LimitsFromSettings(const CSettingsReg::CConn& conn);
    // Listens again on the ports held now and reports what listens.
    void Restart();
    // Adds a port to the listening list unless it is 0, or 443 while the settings forbid it.
    void DoAddLPort(WORD port);
    // Stops listening, empties the list, reports no ports and ends the port-mapping worker.
    void Stop();

    // True: starts one port-mapping run on a worker of its own, unless a worker exists already.
    // False: ends the worker (waiting for a run in progress, within the worker's stop limit).
    void EnablePortMapping(bool enable);
    bool HasPortMappingWorker() const { return bool(m_worker); }
    // The worker, null while mapping is off.
    SYSUtils::ITaskProcessor* PortMappingWorker() const { return m_worker.Get(); }
    // Whether a run tries the router-configuration library before UPnP (the sign-in reply says).
    void SetUseRouterLibrary(bool use) { m_useRouterLibrary = use; }
    bool UseRouterLibrary() const { return m_useRouterLibrary; }
    // A local address learnt from elsewhere (the XMPP connection): when it differs, it is stored and
    // a running port-mapping worker is ended before and started again after. True when it differed.
    bool ChangeLocalAddress(const std::string& address);
    // A run's result on the GUI thread: stops the server, stores the ports and the address and
    // restarts. A result of a worker that was ended since is dropped.
    void OnHolesChanged(unsigned run, WORD mainPort, WORD configPort, WORD udpPort, const std::string& localAddress);
    // How long a run waits for the router to answer its discovery.
    void SetRouterDiscoverWait(int ms) { m_discoverWaitMs = ms; }
    // Port-mapping runs started so far.
    unsigned PortMappingRuns() const { return m_run; }

    WORD MainPort() const { return m_mainPort; }
    WORD ConfigPort() const { return m_configPort; }
    WORD UdpPort() const { return m_udpPort; }
    const std::string& LocalAddress() const { return m_localAddress; }
    // The ports and address the router mapping settled on; the caller restarts afterwards.
    void SetPorts(WORD mainPort, WORD configPort, WORD udpPort, const std::string& localAddress);

private:
    void LearnLocalAddress();
    bool IsActive(WORD port);
    // Ends the port-mapping worker without waiting for its run, which is abandoned.
    void EndPortMappingWorker();
    // Waits for an ended worker's thread to end (at once when it has).
    static void JoinWorker(SYSUtils::ITaskProcessor* worker);
    static constexpr size_t kEndedWorkersKept = 8;

    PortsReport m_report;
    // The current run's stop flag, set when its worker is ended (a new address, mapping off, the
    // server's end), so that its router operations stop early; shared with the run, which may outlive
    // the server.
    std::shared_ptr<std::atomic<LONG>> m_runAbort;
    // The port-mapping worker (a worker thread of its own), null while mapping is off.
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
    // Workers ended while their run went on, newest last: each ends by itself after its run, and the
    // server's end waits for those still running, so that no run outlives what its result needs.
    std::vector<ComPtr<SYSUtils::ITaskProcessor>> m_endedWorkers;
    // The token the runs' results come back with; made once, killed when the server goes.
    ComPtr<CUIMarshal> m_token;
    bool m_useRouterLibrary = true;
    // The number of the current worker's run (0: none); results of another run are dropped.
    unsigned m_run = 0;
    unsigned m_currentRun = 0;
    int m_discoverWaitMs = 2000;
    WORD m_mainPort = 0;
    WORD m_configPort = 0;
    WORD m_udpPort = 0;
    std::string m_localAddress;
};
