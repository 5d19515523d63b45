// The call manager's handling of the media-session client's and the quality manager's results: each is
// logged, turned into a call event when the state machine needs one, and evaluated against the quality
// manager's thresholds where it reports loss or delay. The frame callbacks run on the media threads.
#include "vcall/VideoCallMgr.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "im/AIMsg.h"
#include "netutils/ResolutionBitFromIndex.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/MediaResults.h"
#include "vcall/RenderModes.h"
#include "vcall/VCallMgrEvents.h"

#include <algorithm>
#include <limits>

#define AVS_LOG(level) LOG_SITE("velm", level)

namespace {

// Statistics of the media-session results.
constexpr DWORD kStatLossIn = 47;
constexpr DWORD kStatAudioInDelay = 48;
constexpr DWORD kStatLossOut = 65;
constexpr DWORD kStatAudioOutDelay = 66;
constexpr DWORD kStatCallWindowOnBwChange = 101;

// The codec id of a capability bit: 1 H.264, 2 VP7, 4 VP8; -1 for any other value.
LONG CodecOfBit(LONG bit)
{
    switch (bit) {
    case 1: return kCodecH264;
    case 2: return kCodecVP7;
    case 4: return kCodecVP8;
    default: return -1;
    }
}

// A loss as the statistics take it: truncated, and 0 for a value that is no percentage.
LONG LossStatistic(double loss)
{
    if (!(loss >= 0.0))
        return 0;
    return loss >= double(std::numeric_limits<LONG>::max()) ? std::numeric_limits<LONG>::max() : LONG(loss);
}

} // namespace

// ---- Decisions ------------------------------------------------------------------------------------

LossReport EvaluateLossReport(double loss, DWORD problemThreshold, DWORD criticalThreshold, BYTE& stable)
{
    if (loss >= double(criticalThreshold)) {
        stable = 0;
        return LossReport::Critical;
    }
    if (loss >= double(problemThreshold)) {
        stable = 0;
        return LossReport::Problem;
    }
    if (stable)
        return LossReport::None;
    stable = 1;
    return LossReport::Stable;
}

CodecChoice ChooseCodecs(const VideoCapabilityInfo& capabilities)
{
    CodecChoice choice;
    const LONG vc = win::LeadingInt(capabilities.GetParam(u"vc"));
    LONG dvc = win::LeadingInt(capabilities.GetParam(u"dvc"));
    if (dvc == 0)
        dvc = 2;
    if (vc <= 0)
        return choice;
    choice.decoder = CodecOfBit(dvc);
    if (capabilities.m_Codecs & kCapabilityVP8) {
        choice.encoder = kCodecVP8;
    } else {
        choice.encoder = CodecOfBit(vc);
        if (choice.encoder < 0)
            return choice;
    }
    choice.apply = true;
    return choice;
}

// ---- Sinks of a session ---------------------------------------------------------------------------

CObjPtr<AvsClientEvents> CVideoCallMgr::NewSessionEvents()
{
    ComPtr<CUIMarshal> marshal = GetUIMarshal();
    if (m_pMediaParams->m_pEvents)
        if (auto* old = dynamic_cast<AvsClientEvents*>(m_pMediaParams->m_pEvents.Get()))
            old->Detach();
    CObjPtr<AvsClientEvents> sink(new AvsClientEvents(this, marshal.Get()));
    m_pMediaParams->m_pEvents = sink.Get();
    m_pQocEvents->SetMarshal(marshal.Get());
    return sink;
}

// ---- Participants up and down ---------------------------------------------------------------------

void CVideoCallMgr::AvsClient_OnClientUp(const std::u16string& id, DWORD remoteId)
{
    CObjPtr<CClientUpDown> record(new CClientUpDown);
    record->m_Id = contact_text::ToLower(id);
    record->m_RemoteId = remoteId;
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: ClientUp %s, rid: %ld", record->m_Id.c_str(), static_cast<long>(LONG(remoteId)));
    // A visitor through an applet is shown by the name its id carries.
    if (CObjPtr<CGUIUser> contact = MainDlgUserById(record->m_Id); contact && contact->GetUserType() == USER_APPLET)
        contact->SetDisplayName(CGUIUser::MakeNameFromId(USER_APPLET, contact->GetUserName()));
    ProcessEvent(vcClientUp, record.Get());
}

