// The one place that registers call control's hosts: the main window's half of the windows host, the
// render host, the sounds, the device lists, the current-call record of the history, the live call
// recording, usage statistics and billing, the quality
// manager of the call manager and the messenger over the main XMPP context. The main window makes
// its call manager through it and takes the registration away before the manager goes. GUI thread.
#pragma once

#include "model/CurrentVideoCall.h"
#include "render/VCallRenderHost.h"
#include "vcall/CallHosts.h"

#include <memory>

class CJabberCtxVelmo;
class CVelmoDlg;
class CVideoCallMgr;
class CVCallIMLink;
class CQOCCallQuality;

class CVCallHostsRegistrar {
public:
    // Registers the hosts, then builds the call manager over a media-session client and adds the
    // quality manager and (with a context) the messenger to the registration.
    CVCallHostsRegistrar(CVelmoDlg& dlg, CJabberCtxVelmo* jabber);
    // Takes the registration away, then lets the call manager go.
    ~CVCallHostsRegistrar();
    CVCallHostsRegistrar(const CVCallHostsRegistrar&) = delete;
    CVCallHostsRegistrar& operator=(const CVCallHostsRegistrar&) = delete;

    CVideoCallMgr& CallMgr() { return *m_pCallMgr; }
    CCurrentVideoCall& CurrentCall() { return m_currentCall; }
    const VCallHosts& Hosts() const { return m_hosts; }
    // The link of call signalling over the main XMPP context (null without a context).
    CVCallIMLink* Messenger() const { return m_pMessenger.get(); }

private:
    struct Windows;
    struct Devices;
    struct History;
    struct Recorder;
    struct Usage;

    CCurrentVideoCall m_currentCall;
    std::unique_ptr<Windows> m_pWindows;
    std::unique_ptr<Devices> m_pDevices;
    std::unique_ptr<History> m_pHistory;
    std::unique_ptr<Recorder> m_pRecorder;
    std::unique_ptr<Usage> m_pUsage;
    std::unique_ptr<RenderEngine::CVCallRenderHost> m_pRender;
    std::unique_ptr<CVideoCallMgr> m_pCallMgr;
    std::unique_ptr<CQOCCallQuality> m_pQuality;
    std::unique_ptr<CVCallIMLink> m_pMessenger;
    VCallHosts m_hosts;
};
