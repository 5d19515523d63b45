// The two halves of a port-mapping run of the hosted relay server: the worker task that maps the
// server's ports on the router, and the GUI task that brings the ports it moved back to the server.
#pragma once

#include "relayserver/UPnPHoles.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"

#include <string>

class CAvsServerPlus;

// Runs on the port-mapping worker. The run's CUPnPHoles is kept in the worker thread's object map, so
// that it lives until the thread ends.
class CTaskEx_OpenHoles : public CTaskEx {
public:
    static constexpr GUID kHolesKey = MakeGuid("D9822D9A-3873-400F-9E87-DECBA325CAA6");

    // `server` is only handed back to the GUI thread with the result; `run` names the run there.
    CTaskEx_OpenHoles(CUIMarshal* owner, CUPnPHoles* holes, bool useRouterLibrary, CAvsServerPlus* server, unsigned run,
                      int discoverWaitMs);
    void Run(IUnknown* context) override;

private:
    ComPtr<CUPnPHoles> m_holes;
    const bool m_useRouterLibrary;
    CAvsServerPlus* const m_server;
    const unsigned m_run;
    const int m_discoverWaitMs;
};

// The last task of an ended port-mapping worker: the worker ends once the run before it has, asked
// from its own thread, so that nobody waits for it (the runtime joins the ended thread later).
class CTaskEx_EndPortMapping : public CTaskEx {
public:
    explicit CTaskEx_EndPortMapping(SYSUtils::ITaskProcessor* worker);
    void Run(IUnknown* context) override;

private:
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
};

// Runs on the GUI thread when a run moved a port or learnt another address; dropped once its token
// is dead (the server is gone).
class CTaskGui_HolesChanged : public CTaskGui {
public:
    CTaskGui_HolesChanged(CAvsServerPlus* server, unsigned run, WORD mainPort, WORD configPort, WORD udpPort,
                          std::string localAddress);
    void Execute() override;

private:
    CAvsServerPlus* const m_server;
    const unsigned m_run;
    const WORD m_mainPort;
    const WORD m_configPort;
    const WORD m_udpPort;
    const std::string m_localAddress;
};
