// The media-session client: joins and leaves one relay session at a time over one relay connection,
// owns the media manager, carries the call's control, custom, telephone and moderation messages and its
// outgoing media packets, and reports to call control through the join parameters' CAvsClient_Events.
//
// Every public operation queues a task to the client's own thread. A task carries the stamp of the join
// parameters current when it was made and does nothing once they are no longer current (joins and
// leaves always run). Received media is handled on the socket layer's threads; every other received
// message, connection event and status report runs on the client thread.
#pragma once

#include "avsctrl/AvsClient.h"
#include "avsctrl/MediaMgr.h"
#include "netutils/AvsConnection.h"
#include "netutils/ProxyParams.h"
#include "netutils/StreamReceiveStats.h"
#include "runtime/CriticalSection.h"
#include "runtime/TaskProcessor.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

class CDskViewFrame;
class VideoStreamDecoder;
class VideoStreamFecEncoder;
class CAvsClientImpl;

// The base of the client's queued work: the stamp of the session it belongs to and a completion event
// for callers that want to wait.
class CTaskMarshl : public CTask {
public:
    CTaskMarshl(CAvsClientImpl* client, std::function<void()> body, bool always = false);
    ~CTaskMarshl() override;
    void Execute() override;
    // Whether the client's join parameters are the ones this task was made under.
    bool IsCurrent() const;
    HANDLE GetCompletionEvent() const { return m_hDone; }
    DWORD GetStamp() const { return m_dwStamp; }

private:
    CAvsClientImpl* m_client;
    std::function<void()> m_body;
    HANDLE m_hDone;
    DWORD m_dwStamp;
    bool m_bAlways;
};

#define AVSC_DECLARE_TASK(NAME)                                                                                \
    class CTask_##NAME final : public CTaskMarshl {                                                            \
    public:                                                                                                    \
        using CTaskMarshl::CTaskMarshl;                                                                        \
    };
#define AVSC_TASK_LIST(X)                                                                                      \
    X(JoinSession) X(LeaveSession) X(CreateMedia) X(AudioOutOn) X(AudioOutOff) X(AudioInOn) X(AudioInOff)     \
    X(VideoInOn) X(VideoInOff) X(VideoOutOn) X(VideoOutOff) X(SetVideoBitRate) X(SendCustomMsg) X(MakeCall)   \
    X(DropCall) X(PlayDtmf) X(SetVideoDevice) X(SetAudioDevice) X(SetSpkVolume) X(SetMicVolume)                \
    X(SendDesktopViewFrame) X(RequestDesktopViewKeyFrame) X(ModerationCommand) X(onError) X(onTransportProtoChanged) X(onConnected)    \
    X(onDesktopViewingStreamSent) X(OnAudioRenderStatus) X(OnAudioCaptureStatus) X(OnVideoCaptureStatus)      \
    X(OnSignalActivityStatusChanged)
AVSC_TASK_LIST(AVSC_DECLARE_TASK)
#undef AVSC_DECLARE_TASK

// Participants announced while the join is not complete, in the order of their last announcement.
class CParticipantBuffer {
public:
    // Null `msg` removes the entry; the same message again changes nothing.
    void Set(DWORD clientId, CObjPtr<CAvsMsg_CLIENT_UP> msg);
    size_t Count();
    CObjPtr<CAvsMsg_CLIENT_UP> Item(size_t position);
    void Clear();

private:
    CriticalSection m_lock;
    std::map<DWORD, CObjPtr<CAvsMsg_CLIENT_UP>> m_map; // guarded by m_lock
    std::vector<DWORD> m_order;                        // guarded by m_lock
};

class CAvsClientImpl : public CTaskProcessor, public CAvsClient, public CMediaMgr_Events {
public:
    enum State : int { kIdle = 0, kLeaving = 1, kJoined = 2, kJoining = 3 };
    static constexpr DWORD kStatusTickMs = 500;
    // A render that waits for a key frame asks its source for one again after this long (the relay
    // server asks a source at most every 500 ms).
    static constexpr ULONGLONG kKeyFrameAskMs = 500;
    static constexpr size_t kMaxKeyFrameSources = 64;
    static constexpr DWORD kDisconnectWaitMs = 5000;
    static constexpr DWORD kMediaDestroyWaitMs = 25000;
    static constexpr BYTE kProtocolVersion = 9;
    static constexpr WORD kFecServerVersion = 8;
    static constexpr DWORD kPaceWindowMs = 25;
    static constexpr DWORD kPacePauseMs = 5;

