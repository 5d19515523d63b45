#include "relayserver/AvsServerPlus.h"

#include "netutils/AsyncMgr.h"
#include "platform/net/WinSock.h"
#include "platform/win/Text.h"
#include "relayserver/PortMappingTasks.h"
#include "relayserver/UPnPHoles.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/WorkerThread.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#define AVSP_SITE(level) LOG_SITE_NAMED("avss", u"AvsServerPlus", level)

namespace {

// One limit of the "Conn" settings: the stored figure, or `fallback` when none is stored or the stored
// one (0, a negative figure) sets no limit.
DWORD StoredLimit(const char16_t* name, int32_t stored, DWORD fallback)
{
    if (stored == CSettingsReg::CConn::kNotStored)
        return fallback;
    if (stored <= 0) {
        LogWrite(AVSP_SITE(LOG_WARNING), u"%s of %d sets no limit: %u is used", name, int(stored), unsigned(fallback));
        return fallback;
    }
    return DWORD(stored);
}

} // namespace

CAvsServer::ConnectionLimits CAvsServerPlus::LimitsFromSettings(const CSettingsReg::CConn& conn)
{
    const ConnectionLimits defaults;
    ConnectionLimits limits;
    limits.total = StoredLimit(u"RelayConnections", conn.RelayConnections, defaults.total);
    limits.perAddress = StoredLimit(u"RelayConnectionsPerAddress", conn.RelayConnectionsPerAddress, defaults.perAddress);
    limits.loginTimeoutMs = StoredLimit(u"RelayLoginTimeout", conn.RelayLoginTimeout, defaults.loginTimeoutMs);
    if (limits.perAddress > limits.total) {
        const DWORD fallback = std::min(defaults.perAddress, limits.total);
        LogWrite(AVSP_SITE(LOG_WARNING), u"RelayConnectionsPerAddress of %u is above RelayConnections of %u: %u is used",
                 unsigned(limits.perAddress), unsigned(limits.total), unsigned(fallback));
        limits.perAddress = fallback;
    }
    return limits;
}

CAvsServerSockUser::CAvsServerSockUser() { SockApiInitialize(); }
CAvsServerSockUser::~CAvsServerSockUser() { SockApiUninitialize(); }

CAvsServerPlus::CAvsServerPlus(Poco::SharedPtr<Velmo::Net::TaskProcessor> ownerProcessor, PortsReport report)
    : CAvsServer(std::move(ownerProcessor)), m_report(std::move(report))
{
}

CAvsServerPlus::~CAvsServerPlus()
{
    // A run's result still on its way finds its token dead and is dropped.
    if (m_token)
        m_token->Kill();
    Stop();
    for (const ComPtr<SYSUtils::ITaskProcessor>& worker : m_endedWorkers)
        JoinWorker(worker.Get());
}

void CAvsServerPlus::JoinWorker(SYSUtils::ITaskProcessor* worker)
{
    try {
        if (ComQIPtr<SYSUtils::IThread> thread{worker})
            thread->Stop();
    } catch (...) {
        LogWrite(AVSP_SITE(LOG_ERROR), u"JoinWorker() - the worker could not be stopped");
    }
}

void CAvsServerPlus::Start()
{
    m_mainPort = kMainPort;
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    SetConnectionLimits(LimitsFromSettings(conn));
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
    EndPortMappingWorker();
}

void CAvsServerPlus::EnablePortMapping(bool enable)
{
    if (!enable) {
        EndPortMappingWorker();
        return;
    }
    if (m_worker)
        return;
    ComPtr<SYSUtils::ITaskProcessor> worker;
    SYSUtils::CreateWorkerThread(&worker);
    if (ComQIPtr<SYSUtils::IThread> thread{worker.Get()})
        thread->SetName("PortMapping");
    m_runAbort = std::make_shared<std::atomic<LONG>>(0);
    ComPtr<CUPnPHoles> holes(new CUPnPHoles(m_mainPort, m_configPort, m_udpPort, m_localAddress, m_runAbort));
    if (!m_token)
        m_token = new CUIMarshal(GUID{});
    const unsigned run = ++m_run;
    ComPtr<CTaskEx> task(new CTaskEx_OpenHoles(m_token.Get(), holes.Get(), m_useRouterLibrary, this, run, m_discoverWaitMs));
    m_worker = worker;
    m_currentRun = run;
    LogWrite(AVSP_SITE(LOG_INFO), u"EnablePortMapping() - run %u for %s", run, win::Utf8ToUtf16(m_localAddress).c_str());
    m_worker->Push(task);
}

void CAvsServerPlus::EndPortMappingWorker()
{
    if (!m_worker)
        return;
    // Forgotten first: a result that reaches the GUI thread while the worker ends is dropped.
    ComPtr<SYSUtils::ITaskProcessor> worker = std::move(m_worker);
    m_currentRun = 0;
    if (m_runAbort)
        m_runAbort->store(1, std::memory_order_release);
    m_runAbort.reset();
    // The calling (GUI) thread never waits for a router: the run in progress is abandoned and the
    // worker ends after it by itself.
    try {
        ComPtr<CTaskEx> end(new CTaskEx_EndPortMapping(worker.Get()));
        worker->Push(end);
    } catch (...) {
        LogWrite(AVSP_SITE(LOG_ERROR), u"EndPortMappingWorker() - the worker could not be ended");
    }
    // Address changes are rare: a worker ended that many changes ago has long finished its run.
    if (m_endedWorkers.size() >= kEndedWorkersKept) {
        JoinWorker(m_endedWorkers.front().Get());
        m_endedWorkers.erase(m_endedWorkers.begin());
    }
    m_endedWorkers.push_back(std::move(worker));
}

bool CAvsServerPlus::ChangeLocalAddress(const std::string& address)
{
    if (address == m_localAddress)
        return false;
    const bool mapping = HasPortMappingWorker();
    if (mapping)
        EnablePortMapping(false);
    m_localAddress = address;
    if (mapping)
        EnablePortMapping(true);
    return true;
}

void CAvsServerPlus::OnHolesChanged(unsigned run, WORD mainPort, WORD configPort, WORD udpPort,
                                    const std::string& localAddress)
{
    if (run == 0 || run != m_currentRun) {
        LogWrite(AVSP_SITE(LOG_INFO), u"OnHolesChanged() - result of an ended run %u dropped", run);
        return;
    }
    LogWrite(AVSP_SITE(LOG_INFO), u"OnHolesChanged() - ports %u, %u, %u on %s", unsigned(mainPort),
             unsigned(configPort), unsigned(udpPort), win::Utf8ToUtf16(localAddress).c_str());
    CAvsServer::Stop();
    ClearListenPorts();
    SetPorts(mainPort, configPort, udpPort, localAddress);
    Restart();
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
