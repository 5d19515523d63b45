#include "vcall/VideoCallMgr.h"

#include "platform/net/HostAddresses.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/CallHosts.h"

#include <chrono>
#include <ctime>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// FILETIME units (100 ns) between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;
constexpr ULONGLONG kFileTimeMinute = 600000000ULL;
// The normal video format of the calls until the call options say otherwise.
constexpr int kNormalVideoFormat = 3;
constexpr DWORD kVideoCodecVP8 = 11;

ULONGLONG FileTimeNow()
{
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return kFileTimeUnixEpoch + static_cast<ULONGLONG>(since) * 10;
}

} // namespace

CVideoCallMgr::CVideoCallMgr(std::unique_ptr<CAvsClient> avsClient)
    : m_CommandHandler(this), m_pAvsClient(std::move(avsClient)), m_pCallContacts(new CGUIUsers),
      m_pMediaParams(new CMediaParams)
{
    m_pMediaParams->m_Quality = CallQuality().QualityValue();
    CObjPtr<CVideoOutParams> out(new CVideoOutParams);
    out->m_EncoderCodec = kVideoCodecVP8;
    out->m_DecoderCodec = kVideoCodecVP8;
    out->m_Value1 = 8000;
    out->m_ProcessorValue = CVideoOutParams::kProcessorValueMulti;
    out->m_VideoFormat = kNormalVideoFormat;
    m_pMediaParams->m_pVideoOut = out;
    m_pSelfUser = new CVCUser;
    m_NextServerCheck = FileTimeNow();
    SetCallMgr(this);
}

CVideoCallMgr::~CVideoCallMgr()
{
    if (GetCallMgr() == this)
        SetCallMgr(nullptr);
    try {
        ClearCallUsers();
        ReleaseUIMarshal();
    } catch (...) {
    }
    DetachAll();
}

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
    m_ChangedUsers.SetAt(user->m_RemoteId.load(), CObjPtr<CVCUser>(user));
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
    recorder.LockWrite();
    struct Unlock {
        IVCallRecorder& r;
        ~Unlock() { r.UnlockWrite(); }
    } unlock{recorder};
    for (size_t i = 0; i < m_ChangedUsers.GetCount(); ++i) {
        CObjPtr<CVCUser> user = m_ChangedUsers.GetAt(i);
        if (!user)
            break;
        if (recorder.IsRecording())
            recorder.WriteUserState(user.Get());
        user->m_bChanged.store(1);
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
            ProcessEvent(vcDlgCreated, new CObjVariant(flag));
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
        m_pSelfUser = GetVCUser(self->GetFullJid());
}

void CVideoCallMgr::ResetForSignIn()
{
    RefreshOwnParticipant();
    m_VCUsersById.clear();
    if (CObjPtr<CGUIUser> self = GetSignedInUser())
        self->Attach(this);
}

void CVideoCallMgr::SetCallWindowState(int item, LONG value) { CallWindows().SetCallWindowState(item, value); }

void CVideoCallMgr::SetCallWindowButton(int item, bool enabled) { CallWindows().SetCallWindowButton(item, enabled); }

void CVideoCallMgr::ResetCallWindowItems()
{
    for (int item : {5, 4, 3, 1, 8, 9, 11, 12})
        SetCallWindowState(item, 0);
}

void CVideoCallMgr::RefreshDeviceButton(const std::u16string& name)
{
    if (CallWindows().HasCallWindow())
        CallWindows().RefreshDevice(name);
}

bool CVideoCallMgr::IsMicrophoneAvailable()
{
    return CallWindows().HasCallWindow() && m_pSelfUser && m_pSelfUser->m_bMicAvailable &&
           (!m_bSharingView || CallWindows().CallWindowViewReady());
}

