// In-call custom messages received from the other participants (through the relay session or, on
// TCP transport, also over IM): own and repeated messages dropped, each type passed to its owner; the
// participants' status records kept current; the own connection-quality flags published; the incoming
// video of the participants switched on.
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CustomMessages.h"
#include "vcall/RenderModes.h"
#include "vcall/VideoCallMgr.h"

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// Usage statistic: a participant records the call (once per call).
constexpr DWORD kStatRecording = 98;
// Call-window commands: the recording indication with the own recording flag, and off.
constexpr int kCommandRecordingOn = 7;
constexpr int kCommandRecordingOff = 8;

} // namespace

void CVideoCallMgr::OnCustomMessage(const std::u16string& text, DWORD sender)
{
    try {
        const std::unique_ptr<ICustomMessage> message = CreateCustomMessage(win::Utf16ToUtf8(text));
        if (!message)
            return;
        // The text names its sender itself: only the participant it came from may be named, before
        // anything of it counts (the duplicate filter included).
        if (message->GetSender() != sender) {
            LogWrite(VC_LOG(LOG_WARNING), u"VCALL: Custom message naming %ld from %ld dropped",
                     static_cast<long>(LONG(message->GetSender())), static_cast<long>(LONG(sender)));
            return;
        }
        if (m_pSelfUser && sender == m_pSelfUser->GetRemoteId())
            return;
        if (!TakeCustomMsgSequence(sender, message->GetSequence()))
            return;

        switch (message->GetType()) {
        case 1: OnStatusMessage(static_cast<CM_Status&>(*message), sender, text); break;
        case 2: m_pQocMgr->OnRemoteReceiveError(static_cast<CM_ReceiveError&>(*message).IsCritical() ? 1 : 0); break;
        case 3: m_pQocMgr->SetUserBitRate(sender, static_cast<CM_BandwidthChanged&>(*message).GetBandwidth()); break;
        case 4: OnQueryStatus(sender); break;
        case 6:
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: CM_EndCall from %ld", static_cast<long>(LONG(sender)));
            break;
        case 7: ProcessEvent(vcEndOfCall, nullptr); break;
        case 9: {
            const auto& command = static_cast<CM_WatchTogetherCommand&>(*message);
            CObjPtr<CVCUser> from = m_AVSUsers.Lookup(sender);
            // Only a participant of this call may steer the player.
            if (!from) {
                LogWrite(VC_LOG(LOG_WARNING), u"VCALL: Watch-together command from %ld, no participant, dropped",
                         static_cast<long>(LONG(sender)));
                break;
            }
            if (!CallWindows().HasCallWindow())
                break;
            if (command.GetKind() == CM_WatchTogetherCommand::kCommand)
                CallWindows().WatchTogetherCommand(command.GetCommand(), from.Get());
            else if (command.GetKind() == CM_WatchTogetherCommand::kStatusRequest)
                CallWindows().WatchTogetherStatusRequest(from.Get());
            break;
        }
        case 10:
            if (CObjPtr<CVCUser> from = m_AVSUsers.Lookup(sender); from && CallWindows().HasCallWindow())
                CallWindows().ShowVideoAd(static_cast<CM_ShowVideoAdCommand&>(*message).GetCampaignId(),
                                          from->GetDisplayName(), false);
            break;
        default: break;
        }
    } catch (...) {
    }
}

bool CVideoCallMgr::TakeCustomMsgSequence(DWORD sender, DWORD sequence)
{
    // From each sender only rising sequence numbers pass: of a message that came through the relay and
    // over IM the later copy goes.
    int logging = 0;
    {
        CriticalSectionLock lock(m_pQocMgr->GetLock());
        logging = m_pQocMgr->m_Params.m_bLogCustomMsg;
    }
    if (logging)
        LogWrite(VC_LOG(LOG_INFO), u"QOS: Received custom message %u", unsigned(sequence));
    const DWORD now = GetTickCount();
    const auto known = m_CM_UserID2MsgIDMap.find(sender);
    if (known != m_CM_UserID2MsgIDMap.end() && known->second >= sequence) {
        if (logging)
            LogWrite(VC_LOG(LOG_INFO), u"*** Duplicated custom message delay is %ld msec",
                     static_cast<long>(now - m_LastCustomMsgTick));
        return false;
    }
    if (known == m_CM_UserID2MsgIDMap.end() && m_CM_UserID2MsgIDMap.size() >= kMaxCustomMsgSenders) {
        // The relay names the senders: past the bound, those that are no participants go first.
        std::erase_if(m_CM_UserID2MsgIDMap, [&](const auto& entry) { return !m_AVSUsers.Lookup(entry.first); });
        if (m_CM_UserID2MsgIDMap.size() >= kMaxCustomMsgSenders) {
            LogWrite(VC_LOG(LOG_WARNING), u"VCALL: Custom message from %ld dropped: too many senders",
                     static_cast<long>(LONG(sender)));
            return false;
        }
    }
    m_CM_UserID2MsgIDMap[sender] = sequence;
    m_LastCustomMsgTick = now;
    return true;
}

