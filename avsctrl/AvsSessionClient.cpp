#include "avsctrl/AvsSessionClient.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/errorcorrection/VideoStreamDecoder.h"
#include "avsctrl/errorcorrection/VideoStreamEncoder.h"
#include "avsctrl/errorcorrection/ZfecAlgorithm.h"
#include "devices/DskViewFrame.h"
#include "netutils/AsyncMgr.h"
#include "netutils/Utf8ToWide.h"
#include "netutils/VideoCapabilityInfo.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "runtime/CrashDump.h"
#include "runtime/Log.h"
#include "services/AppIds.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#define AVSC_LOG(level) LOG_SITE_NAMED("avsc", u"AvsClient", level)

namespace {

// The failure of a join the server refused: the login result as the error's code.
class CJoinError final : public SYSUtils::IErrorInfoEx {
public:
    explicit CJoinError(HRESULT result) : m_result(result) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == SYSUtils::IErrorInfoEx::kIID) {
            AddRef();
            *out = static_cast<SYSUtils::IErrorInfoEx*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override
    {
        const ULONG n = ULONG(--m_refs);
        if (n == 0)
            delete this;
        return n;
    }
    void GetGUID(GUID& out) override { out = GUID_NULL; }
    void GetSource(SYSUtils::WStrRef& out) override { out = SYSUtils::WStrRef(); }
    void GetDescription(SYSUtils::WStrRef& out) override { out = SYSUtils::WStrRef(); }
    void GetHelpFile(SYSUtils::WStrRef& out) override { out = SYSUtils::WStrRef(); }
    HRESULT GetHResult() override { return m_result; }
    void GetInner(SYSUtils::WStrRef& out) override { out = SYSUtils::WStrRef(); }

private:
    ~CJoinError() = default;
    std::atomic<LONG> m_refs{1};
    HRESULT m_result;
};

std::u16string GuidWithoutBraces()
{
    GUID g{};
    if (FAILED(NewRandomGuid(&g)))
        return {};
    const std::u16string text = win::GuidToString(g);
    return text.size() == 38 ? text.substr(1, 36) : text;
}

} // namespace

// ---- Tasks ------------------------------------------------------------------------------------------------