void CVideoCallMgr::SetRecording(bool on)
{
    m_pAvsClient->SetRecording(on);
    m_pSelfUser->m_bRecording = on ? 1 : 0;
    m_bRecording = on ? 1 : 0;
    m_RecordingCount += on ? 1 : -1;
    if (m_RecordingCount < 1) {
        m_RecordingCount = 0;
        SetCallWindowState(8, 0);
    } else {
        SetCallWindowState(7, m_pSelfUser->m_bRecording);
    }
    CallRender().SetRecordingIndicator(m_RecordingCount > 0, m_pSelfUser->m_bRecording != 0);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Recording reference count is %d", static_cast<int>(m_RecordingCount));
    SendOwnStatus(0);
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

void CVideoCallMgr::AddUserToList(const std::u16string& id, bool phone, DWORD value)
{
    CObjPtr<CVCUserInfo> info = m_UserInfos.Lookup(id);
    if (!info) {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(id, created, true);
        info = new CVCUserInfo(user.Get());
        info->m_ListKind = user && user->GetUserType() == 4 ? 1 : 0;
        m_UserInfos.SetAt(id, info);
        const int type = user ? user->GetUserType() : -1;
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: AddUserToList %s, %s", id.c_str(),
                 phone ? u"phone" : type == 4 ? u"alien" : u"regular");
    }
}

CObjPtr<CVCUserInfo> CVideoCallMgr::GetCallUser(const std::u16string& id, bool refile)
{
    CObjPtr<CVCUserInfo> info = m_UserInfos.Lookup(id);
    if (!info) {
        // Ids may differ from the key by their resource or letter case: look through the records.
        for (size_t i = 0; i < m_UserInfos.GetCount() && !info; ++i) {
            CObjPtr<CVCUserInfo> candidate = m_UserInfos.GetAt(i);
            if (candidate && win::WStrICmp(candidate->m_Jid.c_str(), id.c_str()) == 0)
                info = candidate;
        }
        if (info && refile) {
            CriticalSectionLock g(m_UserInfos.Lock());
            for (size_t i = 0; i < m_UserInfos.GetCount(); ++i) {
                if (m_UserInfos.GetAt(i) == info.Get()) {
                    m_UserInfos.SetAt(info->m_Jid, nullptr);
                    break;
                }
            }
            m_UserInfos.SetAt(id, info);
            info->SetJid(id);
        }
    }
    return info;
}

DWORD CVideoCallMgr::GetUsersCount(bool) { return static_cast<DWORD>(m_UserInfos.GetCount()); }

DWORD CVideoCallMgr::GetRegularUsersCount()
{
    DWORD count = 0;
    for (size_t i = 0; i < m_UserInfos.GetCount(); ++i) {
        CObjPtr<CVCUserInfo> info = m_UserInfos.GetAt(i);
        if (info && info->m_pUser && info->m_pUser->IsRegularUser())
            ++count;
    }
    return count;
}

DWORD CVideoCallMgr::GetPhoneUsersCount()
{
    DWORD count = 0;
    for (size_t i = 0; i < m_UserInfos.GetCount(); ++i) {
        CObjPtr<CVCUserInfo> info = m_UserInfos.GetAt(i);
        if (info && info->m_pUser && info->m_pUser->IsPhoneUser())
            ++count;
    }
    return count;
}

void CVideoCallMgr::UpdateRejectedUsers(bool add, const std::u16string& id)
{
    if (!add) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Clean rejected users list");
        m_RejectedUsers.clear();
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* raw = host ? host->GetUserById(id) : nullptr;
    if (!raw)
        return;
    CObjPtr<CGUIUser> user(raw);
    raw->ReleaseObj();
    m_RejectedUsers.push_back(user);
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Add %s to rejected users list", id.c_str());
}

void CVideoCallMgr::ClearCallUsers()
{
    m_UserInfos.RemoveAll();
    m_PhoneCall.m_Number.clear();
}

void CVideoCallMgr::ResetPhoneCall()
{
    m_PhoneCall.Reset();
    m_PhoneCallRid = 0;
}