bool CVideoCallMgr::OtherOfKindRemains(int kind, const std::u16string& id)
{
    // The own participant going down ends the regular span whoever else is there.
    if (kind == 0 && m_pSelfUser && win::WStrICmp(id.c_str(), m_pSelfUser->GetId().c_str()) == 0)
        return false;
    // Participants still present are those whose time record is open.
    const std::u16string name = CGUIUser::UserNameFromJid(id);
    for (const auto& [key, record] : m_ParticipantTimes) {
        if (record->Kind() == kind && record->End() == 0 && win::WStrICmp(key.c_str(), name.c_str()) != 0)
            return true;
    }
    return false;
}

void CVideoCallMgr::AvsClient_OnClientDown(const std::u16string& id, DWORD remoteId)
{
    CObjPtr<CClientUpDown> record(new CClientUpDown);
    record->m_Id = contact_text::ToLower(id);
    record->m_RemoteId = remoteId;
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: ClientDown %s, rid: %ld", record->m_Id.c_str(),
             static_cast<long>(LONG(remoteId)));
    ProcessEvent(vcClientDown, record.Get());
    CallHistory().OnConnected(record->m_Id, false);

    CObjPtr<CVCUserForStatistics> time = GetParticipantTime(CGUIUser::UserNameFromJid(record->m_Id));
    if (!time || time->End() != 0)
        return;
    const ULONGLONG now = FileTimeNow();
    time->Close(now);
    const LONG kind = time->Kind();
    if (kind < 0 || kind > 2 || OtherOfKindRemains(kind, record->m_Id))
        return;
    KindSpan& span = SpanOf(kind);
    if (span.start != 0 && span.end == 0) {
        span.end = now;
        span.seconds += now > span.start ? static_cast<DWORD>((now - span.start) / 10000000ULL) : 0;
    }
}

// ---- Own media results ----------------------------------------------------------------------------

void CVideoCallMgr::AvsClient_OnAudioInOnRes(LONG value)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnAudioInOnRes(%d)", int(value));
    ProcessEvent(vcAudioInOnRes, new CLongParam(value));
}

void CVideoCallMgr::AvsClient_OnAudioInOffRes()
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnAudioInOffRes");
    ProcessEvent(vcAudioInOffRes, nullptr);
}

void CVideoCallMgr::AvsClient_OnAudioOutOnRes(LONG value)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnAudioOutOnRes(%d)", int(value));
    ProcessEvent(vcAudioOutOnRes, new CLongParam(value));
}

void CVideoCallMgr::AvsClient_OnAudioOutOffRes()
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnAudioOutOffRes");
    ProcessEvent(vcAudioOutOffRes, nullptr);
}

void CVideoCallMgr::AvsClient_OnAudioRenderStatus(LONG status)
{
    m_nRenderStatus = status;
    ProcessEvent(status != 0 ? vcAudioRenderNA : vcAudioRenderA, nullptr);
}

void CVideoCallMgr::AvsClient_OnAudioCaptureStatus(LONG status)
{
    m_nCaptureStatus = status;
    ProcessEvent(status != 0 ? vcAudioCaptureNA : vcAudioCaptureA, nullptr);
}

void CVideoCallMgr::AvsClient_OnVideoCaptureStatus(LONG status)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: AvsClient_OnVideoCaptureStatus(%d)", int(status));
    m_nVideoCaptureStatus = status;
    m_CaptureReport = 2;
    ProcessEvent(status != 0 ? vcVideoCaptureNA : vcVideoCaptureA, nullptr);
}

void CVideoCallMgr::AvsClient_OnError(SYSUtils::IErrorInfoEx* error, LONG code)
{
    LogWrite(AVS_LOG(LOG_ERROR), u"AVS: Error %ld", static_cast<long>(code));
    ProcessEvent(vcAVSError, new CAvsError(error, code));
}

void CVideoCallMgr::AvsClient_OnVideoOutOffRes()
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: VideoOutOffRes");
    ProcessEvent(vcVideoOutOffRes, nullptr);
}

