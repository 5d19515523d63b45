#include "vcall/VideoCallMgr.h"

#include "platform/net/HostAddresses.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/LocalTime.h"
#include "platform/win/ShellFolders.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/DeviceEvents.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/CallTimeouts.h"
#include "vcall/CallWebRequests.h"
#include "vcall/CustomMessages.h"
#include "vcall/VCallMgrEvents.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// FILETIME units (100 ns) between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;
constexpr ULONGLONG kFileTimeMinute = 600000000ULL;
constexpr DWORD kVideoCodecVP8 = 11;

} // namespace

CVideoCallMgr* GetVideoCallMgr() { return dynamic_cast<CVideoCallMgr*>(GetCallMgr()); }

CVideoCallMgr::CVideoCallMgr(std::unique_ptr<CAvsClient> avsClient, CQOCMgr::Options qocOptions)
    : m_CommandHandler(this), m_pAvsClient(std::move(avsClient)), m_pCallContacts(new CGUIUsers),
      m_pMediaParams(new CMediaParams), m_pTimeouts(std::make_unique<CCallTimeouts>())
{
    m_pQocEvents = new QocMgrEvents(this, GetUIMarshal().Get());
    m_pQocMgr = std::make_shared<CQOCMgr>(m_pQocEvents.Get(), m_pAvsClient.get(), std::move(qocOptions));
    m_pMediaParams->m_Quality = CallQuality().QualityValue();
    CObjPtr<CVideoOutParams> out(new CVideoOutParams);
    out->m_EncoderCodec = kVideoCodecVP8;
    out->m_DecoderCodec = kVideoCodecVP8;
    out->m_Value1 = 8000;
    out->m_ProcessorValue = CVideoOutParams::kProcessorValueMulti;
    m_pMediaParams->m_pVideoOut = out;
    LoadCallConfig();
    out->m_VideoFormat = GetNormalVideoFormat();
    m_pSelfUser = new CVCUser;
    m_NextServerCheck = FileTimeNow();
    m_pCreditsTracker = new CCreditsTracker(*this);
    SetCallMgr(this);
    SetDesktopShareHost(this);
}

CVideoCallMgr::~CVideoCallMgr()
{
    if (GetCallMgr() == this)
        SetCallMgr(nullptr);
    if (GetDesktopShareHost() == this)
        SetDesktopShareHost(nullptr);
    // The client's media threads (camera preview, decoded pictures) call in through the session's sink
    // until the client ends, after the members they reach: they find no manager from here on.
    if (auto* events = dynamic_cast<AvsClientEvents*>(m_pMediaParams->m_pEvents.Get()))
        events->Detach();
    m_pQocEvents->Detach();
    // The tracker reads the balances while it ends: it goes while the manager is still whole.
    m_pCreditsTracker = nullptr;
    try {
        m_NetUsage.Abort();
        ClearCallUsers();
        ReleaseUIMarshal();
        StopClientDownTimeout(u"");
        StopPhoneCallTimeout(u"");
        StopSharingTimeout();
        ClearCallList();
    } catch (...) {
    }
    DetachAll();
}

ULONGLONG CVideoCallMgr::FileTimeNow() { return win::UtcNowFileTime(); }

// ---- The funnel -----------------------------------------------------------------------------------

void CVideoCallMgr::ProcessEvent(int code, CAObject* event)
{
    CObjPtr<CAObject> hold(event);
    try {
        BaseHandler* handler = m_CommandHandler.GetCurrent();
        if (!handler->Process(code, event))
            LogWrite(VC_LOG(LOG_INFO), u"VCALL: Task %s ignored", CallEventName(code).c_str());
        FlushParticipantStatus();
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"Cmd: %s, unexpected error", CallEventName(code).c_str());
    }
}

void CVideoCallMgr::UpdateUserState(CVCUser* user, bool publish)
{
    if (!user)
        return;
    m_ChangedUsers.SetAt(user->GetRemoteId(), CObjPtr<CVCUser>(user));
    if (publish)
        PublishChanged();
}

void CVideoCallMgr::FlushParticipantStatus(CVCUser* user)
{
    if (user)
        UpdateUserState(user, false);
    PublishChanged();
}

