#include "vcall/VCallMgrEvents.h"

#include "services/CallMgr.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"

CVideoCallMgr* RunningCallMgr()
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->MainDlg())
        return nullptr;
    return dynamic_cast<CVideoCallMgr*>(GetCallMgr());
}

void CTaskGui_VCallMgr::Execute()
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        m_Handler(*mgr);
}

// ---- The common part of the two sinks -------------------------------------------------------------

VCallMgrEvents::~VCallMgrEvents()
{
    CriticalSectionLock g(m_Lock);
    m_pMarshal = nullptr;
}

void VCallMgrEvents::SetMarshal(CUIMarshal* marshal)
{
    ComPtr<CUIMarshal> keep(marshal);
    CriticalSectionLock g(m_Lock);
    std::swap(m_pMarshal, keep);
}

void VCallMgrEvents::Detach()
{
    std::unique_lock<std::shared_mutex> g(m_MgrLock);
    m_pMgr = nullptr;
}

ComPtr<CUIMarshal> VCallMgrEvents::GetMarshal() const
{
    CriticalSectionLock g(m_Lock);
    return m_pMarshal;
}

void VCallMgrEvents::Post(const char16_t* name, CTaskGui_VCallMgr::Handler handler)
{
    ComPtr<CUIMarshal> marshal = GetMarshal();
    if (!marshal || !marshal->IsAlive())
        return;
    ComPtr<CTaskGui> task(new CTaskGui_VCallMgr(name, std::move(handler)));
    marshal->PostGuiTask(task.Get());
}

// ---- The media-session client's callbacks ---------------------------------------------------------

// Every argument is captured by value: texts are copied and reference-counted records are held by the
// task until it is destroyed.
#define AVS_TASK(Operation) u"CTaskGui_VCallMgr_AvsClient_" u## #Operation

void AvsClientEvents::OnJoinSession(CJoinSessionParams* params, SYSUtils::IErrorInfoEx* error)
{
    const int code = error ? vcConnectFail : vcConnectOK;
    Post(AVS_TASK(OnJoinSession),
         [code, p = CObjPtr<CJoinSessionParams>(params)](CVideoCallMgr& mgr) { mgr.ProcessEvent(code, p.Get()); });
}

void AvsClientEvents::OnClientUp(const std::u16string& id, DWORD remoteId)
{
    Post(AVS_TASK(OnClientUp), [id, remoteId](CVideoCallMgr& mgr) { mgr.AvsClient_OnClientUp(id, remoteId); });
}

void AvsClientEvents::OnClientDown(const std::u16string& id, DWORD remoteId)
{
    Post(AVS_TASK(OnClientDown), [id, remoteId](CVideoCallMgr& mgr) { mgr.AvsClient_OnClientDown(id, remoteId); });
}

void AvsClientEvents::OnAudioInOnRes(LONG value)
{
    Post(AVS_TASK(OnAudioInOnRes), [value](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioInOnRes(value); });
}

void AvsClientEvents::OnAudioInOffRes()
{
    Post(AVS_TASK(OnAudioInOffRes), [](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioInOffRes(); });
}

void AvsClientEvents::OnAudioOutOnRes(LONG value)
{
    Post(AVS_TASK(OnAudioOutOnRes), [value](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioOutOnRes(value); });
}

void AvsClientEvents::OnAudioOutOffRes()
{
    Post(AVS_TASK(OnAudioOutOffRes), [](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioOutOffRes(); });
}

void AvsClientEvents::OnAudioRenderStatus(LONG status)
{
    Post(AVS_TASK(OnAudioRenderStatus), [status](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioRenderStatus(status); });
}

void AvsClientEvents::OnAudioCaptureStatus(LONG status)
{
    Post(AVS_TASK(OnAudioCaptureStatus),
         [status](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioCaptureStatus(status); });
}

void AvsClientEvents::OnVideoCaptureStatus(LONG status)
{
    Post(AVS_TASK(OnVideoCaptureStatus),
         [status](CVideoCallMgr& mgr) { mgr.AvsClient_OnVideoCaptureStatus(status); });
}

void AvsClientEvents::OnError(SYSUtils::IErrorInfoEx* error, LONG code)
{
    Post(AVS_TASK(OnError), [e = ComPtr<SYSUtils::IErrorInfoEx>(error), code](CVideoCallMgr& mgr) {
        mgr.AvsClient_OnError(e.Get(), code);
    });
}

void AvsClientEvents::OnStreamProtocolChanged(LONG protocol)
{
    Post(AVS_TASK(OnStreamProtocolChanged),
         [protocol](CVideoCallMgr& mgr) { mgr.GetQocMgr().OnProtocolChanged(int(protocol)); });
}