void CVideoCallMgr::ResetCall()
{
    m_CommandHandler.SwitchTo(kIdleCall);
    m_pAvsClient->SetCodecInfo(kDefaultCodecInfo);
    ResetPhoneCall();
    m_PeerId.clear();
    m_RoomId.clear();
    m_bRoomCall = 0;
    m_bMediaActive = 0;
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

CObjPtr<CVCUser> CVideoCallMgr::GetVCUser(const std::u16string& id)
{
    auto it = m_VCUsersById.find(id);
    if (it != m_VCUsersById.end())
        return it->second;
    CObjPtr<CVCUser> user(new CVCUser(id));
    m_VCUsersById.emplace(id, user);
    return user;
}

void CVideoCallMgr::AddAVSUser(CVCUser* user)
{
    if (user)
        m_AVSUsers.SetAt(user->m_RemoteId.load(), CObjPtr<CVCUser>(user));
}

// ---- Own media results ----------------------------------------------------------------------------

void CVideoCallMgr::OnAudioInOn()
{
    try {
        m_pSelfUser->m_SpeakerState = 1;
        m_bSpeakerOff = 0;
        UpdateUserState(m_pSelfUser.Get(), true);
        RefreshDeviceButton(u"SPK");
    } catch (...) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: OnAudioInOnRes unexpected error");
    }
}

void CVideoCallMgr::OnAudioOutOn()
{
    m_pSelfUser->m_MicState = 1;
    m_bMicOff = 0;
    UpdateUserState(m_pSelfUser.Get(), true);
    RefreshDeviceButton(u"MIC");
}

void CVideoCallMgr::OnAudioOutOff()
{
    m_pSelfUser->m_MicState = 0;
    UpdateUserState(m_pSelfUser.Get(), true);
    RefreshDeviceButton(u"MIC");
}

void CVideoCallMgr::OnVideoOutOn(bool failed, DWORD remoteId)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOnRes (%d)", failed ? 1 : 0);
    if (failed)
        return;
    m_bActivated = 0;
    if (m_bOwnVideoOff)
        CallUsage().SetStatistic(9, 0);
    m_bOwnVideoOff = 0;
    m_pSelfUser->m_bCameraOn = 1;
    SendOwnStatus(0);
}

void CVideoCallMgr::OnVideoOutOff()
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: VideoOutOffRes");
    if (m_pSelfUser->m_CameraState != 0) {
        m_pSelfUser->m_CameraState = 0;
        m_pSelfUser->m_bCameraOn = 0;
        UpdateUserState(m_pSelfUser.Get(), true);
        SendOwnStatus(0);
        RefreshDeviceButton(u"CAMERA");
    } else {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Camera turned off already.");
    }
}

void CVideoCallMgr::OnVideoInOn(CAObject* record)
{
    auto* state = RecordAs<CVideoInState>(record);
    if (!state)
        return;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Video in on result for client with RemoteID %ld is %ld.",
             static_cast<long>(state->m_RemoteId), static_cast<long>(state->m_State));
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(state->m_RemoteId)) {
        user->m_bVideoIn = 1;
        UpdateUserState(user.Get(), false);
    }
}

void CVideoCallMgr::OnVideoInOff(CAObject* record)
{
    auto* state = RecordAs<CVideoInState>(record);
    if (!state)
        return;
    if (CObjPtr<CVCUser> user = m_AVSUsers.Lookup(state->m_RemoteId)) {
        user->m_bVideoIn = 0;
        UpdateUserState(user.Get(), false);
    }
}

void CVideoCallMgr::OnAudioRenderStatus(DWORD available)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnAudioRenderStatus(%u)", available);
    m_pSelfUser->m_bSpeakerAvailable = available ? 1 : 0;
    UpdateUserState(m_pSelfUser.Get(), true);
    RefreshDeviceButton(u"SPK");
}

void CVideoCallMgr::OnAudioCaptureStatus(DWORD available)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnAudioCaptureStatus(%d)", static_cast<int>(available));
    m_pSelfUser->m_bMicAvailable = available ? 1 : 0;
    UpdateUserState(m_pSelfUser.Get(), true);
    RefreshDeviceButton(u"MIC");
}

void CVideoCallMgr::OnVideoCaptureStatus(DWORD available)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: CAPABILITIES: AvsClient_OnVideoCaptureStatus(%u)", available);
    m_bMediaActive = 1;
    m_bActivated = 0;
    m_pSelfUser->m_bCameraAvailable = available ? 1 : 0;
    UpdateUserState(m_pSelfUser.Get(), true);
    RefreshDeviceButton(u"CAMERA");
}

