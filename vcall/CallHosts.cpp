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