void AvsClientEvents::OnAudioInfo(CAObject* info)
{
    Post(AVS_TASK(OnAudioInfo),
         [i = CObjPtr<CAObject>(info)](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioInfo(i.Get()); });
}

void AvsClientEvents::OnInboundConnectionStatus(CConnectionStatus* status)
{
    Post(AVS_TASK(OnInboundConnectionStatus), [s = CObjPtr<CConnectionStatus>(status)](CVideoCallMgr& mgr) {
        mgr.AvsClient_OnInboundConnectionStatus(s.Get());
    });
}

void AvsClientEvents::OnOutboundConnectionStatus(CConnectionStatus* status)
{
    Post(AVS_TASK(OnOutboundConnectionStatus), [s = CObjPtr<CConnectionStatus>(status)](CVideoCallMgr& mgr) {
        mgr.AvsClient_OnOutboundConnectionStatus(s.Get());
    });
}

void AvsClientEvents::OnAudioCodecChange(LONG)
{
    Post(AVS_TASK(OnAudioCodecChange), [](CVideoCallMgr&) {});
}

void AvsClientEvents::OnVideoOutOffRes()
{
    Post(AVS_TASK(OnVideoOutOffRes), [](CVideoCallMgr& mgr) { mgr.AvsClient_OnVideoOutOffRes(); });
}

void AvsClientEvents::OnVideoOutOnRes(LONG result, DWORD remoteId)
{
    Post(AVS_TASK(OnVideoOutOnRes),
         [result, remoteId](CVideoCallMgr& mgr) { mgr.AvsClient_OnVideoOutOnRes(result, remoteId); });
}

void AvsClientEvents::OnVideoInOnRes(CVideoInState* record)
{
    Post(AVS_TASK(OnVideoInOnRes),
         [r = CObjPtr<CVideoInState>(record)](CVideoCallMgr& mgr) { mgr.AvsClient_OnVideoInOnRes(r.Get()); });
}

void AvsClientEvents::OnVideoInOffRes(CVideoInState* record)
{
    Post(AVS_TASK(OnVideoInOffRes),
         [r = CObjPtr<CVideoInState>(record)](CVideoCallMgr& mgr) { mgr.AvsClient_OnVideoInOffRes(r.Get()); });
}

void AvsClientEvents::OnVideoFrame(DWORD remoteId, CVideoFrame* frame, CVideoFrame* companion)
{
    WithManager([&](CVideoCallMgr& mgr) { mgr.OnVideoFrame(remoteId, frame, companion); });
}

void AvsClientEvents::OnCustomMsg(LONG value, const std::u16string& text)
{
    Post(AVS_TASK(OnCustomMsg), [value, text](CVideoCallMgr& mgr) { mgr.AvsClient_OnCustomMsg(value, text); });
}

void AvsClientEvents::OnAudioInProblem(LONG)
{
    Post(AVS_TASK(OnAudioInProblem), [](CVideoCallMgr&) {});
}

void AvsClientEvents::OnSignalActivityStatusChanged(WORD status)
{
    Post(AVS_TASK(OnSignalActivityStatusChanged),
         [status](CVideoCallMgr& mgr) { mgr.AvsClient_OnSignalActivityStatusChanged(status); });
}

void AvsClientEvents::OnAudioOutDelay(LONG delay)
{
    Post(AVS_TASK(OnAudioOutDelay), [delay](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioOutDelay(delay); });
}

void AvsClientEvents::OnAudioInDelay(LONG delay)
{
    Post(AVS_TASK(OnAudioInDelay), [delay](CVideoCallMgr& mgr) { mgr.AvsClient_OnAudioInDelay(delay); });
}

void AvsClientEvents::OnPhoneMakeCallRes(CCallParams* call, DWORD value1, DWORD value2)
{
    Post(AVS_TASK(OnPhoneMakeCallRes), [c = CObjPtr<CCallParams>(call), value1, value2](CVideoCallMgr& mgr) {
        mgr.AvsClient_OnPhoneMakeCallRes(c.Get(), value1, value2);
    });
}

void AvsClientEvents::OnPhoneClientUp(DWORD remoteId, CAObject* info)
{
    Post(AVS_TASK(OnPhoneClientUp), [remoteId, i = CObjPtr<CAObject>(info)](CVideoCallMgr& mgr) {
        mgr.AvsClient_OnPhoneClientUp(remoteId, i.Get());
    });
}

void AvsClientEvents::OnPhoneClientDown(DWORD remoteId)
{
    Post(AVS_TASK(OnPhoneClientDown), [remoteId](CVideoCallMgr& mgr) { mgr.AvsClient_OnPhoneClientDown(remoteId); });
}

void AvsClientEvents::OnRenderNotify(DWORD value1, DWORD value2)
{
    WithManager([&](CVideoCallMgr& mgr) { mgr.OnRenderNotify(value1, value2); });
}

