// The common step of every call state.
#include "avsctrl/AvsClient.h"
#include "model/GlobalParams.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/JoinKinds.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#include <cstring>
#include <thread>

#define BH_LOG(level) LOG_SITE_NAMED("velm", u"BaseHandler.cpp", level)

namespace {

using namespace join_kinds;

bool IsMultiProcessor() { return std::thread::hardware_concurrency() > 1; }


// Whether the record of an event is the one the common step reads for its code. vcEndOfCall may come
// without one; codes the common step does not read are the states' business.
bool RecordFits(int code, CAObject* event)
{
    switch (code) {
    case vcCallTo: return RecordAs<CCallTo>(event);
    case vcDlgCreated: return RecordAs<CObjVariant>(event);
    case vcClientDown: return RecordAs<CClientUpDown>(event);
    case vcVideoOutOnRes: return RecordAs<CVideoOutOnRes>(event);
    case vcVideoInOffRes:
    case vcVideoInOnRes: return RecordAs<CVideoInState>(event);
    case vcCustomMsg: return RecordAs<CCustomMsg>(event);
    case vcEndOfCall: return !event || RecordAs<CEndCall>(event);
    case vcCallInfo: return RecordAs<CCallInfo>(event);
    case vcSendCall: return RecordAs<CSendCall>(event);
    case vcUserChanged: return RecordAs<CUserChanged>(event);
    case vcAudDevChg: return RecordAs<CAudioDevChanged>(event);
    case vcVidDevChg:
    case vcAddVidDev: return RecordAs<CVideoDevChanged>(event);
    default: return true;
    }
}

} // namespace

bool BaseHandler::Process(int code, CAObject* event)
{
    CObjPtr<CAObject> hold(event);
    if (!RecordFits(code, event)) {
        LogWrite(BH_LOG(LOG_WARNING), u"VCALL: %s without the record it needs, dropped", CallEventName(code).c_str());
        return false;
    }
    if (!CommonStep(code, event))
        return true;
    return Handle(code, event);
}

