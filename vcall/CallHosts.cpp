#include "vcall/CallHosts.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/Log.h"
#include "model/GUIUsers.h"
#include "services/MainDlg.h"
#include "services/UsageReporting.h"

bool IVCallDevices::HardwareH264Available() { return IsHardwareH264Available(); }
void IVCallUsage::AddMetric(CMetricEventBase* event) { ::AddMetric(event); }

namespace {

struct DefaultWindows final : IVCallWindows {
    // Without a call window no device button is active, and there is no panel or room text to keep.
    int DeviceButtonState(const std::u16string&) override { return -1; }
    void SetDeviceButtonState(const std::u16string&, int) override {}
    void CloseSidePanel() override {}
    void SetRoomText(const std::u16string&, bool) override {}
    std::u16string RoomText() override { return {}; }
    // Without a main window a room request goes straight to call control.
    bool RoomHandOffTest() override { return false; }
    void HandRoomToCallWindow(CConnectToRoom*) override {}
    // Without a main window there are no limits or settings of its own (none set, no error correction
    // chosen, no hardware acceleration), no message is answered (1) and nothing is posted to it.
    DWORD MaxVideoUsers() override { return 0; }
    DWORD RingSeconds() override { return 0; }
    DWORD ServerCheckPeriod() override { return 0; }
    LONG VideoErrorCorrection() override { return -1; }
    bool HardwareAccelerationAllowed() override { return false; }
    LRESULT SendToMainDlg(UINT, const std::u16string*, LPARAM) override { return 1; }
    void PostObjectsToMainDlg(UINT, CAObject*, CAObject*) override {}
    void KillRoomPopup(const std::u16string&) override {}
    void WatchTogetherCommand(const std::u16string&, CVCUser*) override {}
    // Without a call window there is nothing to show, restore, post to or refresh.
    bool HasCallWindow() override { return false; }
    void RestoreCallWindow() override {}
    bool PostToCallWindow(UINT, WPARAM, LPARAM) override { return false; }
    void RefreshCaption() override {}
    void RefreshParticipants() override {}
    void SetCallWindowState(int, LONG) override {}
    void SetCallWindowButton(int, bool) override {}
    void CallWindowCommand(int, LONG) override {}
    void SetCallAlert(int, bool) override {}
    void MarkRenderModeEntry(int) override {}
    void SetFullScreen(bool, CVCUser*, bool) override {}
    // Nor its device panel: no devices, no camera.
    void AddCallDevices(IAVDeviceControl*) override {}
    void RefreshDevice(const std::u16string&) override {}
    void SetDeviceOff(const std::u16string&) override {}
    bool HasCameraDevice() override { return false; }
    void SetSpeakersMuted(bool) override {}
    // Nor its player and adverts.
    void WatchTogetherStatusRequest(CVCUser*) override {}
    void ShowVideoAd(const std::u16string&, const std::u16string&, bool) override {}
    void ShowInCallAd(const std::u16string&, const std::u16string&, bool) override {}
    void EndInCallAd(bool, bool) override {}
    // Nor its desktop sharing: the one monitor, unnamed, and no share to restart.
    std::u16string MonitorName(int) override { return {}; }
    int ActiveMonitors() override { return 1; }
    void RestartSharing(int) override {}
    // Without a call window nothing lets the microphone open during a shared video.
    bool CallWindowAllowsMicrophone() override { return false; }
    // Nor is any pop-up shown.
    bool IncomingPopupVisible(WPARAM) override { return false; }
    void SendToPopup(WPARAM, UINT, const std::u16string&, LPARAM, DWORD) override {}
    void ShowCreditPurchase() override {}
    void ShowNotice(int) override {}
    // Nor an advert, a blocking child, a participant view or a side bar to report on, nor a
    // watch-together view to close.
    bool CallWindowShowsAdvert() override { return false; }
    bool BlockingChildShown() override { return false; }
    bool ParticipantViewActive() override { return false; }
    bool CallWindowChildAlive() override { return false; }
    void CloseWatchTogetherView() override {}
};
// Without a render manager nothing is shown, and no render engine is there to probe.
struct DefaultRender final : IVCallRender {
    void RenderModeChangeInfo(CVCUser*, int) override {}
    void ClientUp(CVCUser*) override {}
    void ClientFrame(CVCUser*) override {}
    void ParticipantStatus(CVCUser*) override {}
    void UpdateState() override {}
    void CallBusy(const std::u16string&, const std::u16string&) override {}
    void ShowCallUI(CVCUser*, CVCUser*, bool) override {}
    void SetRecordingIndicator(bool, bool) override {}
    void SessionEnded() override {}
    void StopConnect() override {}
    void ConnectFailed() override {}
    void CallFailed() override {}
    void StartConnect() override {}
    void SwitchUser(const std::u16string&, const std::u16string&, CVCUser*) override {}
    void EndOfCall() override {}
    void ClientDown(DWORD) override {}
    void CancelCall(const std::u16string&, const std::u16string&) override {}
    void CallAccepted(const std::u16string&, const std::u16string&, bool) override {}
    void StopWaiting() override {}
    void SwitchingToConf() override {}
    void SetHighQualitySender(CVCUser*, DWORD, DWORD) override {}
    void CleanFrameMgr() override {}
    void StartSkypeCall() override {}
    void DesktopViewFrame(DWORD, CVideoFrame*) override {}
    void AudioMix(DWORD, DWORD) override {}
    void SetVideoFormats(const std::vector<DWORD>&) override {}
    bool Check3DSupport() override { return false; }
    bool CheckPixelShader2Support() override { return false; }
    void SetRenderEvents(RenderEngine::RenderEvents*) override {}
    void Unlock() override {}
};
// Without a sound manager (a process that plays no sound) the calls stay silent.
struct DefaultSounds final : IVCallSounds {
    void PlaySound(int) override {}
    void StopFacility(int) override {}
    void PlayNamedSound(const std::u16string&) override {}
};
// Without the recorder nothing records, and there is no lock to hold.
struct DefaultRecorder final : IVCallRecorder {
    void LockWrite() override {}
    void UnlockWrite() override {}
    bool IsRecording() override { return false; }
    void WriteUserState(CVCUser*) override {}
};
// Without the devices subsystem there is no camera and no audio device to list.
struct DefaultDevices final : IVCallDevices {
    bool FindVideoDevice(const std::u16string&, std::u16string&, bool&) override { return false; }
    bool GetFirstVideoDevice(std::u16string&, bool&) override { return false; }
    void RefreshAudioDevices() override {}
};
// Without usage reporting and billing nothing is counted and nothing is spent.
struct DefaultUsage final : IVCallUsage {
    void SetStatistic(DWORD, LONG) override {}
    void StopTracking(DWORD, const std::u16string&, int) override {}
    float SpentCredits() override { return 0.0f; }
};
// Without quality control the media get the standard packet size (548 bytes) as their quality value, no
// bandwidth adaptation runs, and no level has a bit rate or a frame rate of its own.
struct DefaultQuality final : IVCallQuality {
    DWORD QualityValue() override { return 548; }
    DWORD Bitrate(int, bool) override { return 0; }
    int FrameRate() override { return 0; }
    void ClearAdaptation() override {}
    void Stop() override {}
    void RemoveUser(DWORD) override {}
    void ResendBW() override {}
    void SetViewUser(int, DWORD) override {}
    void DelayAdaptation(bool) override {}
};
// Without the service's IM connection nothing is sent.
struct DefaultMessenger final : IVCallMessenger {
    bool IsConnected() override { return false; }
    void SendAIMsg(const std::u16string&, IAIMsg*) override {}
};
// Without the call history there is no current-call record.
struct DefaultHistory final : IVCallHistory {
    void OnEndCall() override {}
    void PutIncoming(CGUIUser*) override {}
    void PutOutgoing(CGUIUsers*) override {}
    void OnOutgoing(const std::u16string&, int) override {}
    void OnConnected(const std::u16string&, bool) override {}
    void PutAccepted(CGUIUser*) override {}
    void OnIncoming(const std::u16string&, const std::u16string&) override {}
    CObjPtr<CGUIUsers> CurrentCallUsers() override { return CObjPtr<CGUIUsers>(new CGUIUsers); }
    DWORD TakePhoneTimeSoFar() override { return 0; }
};

VCallHosts g_hosts;

template <class I, class D>
I& HostOr(I* host)
{
    static D fallback;
    return host ? *host : fallback;
}

} // namespace