CTaskMarshl::CTaskMarshl(CAvsClientImpl* client, std::function<void()> body, bool always)
    : m_client(client), m_body(std::move(body)), m_hDone(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_dwStamp(client->CurrentStamp()), m_bAlways(always)
{
}

CTaskMarshl::~CTaskMarshl()
{
    if (m_hDone)
        CloseHandle(m_hDone);
}

bool CTaskMarshl::IsCurrent() const { return m_dwStamp != 0 && m_client->CurrentStamp() == m_dwStamp; }

void CTaskMarshl::Execute()
{
    try {
        if (m_bAlways || IsCurrent())
            m_body();
    } catch (...) {
    }
    if (m_hDone)
        SetEvent(m_hDone);
}

// One received relay message for the client thread; handled whatever the session, the handlers look at
// the state themselves.
class CTask_NetworkMessage final : public CTask {
public:
    CTask_NetworkMessage(CAvsClientImpl* client, CObjPtr<CAvsMsg> msg) : m_client(client), m_msg(std::move(msg)) {}
    void Execute() override
    {
        try {
            m_client->Dispatch(m_msg.Get());
        } catch (...) {
        }
    }

private:
    CAvsClientImpl* m_client;
    CObjPtr<CAvsMsg> m_msg;
};

// ---- Participant buffer ----------------------------------------------------------------------------------

void CParticipantBuffer::Set(DWORD clientId, CObjPtr<CAvsMsg_CLIENT_UP> msg)
{
    CriticalSectionLock g(m_lock);
    auto it = m_map.find(clientId);
    if (it != m_map.end()) {
        if (it->second.Get() == msg.Get())
            return;
        m_map.erase(it);
        std::erase(m_order, clientId);
    }
    if (msg) {
        m_map[clientId] = std::move(msg);
        m_order.push_back(clientId);
    }
}

size_t CParticipantBuffer::Count()
{
    CriticalSectionLock g(m_lock);
    return m_order.size();
}

CObjPtr<CAvsMsg_CLIENT_UP> CParticipantBuffer::Item(size_t position)
{
    CriticalSectionLock g(m_lock);
    return position < m_order.size() ? m_map[m_order[position]] : nullptr;
}

void CParticipantBuffer::Clear()
{
    CriticalSectionLock g(m_lock);
    m_map.clear();
    m_order.clear();
}

// ---- Connection events -------------------------------------------------------------------------------

// Holds the client while a callback uses it; Detach waits for callbacks in flight and stops later ones.
class CAvsClientImpl::CAvsConnectionEventsHendler final : public CAvsConnectionEvents {
public:
    explicit CAvsConnectionEventsHendler(CAvsClientImpl* client) : m_client(client) {}
    void Detach()
    {
        std::unique_lock g(m_lock);
        m_client = nullptr;
    }
    void onMessage(CObjPtr<CAvsMsg> message) override
    {
        std::shared_lock g(m_lock);
        if (m_client && message)
            m_client->OnMessage(std::move(message));
    }
    void onError(int code) override
    {
        Run([code](CAvsClientImpl& c) { c.Post<CTask_onError>([&c, code] { c.OnConnectionError(code); }); });
    }
    void onTransportProtoChanged(int transport) override
    {
        Run([transport](CAvsClientImpl& c) {
            c.Post<CTask_onTransportProtoChanged>([&c, transport] { c.DoTransport(transport); });
        });
    }
    void onConnected() override
    {
        Run([](CAvsClientImpl& c) { c.Post<CTask_onConnected>([&c] { c.DoLogin(); }); });
    }
    void onDesktopViewingStreamSent() override
    {
        Run([](CAvsClientImpl& c) {
            c.Post<CTask_onDesktopViewingStreamSent>([&c] { c.Report([](CAvsClient_Events& e) { e.OnDesktopViewState(0); }); });
        });
    }

private:
    template <class Fn>
    void Run(Fn fn)
    {
        std::shared_lock g(m_lock);
        if (m_client)
            fn(*m_client);
    }
    std::shared_mutex m_lock;
    CAvsClientImpl* m_client; // guarded by m_lock
};

// ---- Construction -----------------------------------------------------------------------------------

CAvsClientImpl::CAvsClientImpl(std::shared_ptr<audio::IBackend> backend, bool pacedAudio, CObjPtr<ICameraCapture> camera,
                               bool startThread)
    : m_params(new CJoinSessionParams)
{
    SockApiInitialize();
    VideoCapabilityInfo info(kDefaultCodecInfo);
    m_codecInfo = info.ToString();
    m_dwIdleInterval = kStatusTickMs;
    m_spMediaMgr = new CMediaMgr(this, std::move(backend), pacedAudio, std::move(camera));
    if (startThread)
        Init();
}

CAvsClientImpl::~CAvsClientImpl()
{
    {
        CriticalSectionLock g(m_csParams);
        m_params = nullptr;
    }
    Uninit(); // the thread's exit performs the leave
    m_spMediaMgr = nullptr;
    {
        CriticalSectionLock g(m_csDecoders);
        m_decoders.clear();
        m_keyFrameAsked.clear();
    }
    ReleaseFecCodes();
    m_pFecEncoder.reset();
    SockApiUninitialize();
}

void CAvsClientImpl::OnThreadExit() { DoLeave(); }

// ---- Helpers ---------------------------------------------------------------------------------------------

DWORD CAvsClientImpl::CurrentStamp()
{
    CriticalSectionLock g(m_csParams);
    return m_params ? m_params->m_Stamp : 0;
}

CObjPtr<CAvsClient_Events> CAvsClientImpl::Sink()
{
    CriticalSectionLock g(m_csParams);
    return m_params ? m_params->m_pEvents : nullptr;
}

CObjPtr<CJoinSessionParams> CAvsClientImpl::GetJoinParams()
{
    CriticalSectionLock g(m_csParams);
    return m_params;
}

CObjPtr<CAvsConnection> CAvsClientImpl::GetConnection()
{
    CriticalSectionLock g(m_csParams);
    return m_Connection;
}

CObjPtr<CAvsConnection> CAvsClientImpl::Ready()
{
    if (m_state.load() != kJoined || !m_spMediaMgr)
        return nullptr;
    return GetConnection();
}

DWORD CAvsClientImpl::OwnId()
{
    CObjPtr<CAvsConnection> c = GetConnection();
    return c ? c->GetClientId() : 0;
}

void CAvsClientImpl::SendCtrl(CObjPtr<CAvsConnection> conn, CAvsMsg* msg)
{
    if (conn)
        conn->SendCtrlMsg(CObjPtr<CAvsMsg>(msg));
}

size_t CAvsClientImpl::VideoDecoderCount()
{
    CriticalSectionLock g(m_csDecoders);
    return m_decoders.size();
}

// ---- Public operations ------------------------------------------------------------------------------

void CAvsClientImpl::JoinSession(CJoinSessionParams* params)
{
    CObjPtr<CJoinSessionParams> p(params);
    PostAlways<CTask_JoinSession>([this, p] { DoJoin(p); });
}

void CAvsClientImpl::LeaveSession()
{
    PostAlways<CTask_LeaveSession>([this] { DoLeave(); });
}

void CAvsClientImpl::CreateMedia(CMediaParams* params, const std::u16string& camera)
{
    CObjPtr<CMediaParams> p(params);
    Post<CTask_CreateMedia>([this, p, camera] {
        CObjPtr<CAvsMsg_LOGIN_RES> result;
        {
            CriticalSectionLock g(m_csParams);
            result = m_joinResult;
        }
        if (m_state.load() != kJoined || !result || !m_spMediaMgr || !p)
            return;
        if (!camera.empty())
            p->SetCamera(camera);
        p->m_AudioCodecType = result->m_bAudioCodec;
        p->m_WallClockId = result->m_wWallClockId;
        p->m_AudioPacketTime = WORD(result->m_dwAudioPacketTime);
        m_spMediaMgr->Create(p.Get());
    });
}

void CAvsClientImpl::AudioOutOn()
{
    Post<CTask_AudioOutOn>([this] {
        if (m_state.load() != kJoined)
            return;
        CObjPtr<CAvsConnection> conn = GetConnection();
        if (!conn || !m_spMediaMgr) {
            Report([](CAvsClient_Events& e) { e.OnAudioOutOnRes(true); });
            return;
        }
        CObjPtr<CAvsMsg_AUDIO_OUT_ON> m = new CAvsMsg_AUDIO_OUT_ON;
        m->m_dwValue = conn->GetClientId();
        SendCtrl(conn, m.Get());
        LogWrite(AVSC_LOG(LOG_INFO), u"AudioOutOn -> RemoteID : %ld", long(m->m_dwValue));
    });
}

void CAvsClientImpl::AudioOutOff()
{
    Post<CTask_AudioOutOff>([this] {
        if (CObjPtr<CAvsConnection> conn = Ready()) {
            m_spMediaMgr->AudioOutOff();
            CObjPtr<CAvsMsg_AUDIO_OUT_OFF> m = new CAvsMsg_AUDIO_OUT_OFF;
            m->m_dwValue = conn->GetClientId();
            SendCtrl(conn, m.Get());
        }
    });
}

void CAvsClientImpl::AudioInOn()
{
    Post<CTask_AudioInOn>([this] {
        if (m_state.load() != kJoined)
            return;
        CObjPtr<CAvsConnection> conn = GetConnection();
        if (!m_spMediaMgr) {
            Report([](CAvsClient_Events& e) { e.OnAudioInOnRes(true); });
            return;
        }
        CObjPtr<CAvsMsg_AUDIO_IN_ON> m = new CAvsMsg_AUDIO_IN_ON;
        m->m_dwValue = conn ? conn->GetClientId() : 0;
        SendCtrl(conn, m.Get());
        LogWrite(AVSC_LOG(LOG_INFO), u"cmdAudioInOn -> RemoteID : %ld", long(m->m_dwValue));
    });
}

void CAvsClientImpl::AudioInOff()
{
    Post<CTask_AudioInOff>([this] {
        if (CObjPtr<CAvsConnection> conn = Ready()) {
            CObjPtr<CAvsMsg_AUDIO_IN_OFF> m = new CAvsMsg_AUDIO_IN_OFF;
            m->m_dwValue = conn->GetClientId();
            SendCtrl(conn, m.Get());
            m_spMediaMgr->AudioInOff();
        }
    });
}

void CAvsClientImpl::VideoInOn(DWORD remoteId)
{
    Post<CTask_VideoInOn>([this, remoteId] { DoVideoInOn(remoteId); });
}

void CAvsClientImpl::DoVideoInOn(DWORD source)
{
    CObjPtr<CAvsConnection> conn = Ready();
    if (!conn)
        return;
    const DWORD own = conn->GetClientId();
    LogWrite(AVSC_LOG(LOG_INFO), u"VideoInOn: SrcId:%ld DstId:%ld", long(source), long(own));
    CObjPtr<CVideoRender> render = m_spMediaMgr->VideoInOn(source, own);
    if (source == own) {
        // The local preview starts at once.
        if (render) {
            CObjPtr<CVideoInState> state = new CVideoInState(source, render->StartFailed() ? 2 : 0);
            Report([&](CAvsClient_Events& e) { e.OnVideoInOnRes(state.Get()); });
        }
        return;
    }
    CObjPtr<CAvsMsg_VIDEO_IN_ON> m = new CAvsMsg_VIDEO_IN_ON;
    m->m_dwValue = own;
    m->m_dwValue2 = source;
    SendCtrl(conn, m.Get());
}

void CAvsClientImpl::VideoInOff(DWORD remoteId)
{
    Post<CTask_VideoInOff>([this, remoteId] { DoVideoInOff(remoteId); });
}

void CAvsClientImpl::DoVideoInOff(DWORD source)
{
    CObjPtr<CAvsConnection> conn = Ready();
    if (!conn)
        return;
    const DWORD own = conn->GetClientId();
    if (m_spMediaMgr->GetRenderBySource(source)) {
        m_spMediaMgr->VideoInOff(source);
        CObjPtr<CVideoInState> state = new CVideoInState(source, 0);
        Report([&](CAvsClient_Events& e) { e.OnVideoInOffRes(state.Get()); });
    }
    if (source == own)
        return;
    CObjPtr<CAvsMsg_VIDEO_IN_OFF> m = new CAvsMsg_VIDEO_IN_OFF;
    m->m_dwValue = own;
    m->m_dwValue2 = source;
    SendCtrl(conn, m.Get());
}

void CAvsClientImpl::VideoOutOn(CVideoOutParams* params)
{
    CObjPtr<CVideoOutParams> p(params);
    Post<CTask_VideoOutOn>([this, p] {
        if (Ready()) {
            m_bVideoOutAck = 0;
            m_spMediaMgr->VideoOutOn(p.Get());
        }
    });
}

void CAvsClientImpl::VideoOutOff()
{
    Post<CTask_VideoOutOff>([this] {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn)
            return;
        m_bVideoOutAck = 0;
        m_spMediaMgr->VideoOutOff();
        CObjPtr<CAvsMsg_VIDEO_OUT_OFF> m = new CAvsMsg_VIDEO_OUT_OFF;
        m->m_dwValue = conn->GetClientId();
        SendCtrl(conn, m.Get());
        DoVideoInOff(conn->GetClientId());
    });
}