bool BaseHandler::CommonStep(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    switch (code) {
    case vcCallTo:
        return AdmitCallTo(event);
    case vcDlgCreated: {
        if (RecordAs<CObjVariant>(event)->IsSet()) {
            mgr.m_ConfId = CVideoCallMgr::NewSessionId();
            CallWindows().SendToMainDlg(WM_NEW_SESSION_ID, &mgr.m_ConfId, 0);
        }
        if (CallWindows().HasCallWindow())
            CallWindows().AddCallDevices(&mgr);
        return true;
    }
    case vcClientDown: {
        auto* down = RecordAs<CClientUpDown>(event);
        CObjPtr<CVCUser> user = mgr.GetAVSUsers().Lookup(down->m_RemoteId);
        if (user && down->m_bFlag) {
            CObjPtr<CVCUserInfo> info = mgr.FindCallUser(user->GetId());
            if (info && info->pUser && user->m_bBilling)
                CallUsage().StopTracking(timeGetTime(), info->pUser->GetJid(), 1);
        }
        return true;
    }
    case vcAudioInOnRes: mgr.OnAudioInOnRes(); return true;
    case vcAudioInOffRes: {
        CObjPtr<CVCUser> self = mgr.GetSelfUser();
        if (self && self->m_Status.SpeakerState() != 0) {
            self->m_Status.SetSpeakerState(0);
            mgr.UpdateUserState(self.Get(), true);
            mgr.RefreshDeviceButton(u"SPK");
        }
        return true;
    }
    case vcAudioOutOnRes: mgr.OnAudioOutOnRes(); return true;
    case vcAudioOutOffRes: mgr.OnAudioOutOffRes(); return true;
    case vcVideoOutOffRes: mgr.OnVideoOutOffRes(); return true;
    case vcVideoOutOnRes: {
        auto* res = RecordAs<CVideoOutOnRes>(event);
        mgr.OnVideoOutOnRes(res->m_Result, res->m_FormatIndex);
        return true;
    }
    case vcVideoInOffRes: mgr.OnVideoInOffRes(RecordAs<CVideoInState>(event)); return true;
    case vcVideoInOnRes: mgr.OnVideoInOnRes(RecordAs<CVideoInState>(event)); return true;
    case vcAudioRenderA: mgr.OnAudioRenderStatus(1); return true;
    case vcAudioRenderNA: mgr.OnAudioRenderStatus(0); return true;
    case vcAudioCaptureA: mgr.OnAudioCaptureStatus(1); return true;
    case vcAudioCaptureNA: mgr.OnAudioCaptureStatus(0); return true;
    case vcVideoCaptureA: mgr.OnVideoCaptureStatus(1); return true;
    case vcVideoCaptureNA: mgr.OnVideoCaptureStatus(0); return true;
    case vcCustomMsg: {
        auto* message = RecordAs<CCustomMsg>(event);
        mgr.OnCustomMessage(message->m_Text, message->m_Sender);
        return true;
    }
    case vcEndOfCall: EndOfCall(event); return true;
    case vcCallInfo: {
        auto* info = RecordAs<CCallInfo>(event);
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: CallInfo from %s to %s, %s", info->m_From.c_str(), info->m_To.c_str(),
                 CallAnswerName(info->m_Answer).c_str());
        if (mgr.m_bNoCall || mgr.m_bCallEnding)
            LogWrite(BH_LOG(LOG_INFO), u"VCALL:    ignored");
        else
            mgr.OnCallInfo(info->m_From, info->m_To, info->m_Answer);
        return true;
    }
    case vcSendCall:
        if (!mgr.m_bNoCall && !mgr.m_bCallEnding) {
            auto* send = RecordAs<CSendCall>(event);
            mgr.SendCallQuery(send->m_pUsers.Get(), send->m_Conference, send->m_bNewCall, 0, send->m_bJoin,
                              send->m_bPhone, send->m_bNoQuery);
        }
        return true;
    case vcUserChanged: {
        auto* changed = RecordAs<CUserChanged>(event);
        mgr.OnContactChanged(changed->m_pUser.Get(), changed->m_Flags);
        return true;
    }
    case vcCloseDlg: CloseDlg(code, event); return false;
    case vcAudDevChg: AudioDeviceChanged(event); return true;
    case vcVidDevChg: VideoDeviceChanged(event); return true;
    case vcAddVidDev:
        if (!mgr.m_bNoCall && mgr.GetSelfUser() && mgr.GetAvsClient().GetVideoDevice().empty())
            return CommonStep(vcVidDevChg, event);
        return true;
    default:
        return true;
    }
}