void CVideoCallMgr::AvsClient_OnVideoOutOnRes(LONG result, DWORD format)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: VideoOutOnRes (%ld)", static_cast<long>(result));
    CObjPtr<CVideoOutOnRes> record(new CVideoOutOnRes);
    record->m_Result = result;
    record->m_FormatIndex = static_cast<LONG>(format);
    ProcessEvent(vcVideoOutOnRes, record.Get());
}

void CVideoCallMgr::AvsClient_OnVideoInOnRes(CVideoInState* record)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnVideoInOnRes");
    ProcessEvent(vcVideoInOnRes, record);
}

void CVideoCallMgr::AvsClient_OnVideoInOffRes(CVideoInState* record)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: OnVideoInOffRes");
    ProcessEvent(vcVideoInOffRes, record);
}

void CVideoCallMgr::AvsClient_OnCustomMsg(LONG sender, const std::u16string& text)
{
    CObjPtr<CCustomMsg> record(new CCustomMsg);
    record->m_Text = text;
    record->m_Sender = static_cast<DWORD>(sender);
    ProcessEvent(vcCustomMsg, record.Get());
}

void CVideoCallMgr::AvsClient_OnAudioInfo(CAObject* info)
{
    CObjPtr<CEvt_CLIENT_VOLUME> event(new CEvt_CLIENT_VOLUME(info));
    Notify(event.Get());
}

void CVideoCallMgr::AvsClient_OnSignalActivityStatusChanged(WORD status)
{
    CObjPtr<CEvt_MIC_ACTIVITY> event(new CEvt_MIC_ACTIVITY(status));
    Notify(event.Get());
}

// ---- Telephone results ----------------------------------------------------------------------------

void CVideoCallMgr::AvsClient_OnPhoneMakeCallRes(CCallParams* call, DWORD value1, DWORD value2)
{
    OnPhoneMakeCallRes(call ? call->m_Number : std::u16string(), value1, value2);
}

void CVideoCallMgr::AvsClient_OnPhoneClientUp(DWORD remoteId, CAObject* info)
{
    const auto* call = dynamic_cast<const CCallParams*>(info);
    OnPhoneClientUp(remoteId, call ? call->m_Number : std::u16string());
}

void CVideoCallMgr::AvsClient_OnPhoneClientDown(DWORD remoteId) { OnPhoneClientDown(remoteId); }

// ---- Loss and delay -------------------------------------------------------------------------------

void CVideoCallMgr::EvaluateLoss(double loss, bool outbound)
{
    CQOCMgr& qoc = *m_pQocMgr;
    DWORD problem = 0;
    DWORD critical = 0;
    {
        CriticalSectionLock g(qoc.GetLock());
        (outbound ? qoc.m_fLostOut : qoc.m_fLostIn) = loss;
        problem = DWORD(qoc.m_Params.m_nErrNonCritical);
        critical = DWORD(qoc.m_Params.m_nErrCritical);
    }
    CallUsage().SetStatistic(outbound ? kStatLossOut : kStatLossIn, LossStatistic(loss));
    LogWrite(AVS_LOG(LOG_INFO),
             outbound ? u"AvsClient_OnOutboundConnectionStatus packet loss: %.2f"
                      : u"AvsClient_OnInboundConnectionStatus packet loss : %.2f",
             loss);
    switch (EvaluateLossReport(loss, problem, critical, outbound ? m_bSendStable : m_bReceiveStable)) {
    case LossReport::Critical:
    case LossReport::Problem: {
        const int isCritical = loss >= double(critical) ? 1 : 0;
        if (outbound)
            qoc.OnSendProblem(isCritical, 1);
        else
            qoc.OnReceiveProblem(isCritical, 1);
        break;
    }
    case LossReport::Stable:
        if (outbound)
            qoc.OnSendOK();
        else
            qoc.OnReceiveOK();
        break;
    case LossReport::None: break;
    }
}

void CVideoCallMgr::AvsClient_OnOutboundConnectionStatus(CConnectionStatus* status)
{
    if (status)
        EvaluateLoss(status->m_fPacketLoss, true);
}

void CVideoCallMgr::AvsClient_OnInboundConnectionStatus(CConnectionStatus* status)
{
    if (status)
        EvaluateLoss(status->m_fPacketLoss, false);
}

