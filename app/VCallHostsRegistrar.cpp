#include "app/VCallHostsRegistrar.h"

#include "app/CampaignReplies.h"
#include "app/Direct3DProbe.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "avsctrl/AvsSessionClient.h"
#include "devices/DSDevice.h"
#include "devices/MediaDeviceMgr.h"
#include "guiutils/SndMan.h"
#include "im/JabberCtxVelmo.h"
#include "model/GlobalParams.h"
#include "model/VCard.h"
#include "platform/threads/MsgQueue.h"
#include "services/AppShell.h"
#include "vcall/RecWriteLock.h"
#include "vcall/QOCMgr.h"
#include "vcall/VCallIMLink.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/VCallDlgWindows.h"

// The windows host: the call window's half, and messages to the main window while it is there.
struct CVCallHostsRegistrar::Windows : CVCallDlgWindows {
    explicit Windows(CVelmoDlg& dlg) : m_dlg(dlg) {}
    DWORD MaxVideoUsers() override { return m_dlg.m_dwMaxVideoUsers; }
    DWORD RingSeconds() override { return m_dlg.m_dwRingSeconds; }
    DWORD ServerCheckPeriod() override { return m_dlg.m_dwServerCheckPeriod; }
    LONG VideoErrorCorrection() override { return m_dlg.m_nVideoErrorCorrection; }
    bool HardwareAccelerationAllowed() override { return m_dlg.m_bHardwareAcceleration; }
    // The calling-credit purchase page in the main window's web pop-up: the service's link, else the
    // partner link for buying credit; only a web address opens (the link comes from the network).
    void ShowCreditPurchase() override
    {
        if (m_dlg.IsDestroyed())
            return;
        std::u16string address = m_dlg.m_credits.GetBuyCreditsUrl();
        if (address.empty())
            address = CCredits::GetDefaultBuyCreditsUrl();
        if (IsWebAddress(address))
            m_dlg.ShowVCSurvey(address, CModuleWebPopup::kModeSurvey);
    }
    // A room request goes through the call window in the main window's mode 810 while the campaign
    // has a pre-call video (the call window shows it before it joins).
    bool RoomHandOffTest() override
    {
        constexpr int kRoomHandOffMode = 810;
        if (m_dlg.IsDestroyed() || m_dlg.GetVelmoMode() != kRoomHandOffMode)
            return false;
        const CGlobalParams* params = CGlobalParams::GetInstance();
        return params && !params->m_PreCall.m_sPreCallVideo.empty();
    }
    // The call window is made, or restored and brought forward, holding the request; it hands the
    // request back to the call manager when its pending start runs.
    void HandRoomToCallWindow(CConnectToRoom* request) override
    {
        if (!m_dlg.IsDestroyed())
            m_dlg.CreateVideoCallDlg(nullptr, nullptr, request);
    }
    // The main window closes the room pop-up of that caller (any for an empty id).
    void KillRoomPopup(const std::u16string& id) override { SendToMainDlg(WM_CALL_CANCELLED_BY, &id, 0); }
    // A participant's command goes to the player through the main window's face of the call window.
    void WatchTogetherCommand(const std::u16string& command, CVCUser* from) override
    {
        if (m_dlg.IsDestroyed())
            return;
        if (CModuleCallWindow* call = m_dlg.Modules().callWindow.get(); call && call->HasWindow())
            call->ApplyWatchTogetherCommand(command, from);
    }
    LRESULT SendToMainDlg(UINT message, const std::u16string* text, LPARAM lParam) override
    {
        if (m_dlg.IsDestroyed())
            return 1;
        return m_dlg.SendMessage(message, reinterpret_cast<WPARAM>(text), lParam);
    }
    void PostObjectsToMainDlg(UINT message, CAObject* wParam, CAObject* lParam) override
    {
        // One reference each for the handler; a message that cannot be posted gives them back.
        if (wParam)
            wParam->AddRefObj();
        if (lParam)
            lParam->AddRefObj();
        HWND hwnd = m_dlg.IsDestroyed() ? nullptr : m_dlg.GetSafeHwnd();
        if (!hwnd || !::PostMessageW(hwnd, message, reinterpret_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(lParam))) {
            if (wParam)
                wParam->ReleaseObj();
            if (lParam)
                lParam->ReleaseObj();
        }
    }

    CVelmoDlg& m_dlg;
};

// The cameras of the media device manager.
struct CVCallHostsRegistrar::Devices : IVCallDevices {
    bool FindVideoDevice(const std::u16string& name, std::u16string& found, bool& hd) override
    {
        if (!g_pMediaDeviceMgr)
            return false;
        // The settings and the camera menus name a camera by its device path; older choices by its
        // friendly name.
        for (const CVideoDeviceInfo& d : g_pMediaDeviceMgr->GetVideoDevices())
            if (d.strDevicePath == name || contact_text::EqualsNoCase(d.strName, name)) {
                found = d.strName;
                hd = d.bH264Camera;
                return true;
            }
        return false;
    }
    bool GetFirstVideoDevice(std::u16string& found, bool& hd) override
    {
        CVideoDeviceInfo first;
        if (!g_pMediaDeviceMgr || !g_pMediaDeviceMgr->GetFirstVideoDevice(first))
            return false;
        found = first.strName;
        hd = first.bH264Camera;
        return true;
    }
    // The audio devices listed again at each change of the call's devices, so that the sound back end
    // knows the devices plugged in since (and the log names them); the list is built for this and
    // thrown away, as every user of it does.
    void RefreshAudioDevices() override { DSDeviceList devices; }
};