void CAvsClientImpl::SetVideoBitRate(LONG bitRate)
{
    Post<CTask_SetVideoBitRate>([this, bitRate] {
        if (Ready())
            m_spMediaMgr->SetVideoBitRate(DWORD(bitRate));
    });
}

void CAvsClientImpl::SendCustomMsg(DWORD destination, CIoBuffer* buffer)
{
    CObjPtr<CIoBuffer> b(buffer);
    Post<CTask_SendCustomMsg>([this, destination, b] {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn || !b || !conn->IsStreamConnected())
            return;
        CObjPtr<CAvsMsg_CUSTOM_MSG> m = new CAvsMsg_CUSTOM_MSG;
        m->m_dwClientId = conn->GetClientId();
        m->m_dwToClientId = destination;
        m->m_payload.Swap(*b); // the block moves into the message
        SendCtrl(conn, m.Get());
    });
}

void CAvsClientImpl::MakeCall(CCallParams* call)
{
    if (!call) {
        LogWrite(AVSC_LOG(LOG_ERROR), u"MakeCall: spCallInfo is NULL");
        return;
    }
    CObjPtr<CCallParams> c(call);
    Post<CTask_MakeCall>([this, c] {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn)
            return;
        CObjPtr<CAvsMsg_PHONE_MAKE_CALL> m = new CAvsMsg_PHONE_MAKE_CALL;
        m->m_dwClientId = conn->GetClientId();
        m->m_strParam1 = c->m_ContactId2;
        m->m_strNumber = c->m_Number;
        m->m_strReserved = u"";
        m->m_strParam2 = c->m_ContactId;
        SendCtrl(conn, m.Get());
        LogWrite(AVSC_LOG(LOG_INFO), u"Make Call to %s", c->m_Number.c_str());
    });
}

void CAvsClientImpl::DropCall(DWORD id)
{
    if (id == 0) {
        LogWrite(AVSC_LOG(LOG_ERROR), u"DropCall: remoteId is NULL");
        return;
    }
    Post<CTask_DropCall>([this, id] {
        if (CObjPtr<CAvsConnection> conn = Ready()) {
            CObjPtr<CAvsMsg_PHONE_DROP_CALL> m = new CAvsMsg_PHONE_DROP_CALL;
            m->m_dwValue = id;
            SendCtrl(conn, m.Get());
            LogWrite(AVSC_LOG(LOG_INFO), u"Drop Call %ld", long(id));
        }
    });
}

void CAvsClientImpl::PlayDtmf(DWORD partyId, const std::u16string& digits)
{
    if (partyId == 0) {
        LogWrite(AVSC_LOG(LOG_ERROR), u"PlayDtmf: RemoteID is NULL");
        return;
    }
    Post<CTask_PlayDtmf>([this, partyId, digits] {
        if (CObjPtr<CAvsConnection> conn = Ready()) {
            CObjPtr<CAvsMsg_PHONE_PLAY_DTMF> m = new CAvsMsg_PHONE_PLAY_DTMF;
            m->m_dwValue = partyId;
            m->m_strText = digits;
            SendCtrl(conn, m.Get());
            LogWrite(AVSC_LOG(LOG_INFO), u"DTMF Call - %ld %s", long(partyId), digits.c_str());
        }
    });
}

void CAvsClientImpl::SetVideoDevice(const std::u16string& camera, CVideoOutParams* params)
{
    CObjPtr<CVideoOutParams> p(params);
    Post<CTask_SetVideoDevice>([this, camera, p] {
        if (Ready())
            m_spMediaMgr->SetVideoDevice(camera, p.Get());
    });
}

void CAvsClientImpl::SetAudioDevice(const GUID& speaker, const GUID& microphone)
{
    Post<CTask_SetAudioDevice>([this, speaker, microphone] {
        if (Ready())
            m_spMediaMgr->SetAudioDevice(speaker, microphone);
    });
}

void CAvsClientImpl::SetSpkVolume(LONG volume)
{
    Post<CTask_SetSpkVolume>([this, volume] {
        if (Ready())
            m_spMediaMgr->SetSpkVolume(DWORD(volume));
    });
}

void CAvsClientImpl::SetMicVolume(LONG volume)
{
    Post<CTask_SetMicVolume>([this, volume] {
        if (Ready())
            m_spMediaMgr->SetMicVolume(DWORD(volume));
    });
}

void CAvsClientImpl::SetRecording(bool on)
{
    if (m_spMediaMgr)
        m_spMediaMgr->m_recording = on ? 1 : 0;
}

void CAvsClientImpl::RequestDesktopViewKeyFrame(DWORD sharingClientId)
{
    Post<CTask_RequestDesktopViewKeyFrame>([this, sharingClientId] {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn || !conn->IsStreamConnected())
            return;
        CObjPtr<CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE> m = new CAvsMsg_REQUEST_DESKTOP_VIEW_PICTURE;
        m->m_dwValue = sharingClientId;
        SendCtrl(conn, m.Get());
    });
}

void CAvsClientImpl::SendDesktopViewFrame(CDskViewFrame* frame)
{
    if (!frame)
        return;
    CObjPtr<CDskViewFrame> f(frame);
    Post<CTask_SendDesktopViewFrame>([this, f] {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn || !conn->IsStreamConnected())
            return;
        CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> m = new CAvsMsg_DESKTOP_VIEW_STREAM;
        m->m_dwClientId = conn->GetClientId();
        m->m_wPictureNum = f->m_wFrameNum;
        m->m_wChunkCounter = f->m_wChunkNum;
        m->m_bFlags = BYTE(f->m_wFlags);
        m->m_wWidth = f->m_wWidth;
        m->m_wHeight = f->m_wHeight;
        m->m_bCodecId = BYTE(f->m_dwCodecId);
        m->m_payload.Swap(f->m_Data); // the block moves into the message
        conn->SendStreamMsg(CObjPtr<CAvsMsg>(m.Get()));
    });
}

CObjPtr<CAvsConnectionEvents> CAvsClientImpl::ConnectionEvents()
{
    CriticalSectionLock g(m_csParams);
    return CObjPtr<CAvsConnectionEvents>(m_handler.Get());
}

void CAvsClientImpl::ModerationCommand(const std::u16string& user, DWORD remoteId, LONG command)
{
    Post<CTask_ModerationCommand>([this, user, remoteId, command] {
        CObjPtr<CAvsConnection> conn = GetConnection();
        if (m_state.load() != kJoined || !conn)
            return;
        CObjPtr<CAvsMsg_MODERATION_COMMAND> m = new CAvsMsg_MODERATION_COMMAND;
        m->m_dwClientId = conn->GetClientId();
        m->m_dwTarget = remoteId;
        m->m_strText = user;
        m->m_dwCommand = DWORD(command);
        SendCtrl(conn, m.Get());
    });
}