void CVideoCallMgr::AvsClient_OnAudioInDelay(LONG delay)
{
    CQOCMgr& qoc = *m_pQocMgr;
    int threshold = 0;
    int critical = 0;
    {
        CriticalSectionLock g(qoc.GetLock());
        qoc.m_nADelayIn = delay;
        threshold = qoc.m_Params.m_nAudioDelayNonCritical;
        critical = qoc.m_Params.m_nAudioDelayCritical;
    }
    CallUsage().SetStatistic(kStatAudioInDelay, delay);
    if (delay < threshold) {
        LogWrite(AVS_LOG(LOG_INFO), u"VCALL: OnReceiveStable (delay: %ld)", static_cast<long>(delay));
        qoc.OnReceiveOK();
        return;
    }
    const bool isCritical = delay >= critical;
    LogWrite(AVS_LOG(LOG_INFO), u"VCALL: OnAudioInDelay: %ld (%s)", static_cast<long>(delay),
             isCritical ? u"critical" : u"non critical");
    qoc.OnAudioReceiveProblem(isCritical ? 1 : 0);
}

void CVideoCallMgr::AvsClient_OnAudioOutDelay(LONG delay)
{
    CQOCMgr& qoc = *m_pQocMgr;
    int threshold = 0;
    int critical = 0;
    {
        CriticalSectionLock g(qoc.GetLock());
        qoc.m_nADelayOut = delay;
        threshold = qoc.m_Params.m_nAudioDelayNonCritical;
        critical = qoc.m_Params.m_nAudioDelayCritical;
    }
    CallUsage().SetStatistic(kStatAudioOutDelay, delay);
    if (delay < threshold)
        return;
    const bool isCritical = delay >= critical;
    LogWrite(AVS_LOG(LOG_INFO), u"VCALL: OnAudioOutDelay: %ld (%s)", static_cast<long>(delay),
             isCritical ? u"critical" : u"non critical");
    qoc.OnAudioSendProblem(isCritical ? 1 : 0);
}

// ---- Codec choice ---------------------------------------------------------------------------------

void CVideoCallMgr::AvsClient_OnCodecInfoChange(const std::u16string& text)
{
    LogWrite(AVS_LOG(LOG_INFO), u"AVS: CodecInfoChanged: '%s'", text.c_str());
    m_Capabilities.Parse(text);
    const CodecChoice choice = ChooseCodecs(m_Capabilities);
    if (!choice.apply)
        return;
    CVideoOutParams& out = *m_pMediaParams->m_pVideoOut;
    bool encoderChanged = false;
    bool restartView = false;
    if (DWORD(choice.encoder) != out.m_EncoderCodec) {
        out.m_EncoderCodec = DWORD(choice.encoder);
        encoderChanged = true;
    }
    if (DWORD(choice.decoder) != out.m_DecoderCodec) {
        restartView = m_pDesktopSharer && m_pDesktopSharer.Get() == m_pSelfUser.Get();
        out.m_DecoderCodec = DWORD(choice.decoder);
    }
    // The common set may limit the bit rate of the format being sent.
    const DWORD bitrate = GetFormatBitrate(out.m_VideoFormat);
    if (bitrate != 0 && bitrate != out.m_Bitrate) {
        out.m_Bitrate = bitrate;
        encoderChanged = true;
    }
    if (encoderChanged && !m_bNoCall && !m_bOwnVideoOff && m_bMediaActive && m_pSelfUser &&
        m_pSelfUser->m_Status.CameraPresent()) {
        // Sending restarts with the new codec.
        static_cast<IAVDeviceControl*>(this)->ActivateCam(true);
    }
    // The own share starts again in its capture mode, so that it is sent in the new codec.
    if (restartView)
        RestartDesktopCapture();
}

DWORD CVideoCallMgr::GetFormatBitrate(int format)
{
    const std::u16string name = VideoCapabilityInfo::ResolutionName(ResolutionBitFromIndex(static_cast<DWORD>(format)));
    const int given = name.empty() ? -1 : m_Capabilities.GetResolutionParamInt(name);
    if (given <= 0)
        return 0;
    DWORD minimum = 0;
    {
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        minimum = m_pQocMgr->m_Params.m_nMinBW[RenderModeRow(VideoFormatToRenderMode(format))];
    }
    return std::max(static_cast<DWORD>(given), minimum);
}