    // The media manager's audio back end and camera (null: the system's). The client's thread starts
    // here, unless `startThread` is false: a class deriving from the client, whose overrides the thread
    // calls, starts it (Init) at the end of its own constructor, so that the thread never meets the
    // object half built, and stops it (Uninit) first in its destructor.
    explicit CAvsClientImpl(std::shared_ptr<audio::IBackend> backend = nullptr, bool pacedAudio = true,
                            CObjPtr<ICameraCapture> camera = nullptr, bool startThread = true);
    ~CAvsClientImpl() override;

    // CAvsClient.
    void JoinSession(CJoinSessionParams* params) override;
    void LeaveSession() override;
    void CreateMedia(CMediaParams* params, const std::u16string& camera) override;
    void AudioInOn() override;
    void AudioOutOn() override;
    void VideoOutOn(CVideoOutParams* params) override;
    void VideoInOn(DWORD remoteId) override;
    void VideoInOff(DWORD remoteId) override;
    void VideoOutOff() override;
    void SetVideoDevice(const std::u16string& camera, CVideoOutParams* params) override;
    void SetAudioDevice(const GUID& speaker, const GUID& microphone) override;
    GUID GetCaptureDevice() override;
    GUID GetRenderDevice() override;
    std::u16string GetVideoDevice() override;
    std::u16string GetCodecInfo() override;
    void SetCodecInfo(const std::u16string& text) override;
    void MakeCall(CCallParams* call) override;
    void SetSpkVolume(LONG volume) override;
    void SetMicVolume(LONG volume) override;
    void SetRecording(bool on) override;
    void SetVideoBitRate(LONG bitRate) override;
    void SendCustomMsg(DWORD destination, CIoBuffer* buffer) override;
    void SetVideoErrorCorrection(LONG mode) override;
    LONG GetVideoErrorCorrection() override { return m_nVideoFecMode.load(); }
    std::vector<CSourcePictures> TakeSourcePictures() override;
    void DropCall(DWORD id) override;
    void ModerationCommand(const std::u16string& user, DWORD remoteId, LONG command) override;

    void AudioOutOff() override;
    void AudioInOff() override;
    void RequestDesktopViewKeyFrame(DWORD sharingClientId) override;
    void SetProxy(CProxyParams* proxy) override;
    void SetUdpEnabled(bool enabled) override { m_bUdpEnabled = enabled ? 1 : 0; }
    void SetAudioOption(int16_t flag) override;
    void PlayDtmf(DWORD partyId, const std::u16string& digits) override;

    // Further operations of the client.
    // One chunk of the shared desktop, on the stream link; its data block moves into the message.
    void SendDesktopViewFrame(CDskViewFrame* frame) override;

    // CMediaMgr_Events.
    void OnAudioRenderStatus(int status) override;
    void OnAudioCaptureStatus(int status) override;
    void OnVideoCaptureStatus(int status) override;
    void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) override;
    void SendAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg) override;
    void OnAudioInfo(CAudioInfoEvent* info) override;
    void SendVideoFrame(CVideoFrame* frame) override;
    void OnVideoFrame(DWORD sourceId, CVideoFrame* decoded, CVideoFrame* coded) override;
    void OnSignalActivityStatusChanged() override;
    void OnAudioInDelay(int ms) override;
    void OnAudioMix(const int16_t* samples, DWORD count, DWORD time) override;
    void OnVideoOutReady(int formatIndex) override;
    void OnVideoOutStopped() override;
    void OnAudioInStopped() override;
    void OnAudioOutStopped() override;
    bool IsVideoHold() override;

    // Written by call control before a join.
    CObjPtr<CProxyParams> m_pProxy = new CProxyParams;
    std::atomic<int16_t> m_bUdpEnabled{-1};
    // Made at construction, kept until destruction.
    CObjPtr<CMediaMgr> m_spMediaMgr;

    // State for call control and tests.
    int GetState() const { return m_state.load(); }
    CObjPtr<CJoinSessionParams> GetJoinParams();
    CObjPtr<CAvsConnection> GetConnection();
    DWORD GetLoginRoundTrip() const { return m_dwLoginRtt.load(); }
    bool IsVideoHoldSet() const { return m_bVideoHold.load(); }
    bool IsFullHold() const { return m_bFullHold.load(); }
    int GetInboundAudioDelay() const { return m_nInAudioDelay.load(); }
    size_t VideoDecoderCount();
    // Audio stream messages received and handed to the media manager since construction.
    ULONGLONG GetReceivedAudioCount() const { return m_audioReceived.load(); }
    // The object the current connection reports to (null without a session); the connection's
    // callbacks may be played into it.
    CObjPtr<CAvsConnectionEvents> ConnectionEvents();
    // Queues a task; public so that tests can put marks into the client's queue.
    bool Queue(CObjPtr<CTaskMarshl> task) { return Push(CObjPtr<CTask>(task.Get())); }
    // The status tick now, on the calling thread (the client thread normally runs it every 500 ms).
    void OnStatusTick();

    // The connection's callbacks for this client.
    class CAvsConnectionEventsHendler;