void SetVCallHosts(const VCallHosts& hosts) { g_hosts = hosts; }

IVCallWindows& CallWindows() { return HostOr<IVCallWindows, DefaultWindows>(g_hosts.windows); }
IVCallRender& CallRender() { return HostOr<IVCallRender, DefaultRender>(g_hosts.render); }
IVCallSounds& CallSounds() { return HostOr<IVCallSounds, DefaultSounds>(g_hosts.sounds); }
IVCallRecorder& CallRecorder() { return HostOr<IVCallRecorder, DefaultRecorder>(g_hosts.recorder); }
IVCallDevices& CallDevices() { return HostOr<IVCallDevices, DefaultDevices>(g_hosts.devices); }
IVCallUsage& CallUsage() { return HostOr<IVCallUsage, DefaultUsage>(g_hosts.usage); }
IVCallQuality& CallQuality() { return HostOr<IVCallQuality, DefaultQuality>(g_hosts.quality); }
IVCallMessenger& CallMessenger() { return HostOr<IVCallMessenger, DefaultMessenger>(g_hosts.messenger); }
IVCallHistory& CallHistory() { return HostOr<IVCallHistory, DefaultHistory>(g_hosts.history); }

void StopCallLoopSound()
{
    LogWrite(LOG_SITE_NAMED("velm", u"SndMan.h", LOG_INFO), u"SND: StopFacility %s", u"VCallLp");
    CallSounds().StopFacility(kSoundFacilityCallLoop);
}

void PlayEndOfCallSound()
{
    LogWrite(LOG_SITE_NAMED("velm", u"SndMan.h", LOG_INFO), u"SND: PlaySound %s", u"END_VC");
    CallSounds().PlaySound(kSoundEndOfCall);
}


void PlayCallSound(const std::u16string& name)
{
    LogWrite(LOG_SITE_NAMED("velm", u"SndMan.h", LOG_INFO), u"SND: PlaySound %s", name.c_str());
    CallSounds().PlayNamedSound(name);
}

void RestoreVCallDlg()
{
    if (CallWindows().HasCallWindow())
        CallWindows().RestoreCallWindow();
}