bool BaseHandler::AdmitCallTo(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto* callTo = RecordAs<CCallTo>(event);
    if (callTo->m_pUsers) {
        // Counts and limits compare as unsigned 32-bit numbers: a limit of 0 makes L - 1 the largest value.
        const DWORD n = static_cast<DWORD>(callTo->m_pUsers->GetCount());
        const DWORD l = CallWindows().MaxVideoUsers();
        const DWORD users = mgr.GetCallUsersCount(true);
        const DWORD videos = mgr.GetRegularUsersCount();
        const DWORD phones = mgr.GetPhoneUsersCount();
        const bool phoneActive = mgr.m_PhoneCall.IsActive();

        std::u16string supportPhone;
        if (CGlobalParams* params = CGlobalParams::GetInstance())
            supportPhone = params->m_sSupportPhone;
        const bool supportCall =
            phoneActive && !supportPhone.empty() && win::WStrICmp(mgr.m_PhoneCall.m_Number.c_str(), supportPhone.c_str()) == 0;
        const DWORD allowance = supportCall || mgr.GetCallDuration() > 0 || mgr.GetCredits() > 0 ? 6 : 0;

        const bool usersRefused = users + n > l + 5;
        const bool videosRefused = !phoneActive && videos + n > l - 1;
        const bool phonesRefused = phoneActive && phones + n > allowance;

        LogWrite(BH_LOG(LOG_INFO), u"Users in call       :%d: (Users in call :%d + %d >= %d)", usersRefused ? 1 : 0,
                 int(users), int(n), int(l + 6));
        LogWrite(BH_LOG(LOG_INFO), u"Phones in call      :%d: (Phones in call:%d + %d >= %d)", phonesRefused ? 1 : 0,
                 int(phones), int(n), int(allowance));
        LogWrite(BH_LOG(LOG_INFO), u"Video users in call :%d: (Videos in call:%d + %d >= %d)", videosRefused ? 1 : 0,
                 int(videos), int(n), int(l));

        if (usersRefused || videosRefused || phonesRefused) {
            if (usersRefused)
                LogWrite(BH_LOG(LOG_WARNING),
                         u"Can'to start call. Try add too much users in call - (Users in call:%d + %d > %d)", int(users),
                         int(n), int(l + 5));
            else if (videosRefused)
                LogWrite(BH_LOG(LOG_WARNING),
                         u"Can'to start call. Try add too much video users in call - (Videos in call:%d + %d > %d)",
                         int(videos), int(n), int(l - 1));
            else
                LogWrite(BH_LOG(LOG_WARNING),
                         u"Can'to start call. Try add too much phones in call - (Phones in call:%d + %d > %d)",
                         int(phones), int(n), int(allowance));
            if (callTo->m_bPhone && phoneActive && n == 1 && mgr.m_PhoneCall.m_pUser) {
                CObjPtr<CGUIUser> first = callTo->m_pUsers->GetAt(0);
                if (first && first->GetJid() == mgr.m_PhoneCall.m_pUser->GetJid())
                    mgr.ResetPhoneCall();
            }
            if (IMainDlgHost* host = GetMainDlgHost())
                host->PostToMainDlg(WM_CALL_REFUSED, videosRefused ? 1 : 0, 0);
            mgr.NotifyCallStatus(1, 0);
            mgr.SetRejectedUsers(false);
            return false;
        }
    }
    mgr.SetRejectedUsers(false);
    return true;
}

void BaseHandler::EndOfCall(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto* end = RecordAs<CEndCall>(event);
    bool room = false;
    if (end && !end->m_SenderId.empty()) {
        CObjPtr<CGUIUser> user = MainDlgUserById(end->m_SenderId);
        room = user && user->GetUserType() == 4;
    }
    if (room) {
        CallWindows().SendToMainDlg(WM_CALL_CANCELLED_BY, &end->m_SenderId, 0);
        StopCallLoopSound();
    } else if (mgr.m_bRoomCall && !event) {
        CallWindows().KillRoomPopup(u"");
    }
    if (mgr.m_pDesktopSharer && end && end->m_SenderId == mgr.m_pDesktopSharer->GetId()) {
        CObjPtr<CVCUser> sharer = mgr.m_pDesktopSharer;
        CallRender().RenderModeChangeInfo(sharer.Get(), 24);
        mgr.OnDesktopViewModeChanged(sharer.Get(), false);
    }
    // The local end of a call this side is still placing: the users still being called learn it now,
    // while they are listed. The clean-up that follows empties the call's user list before the call
    // window is gone, and a callee that never joined a session has no other way to learn it; it
    // would ring on and answer the next call busy.
    if (!end && mgr.zCountMyCalls(true, true) > 0)
        mgr.SendCancelToAll();
}

void BaseHandler::CloseDlg(int, CAObject*)
{
    CVideoCallMgr& mgr = *m_pMgr;
    StopCallLoopSound();
    mgr.SendEndCallToPeers();
    LogWrite(BH_LOG(LOG_INFO), u"VCALL:   QOSStop");
    LogWrite(BH_LOG(LOG_INFO), u"VCALL:   LeaveSession >>>");
    const DWORD start = GetTickCount();
    mgr.LeaveSession();
    LogWrite(BH_LOG(LOG_INFO), u"VCALL:   LeaveSession <<< %ld ms", static_cast<long>(GetTickCount() - start));
    mgr.SendCancelToAll();
    mgr.SendEndOfCall();
    mgr.ClearCallUsers();
    mgr.ResetCallState();
    mgr.m_bNoCall = 1;
    mgr.m_bCallEnding = 0;
    if (mgr.m_pPopInfo) {
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: PopUp opened, change text");
        mgr.m_pAnsweredQuery = nullptr;
        CObjPtr<CPopInfo> pop = mgr.m_pPopInfo;
        mgr.ProcessEvent(vcCallQuery, pop->m_pQuery.Get());
        mgr.SoundChange(vcCallQuery);
    } else if (mgr.m_pAnsweredQuery) {
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: Delayed query found, processed");
        CObjPtr<CCallQuery> delayed = mgr.m_pAnsweredQuery;
        Process(vcDelayedQuery, delayed.Get());
    }
}