void CVideoCallMgr::PublishChanged()
{
    if (m_ChangedUsers.GetCount() == 0)
        return;
    IVCallRecorder& recorder = CallRecorder();
    for (size_t i = 0; i < m_ChangedUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_ChangedUsers.GetAt(i);
        if (!user)
            break;
        // Only the state record is written under the recording lock. Observers and the render
        // manager are told after it is left: they take the recording lock themselves (a tile's picture
        // cleared, a viewer's engine made) while this subject's lock is held, so holding it across the
        // notification would take the two locks in both orders and could deadlock.
        {
            recorder.LockWrite();
            struct Unlock {
                IVCallRecorder& r;
                ~Unlock() { r.UnlockWrite(); }
            } unlock{recorder};
            if (recorder.IsRecording())
                recorder.WriteUserState(user.Get());
            user->m_bChanged.store(1);
        }
        Notify(new CEvt_CLIENT_STATUS(user.Get()));
        CallRender().ParticipantStatus(user.Get());
    }
    m_ChangedUsers.RemoveAll();
}

// ---- Call window ----------------------------------------------------------------------------------

bool CVideoCallMgr::ShowDlg(bool flag)
{
    try {
        if (CallWindows().SendToMainDlg(WM_SHOW_CALL_WINDOW, nullptr, 0) == 0) {
            ProcessEvent(vcDlgCreated, new CObjVariant(flag ? 1 : 0));
            return true;
        }
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"Enexpected error in ShowDlg!");
    }
    return false;
}

void CVideoCallMgr::OnCloseDlg()
{
    try {
        PostCallStatistics();
        CallHistory().OnEndCall();
        if (CObjPtr<CGUIUser> self = GetSignedInUser())
            self->Detach(this);
        m_bCallEnding = 1;
        ProcessEvent(vcCloseDlg, nullptr);
    } catch (...) {
    }
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: <-- OnCloseDlg");
}

void CVideoCallMgr::RefreshOwnParticipant()
{
    if (CObjPtr<CGUIUser> self = GetSignedInUser())
        m_pSelfUser = GetCVCUser(self->GetFullJid());
}

void CVideoCallMgr::ResetForSignIn()
{
    RefreshOwnParticipant();
    m_ParticipantsById.clear();
    if (CObjPtr<CGUIUser> self = GetSignedInUser())
        self->Attach(this);
    ResetCallStatistics();
}

void CVideoCallMgr::ResetForSignOut()
{
    RefreshOwnParticipant();
    m_ParticipantsById.clear();
    if (CObjPtr<CGUIUser> self = GetSignedInUser())
        self->Detach(this);
    ResetCallStatistics();
}

void CVideoCallMgr::SetCallWindowState(int item, LONG value) { CallWindows().SetCallWindowState(item, value); }

void CVideoCallMgr::SetCallWindowButton(int item, bool enabled) { CallWindows().SetCallWindowButton(item, enabled); }

void CVideoCallMgr::ResetCallWindowItems()
{
    // The items are the call window's device alerts: cleared as alerts, never run as window commands
    // (command 3 would end the call and 5 fail it).
    for (int item : {5, 4, 3, 1, 8, 9, 11, 12})
        SetCallWindowButton(item, false);
}

void CVideoCallMgr::RefreshDeviceButton(const std::u16string& name)
{
    if (CallWindows().HasCallWindow())
        CallWindows().RefreshDevice(name);
}

bool CVideoCallMgr::IsMicrophoneAvailable()
{
    return CallWindows().HasCallWindow() && m_pSelfUser && m_pSelfUser->m_Status.MicPresent() &&
           (!m_bSharingView || CallWindows().CallWindowAllowsMicrophone());
}

void CVideoCallMgr::SetRecording(bool on)
{
    m_pAvsClient->SetRecording(on);
    m_pSelfUser->m_Status.SetRecording(on ? 1 : 0);
    m_bRecording = on ? 1 : 0;
    m_RecordingCount += on ? 1 : -1;
    if (m_RecordingCount < 1) {
        m_RecordingCount = 0;
        SetCallWindowState(8, 0);
    } else {
        SetCallWindowState(7, m_pSelfUser->m_Status.Recording());
    }
    CallRender().SetRecordingIndicator(m_RecordingCount > 0, m_pSelfUser->m_Status.Recording() != 0);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Recording reference count is %d", static_cast<int>(m_RecordingCount));
    SendStatus(0);
}

// ---- Addresses and ports --------------------------------------------------------------------------

void CVideoCallMgr::SetLocalPorts(WORD tcp, WORD udp, WORD third)
{
    LogWrite(VC_LOG(LOG_INFO), u"SetLocalPorts %hu, %hu, %hu", tcp, udp, third);
    m_LocalPorts[0] = tcp;
    m_LocalPorts[1] = udp;
    m_LocalPorts[2] = third;
    m_bSelfCanHost = tcp != 0 || udp != 0;
}

