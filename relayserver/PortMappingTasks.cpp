#include "relayserver/PortMappingTasks.h"

#include "relayserver/AvsServerPlus.h"
#include "runtime/ThreadCtx.h"
#include "runtime/WorkerThread.h"

CTaskEx_OpenHoles::CTaskEx_OpenHoles(CUIMarshal* owner, CUPnPHoles* holes, bool useRouterLibrary,
                                     CAvsServerPlus* server, unsigned run, int discoverWaitMs)
    : m_holes(holes), m_useRouterLibrary(useRouterLibrary), m_server(server), m_run(run),
      m_discoverWaitMs(discoverWaitMs)
{
    m_owner = owner;
}

void CTaskEx_OpenHoles::Run(IUnknown*)
{
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->GetObjectMap()->Set(kHolesKey, m_holes.Get());
    if (m_useRouterLibrary)
        m_holes->LoadRouterLibrary();

    const WORD mainPort = m_holes->MainPort();
    const WORD configPort = m_holes->ConfigPort();
    const WORD udpPort = m_holes->UdpPort();
    const std::string address = m_holes->LocalAddress();
    m_holes->OpenAll(m_discoverWaitMs);
    if (mainPort == m_holes->MainPort() && configPort == m_holes->ConfigPort() && udpPort == m_holes->UdpPort() &&
        address == m_holes->LocalAddress())
        return;
    if (!m_owner || !m_owner->IsAlive())
        return;
    ComPtr<CTaskGui> changed(new CTaskGui_HolesChanged(m_server, m_run, m_holes->MainPort(), m_holes->ConfigPort(),
                                                       m_holes->UdpPort(), m_holes->LocalAddress()));
    m_owner->PostGuiTask(changed);
}

CTaskEx_EndPortMapping::CTaskEx_EndPortMapping(SYSUtils::ITaskProcessor* worker) : m_worker(worker) {}

void CTaskEx_EndPortMapping::Run(IUnknown*)
{
    if (ComQIPtr<SYSUtils::IThread> thread{m_worker.Get()})
        thread->Stop();
    m_worker = nullptr;
}

CTaskGui_HolesChanged::CTaskGui_HolesChanged(CAvsServerPlus* server, unsigned run, WORD mainPort, WORD configPort,
                                             WORD udpPort, std::string localAddress)
    : m_server(server), m_run(run), m_mainPort(mainPort), m_configPort(configPort), m_udpPort(udpPort),
      m_localAddress(std::move(localAddress))
{
}

void CTaskGui_HolesChanged::Execute()
{
    m_server->OnHolesChanged(m_run, m_mainPort, m_configPort, m_udpPort, m_localAddress);
}