// The own media state travels to the others as an in-call custom message, which quality control
// carries; nothing goes out before the media are up.
void CVideoCallMgr::SendOwnStatus(int) {}

void CVideoCallMgr::OnCustomMsg(const std::u16string&) {}

void CVideoCallMgr::OnCallInfo(const std::u16string& from, const std::u16string&, WORD)
{
    if (!GetCallUser(from))
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: %s not in our call, ignored", from.c_str());
}

void CVideoCallMgr::OnUserChanged(CGUIUser*, DWORD) {}

void CVideoCallMgr::OnDesktopViewModeChanged(CVCUser* user, bool on)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: DV: OnDesktopViewModeChanged(%s, %s), current sender is: %s",
             user ? user->GetId().c_str() : u"", on ? u"on" : u"off",
             m_pDesktopSharer ? m_pDesktopSharer->GetId().c_str() : u"");
    if (!on && m_pDesktopSharer == user)
        m_pDesktopSharer = nullptr;
}

void CVideoCallMgr::SoundChange(int code)
{
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: SoundChange(%s) callers: %d phones: %d pop up: %d in: %d out: %d out_ph: %d",
             CallEventName(code).c_str(), int(GetRegularUsersCount()), int(GetPhoneUsersCount()), m_pPopInfo ? 1 : 0,
             0, 0, 0);
}

void CVideoCallMgr::SendCallQuery(CGUIUsers*, BYTE, BYTE, BYTE, BYTE, BYTE, BYTE) {}
void CVideoCallMgr::SendEndCallToPeers() {}
void CVideoCallMgr::SendCancelToCallees() {}
void CVideoCallMgr::SendEndOfCallToUsers() {}

DWORD CVideoCallMgr::GetVideoBitrate(int level, bool hd) { return CallQuality().Bitrate(level, hd); }

LONG CVideoCallMgr::GetCallDuration() const
{
    if (static_cast<LONG>(m_PhoneLatestTick - m_PhoneStartTick) <= 0)
        return 0;
    return static_cast<LONG>((m_PhoneLatestTick - m_PhoneStartTick) / 1000);
}

void CVideoCallMgr::LeaveSession()
{
    CallRender().SessionEnded();
    CallQuality().Stop();
    ReleaseUIMarshal();
    m_pAvsClient->LeaveSession();
}

// ---- Credits and the lower layers' view of the call -----------------------------------------------

void CVideoCallMgr::SetCredits(float total, float added)
{
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SetCredits() - received fTotal : %f, fAdd : %f", double(total),
             double(added));
    if (!m_bNoCall && added > 0) {
        m_fCreditsBalance += added;
        m_fCallCredit += added;
    } else {
        m_fCreditsBalance = total;
        m_fCallCredit = total;
    }
    LogWrite(VC_LOG(LOG_INFO), u"CVideoCallMgr::SetCredits() - after increment  m_fCreditsBalance is %f",
             double(m_fCreditsBalance));
}

float CVideoCallMgr::GetCredits()
{
    const float left = m_fCallCredit - CallUsage().SpentCredits();
    return left > 0 ? left : 0.0f;
}

void CVideoCallMgr::DropAllCalls()
{
    if (!m_bNoCall)
        ProcessEvent(vcCloseDlg, nullptr);
}

std::u16string CVideoCallMgr::GetCallPeerName() { return m_PeerId; }

// ---- Device control -------------------------------------------------------------------------------

void CVideoCallMgr::SetAudioDevice(const std::u16string& clsid, bool microphone)
{
    GUID device{};
    if (!win::GuidFromString(clsid, device))
        return;
    CObjPtr<CAudioDevChanged> change(new CAudioDevChanged);
    change->m_Mic = microphone ? device : m_pAvsClient->GetCaptureDevice();
    change->m_Speaker = microphone ? m_pAvsClient->GetRenderDevice() : device;
    ProcessEvent(vcAudDevChg, change.Get());
}

void CVideoCallMgr::SetVideoDevice(const std::u16string& camera)
{
    ProcessEvent(vcVidDevChg, new CVideoDevChanged(camera));
}

void CVideoCallMgr::OnNotify(CEvtBase* event) { CObserver::OnNotify(event); }