void CAvsClientImpl::SetVideoErrorCorrection(LONG mode)
{
    if (mode < 0 || mode > 3)
        return;
    LogWrite(AVSC_LOG(LOG_INFO), u"Set video Error Correction to : %s", ErrorCorrectionName(int(mode)));
    m_nVideoFecMode = int(mode);
}

GUID CAvsClientImpl::GetCaptureDevice() { return m_spMediaMgr ? m_spMediaMgr->GetCaptureDevice() : GUID_NULL; }

GUID CAvsClientImpl::GetRenderDevice() { return m_spMediaMgr ? m_spMediaMgr->GetRenderDevice() : GUID_NULL; }

std::u16string CAvsClientImpl::GetVideoDevice() { return m_spMediaMgr ? m_spMediaMgr->GetVideoDeviceName() : u""; }

std::u16string CAvsClientImpl::GetCodecInfo()
{
    CriticalSectionLock g(m_csParams);
    return m_codecInfo;
}

void CAvsClientImpl::SetCodecInfo(const std::u16string& text)
{
    VideoCapabilityInfo info(text);
    CriticalSectionLock g(m_csParams);
    m_codecInfo = info.ToString();
}

// ---- Session ---------------------------------------------------------------------------------------------

void CAvsClientImpl::SetProxy(CProxyParams* proxy)
{
    CObjPtr<CProxyParams> next(proxy ? proxy : new CProxyParams);
    CriticalSectionLock g(m_csParams);
    m_pProxy = std::move(next);
}

void CAvsClientImpl::SetAudioOption(int16_t flag)
{
    if (m_spMediaMgr)
        m_spMediaMgr->SetAudioOption(flag);
}

void CAvsClientImpl::DoJoin(CObjPtr<CJoinSessionParams> params)
{
    DoLeave();
    if (!params)
        return;
    m_state = kJoining;
    m_participants.Clear();
    m_dOutLoss = -1.0;
    m_bFullHold = false;
    m_bVideoHold = false;
    m_dInLoss = 0.0;
    m_nextInReport = 0;
    if (params->m_ConnectionId.empty())
        params->SetConnectionId(GuidWithoutBraces());
    CObjPtr<CAvsConnectionEventsHendler> handler = new CAvsConnectionEventsHendler(this);
    CObjPtr<CAvsConnection> conn = new CAvsConnection(CObjPtr<CAvsConnectionEvents>(handler.Get()));
    conn->SetLocalUdpPort(params->m_LocalUdpPort);
    conn->SetUdpEnabled(m_bUdpEnabled.load() != 0);
    CObjPtr<CProxyParams> proxy;
    {
        CriticalSectionLock g(m_csParams);
        m_params = params;
        m_Connection = conn;
        m_handler = handler;
        proxy = m_pProxy;
    }
    const std::u16string stars(90, u'*');
    std::u16string block = u"\n" + stars + u"\nJoinSession:\n";
    auto line = [&block](const WCHAR* format, auto... args) {
        block += win::FormatW(format, args...);
        block += u"\n";
    };
    line(u"User:\t\t %s", params->m_User.c_str());
    line(u"Host:\t\t %s", params->m_Host.c_str());
    line(u"Port:\t\t %d", int(params->m_Port));
    line(u"SessionId:\t\t %s", params->m_Session.c_str());
    line(u"Timeout:\t %d", int(params->m_Timeout));
    line(u"UdpPort:\t %d", int(params->m_LocalUdpPort));
    line(u"EnableUDP:\t %d", int(m_bUdpEnabled.load()));
    line(u"Error Correction: %s", ErrorCorrectionName(m_nVideoFecMode.load()));
    if (proxy && proxy->IsEnabled())
        line(u"Proxy: Host[%s] Port[%ld]", proxy->m_Host.c_str(), long(proxy->m_Port));
    block += stars + u"\n";
    LogWrite(AVSC_LOG(LOG_INFO), u"%s", block.c_str());
    conn->Connect(params->m_Host, params->m_Port, proxy, params->m_Timeout, true);
}

void CAvsClientImpl::DoLeave()
{
    if (m_state.load() == kIdle)
        return;
    m_state = kLeaving;
    CObjPtr<CAvsConnection> conn;
    CObjPtr<CAvsConnectionEventsHendler> handler;
    {
        CriticalSectionLock g(m_csParams);
        m_joinResult = nullptr;
        m_params = nullptr;
        conn = m_Connection;
        handler = m_handler;
    }
    if (conn) {
        CObjPtr<CTask_DISCONNECT> done = conn->Disconnect();
        if (!done || WaitForSingleObject(done->GetEvent(), kDisconnectWaitMs) != WAIT_OBJECT_0) {
            LogWrite(AVSC_LOG(LOG_ERROR), u"m_Connection->Disconnect timeout");
            WriteCrashDump(nullptr);
        }
    }
    // Received media still being handled on the socket threads finishes before the session is gone.
    if (handler)
        handler->Detach();
    if (m_spMediaMgr) {
        CObjPtr<CMediaManagerCommandTask> done = m_spMediaMgr->Destroy();
        if (done && !done->Wait(kMediaDestroyWaitMs)) {
            LogWrite(AVSC_LOG(LOG_ERROR), u"m_spMediaMgr->Destroy() timeout");
            WriteCrashDump(nullptr);
        }
    }
    if (conn) {
        conn->Uninit();
        CriticalSectionLock g(m_csParams);
        m_Connection = nullptr;
        m_handler = nullptr;
    }
    m_state = kIdle;
}

void CAvsClientImpl::OnConnectionError(int code)
{
    CObjPtr<CJoinSessionParams> params = GetJoinParams();
    // A link lost, or a set-up that timed out, before the join completed is that join's failure: call
    // control takes it as a failed connection to the server it named and moves the call on (another
    // address, the central servers) or ends it. The error report alone names no join, and a call
    // still connecting would wait on it for ever.
    const bool joining = m_state.load() == kJoining;
    Report([&](CAvsClient_Events& e) {
        CJoinError* error = new CJoinError(HRESULT(code));
        if (joining)
            e.OnJoinSession(params.Get(), error);
        e.OnError(error, code);
        error->Release();
    });
    DoLeave();
}

void CAvsClientImpl::DoLogin()
{
    CObjPtr<CJoinSessionParams> params = GetJoinParams();
    CObjPtr<CAvsConnection> conn = GetConnection();
    if (m_state.load() != kJoining || !params || !conn)
        return;
    try {
        VideoCapabilityInfo info(GetCodecInfo());
        CObjPtr<CAvsMsg_LOGIN2> login = new CAvsMsg_LOGIN2;
        login->m_strUserId = params->m_User;
        login->m_strInstanceId = params->m_ConnectionId;
        login->m_strSessionId = params->m_Session;
        login->m_clientTime.Set(win::UtcNowFileTime());
        login->m_bVersion = kProtocolVersion;
        login->m_strCapabilities = info.ToString();
        login->m_bClientType = 0;
        m_dwLoginSent = GetTickCount();
        SendCtrl(conn, login.Get());
        LogWrite(AVSC_LOG(LOG_INFO), u"AVS: sendLogin. Codecinfo=%s", login->m_strCapabilities.c_str());
        if (conn->GetServerProtocolVersion() >= kFecServerVersion)
            LogWrite(AVSC_LOG(LOG_INFO), u"Video Error Correction mode is : %s", ErrorCorrectionName(m_nVideoFecMode.load()));
        else
            LogWrite(AVSC_LOG(LOG_INFO), u"Video Error Correction is OFF. Peer does not support.");
    } catch (...) {
    }
}