// The current-call record of the call history.
struct CVCallHostsRegistrar::History : IVCallHistory {
    explicit History(CCurrentVideoCall& call) : m_call(call) {}
    void OnEndCall() override { m_call.OnEndCall(); }
    void PutIncoming(CGUIUser* contact) override { m_call.PutIncoming(contact); }
    void PutOutgoing(CGUIUsers* users) override { m_call.PutOutgoing(users); }
    void OnOutgoing(const std::u16string& id, int result) override { m_call.OnOutgoing(id, result); }
    void OnConnected(const std::u16string& id, bool connected) override { m_call.OnConnected(id, connected); }
    void PutAccepted(CGUIUser* contact) override { m_call.PutAccepted(contact); }
    void OnIncoming(const std::u16string& id, const std::u16string& outcome) override
    {
        // Call control names the outcome: an answered call starts the record's clock.
        const int answer = outcome == u"Accept"    ? CCurrentVideoCall::kAccept
                           : outcome == u"Timeout" ? CCurrentVideoCall::kTimeout
                                                   : CCurrentVideoCall::kReject;
        m_call.OnIncoming(id, answer);
    }
    CObjPtr<CGUIUsers> CurrentCallUsers() override
    {
        CObjPtr<CGUIUsers> users = m_call.GetConnectedUsers();
        return users ? users : CObjPtr<CGUIUsers>(new CGUIUsers);
    }
    DWORD TakePhoneTimeSoFar() override { return m_call.GetPhoneTime(true); }
    CCurrentVideoCall& m_call;
};

// The live call recording: the one recording lock and the recorder registered under it.
struct CVCallHostsRegistrar::Recorder : IVCallRecorder {
    void LockWrite() override { GetRecordingLock().Enter(); }
    void UnlockWrite() override { GetRecordingLock().Leave(); }
    bool IsRecording() override
    {
        CRecWriteLock writer;
        return writer.Recorder() != nullptr;
    }
    void WriteUserState(CVCUser* user) override
    {
        CRecWriteLock writer;
        writer.WriteUserState(user, writer.UserKey(user));
    }
};

// Usage statistics through the application thread, and the billing of the call manager's calls.
struct CVCallHostsRegistrar::Usage : IVCallUsage {
    explicit Usage(CVCallHostsRegistrar& owner) : m_owner(owner) {}
    void SetStatistic(DWORD id, LONG value) override { PostStatistic(id, static_cast<DWORD>(value)); }
    void StopTracking(DWORD time, const std::u16string& id, int kind) override
    {
        if (m_owner.m_pCallMgr)
            if (CCreditsTracker* tracker = m_owner.m_pCallMgr->GetCreditsTracker())
                tracker->StopTracking(time, id, kind);
    }
    float SpentCredits() override
    {
        CCreditsTracker* tracker = m_owner.m_pCallMgr ? m_owner.m_pCallMgr->GetCreditsTracker() : nullptr;
        return tracker ? tracker->CollectedMoney() : 0.0f;
    }
    CVCallHostsRegistrar& m_owner;
};

CVCallHostsRegistrar::CVCallHostsRegistrar(CVelmoDlg& dlg, CJabberCtxVelmo* jabber)
    : m_pWindows(std::make_unique<Windows>(dlg)),
      m_pDevices(std::make_unique<Devices>()),
      m_pHistory(std::make_unique<History>(m_currentCall)),
      m_pRecorder(std::make_unique<Recorder>()),
      m_pUsage(std::make_unique<Usage>(*this)),
      // Call control asks the program's one Direct3D probe, as the main window does.
      m_pRender(std::make_unique<RenderEngine::CVCallRenderHost>(&ProgramDirect3DSupport))
{
    m_hosts.windows = m_pWindows.get();
    m_hosts.render = m_pRender.get();
    // The sound manager's cues, facilities and call sounds by name.
    m_hosts.sounds = &Snd::CallSoundsHost();
    m_hosts.devices = m_pDevices.get();
    m_hosts.history = m_pHistory.get();
    m_hosts.recorder = m_pRecorder.get();
    m_hosts.usage = m_pUsage.get();
    SetVCallHosts(m_hosts);
    m_pCallMgr = std::make_unique<CVideoCallMgr>(std::make_unique<CAvsClientImpl>());
    m_pQuality = std::make_unique<CQOCCallQuality>(m_pCallMgr->GetQocMgr());
    m_hosts.quality = m_pQuality.get();
    if (jabber) {
        m_pMessenger = std::make_unique<CVCallIMLink>(*jabber, *m_pCallMgr);
        m_hosts.messenger = m_pMessenger.get();
    }
    SetVCallHosts(m_hosts);
}

CVCallHostsRegistrar::~CVCallHostsRegistrar()
{
    SetVCallHosts(VCallHosts{});
    m_pMessenger.reset();
    m_pQuality.reset();
    m_pCallMgr.reset();
}
