// The idle state: no call is up. It starts outgoing calls (to contacts, telephone numbers and video
// rooms), takes incoming call queries or answers them busy, handles cancels and the delayed call query,
// and moves the machine into the caller or callee state that fits.
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define IDLE_LOG(level) LOG_SITE_NAMED("velm", u"IdleCallHandler.cpp", level)

namespace {

// The privacy-flags bit of "show my video automatically when starting a call".
constexpr uint32_t kShowVideoAuto = 0x2;
// Pop-up codes of an incoming call: from a contact of the service, from a user outside it.
constexpr int kPopupContact = 7;
constexpr int kPopupOutside = 9;

void LogNoWindow() { LogWrite(IDLE_LOG(LOG_ERROR), u"VCALL: Can't to  create VideoCall window"); }

} // namespace

void CVideoCallMgr::PrepareNewCall()
{
    LoadCallConfig();
    m_nServerKind = 0;
    m_ConnectedUserInfos.clear();
}

void CVideoCallMgr::ChooseOwnVideo(bool phone, bool queryVideoOff)
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    const bool showAuto = params && (params->m_nPrivacyFlags & kShowVideoAuto) != 0;
    m_bOwnVideoOff = phone || queryVideoOff || !showAuto ? 1 : 0;
}

bool IdleCallHandler::Handle(int code, CAObject* event)
{
    CVideoCallMgr& mgr = *m_pMgr;
    // The call-start step of an outgoing call whose window is up.
    auto startCall = [&mgr] {
        mgr.NotifyCallStatus(2, 0);
        mgr.m_bNoCall = 0;
        mgr.m_bMicOff = 0;
        mgr.m_bSpeakerOff = 0;
        mgr.SetRejectedUsers(false);
    };
    switch (code) {
    case vcCallTo: {
        auto* callTo = RecordAs<CCallTo>(event);
        mgr.PrepareNewCall();
        if (callTo->m_pOwner)
            mgr.Attach(callTo->m_pOwner);
        if (mgr.m_bWebRequestActive) {
            LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: Web request is active, can't create call");
            mgr.NotifyCallStatus(0, 0);
            return true;
        }
        if (mgr.m_bCallEnding) {
            LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: Exiting from call, can't create call");
            mgr.NotifyCallStatus(0, 0);
            return true;
        }
        mgr.m_CallStartTick = timeGetTime();
        const bool phone = callTo->m_bPhone && mgr.m_PhoneCall.IsActive();
        const size_t users = callTo->m_pUsers ? callTo->m_pUsers->GetCount() : 0;
        m_pCommands->SwitchTo(phone ? kCallerToPhone : users < 2 ? kCallerOneOnOne : kCallerToConference);
        if (!mgr.ShowDlg(true)) {
            LogNoWindow();
            mgr.ResetCallState();
            return true;
        }
        startCall();
        mgr.ChooseOwnVideo(mgr.m_PhoneCall.IsActive(), false);
        mgr.ProcessEvent(vcCallTo, event);
        return true;
    }
    case vcConnectToRoom: {
        auto* room = RecordAs<CConnectToRoom>(event);
        if (!room)
            return false;
        mgr.PrepareNewCall();
        m_pCommands->SwitchTo(kCallerToRoom);
        mgr.m_bRoomCall = 1;
        mgr.m_RoomId = room->m_RoomId;
        if (!mgr.ShowDlg(false)) {
            LogNoWindow();
            mgr.ResetCallState();
            return true;
        }
        startCall();
        mgr.ChooseOwnVideo(false, false);
        mgr.ProcessEvent(vcConnectToRoom, event);
        return true;
    }
    case vcCallQuery: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        mgr.PrepareNewCall();
        const std::u16string& caller = query->m_CallerId;
        const char16_t* busy = nullptr;
        if (mgr.m_bCallEnding)
            busy = u"VCALL: Busy, call query ignored";
        else if (mgr.m_bWebRequestActive)
            busy = u"VCALL: Web request is active, we busy, call query ignored";
        else if (CallWindows().HasCallWindow() && CallWindows().CallWindowShowsAdvert())
            busy = u"VCALL: user watching adds";
        if (busy) {
            LogWrite(IDLE_LOG(LOG_INFO), busy);
            mgr.SendAnswer(caller, vcBusy, false);
            return true;
        }
        // A caller it does not accept is answered vcReject there.
        if (!mgr.IsCallerAccepted(caller))
            return true;
        mgr.m_bMicOff = 0;
        mgr.m_bSpeakerOff = 0;
        mgr.m_bQueryVideoFlag = query->m_bVideo;
        mgr.ChooseOwnVideo(false, query->m_bVideo != 0);
        mgr.m_bNoCall = 0;
        mgr.SetRejectedUsers(false);
        const bool outside = query->m_bApplet && IsOutsideUser(caller);
        m_pCommands->SwitchTo(outside ? kCalleeAlien : query->m_bConference ? kCalleeConference : kCalleeOneOnOne);
        mgr.ProcessEvent(vcBeginConnect, query);
        const int popup = outside ? kPopupOutside : kPopupContact;
        if (mgr.m_pPopInfo)
            mgr.UpdateIncomingPopup(caller, popup);
        else
            mgr.ShowIncomingPopup(query, popup);
        return true;
    }
    case vcCallQueryAlien: {
        auto* query = RecordAs<CCallQuery>(event);
        if (!query)
            return false;
        mgr.PrepareNewCall();
        const std::u16string& caller = query->m_CallerId;
        if (!mgr.IsCallerAccepted(caller))
            return true;
        CObjPtr<CGUIUser> self = GetSignedInUser();
        const char16_t* busy = nullptr;
        if (mgr.m_bCallEnding || mgr.m_pPopInfo)
            busy = u"VCALL: Busy, call query ignored";
        else if (mgr.m_bWebRequestActive)
            busy = u"VCALL: Web request is active, we busy, call query ignored";
        else if (self && self->m_nPresence == PRESENCE_INVISIBLE)
            busy = u"VCALL: User is invisible, call query ignored";
        if (busy) {
            LogWrite(IDLE_LOG(LOG_INFO), busy);
            mgr.SendAnswer(caller, vcBusy, true);
            return true;
        }
        m_pCommands->SwitchTo(kCalleeAlien);
        mgr.m_bNoCall = 0;
        mgr.ProcessEvent(vcBeginConnect, query);
        mgr.ShowIncomingPopup(query, kPopupOutside);
        return true;
    }
    case vcCallAnswer: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        if (answer->m_Answer == vcChat)
            mgr.SetRejectedUsers(false);
        return true;
    }
    case vcCallAnswerSelf: {
        auto* answer = RecordAs<CCallAnswer>(event);
        if (!answer)
            return false;
        LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: IdleCall.CallAnswerSelf %s", answer->m_Answer == vcAccept ? u"Accept" : u"Reject");
        if (answer->m_Answer != vcAccept)
            mgr.SendAnswer(answer->m_SenderId, static_cast<BYTE>(answer->m_Answer), answer->m_bOutside != 0);
        if (answer->m_Answer == vcReject)
            mgr.SetRejectedUsers(!mgr.m_bAccepted, answer->m_SenderId);
        return true;
    }
    case vcCallCancel: {
        auto* cancel = RecordAs<CCancelCall>(event);
        if (!cancel)
            return false;
        LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: Cancel %s->%s", cancel->m_SenderId.c_str(), cancel->m_AddresseeId.c_str());
        if (mgr.m_pAnsweredQuery) {
            // A caller's own cancel leaves the delayed query to be answered; a local cancel drops it.
            if (cancel->m_AddresseeId == OwnFullJid())
                return false;
            mgr.m_pAnsweredQuery = nullptr;
        } else if (mgr.m_pPopInfo && mgr.m_pPopInfo->m_pQuery &&
                   mgr.m_pPopInfo->m_pQuery->m_CallerId == cancel->m_SenderId) {
            mgr.ClosePopup();
            mgr.RemoveFromCall(cancel->m_SenderId, false);
        } else {
            LogWrite(IDLE_LOG(LOG_INFO), u"VCALL:    Cancel Ignored");
            CallWindows().SendToMainDlg(WM_CALL_CANCELLED_BY, &cancel->m_SenderId, 0);
        }
        return true;
    }
    case vcSendCall:
        LogWrite(IDLE_LOG(LOG_INFO), u"Web request result received in idle state, vcSendCall task ignored");
        mgr.m_bWebRequestActive = 0;
        return true;
    case vcDelayedQuery: {
        if (!mgr.m_pAnsweredQuery)
            return true;
        CObjPtr<CCallQuery> query = std::move(mgr.m_pAnsweredQuery);
        const std::u16string caller = query->m_CallerId;
        LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: Delayed call query from %s %s", caller.c_str(), query->m_Server.c_str());
        mgr.SendAnswer(caller, vcAccept, false);
        mgr.m_bMicOff = 0;
        mgr.m_bSpeakerOff = 0;
        mgr.ChooseOwnVideo(false, query->m_bVideo != 0);
        mgr.m_bNoCall = 0;
        mgr.SetRejectedUsers(false);
        if (IsOutsideUser(caller)) {
            m_pCommands->SwitchTo(kCalleeAlien);
            CObjPtr<CCallAnswer> accept(new CCallAnswer);
            accept->m_Answer = vcAccept;
            accept->m_SenderId = caller;
            mgr.ProcessEvent(vcCallAnswerSelf, accept.Get());
            return true;
        }
        m_pCommands->SwitchTo(kCalleeOneOnOne);
        mgr.ProcessEvent(vcBeginConnect, query.Get());
        mgr.AddUserToCall(mgr.m_PeerId, false, 0);
        mgr.m_bAccepted = 1;
        if (!mgr.ShowDlg(false)) {
            LogNoWindow();
            mgr.EndCall();
        }
        return true;
    }
    default:
        LogWrite(IDLE_LOG(LOG_INFO), u"VCALL: IdleCall: Task %s ignored", CallEventName(code).c_str());
        return true;
    }
}