void CAvsClientImpl::DoTransport(int transport)
{
    const int state = m_state.load();
    if (state == kIdle || state == kLeaving)
        return;
    if (transport == CAvsConnection::kTransportTcp)
        LogWrite(AVSC_LOG(LOG_INFO), u"Transport proto. changed:  TCP");
    else if (transport == CAvsConnection::kTransportUdp)
        LogWrite(AVSC_LOG(LOG_INFO), u"Transport proto. changed:  UDP Unicast");
    else {
        LogWrite(AVSC_LOG(LOG_ERROR), u"onTransportProto:  unknown protocol: %d", transport);
        return;
    }
    if (m_spMediaMgr)
        m_spMediaMgr->m_transport = transport;
    Report([transport](CAvsClient_Events& e) { e.OnStreamProtocolChanged(transport); });
    if (transport != CAvsConnection::kTransportTcp || state != kJoining)
        return;
    m_state = kJoined;
    CObjPtr<CJoinSessionParams> params = GetJoinParams();
    Report([&](CAvsClient_Events& e) { e.OnJoinSession(params.Get(), nullptr); });
    for (size_t i = 0, n = m_participants.Count(); i < n; ++i)
        if (CObjPtr<CAvsMsg_CLIENT_UP> up = m_participants.Item(i))
            Report([&](CAvsClient_Events& e) { e.OnClientUp(up->m_strUserId, up->m_dwClientId); });
    m_participants.Clear();
}

// ---- Received messages --------------------------------------------------------------------------------

void CAvsClientImpl::OnMessage(CObjPtr<CAvsMsg> msg)
{
    switch (msg->GetType()) {
    case AVSMSGID_AUDIO_STREAM:
    case AVSMSGID_VIDEO_STREAM:
    case AVSMSGID_FEC_DATA:
    case AVSMSGID_VIDEO_STREAM2:
        OnMediaMessage(msg.Get());
        return;
    default:
        Push(CObjPtr<CTask>(new CTask_NetworkMessage(this, std::move(msg))));
    }
}

void CAvsClientImpl::Dispatch(CAvsMsg* msg)
{
    const bool media = m_spMediaMgr != nullptr;
    switch (msg->GetType()) {
    case AVSMSGID_LOGIN_RES:
        OnLoginRes(*static_cast<CAvsMsg_LOGIN_RES*>(msg));
        break;
    case AVSMSGID_CLIENT_UP: {
        auto* up = static_cast<CAvsMsg_CLIENT_UP*>(msg);
        OnClientUpDown(up->m_dwClientId, up->m_strUserId, CObjPtr<CAvsMsg_CLIENT_UP>(up));
        break;
    }
    case AVSMSGID_CLIENT_DOWN: {
        auto* down = static_cast<CAvsMsg_CLIENT_DOWN*>(msg);
        OnClientUpDown(down->m_dwClientId, down->m_strUserId, nullptr);
        break;
    }
    case AVSMSGID_AUDIO_IN_ON_RES: {
        auto* m = static_cast<CAvsMsg_AUDIO_IN_ON_RES*>(msg);
        LogWrite(AVSC_LOG(LOG_INFO), u"AvsMsg received: AUDIO_IN_ON_RES streamId:%d", int(m->m_wStreamId));
        if (media)
            m_spMediaMgr->AudioInOn(m->m_wStreamId);
        Report([media](CAvsClient_Events& e) { e.OnAudioInOnRes(!media); });
        break;
    }
    case AVSMSGID_AUDIO_OUT_ON_RES: {
        auto* m = static_cast<CAvsMsg_AUDIO_OUT_ON_RES*>(msg);
        LogWrite(AVSC_LOG(LOG_INFO), u"AvsMsg received: AUDIO_OUT_ON_RES streamId: %d", int(m->m_wValue));
        if (media)
            m_spMediaMgr->AudioOutOn(m->m_wValue);
        Report([media](CAvsClient_Events& e) { e.OnAudioOutOnRes(!media); });
        break;
    }
    case AVSMSGID_SOURCE_VIDEO_ON: {
        auto* m = static_cast<CAvsMsg_SOURCE_VIDEO_ON*>(msg);
        if (!media)
            break;
        LogWrite(AVSC_LOG(LOG_INFO), u"zOnSourceVideoOn client remote Id:%ld Stream Id:%ld", long(m->m_dwClientId),
                 long(m->m_wStreamId));
        const bool ok = m_spMediaMgr->OnSourceVideoOn(m);
        if (CObjPtr<CVideoRender> render = m_spMediaMgr->GetRenderBySource(m->m_dwClientId)) {
            if (!ok)
                m_spMediaMgr->VideoInOff(m->m_dwClientId);
            render->SetStartFailed(!ok);
            CObjPtr<CVideoInState> state = new CVideoInState(m->m_dwClientId, ok ? 0 : 2);
            Report([&](CAvsClient_Events& e) { e.OnVideoInOnRes(state.Get()); });
        }
        break;
    }
    case AVSMSGID_SOURCE_VIDEO_OFF:
        if (media) {
            const DWORD source = static_cast<CAvsMsg_SOURCE_VIDEO_OFF*>(msg)->m_dwValue;
            LogWrite(AVSC_LOG(LOG_INFO), u"SOURCE_VIDEO_OFF: ID:%ld", long(source));
            m_spMediaMgr->VideoInOff(source);
        }
        break;
    case AVSMSGID_VIDEO_OUT_ON_RES:
        OnVideoOutOnRes(*static_cast<CAvsMsg_VIDEO_OUT_ON_RES*>(msg));
        break;
    case AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES: {
        const int type = static_cast<CAvsMsg_SET_ACTIVE_AUDIO_CODEC_RES*>(msg)->m_bValue;
        if (media)
            m_spMediaMgr->SetAudioCodec(type);
        Report([type](CAvsClient_Events& e) { e.OnAudioCodecChange(type); });
        break;
    }
    case AVSMSGID_FAST_UPDATE_PICTURE:
        if (media)
            m_spMediaMgr->FastUpdatePicture();
        break;
    case AVSMSGID_CUSTOM_MSG: {
        auto* m = static_cast<CAvsMsg_CUSTOM_MSG*>(msg);
        std::string text(reinterpret_cast<const char*>(m->m_payload.GetData()), m->m_payload.GetLength());
        if (const auto zero = text.find('\0'); zero != std::string::npos)
            text.resize(zero);
        const std::u16string wide = Utf8ToWide(text);
        const DWORD sender = m->m_dwClientId;
        Report([&](CAvsClient_Events& e) { e.OnCustomMsg(LONG(sender), wide); });
        break;
    }
    case AVSMSGID_AUDIO_TIME_SYNC:
        if (media)
            m_spMediaMgr->OnAudioTimeSync(static_cast<CAvsMsg_AUDIO_TIME_SYNC*>(msg));
        break;
    case AVSMSGID_CODEC_INFO_CHANGE: {
        auto* m = static_cast<CAvsMsg_CODEC_INFO_CHANGE*>(msg);
        CObjPtr<CAvsConnection> conn = GetConnection();
        if (conn && conn->GetServerProtocolVersion() < kProtocolVersion) {
            VideoCapabilityInfo info(m->m_strText);
            info.m_DvCodecs = 0;
            m->m_strText = info.ToString();
        }
        const std::u16string text = m->m_strText;
        Report([&](CAvsClient_Events& e) { e.OnCodecInfoChange(text); });
        break;
    }
    case AVSMSGID_COMM_STATUS_OUT: {
        const double loss = static_cast<CAvsMsg_COMM_STATUS_OUT*>(msg)->m_bValue;
        if (loss != m_dOutLoss) {
            m_dOutLoss = loss;
            LogWrite(AVSC_LOG(LOG_INFO), u"COMM_STATUS_OUT (UDP from server): packet loss : %.2f", loss);
            CObjPtr<CConnectionStatus> status = new CConnectionStatus(loss);
            Report([&](CAvsClient_Events& e) { e.OnOutboundConnectionStatus(status.Get()); });
        }
        break;
    }
    case AVSMSGID_COMM_STATUS_AUDIO_DELAY: {
        const LONG delay = LONG(static_cast<CAvsMsg_COMM_STATUS_AUDIO_DELAY*>(msg)->m_dwValue);
        if (delay >= 50)
            LogWrite(AVSC_LOG(LOG_INFO), u"AUDIO DELAY [OUT] <SERVER> : %ld", long(delay));
        Report([delay](CAvsClient_Events& e) { e.OnAudioOutDelay(delay); });
        break;
    }
    case AVSMSGID_MODERATION_COMMAND_RES: {
        auto* m = static_cast<CAvsMsg_MODERATION_COMMAND_RES*>(msg);
        if (m->m_dwResult != 0)
            LogWrite(AVSC_LOG(LOG_ERROR), u"CAvsMsg_MODERATION_COMMAND_RES: %d", int(m->m_dwResult));
        Report([m](CAvsClient_Events& e) { e.OnUserVideoFlag(LONG(m->m_dwResult), m->m_dwTarget, LONG(m->m_dwCommand)); });
        break;
    }
    case AVSMSGID_PHONE_MAKE_CALL_RES: {
        auto* m = static_cast<CAvsMsg_PHONE_MAKE_CALL_RES*>(msg);
        CObjPtr<CCallParams> call = new CCallParams;
        call->m_Number = m->m_strText;
        Report([&](CAvsClient_Events& e) { e.OnPhoneMakeCallRes(call.Get(), m->m_dwValue, m->m_dwValue2); });
        break;
    }
    case AVSMSGID_PHONE_CLIENT_UP: {
        auto* m = static_cast<CAvsMsg_PHONE_CLIENT_UP*>(msg);
        CObjPtr<CCallParams> info = new CCallParams;
        info->m_Number = m->m_strText;
        Report([&](CAvsClient_Events& e) { e.OnPhoneClientUp(m->m_dwValue, info.Get()); });
        break;
    }
    case AVSMSGID_PHONE_CLIENT_DOWN: {
        const DWORD party = static_cast<CAvsMsg_PHONE_CLIENT_DOWN*>(msg)->m_dwValue;
        Report([party](CAvsClient_Events& e) { e.OnPhoneClientDown(party); });
        break;
    }
    case AVSMSGID_DESKTOP_VIEW_STREAM: {
        auto* m = static_cast<CAvsMsg_DESKTOP_VIEW_STREAM*>(msg);
        CObjPtr<CVideoFrame> frame = new CVideoFrame;
        frame->m_dwFrameId = DWORD(m->m_wPictureNum) << 16 | m->m_wChunkCounter;
        frame->m_bFlags = m->m_bFlags;
        frame->m_nWidth = m->m_wWidth;
        frame->m_nHeight = m->m_wHeight;
        frame->m_nType = m->m_bCodecId;
        frame->Append(m->m_payload.GetData(), m->m_payload.GetLength());
        Report([&](CAvsClient_Events& e) { e.OnDesktopViewFrame(m->m_dwClientId, frame.Get()); });
        break;
    }
    case AVSMSGID_DESKTOP_VIEW_PAUSE:
        Report([](CAvsClient_Events& e) { e.OnDesktopViewState(1); });
        break;
    case AVSMSGID_DESKTOP_VIEW_RESUME:
        Report([](CAvsClient_Events& e) { e.OnDesktopViewState(2); });
        break;
    case AVSMSGID_DESKTOP_VIEW_RQ_KEY:
        Report([](CAvsClient_Events& e) { e.OnDesktopViewState(3); });
        break;
    default:
        break;
    }
}