void CVideoCallMgr::OnStatusMessage(const CM_Status& message, DWORD sender, const std::u16string& text)
{
    const CVCUserStatus& s = message.Status();
    const DWORD rid = s.RemoteID();
    // A participant reports only its own status.
    if (rid != sender) {
        LogWrite(VC_LOG(LOG_WARNING), u"VCALL: Status of %ld from %ld dropped", static_cast<long>(LONG(rid)),
                 static_cast<long>(LONG(sender)));
        return;
    }
    CObjPtr<CVCUser> user = m_AVSUsers.Lookup(rid);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Status from %ld (%s) : %s", static_cast<long>(LONG(rid)),
             user ? user->GetId().c_str() : u"<not_in_call>", text.c_str());
    if (!user) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Users %ld for changing status not found", static_cast<long>(LONG(rid)));
        return;
    }
    CVCUserStatus& stored = user->m_Status;

    if (s.VideoQuality() != stored.VideoQuality())
        SetViewRenderMode(user.Get(), s.VideoQuality());
    if (s.SharingFlags() != stored.SharingFlags())
        OnDesktopViewModeChanged(user.Get(), s.SharingFlags());
    else if ((s.WatchFlags() & 1) && m_pSelfUser && !(m_pSelfUser->m_Status.WatchFlags() & 1))
        GetWatchTogetherStatus(rid); // the participant watches together and we do not yet

    if (CObjPtr<CVCUserInfo> info = FindCallUser(user->GetId())) {
        const BYTE recording = s.Recording() != 0 ? 1 : 0;
        if (recording != (info->bRecording != 0 ? 1 : 0)) {
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: Changed status of recording %d from %s", int(s.Recording()),
                     user->GetId().c_str());
            info->bRecording = recording;
            if (recording) {
                ++m_RecordingCount;
                if (!m_bRecordingCounted) {
                    m_bRecordingCounted = 1;
                    CallUsage().SetStatistic(kStatRecording, 1);
                }
            } else {
                --m_RecordingCount;
            }
            const BYTE own = m_pSelfUser->m_Status.Recording();
            if (m_RecordingCount > 0) {
                CallWindowCommand(kCommandRecordingOn, own);
                CallRender().SetRecordingIndicator(true, own != 0);
            } else {
                m_RecordingCount = 0;
                CallWindowCommand(kCommandRecordingOff, 0);
                CallRender().SetRecordingIndicator(false, true);
            }
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: Recording reference count is %d", static_cast<int>(m_RecordingCount));
        }
    }

    if (m_bMediaActive && stored.CameraPresent() == 0 && s.CameraPresent() != 0) {
        if (stored.IncomingVideoOn()) {
            LogWrite(VC_LOG(LOG_INFO),
                     u"VCALL: NOT Turning video on for client with RemoteID %ld on his \"camera is present\" "
                     u"notification because turned on already.",
                     static_cast<long>(LONG(rid)));
        } else {
            stored.SetIncomingVideoOn(1);
            LogWrite(VC_LOG(LOG_INFO),
                     u"VCALL: Turning video on for client with RemoteID %ld on his \"camera is present\" notification.",
                     static_cast<long>(LONG(rid)));
            m_pAvsClient->VideoInOn(rid);
        }
    }

    // The received record replaces the stored one but for what only this side knows.
    const BYTE oldCamera = stored.CameraState() == 0 ? 0 : 1;
    const BYTE incoming = stored.IncomingVideoOn();
    const BYTE telephone = stored.IsTelephone();
    const DWORD videoFlag = stored.VideoFlag();
    CVCUserStatus updated = s;
    updated.SetIncomingVideoOn(incoming);
    updated.SetByte(CVCUserStatus::kTelephone, telephone);
    updated.SetVideoFlag(videoFlag);
    stored = updated;
    const BYTE qos = stored.StatusFlags();
    DWORD badConnection = qos & 1;
    if (m_AVSUsers.GetCount() == 2 && (m_pSelfUser->m_Status.StatusFlags() & 2))
        badConnection = 1;
    user->m_bStatusBit0 = badConnection;
    UpdateUserState(user.Get(), false);

    const bool cameraChanged = stored.CameraState() != oldCamera;
    if (stored.CameraOffNotice() || cameraChanged)
        StopParticipantVideo(user.Get());
    if (cameraChanged) {
        user->SetChangedFlag(1);
        m_pQocMgr->SetUserVideo(rid, 0, stored.CameraState() != 0 ? 1 : 0);
    }
}