// ---- Quality manager ------------------------------------------------------------------------------

void CVideoCallMgr::OnQocProblem(BYTE kind, BYTE level)
{
    CObjPtr<CQOSProblem> record(new CQOSProblem);
    record->m_Value1 = kind;
    record->m_Value2 = level;
    ProcessEvent(vcQOSProblem, record.Get());
}

void CVideoCallMgr::OnQocBwChange()
{
    if (CallWindows().HasCallWindow() && CallWindows().CallWindowChildAlive())
        CallUsage().SetStatistic(kStatCallWindowOnBwChange, 1);
    NotifyCallStatus(4, 0);
}

void CVideoCallMgr::SendCM(const std::u16string& recipient, const std::u16string& message)
{
    SendCustomMsgOverIM(message, recipient);
}

// The quality manager holds a participant's video back, and lets it through again.
void CVideoCallMgr::OnVideoPause(DWORD remoteId)
{
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId)) {
        LogWrite(AVS_LOG(LOG_INFO), u"VCALL: Video pausing for %s[%ld]", user->GetId().c_str(),
                 static_cast<long>(LONG(remoteId)));
        user->m_bVideoSuspended = 1;
        UpdateUserState(user.Get(), true);
    }
}

void CVideoCallMgr::OnVideoResume(DWORD remoteId)
{
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId)) {
        LogWrite(AVS_LOG(LOG_INFO), u"VCALL: Video resuming for %s[%ld]", user->GetId().c_str(),
                 static_cast<long>(LONG(remoteId)));
        user->m_bVideoSuspended = 0;
        user->m_bVideoResuming = 1;
        UpdateUserState(user.Get(), true);
    }
}

// ---- Media threads --------------------------------------------------------------------------------

void CVideoCallMgr::OnVideoFrame(DWORD remoteId, CVideoFrame* frame, CVideoFrame* companion)
{
    StoreVideoFrame(remoteId, frame, companion);
}

void CVideoCallMgr::OnDesktopViewFrame(DWORD remoteId, CVideoFrame* frame)
{
    const bool known = static_cast<bool>(m_AVSUsers.Lookup(remoteId));
    CallRender().DesktopViewFrame(remoteId, frame);
    if (known || !frame)
        return;
    std::u16string flags;
    if (frame->m_bFlags & FF_FIRST_FRAME)
        flags = u"FF_FIRST_FRAME";
    if (frame->m_bFlags & FF_LAST_FRAME)
        flags += u" FF_LAST_FRAME";
    if (frame->m_bFlags & FF_KEY_FRAME)
        flags += u" FF_KEY_FRAME";
    LogWrite(AVS_LOG(LOG_ERROR), u"VCMGR: user[%ld] not found ! Frame: %d.%d f:%s", static_cast<long>(LONG(remoteId)),
             int(frame->m_dwFrameId >> 16), int(frame->m_dwFrameId & 0xFFFF), flags.c_str());
}

void CVideoCallMgr::OnDesktopViewState(LONG state)
{
    // The media client's word on the own desktop's stream (a chunk sent, pause, resume, a key picture
    // asked for) goes to the running capture: without the sent chunks counted back it stops after its
    // first picture.
    try {
        if (CObjPtr<CDesktopCapMgr> capture = GetDesktopCapMgr())
            capture->SetDesktopCapState(static_cast<int>(state));
    } catch (...) {
    }
}

void CVideoCallMgr::OnUserVideoFlag(LONG kind, DWORD remoteId, LONG value)
{
    if (kind != 0 || (value != 1 && value != 2))
        return;
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(remoteId))
        user->m_Status.SetVideoFlag(value == 1 ? 1 : 0);
    else
        LogWrite(AVS_LOG(LOG_INFO), u"VCMGR: user[%ld] not found ! Video flag: %ld", static_cast<long>(LONG(remoteId)),
                 static_cast<long>(value));
}

void CVideoCallMgr::OnRenderNotify(DWORD value1, DWORD value2)
{
    IVCallRecorder& recorder = CallRecorder();
    recorder.LockWrite();
    const bool recording = recorder.IsRecording();
    recorder.UnlockWrite();
    if (recording)
        CallRender().AudioMix(value1, value2);
}