void CAvsClientImpl::OnLoginRes(CAvsMsg_LOGIN_RES& msg)
{
    m_dwLoginRtt = GetTickCount() - m_dwLoginSent.load();
    if (m_state.load() != kJoining) {
        LogWrite(AVSC_LOG(LOG_INFO), u"ignore join session result : leave session!");
        return;
    }
    LogWrite(AVSC_LOG(LOG_INFO), u" join session result - AudioCoderType : %d , WallClockID : %d", int(msg.m_bAudioCodec),
             int(msg.m_wWallClockId));
    if (msg.m_wResult != 0) {
        CObjPtr<CJoinSessionParams> params = GetJoinParams();
        Report([&](CAvsClient_Events& e) {
            CJoinError* error = new CJoinError(HRESULT(msg.m_wResult));
            e.OnJoinSession(params.Get(), error);
            error->Release();
        });
        DoLeave();
        return;
    }
    CriticalSectionLock g(m_csParams);
    m_joinResult = CObjPtr<CAvsMsg_LOGIN_RES>(&msg);
}

void CAvsClientImpl::OnClientUpDown(DWORD clientId, const std::u16string& user, CObjPtr<CAvsMsg_CLIENT_UP> up)
{
    const int state = m_state.load();
    if (state == kIdle || state == kLeaving || clientId == 0) // client id 0 names nobody
        return;
    if (up)
        LogWrite(AVSC_LOG(LOG_INFO), u"AvsMsg received: CLIENT_UP: %s remoteId: (%ld)", user.c_str(), long(clientId));
    else
        LogWrite(AVSC_LOG(LOG_INFO), u"CLIENT_DOWN %s remoteId: (%ld)", user.c_str(), long(clientId));
    if (state == kJoining) {
        m_participants.Set(clientId, std::move(up));
        return;
    }
    if (up)
        Report([&](CAvsClient_Events& e) { e.OnClientUp(user, clientId); });
    else
        Report([&](CAvsClient_Events& e) { e.OnClientDown(user, clientId); });
}

void CAvsClientImpl::OnVideoOutOnRes(CAvsMsg_VIDEO_OUT_ON_RES& msg)
{
    if (m_state.load() != kJoined)
        return;
    LogWrite(AVSC_LOG(LOG_INFO), u"VideoOutOn: zOnVideoOutOnRes");
    if (!m_spMediaMgr || !m_bVideoOutAck.load())
        return;
    m_spMediaMgr->m_wOwnVideoStreamId = msg.m_wValue;
    const LONG refusal = LONG(msg.m_wValue2);
    if (refusal != 0)
        m_spMediaMgr->VideoOutOff();
    const DWORD format = DWORD(m_spMediaMgr->GetEncodedFormat());
    Report([refusal, format](CAvsClient_Events& e) { e.OnVideoOutOnRes(refusal, format); });
    // The local preview restarts with the new stream id.
    if (CObjPtr<CAvsConnection> conn = GetConnection(); conn && m_spMediaMgr->GetRenderBySource(conn->GetClientId()))
        DoVideoInOn(conn->GetClientId());
}