void BaseHandler::AudioDeviceChanged(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    CObjPtr<CVCUser> self = mgr.GetSelfUser();
    if (mgr.m_bNoCall || !self)
        return;
    auto* change = RecordAs<CAudioDevChanged>(event);
    self->m_Status.SetSpeakerState(2);
    self->m_Status.SetMicState(2);
    self->m_bSpeakerOn = 0;
    self->m_bMicOn = 0;
    mgr.UpdateUserState(self.Get(), false);
    mgr.SendStatus(0);
    mgr.SetCallWindowButton(3, false);
    mgr.SetCallWindowButton(1, false);

    CAvsClient& client = mgr.GetAvsClient();
    const GUID capture = client.GetCaptureDevice();
    const GUID render = client.GetRenderDevice();
    const bool micChanged = std::memcmp(&capture, &change->m_Mic, sizeof(GUID)) != 0;
    const bool spkChanged = std::memcmp(&render, &change->m_Speaker, sizeof(GUID)) != 0;
    client.SetAudioDevice(change->m_Speaker, change->m_Mic);
    mgr.SetCallWindowState(6, micChanged ? 1 : 0);
    if (micChanged || spkChanged)
        CallDevices().RefreshAudioDevices();
    if (CallWindows().HasCallWindow())
        CallWindows().PostToCallWindow(WM_AUDIO_DEVICES_CHANGED, 0, 0);
}

void BaseHandler::VideoDeviceChanged(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    auto* change = RecordAs<CVideoDevChanged>(event);
    LogWrite(BH_LOG(LOG_INFO), u"VCALL: Need to change video device to '%s'", change->m_Camera.c_str());
    std::u16string camera;
    bool hd = false;
    if (!CallDevices().FindVideoDevice(change->m_Camera, camera, hd)) {
        LogWrite(BH_LOG(LOG_WARNING), u"VCALL: Can't find video device %s", change->m_Camera.c_str());
        camera.clear();
        hd = false;
        if (!CallDevices().GetFirstVideoDevice(camera, hd))
            camera.clear();
    }
    CObjPtr<CVCUser> self = mgr.GetSelfUser();
    CAvsClient& client = mgr.GetAvsClient();
    if (!mgr.m_bNoCall && self && win::WStrICmp(camera.c_str(), client.GetVideoDevice().c_str()) != 0) {
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: Change video device to '%s'", camera.c_str());
        self->m_Status.SetCameraState(2);
        self->m_bCameraOn = 0;
        mgr.UpdateUserState(self.Get(), false);
        mgr.SendStatus(0);
        mgr.ResetCallWindowItems();
        CSettingsReg::CVideo video;
        video.Load();
        CVideoOutParams* out = mgr.GetMediaParams()->m_pVideoOut.Get();
        const int level = self->m_Status.VideoQuality();
        out->m_VideoFormat = level < 4 ? QualityToVideoFormat(level) : 3;
        out->m_Bitrate = mgr.GetVideoBitrate(level, hd);
        out->m_bKSStreaming = video.KSStreaming ? 1 : 0;
        out->m_ProcessorValue =
            IsMultiProcessor() ? CVideoOutParams::kProcessorValueMulti : CVideoOutParams::kProcessorValueSingle;
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: Video bitrate will be %ld", static_cast<long>(out->m_Bitrate));
        CallQuality().ClearAdaptation();
        client.VideoOutOff();
        client.SetVideoDevice(camera, out);
    } else {
        mgr.RefreshDeviceButton(u"CAMERA");
    }
}