protected:
    bool OnThreadInit() override { return true; }
    void OnThreadExit() override;
    void OnIdle() override { OnStatusTick(); }

private:
    friend class CTaskMarshl;
    friend class CTask_NetworkMessage;

    template <class Task, class Fn>
    void Post(Fn fn)
    {
        Push(CObjPtr<CTask>(new Task(this, std::function<void()>(std::move(fn)))));
    }
    template <class Task, class Fn>
    void PostAlways(Fn fn)
    {
        Push(CObjPtr<CTask>(new Task(this, std::function<void()>(std::move(fn)), true)));
    }
    DWORD CurrentStamp();
    CObjPtr<CAvsClient_Events> Sink();
    template <class Fn>
    void Report(Fn fn)
    {
        if (CObjPtr<CAvsClient_Events> sink = Sink())
            fn(*sink);
    }
    // Joined with a connection and a media manager; the connection when so.
    CObjPtr<CAvsConnection> Ready();
    DWORD OwnId();
    void SendCtrl(CObjPtr<CAvsConnection> conn, CAvsMsg* msg);

    // Session (client thread).
    void DoJoin(CObjPtr<CJoinSessionParams> params);
    void DoLeave();
    void DoLogin();
    void DoTransport(int transport);
    void DoVideoInOn(DWORD source);
    void DoVideoInOff(DWORD source);
    void OnConnectionError(int code);
    // Received messages.
    void OnMessage(CObjPtr<CAvsMsg> msg);
    void Dispatch(CAvsMsg* msg);
    void OnMediaMessage(CAvsMsg* msg);
    void OnLoginRes(CAvsMsg_LOGIN_RES& msg);
    void OnClientUpDown(DWORD clientId, const std::u16string& user, CObjPtr<CAvsMsg_CLIENT_UP> up);
    void OnVideoOutOnRes(CAvsMsg_VIDEO_OUT_ON_RES& msg);
    // Hands a received (or restored) video packet to the media manager's video receive path.
    void DeliverVideoPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored);
    // Asks the source of the stream's render for a key frame when the render wants one (at most every
    // kKeyFrameAskMs per source).
    void AskKeyFrameIfWanted(WORD streamId);
    void ThrottleTcp(CAvsConnection& conn);

    std::atomic<int> m_state{kIdle};
    CriticalSection m_csParams;
    CObjPtr<CJoinSessionParams> m_params;      // guarded by m_csParams
    CObjPtr<CAvsConnection> m_Connection;      // guarded by m_csParams
    CObjPtr<CAvsMsg_LOGIN_RES> m_joinResult;   // guarded by m_csParams
    CObjPtr<CAvsConnectionEventsHendler> m_handler; // guarded by m_csParams
    std::u16string m_codecInfo;                // guarded by m_csParams
    std::atomic<bool> m_bFullHold{false};
    std::atomic<bool> m_bVideoHold{false};
    std::atomic<int> m_bVideoOutAck{0};
    std::atomic<int> m_nInBandwidth{-1};
    double m_dInLoss = -1.0;  // client thread
    double m_dOutLoss = -1.0; // client thread
    std::atomic<int> m_nVideoFecMode{0};
    std::atomic<int> m_nInAudioDelay{0};
    std::atomic<DWORD> m_dwLoginSent{0};
    std::atomic<DWORD> m_dwLoginRtt{0};
    ULONGLONG m_nextInReport = 0; // client thread
    StreamReceiveStats m_stats;
    std::atomic<ULONGLONG> m_audioReceived{0};
    CParticipantBuffer m_participants;
    std::unique_ptr<VideoStreamFecEncoder> m_pFecEncoder; // video sender thread
    CriticalSection m_csDecoders;
    std::map<WORD, std::unique_ptr<VideoStreamDecoder>> m_decoders; // guarded by m_csDecoders
    // When each source was last asked for a key frame (tick ms), guarded by m_csDecoders.
    std::map<DWORD, ULONGLONG> m_keyFrameAsked;
};