void CAvsClientImpl::OnMediaMessage(CAvsMsg* msg)
{
    auto* stream = static_cast<CAvsMsg_STREAM*>(msg);
    const WORD type = msg->GetType();
    const DWORD extra = type == AVSMSGID_VIDEO_STREAM || type == AVSMSGID_VIDEO_STREAM2 ? 32 : 28;
    m_stats.Add(stream->m_wSeqNum, msg->GetSizeField() + extra);
    if (type == AVSMSGID_AUDIO_STREAM) {
        if (m_spMediaMgr)
            m_spMediaMgr->OnAudioStream(static_cast<CAvsMsg_AUDIO_STREAM*>(msg));
        m_audioReceived.fetch_add(1);
        return;
    }
    const WORD streamId = stream->m_wStreamId;
    // Only streams that a render takes are followed: a stream id the server never announced names
    // nothing.
    if (streamId == 0 || !m_spMediaMgr || !m_spMediaMgr->GetRenderByStream(streamId))
        return;
    CriticalSectionLock g(m_csDecoders);
    auto it = m_decoders.find(streamId);
    try {
        if (type == AVSMSGID_FEC_DATA) {
            if (it == m_decoders.end())
                return;
            it->second->AddFecPacket(FecPacketPtr(static_cast<CAvsMsg_FEC_DATA*>(msg)));
        } else {
            if (it == m_decoders.end()) {
                it = m_decoders.emplace(streamId, std::make_unique<VideoStreamDecoder>(100, 1000)).first;
            }
            auto* video = static_cast<CAvsMsg_VIDEO_STREAM*>(msg);
            it->second->AddStreamPacket(VideoPacketPtr(video));
            DeliverVideoPacket(video, false);
        }
        for (const VideoPacketPtr& restored : it->second->GetRestoredPackets())
            DeliverVideoPacket(restored.Get(), true);
    } catch (...) {
        it->second->Reset();
    }
    AskKeyFrameIfWanted(streamId);
}

void CAvsClientImpl::AskKeyFrameIfWanted(WORD streamId)
{
    // The relay server asks the source for a key frame when a viewer subscribes to its video, also
    // again: the subscription is sent once more. The server then announces the source again, which
    // restarts the render, waiting for that key frame.
    CObjPtr<CVideoRender> render = m_spMediaMgr->GetRenderByStream(streamId);
    if (!render || render->IsPreview() || !render->TakeKeyFrameWanted())
        return;
    const DWORD source = render->GetSourceId();
    const ULONGLONG now = GetTickCount64();
    {
        CriticalSectionLock g(m_csDecoders);
        auto asked = m_keyFrameAsked.find(source);
        if (asked != m_keyFrameAsked.end() && now - asked->second < kKeyFrameAskMs)
            return;
        // One entry per source with a render; sources that left are forgotten in bulk.
        if (asked == m_keyFrameAsked.end() && m_keyFrameAsked.size() >= kMaxKeyFrameSources)
            m_keyFrameAsked.clear();
        m_keyFrameAsked[source] = now;
    }
    LogWrite(AVSC_LOG(LOG_INFO), u"Key frame wanted of source %ld", long(source));
    VideoInOn(source);
}

std::vector<CSourcePictures> CAvsClientImpl::TakeSourcePictures()
{
    std::vector<CSourcePictures> out;
    CObjPtr<CMediaMgr> media = m_spMediaMgr;
    if (!media)
        return out;
    for (const auto& [source, render] : media->Renders()) {
        if (!render || render->IsPreview())
            continue;
        CSourcePictures counts;
        counts.remoteId = source;
        render->TakePictureCounts(counts.shown, counts.spoiled);
        out.push_back(counts);
    }
    return out;
}

void CAvsClientImpl::DeliverVideoPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored)
{
    m_spMediaMgr->OnVideoPacket(packet, restored);
}

// ---- Status tick -----------------------------------------------------------------------------------

void CAvsClientImpl::OnStatusTick()
{
    try {
        CObjPtr<CAvsConnection> conn = Ready();
        if (!conn)
            return;
        const int transport = conn->GetTransport();
        if (transport == CAvsConnection::kTransportUdp) {
            const ULONGLONG now = GetTickCount64();
            if (m_nextInReport == 0) {
                m_nextInReport = now + kStatusTickMs;
                return;
            }
            if (now < m_nextInReport)
                return;
            double loss = 0;
            int bandwidth = 0;
            if (m_stats.Read(loss, bandwidth) && std::abs(loss - m_dInLoss) > 0.1) {
                m_dInLoss = loss;
                m_nInBandwidth = bandwidth;
                LogWrite(AVSC_LOG(LOG_INFO), u"STATUS IN [UDP] -> receive packet loss : %.1f %% bandwidth: %d Bytes/sec",
                         loss, bandwidth);
                CObjPtr<CConnectionStatus> status = new CConnectionStatus(loss);
                Report([&](CAvsClient_Events& e) { e.OnInboundConnectionStatus(status.Get()); });
            }
            m_nextInReport = now + kStatusTickMs;
        } else if (transport == CAvsConnection::kTransportTcp) {
            ThrottleTcp(*conn);
        }
    } catch (...) {
    }
}

void CAvsClientImpl::ThrottleTcp(CAvsConnection&)
{
    const LONG queued = CQOSControl::GetTotalStreamPacketCount();
    const LONG rtt = LONG(m_dwLoginRtt.load());
    const LONG audio = std::max<LONG>(0, LONG(CQOSControl::GetAudioDelay()) - rtt);
    const LONG video = std::max<LONG>(0, LONG(CQOSControl::GetVideoDelay()) - rtt);
    LogWrite(AVSC_LOG(LOG_INFO),
             u"NETWORK STATUS OUT [TCP]: packets in queue: %ld Audio delay: %ld Video delay : %ld NET Delay: %ld",
             long(queued), long(audio), long(video), long(rtt));
    if (m_spMediaMgr->IsAudioOutOn()) {
        if (!m_bFullHold.load()) {
            if (audio >= 2000 && m_bVideoHold.load()) {
                m_bFullHold = true;
                LogWrite(AVSC_LOG(LOG_WARNING), u"Stop send audio & video");
            } else if (audio >= 1500) {
                m_bVideoHold = true;
                LogWrite(AVSC_LOG(LOG_WARNING), u"Stop send video");
            } else if (m_bVideoHold.load() && audio <= 300) {
                m_bVideoHold = false;
                LogWrite(AVSC_LOG(LOG_WARNING), u"Resume send video");
            }
        }
        if (m_bFullHold.load() && audio <= 100) {
            m_bFullHold = false;
            LogWrite(AVSC_LOG(LOG_WARNING), u"Resume send audio");
        }
        Report([audio](CAvsClient_Events& e) { e.OnAudioOutDelay(audio); });
        return;
    }
    if (video >= 2000 && !m_bVideoHold.load()) {
        m_bVideoHold = true;
        LogWrite(AVSC_LOG(LOG_WARNING), u"Stop send video");
    }
    if (m_bVideoHold.load() && (video <= 300 || queued <= 5)) {
        CQOSControl::ResetVideoDelay();
        m_bVideoHold = false;
        LogWrite(AVSC_LOG(LOG_WARNING), u"Resume send video");
    }
    const LONG reported = video < 1000 ? 0 : video - 1000;
    Report([reported](CAvsClient_Events& e) { e.OnAudioOutDelay(reported); });
}