// ---- Steps the callee and in-call states share -------------------------------------------------------

bool BaseHandler::TakeSessionError(CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    if (!IsCurrentSessionError(event))
        return false;
    if (!mgr.m_bConnected)
        return JoinErrorAsFailure(event);
    LogWrite(BH_LOG(LOG_ERROR), u"VCALL: AVSError");
    mgr.ClosePopup();
    mgr.EndCall();
    return true;
}

void BaseHandler::CallWindowCreated()
{
    CVideoCallMgr& mgr = *m_pMgr;
    if (mgr.m_bAccepted && mgr.m_bConnected) {
        CObjPtr<CEvt_CALL_ACCEPTED> accepted(new CEvt_CALL_ACCEPTED);
        accepted->m_pUser = mgr.GetSelfUser();
        accepted->m_bCentral = mgr.m_nServerKind == kServerCentral ? 1 : 0;
        mgr.Notify(accepted.Get());
    }
    if (!mgr.m_bConnected) {
        mgr.SetCallWindowState(1, 0);
        mgr.GetRenderMgr().StartConnect();
    }
}

void BaseHandler::AnswerQueryBusy(int code, CAObject* event)
{
    LogWrite(BH_LOG(LOG_INFO), u"VCALL: Busy, call query ignored");
    if (auto* query = RecordAs<CCallQuery>(event))
        m_pMgr->SendAnswer(query->m_CallerId, vcBusy, code == vcCallQueryAlien);
}

void BaseHandler::TakeInvitedRefusal(const CCallAnswer& answer, const std::u16string& from, const std::u16string& about,
                                     bool lineAlwaysLeaves)
{
    CVideoCallMgr& mgr = *m_pMgr;
    const std::u16string& invited = answer.m_SenderId;
    const bool phone = answer.m_bPhone != 0;
    switch (answer.m_Answer) {
    case vcChat:
    case vcReject: {
        mgr.NotifyCallAccepted(OwnParticipantId(), invited, false);
        if ((phone && lineAlwaysLeaves) || !mgr.FindParticipantById(invited, phone)) {
            mgr.RemoveFromCall(invited, phone);
            mgr.SendCallInfo(from, about, phone ? vcPhoneReject : vcReject);
        } else {
            LogWrite(BH_LOG(LOG_INFO), u"VCALL: User %s is connected, answer ignored", invited.c_str());
        }
        CVideoCallMgr::SoundGuard guard;
        guard.Play(&mgr, CVideoCallMgr::kSoundNoResponse);
        mgr.SoundChange(vcCallAnswer);
        break;
    }
    case vcBusy:
        mgr.NotifyCallBusy(OwnParticipantId(), invited);
        if (mgr.FindParticipantById(invited, phone)) {
            LogWrite(BH_LOG(LOG_INFO), u"VCALL: User %s is connected, answer ignored", invited.c_str());
        } else {
            mgr.SendCallInfo(from, about, phone ? vcPhoneBusy : vcBusy);
            mgr.RemoveFromCall(invited, phone);
        }
        break;
    default:
        break;
    }
}

void BaseHandler::TakeCallerCancel(const std::u16string& caller)
{
    CVideoCallMgr& mgr = *m_pMgr;
    mgr.ClosePopup();
    if (mgr.IsUserNotConnected(caller))
        mgr.RemoveFromCall(caller, false);
    else
        LogWrite(BH_LOG(LOG_INFO), u"VCALL: User %s in connected, cancel is ignored", caller.c_str());
}

bool BaseHandler::UserOfCallLeft(const CEndCall* end)
{
    CVideoCallMgr& mgr = *m_pMgr;
    if (!end) {
        mgr.EndCall();
        return false;
    }
    if (!mgr.IsIdInCall(end->m_SenderId)) {
        LogWrite(BH_LOG(LOG_INFO), u"VCALL:   Ignored, not in our call");
        return false;
    }
    return true;
}

std::u16string BaseHandler::OwnParticipantId() const
{
    CObjPtr<CVCUser> self = m_pMgr->GetSelfUser();
    return self ? self->GetId() : std::u16string();
}