void CVideoCallMgr::OnQueryStatus(DWORD from)
{
    CVCUserStatus& own = m_pSelfUser->m_Status;
    const BYTE flags = own.SharingFlags();
    if ((flags & kSharingOn) && !(flags & kSharingChanging)) {
        // A sharing participant first answers with the change mark, so that the asker starts its view.
        own.SetSharingFlags(flags | kSharingChanging);
        SendStatus(from);
        own.SetSharingFlags(flags);
        if (CObjPtr<CDesktopCapMgr> capture = GetDesktopCapMgr())
            capture->SetDesktopCapState(3);
    }
    SendStatus(from);
}

void CVideoCallMgr::SetQosFlags(BYTE mask, BYTE value)
{
    CVCUserStatus& own = m_pSelfUser->m_Status;
    const BYTE flags = own.StatusFlags();
    if (value == (flags & mask))
        return;
    const BYTE updated = BYTE((flags & ~mask) | (value & mask));
    own.SetByte(CVCUserStatus::kStatusFlags, updated);
    m_pSelfUser->m_bStatusBit0 = (value & mask) & 1;
    if (m_AVSUsers.GetCount() == 2 && (mask & 2)) {
        // In a call of two the other side is shown with a bad connection when this side receives badly.
        for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
            CObjPtr<CVCUser> other = m_AVSUsers.GetAt(i);
            if (!other || other->GetId() == m_pSelfUser->GetId())
                continue;
            other->m_bStatusBit0 = DWORD(other->m_Status.StatusFlags() & 1) | DWORD((updated >> 1) & 1);
            UpdateUserState(other.Get(), false);
        }
    }
    SendStatus(0);
    UpdateUserState(m_pSelfUser.Get(), false);
}

DWORD CVideoCallMgr::zUsersVideoInOn()
{
    DWORD looked = 0;
    try {
        const std::u16string ownId = m_pSelfUser ? m_pSelfUser->GetId() : std::u16string();
        const bool announce = m_AVSUsers.GetCount() > 1 || m_bRoomCall || m_bLocalServerCall;
        for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
            CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
            if (!user)
                break;
            ++looked;
            CVCUserStatus& status = user->m_Status;
            const bool own = user->GetId() == ownId;
            if (!status.IncomingVideoOn() && !own && !status.IsTelephone() && !user->m_bVideoSuspended &&
                !user->m_bVideoPaused) {
                const DWORD rid = user->GetRemoteId();
                LogWrite(VC_LOG(LOG_INFO),
                         u"VCALL: Turning video on for client with RemoteID %ld by zUsersVideoInOn call.",
                         static_cast<long>(LONG(rid)));
                status.SetIncomingVideoOn(1);
                m_pAvsClient->VideoInOn(rid);
            }
            if (announce) {
                CObjPtr<CEvt_CLIENT_UP> up(new CEvt_CLIENT_UP(user.Get()));
                Notify(up.Get());
                CallRender().ClientUp(user.Get());
            }
            if (m_CallStartTick != 0 && !own)
                m_CallStartTick = 0;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error in zUsersVideoInOn");
    }
    return looked;
}