// ---- Media manager events -----------------------------------------------------------------------------

void CAvsClientImpl::OnAudioRenderStatus(int status)
{
    Post<CTask_OnAudioRenderStatus>([this, status] {
        if (m_state.load() == kJoined)
            Report([status](CAvsClient_Events& e) { e.OnAudioRenderStatus(status); });
    });
}

void CAvsClientImpl::OnAudioCaptureStatus(int status)
{
    Post<CTask_OnAudioCaptureStatus>([this, status] {
        if (m_state.load() == kJoined)
            Report([status](CAvsClient_Events& e) { e.OnAudioCaptureStatus(status); });
    });
}

void CAvsClientImpl::OnVideoCaptureStatus(int status)
{
    Post<CTask_OnVideoCaptureStatus>([this, status] {
        if (m_state.load() == kJoined)
            Report([status](CAvsClient_Events& e) { e.OnVideoCaptureStatus(status); });
    });
}

void CAvsClientImpl::OnSignalActivityStatusChanged()
{
    Post<CTask_OnSignalActivityStatusChanged>([this] {
        if (m_state.load() == kJoined)
            Report([](CAvsClient_Events& e) { e.OnSignalActivityStatusChanged(WORD(-1)); });
    });
}

void CAvsClientImpl::SendAudioStream(CAvsMsg_AUDIO_STREAM* msg)
{
    CObjPtr<CAvsMsg_AUDIO_STREAM> keep(msg);
    if (m_state.load() != kJoined || m_bFullHold.load())
        return;
    if (CObjPtr<CAvsConnection> conn = GetConnection())
        conn->SendStreamMsg(CObjPtr<CAvsMsg>(msg));
}

void CAvsClientImpl::SendAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg)
{
    CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> keep(msg);
    if (m_state.load() != kJoined)
        return;
    if (CObjPtr<CAvsConnection> conn = GetConnection())
        conn->SendCtrlMsg(CObjPtr<CAvsMsg>(msg));
}

void CAvsClientImpl::OnAudioInfo(CAudioInfoEvent* info)
{
    CObjPtr<CAudioInfoEvent> keep(info);
    if (m_state.load() == kJoined)
        Report([info](CAvsClient_Events& e) { e.OnAudioInfo(info); });
}

void CAvsClientImpl::OnVideoFrame(DWORD sourceId, CVideoFrame* decoded, CVideoFrame* coded)
{
    CObjPtr<CVideoFrame> a(decoded), b(coded);
    Report([&](CAvsClient_Events& e) { e.OnVideoFrame(sourceId, decoded, coded); });
}

void CAvsClientImpl::OnAudioInDelay(int ms)
{
    Report([ms](CAvsClient_Events& e) { e.OnAudioInDelay(ms); });
    if (ms >= 50)
        LogWrite(AVSC_LOG(LOG_INFO), u"AUDIO DELAY [IN] <CLIENT> : %ld", long(ms));
    m_nInAudioDelay = ms;
}

void CAvsClientImpl::OnAudioMix(const int16_t*, DWORD count, DWORD time)
{
    if (m_state.load() == kJoined)
        Report([count, time](CAvsClient_Events& e) { e.OnRenderNotify(count, time); });
}

void CAvsClientImpl::OnVideoOutReady(int formatIndex)
{
    m_bVideoOutAck = 1;
    if (formatIndex == -1) {
        Report([](CAvsClient_Events& e) { e.OnVideoOutOnRes(0, DWORD(-1)); });
        return;
    }
    CObjPtr<CAvsConnection> conn = GetConnection();
    if (!conn)
        return;
    CObjPtr<CAvsMsg_VIDEO_OUT_ON> m = new CAvsMsg_VIDEO_OUT_ON;
    m->m_dwClientId = conn->GetClientId();
    m->m_wVideoFormat = WORD(formatIndex);
    m->m_dwVideoCodec = DWORD(m_spMediaMgr->GetEncodedCodecId());
    SendCtrl(conn, m.Get());
    LogWrite(AVSC_LOG(LOG_INFO), u"Sent video out on to server!");
}

void CAvsClientImpl::OnVideoOutStopped()
{
    Report([](CAvsClient_Events& e) { e.OnVideoOutOffRes(); });
}

void CAvsClientImpl::OnAudioInStopped()
{
    Report([](CAvsClient_Events& e) { e.OnAudioInOffRes(); });
}

void CAvsClientImpl::OnAudioOutStopped()
{
    Report([](CAvsClient_Events& e) { e.OnAudioOutOffRes(); });
}

bool CAvsClientImpl::IsVideoHold() { return m_bVideoHold.load() && m_state.load() == kJoined; }

// ---- Video packetiser (media manager's video sender thread) ------------------------------------------

void CAvsClientImpl::SendVideoFrame(CVideoFrame* frame)
{
    CObjPtr<CVideoFrame> keep(frame);
    if (!frame || m_state.load() != kJoined || m_bVideoHold.load() || m_bFullHold.load() || !m_spMediaMgr)
        return;
    CObjPtr<CAvsConnection> conn = GetConnection();
    if (!conn)
        return;
    const DWORD size = frame->m_dwSize;
    const int fragment = m_spMediaMgr->GetFragmentSize();
    if (fragment <= 0)
        return;
    const DWORD F = DWORD(fragment);
    const DWORD pace = DWORD(double(size) / F / 3 + 0.5);
    const DWORD start = GetTickCount();
    const int mode = m_nVideoFecMode.load();
    const bool fec = mode != 0 && conn->GetTransport() != CAvsConnection::kTransportTcp &&
                     conn->GetServerProtocolVersion() >= kFecServerVersion;
    for (DWORD i = 0; uint64_t(i) * F < size; ++i) {
        const DWORD offset = i * F;
        const DWORD rest = size - offset;
        CObjPtr<CAvsMsg_VIDEO_STREAM2> m = new CAvsMsg_VIDEO_STREAM2;
        m->m_bCodecId = BYTE(frame->m_nType);
        m->m_dwTimestamp = DWORD(frame->m_qwTimeStamp);
        m->m_wFrameAttr = WORD(frame->m_nFormat);
        m->m_bFrameFlags = frame->m_bFlags;
        m->m_wStreamId = m_spMediaMgr->m_wOwnVideoStreamId.load();
        m->m_bFragmentIndex = BYTE(std::min<DWORD>(i, 254));
        m->m_wFrameNum = m_spMediaMgr->GetVideoFrameNum();
        m->m_wPacketNum = m_spMediaMgr->NextVideoPacketNum();
        m->m_bLastFragment = rest <= F ? 1 : 0;
        const DWORD n = std::min(rest, F);
        if (frame->m_pData)
            m->m_payload.Write(frame->m_pData + offset, n);
        if (m->m_wStreamId != 0) {
            conn->SendStreamMsg(CObjPtr<CAvsMsg>(m.Get()));
            if (pace != 0 && i % pace == 0 && GetTickCount() - start <= kPaceWindowMs)
                Sleep(kPacePauseMs);
        }
        if (fec) {
            if (!m_pFecEncoder)
                m_pFecEncoder = std::make_unique<VideoStreamFecEncoder>(m_spMediaMgr.Get(), WORD(F), mode);
            m_pFecEncoder->AddPacket(VideoPacketPtr(m.Get()));
            for (const FecPacketPtr& p : m_pFecEncoder->Encode())
                conn->SendStreamMsg(CObjPtr<CAvsMsg>(p.Get()));
        }
    }
}