void AvsClientEvents::OnDesktopViewFrame(DWORD remoteId, CVideoFrame* frame)
{
    WithManager([&](CVideoCallMgr& mgr) { mgr.OnDesktopViewFrame(remoteId, frame); });
}

void AvsClientEvents::OnDesktopViewState(LONG state)
{
    WithManager([&](CVideoCallMgr& mgr) { mgr.OnDesktopViewState(state); });
}

void AvsClientEvents::OnCodecInfoChange(const std::u16string& text)
{
    Post(AVS_TASK(OnCodecInfoChange), [text](CVideoCallMgr& mgr) { mgr.AvsClient_OnCodecInfoChange(text); });
}

void AvsClientEvents::OnUserVideoFlag(LONG kind, DWORD remoteId, LONG value)
{
    WithManager([&](CVideoCallMgr& mgr) { mgr.OnUserVideoFlag(kind, remoteId, value); });
}

#undef AVS_TASK

// ---- The quality manager's reports ----------------------------------------------------------------

void QocMgrEvents::OnQocProblem(int8_t kind, int8_t level)
{
    Post(u"CTaskGui_VCallMgr_OnQocProblem",
         [kind, level](CVideoCallMgr& mgr) { mgr.OnQocProblem(BYTE(kind), BYTE(level)); });
}

void QocMgrEvents::OnQocBwChange(int code, int value)
{
    Post(u"CTaskGui_VCallMgr_OnQocBwChange", [code, value](CVideoCallMgr& mgr) {
        CallUsage().SetStatistic(DWORD(code), LONG(value));
        if (code == 7)
            mgr.OnQocBwChange();
    });
}

void QocMgrEvents::SendCM(const std::u16string& imId, const std::u16string& message)
{
    Post(u"CTaskGui_VCallMgr_SendCM", [imId, message](CVideoCallMgr& mgr) { mgr.SendCM(imId, message); });
}

void QocMgrEvents::OnVideoPause(DWORD remoteId)
{
    Post(u"CTaskGui_VCallMgr_OnVideoPause", [remoteId](CVideoCallMgr& mgr) { mgr.OnVideoPause(remoteId); });
}

void QocMgrEvents::OnVideoResume(DWORD remoteId)
{
    Post(u"CTaskGui_VCallMgr_OnVideoResume", [remoteId](CVideoCallMgr& mgr) { mgr.OnVideoResume(remoteId); });
}

// ---- The render manager's callbacks ---------------------------------------------------------------

void VCRenderEvents::CancelCallTo(const std::u16string& id, bool phone)
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        mgr->CancelCall(id, phone, 0);
}

void VCRenderEvents::OnRenderChanged(BYTE mode, bool created, bool flag)
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        mgr->OnRenderChanged(mode, created ? 1 : 0, flag ? 1 : 0);
}

void VCRenderEvents::DropCall(LONG remoteId)
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        mgr->DropCall(DWORD(remoteId));
}

void VCRenderEvents::SetSharingState(LONG start, LONG withTimeout, LONG keepCamera)
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        mgr->SetDesktopSharingState(start != 0, withTimeout != 0, keepCamera != 0);
}

void VCRenderEvents::StopSharing()
{
    if (CVideoCallMgr* mgr = RunningCallMgr())
        mgr->StopDesktopSharing();
}

void VCRenderEvents::Minimize(CVCUser* user, bool minimize)
{
    if (!RunningCallMgr() || !CallWindows().HasCallWindow())
        return;
    // The call window takes the posted reference; a post that fails gives it back at once.
    CEvt_VCMENU* event = new CEvt_VCMENU(minimize ? 11 : 12, user);
    event->AddRefObj();
    if (!CallWindows().PostToCallWindow(WM_VCMENU, reinterpret_cast<WPARAM>(event), 0))
        event->ReleaseObj();
}

void VCRenderEvents::SetFullscreen(CVCUser* user, bool on, bool value)
{
    CVideoCallMgr* mgr = RunningCallMgr();
    if (!mgr)
        return;
    // No full screen while a desktop is shared: the render manager's full-screen lock is given back.
    const CObjPtr<CVCUser> self = mgr->GetSelfUser();
    if (mgr->GetDesktopSharingUser() || (self && self->m_Status.SharingFlags() != 0)) {
        mgr->GetRenderMgr().Unlock();
        return;
    }
    if (CallWindows().HasCallWindow())
        CallWindows().SetFullScreen(on, user, value);
}

void VCRenderEvents::UserChanged()
{
    if (RunningCallMgr() && CallWindows().HasCallWindow())
        CallWindows().PostToCallWindow(WM_RENDER_USERCHANGED, 0, 0);
}