void CVideoCallMgr::SetAddress(const std::u16string& text, bool external)
{
    if (external) {
        m_ExternalAddress = text;
    } else {
        m_LocalAddress = text;
        BuildInternalAddressList();
    }
    if (m_LocalAddress == m_ExternalAddress || m_LocalAddress == u"127.0.0.1")
        m_LocalAddress.clear();
}

void CVideoCallMgr::BuildInternalAddressList()
{
    m_InternalAddresses.clear();
    if (auto addresses = net::HostIPv4Addresses()) {
        for (uint32_t a : *addresses) {
            std::u16string text = win::FormatW(u"%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 0xFF),
                                               int((a >> 8) & 0xFF), int(a & 0xFF));
            if (text != u"127.0.0.1")
                m_InternalAddresses += text + u" ";
        }
    } else {
        LogWrite(VC_LOG(LOG_ERROR), u"Can't get network's card information");
    }
    LogWrite(VC_LOG(LOG_INFO), u"Internal IP's list: %s", m_InternalAddresses.c_str());
}

bool CVideoCallMgr::IsOwnAddress(const std::u16string& address) const
{
    if (address.empty())
        return false;
    if (address == m_LocalAddress)
        return true;
    // Whole addresses only: 10.0.0.1 is not one of ours because we hold 10.0.0.12.
    size_t pos = 0;
    while (pos < m_InternalAddresses.size()) {
        size_t end = m_InternalAddresses.find(u' ', pos);
        if (end == std::u16string::npos)
            end = m_InternalAddresses.size();
        if (m_InternalAddresses.compare(pos, end - pos, address) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

void CVideoCallMgr::ScheduleServerCheck()
{
    DWORD minutes = CallWindows().ServerCheckPeriod();
    if (minutes == 0)
        minutes = 10;
    m_NextServerCheck = FileTimeNow() + minutes * kFileTimeMinute;
    const std::time_t when = static_cast<std::time_t>((m_NextServerCheck - kFileTimeUnixEpoch) / 10000000ULL);
    std::tm local{};
    localtime_r(&when, &local);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Next check of AVS servers will in %02d:%02d:%02d", local.tm_hour, local.tm_min,
             local.tm_sec);
}

std::u16string CVideoCallMgr::NewSessionId()
{
    GUID guid{};
    if (FAILED(NewRandomGuid(&guid)))
        throw std::runtime_error("no random bytes for a session id");
    const std::u16string text = win::GuidToString(guid);
    return text.substr(1, text.size() - 2);
}

ComPtr<CUIMarshal> CVideoCallMgr::GetUIMarshal()
{
    if (!m_pUIMarshal)
        m_pUIMarshal = ComPtr<CUIMarshal>(new CUIMarshal(GUID_NULL));
    return m_pUIMarshal;
}

void CVideoCallMgr::ReleaseUIMarshal()
{
    if (m_pUIMarshal) {
        m_pUIMarshal->Kill();
        m_pUIMarshal = nullptr;
    }
}

// ---- The call's users -----------------------------------------------------------------------------

void CVideoCallMgr::ResetPhoneCall()
{
    m_PhoneCall.Reset();
    m_PhoneCallRid = 0;
}

void CVideoCallMgr::NotifyCallStatus(LONG status, LONG value)
{
    try {
        Notify(new CEvt_CALL_STATUS(status, value));
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Unexpected error by set call status notification. Status: %d",
                 static_cast<int>(status));
    }
}

// ---- Participants ---------------------------------------------------------------------------------

void CVideoCallMgr::AddAVSUser(CVCUser* user)
{
    if (user)
        m_AVSUsers.SetAt(user->GetRemoteId(), CObjPtr<CVCUser>(user));
}

void CVideoCallMgr::SendEndCallToPeers()
{
    // Sent in the own participant's name, as every custom message: without an id in the session
    // there is nobody to send it from.
    if (!m_pSelfUser || m_pSelfUser->GetRemoteId() == 0)
        return;
    for (size_t i = 0; i < m_AVSUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_AVSUsers.GetAt(i);
        if (user && user != m_pSelfUser.Get() && user->m_bClientUp)
            m_pQocMgr->SendCustomMessage(CM_EndCall(m_pSelfUser->GetRemoteId(), user->GetId()), user->GetRemoteId(),
                                         user->GetId());
    }
}

// ---- Credits and the lower layers' view of the call -----------------------------------------------

void CVideoCallMgr::SetIncludedTime(DWORD milliseconds)
{
    m_dwIncludedTime = milliseconds;
    m_dwCallIncludedTime = milliseconds;
}

void CVideoCallMgr::LowerBalances(DWORD includedMs, float money)
{
    LowerBalance(m_dwIncludedTime, includedMs);
    LowerBalance(m_dwCallIncludedTime, includedMs);
    LowerBalance(m_fCreditsBalance, money);
    LowerBalance(m_fCallCredit, money);
}

std::u16string CVideoCallMgr::GetCallPeerName(int& kind)
{
    const int state = m_CommandHandler.GetCurrentIndex();
    if (state == kIdleCall) {
        kind = kCallPeerNone;
        return {};
    }
    if (m_bRoomCall || state == kCallerToRoom) {
        kind = kCallPeerRoom;
        return m_RoomId;
    }
    if (state == kCallerToConference || state == kCalleeConference || state == kInCallConference) {
        kind = kCallPeerConference;
        for (size_t i = 0; i < m_UserInfos.GetCount(); ++i) {
            CObjPtr<CVCUserInfo> info = m_UserInfos.GetAt(i);
            if (info && !info->strId.empty())
                return info->strId;
        }
        return m_PeerId;
    }
    kind = kCallPeerOneOnOne;
    return m_PeerId;
}

// ---- Device control -------------------------------------------------------------------------------

// A watched contact changed: the call-state machine hears of it as vcUserChanged; another camera or
// other audio devices chosen in the settings become vcVidDevChg and vcAudDevChg.
void CVideoCallMgr::OnNotify(CEvtBase* event)
{
    try {
        switch (event ? event->GetType() : 0) {
        case CEvtUserChange::kType:
            if (auto* contact = dynamic_cast<CGUIUser*>(event->GetSubject())) {
                CObjPtr<CUserChanged> change(new CUserChanged);
                change->m_pUser = contact;
                change->m_Flags = static_cast<const CEvtUserChange*>(event)->GetKinds();
                ProcessEvent(vcUserChanged, change.Get());
            }
            break;
        case CEvtVideoDevChanged::kType:
            if (auto* video = dynamic_cast<CEvtVideoDevChanged*>(event))
                ProcessEvent(vcVidDevChg, new CVideoDevChanged(video->m_Camera));
            break;
        case CEvtAudioDevChanged::kType:
            if (auto* audio = dynamic_cast<CEvtAudioDevChanged*>(event)) {
                CObjPtr<CAudioDevChanged> change(new CAudioDevChanged);
                change->m_Mic = audio->m_Mic;
                change->m_Speaker = audio->m_Speaker;
                change->m_RingSpeaker = audio->m_RingSpeaker;
                ProcessEvent(vcAudDevChg, change.Get());
            }
            break;
        default: break;
        }
    } catch (...) {
    }
    CObserver::OnNotify(event);
}

// ---- Activation and the end of a call -------------------------------------------------------------

std::u16string BareId(const std::u16string& id) { return id.substr(0, id.find_first_of(u"\\/")); }

// ---- Participant times ----------------------------------------------------------------------------

CVideoCallMgr::KindSpan& CVideoCallMgr::SpanOf(int kind)
{
    return kind == 2 ? m_PhoneSpan : kind == 1 ? m_AppletSpan : m_RegularSpan;
}

void CVideoCallMgr::FileParticipantTime(const std::u16string& id, int kind, ULONGLONG now)
{
    const std::u16string name = CGUIUser::UserNameFromJid(id);
    bool kindPresent = false;
    for (const auto& [key, record] : m_ParticipantTimes)
        kindPresent |= key != name && record->Kind() == kind && record->End() == 0;
    CObjPtr<CVCUserForStatistics> record(new CVCUserForStatistics);
    record->m_Id = name;
    record->m_Value0 = kind;
    record->SetStart(now);
    m_ParticipantTimes[name] = record;
    if (kind == 1)
        m_bAppletSocialSeen = 1;
    else if (kind == 2)
        m_bPhoneLegSeen = 1;
    if (!kindPresent) {
        KindSpan& span = SpanOf(kind);
        span.start = now;
        span.end = 0;
    }
}

void CVideoCallMgr::GetParticipantTimeTotals(DWORD totals[6]) const
{
    std::fill(totals, totals + 6, 0);
    for (const auto& [name, record] : m_ParticipantTimes) {
        const LONG kind = record->Kind();
        if (kind < 0 || kind > 2)
            continue;
        totals[kind * 2] += 1;
        totals[kind * 2 + 1] += record->Seconds();
    }
}

CObjPtr<CVCUserForStatistics> CVideoCallMgr::GetParticipantTime(const std::u16string& name) const
{
    auto it = m_ParticipantTimes.find(name);
    return it == m_ParticipantTimes.end() ? nullptr : it->second;
}

