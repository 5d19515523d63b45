// The media-session client as call control sees it: the operations that change a call's session and
// media (queued on the client's own thread, results through CAvsClient_Events), and the callback
// interface through which the client reports back on its own threads.
#pragma once

#include "avsctrl/AvsParams.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"
#include "runtime/SysUtils.h"

#include <string>
#include <vector>

class CIoBuffer;
class CVideoFrame;
class CDskViewFrame;
class CProxyParams;

// The capability text a client announces when it joins, until the call changes it.
inline constexpr char16_t kDefaultCodecInfo[] = u"r=all;vc=vp7,vp8,h264;dv=1";

// The log name of a video error-correction mode (0-3); empty for any other.
inline const char16_t* ErrorCorrectionName(LONG mode)
{
    static constexpr const char16_t* kNames[] = {u"NONE", u"FULL", u"KEYFRAME", u"KEYGOLDFRAME"};
    return mode >= 0 && mode <= 3 ? kNames[mode] : u"";
}

// One participant's video reception: its remote id and state (the record of the video-in results).
class CVideoInState : public CAObject {
public:
    CVideoInState(DWORD remoteId, LONG state) : m_RemoteId(remoteId), m_State(state) {}
    const DWORD m_RemoteId;
    const LONG m_State;
};

// A connection-status report: the packet loss of one direction, in percent.
class CConnectionStatus : public CAObject {
public:
    explicit CConnectionStatus(double packetLoss) : m_fPacketLoss(packetLoss) {}
    const double m_fPacketLoss;
};

// What one received video source's render made of its frames since the last take: pictures released,
// and frames given up (incomplete and overdue, after a lost frame, or while waiting for a key frame).
struct CSourcePictures {
    DWORD remoteId = 0;
    DWORD shown = 0;
    DWORD spoiled = 0;
};

// A telephone call through the relay: contact id, dialled number, contact id.
class CCallParams : public CAObject {
public:
    std::u16string m_ContactId;
    std::u16string m_Number;
    std::u16string m_ContactId2;
};

// The client's callbacks, called on the client thread and on the media threads.
class CAvsClient_Events : public CAObject {
public:
    ~CAvsClient_Events() override = default;

    virtual void OnJoinSession(CJoinSessionParams* params, SYSUtils::IErrorInfoEx* error) = 0;
    virtual void OnClientUp(const std::u16string& id, DWORD remoteId) = 0;
    virtual void OnClientDown(const std::u16string& id, DWORD remoteId) = 0;
    virtual void OnAudioInOnRes(LONG value) = 0;
    virtual void OnAudioInOffRes() = 0;
    virtual void OnAudioOutOnRes(LONG value) = 0;
    virtual void OnAudioOutOffRes() = 0;
    virtual void OnAudioRenderStatus(LONG status) = 0;
    virtual void OnAudioCaptureStatus(LONG status) = 0;
    virtual void OnVideoCaptureStatus(LONG status) = 0;
    virtual void OnError(SYSUtils::IErrorInfoEx* error, LONG code) = 0;
    virtual void OnStreamProtocolChanged(LONG protocol) = 0;
    virtual void OnAudioInfo(CAObject* info) = 0;
    virtual void OnInboundConnectionStatus(CConnectionStatus* status) = 0;
    virtual void OnOutboundConnectionStatus(CConnectionStatus* status) = 0;
    virtual void OnAudioCodecChange(LONG value) = 0;
    virtual void OnVideoOutOffRes() = 0;
    virtual void OnVideoOutOnRes(LONG result, DWORD remoteId) = 0;
    virtual void OnVideoInOnRes(CVideoInState* record) = 0;
    virtual void OnVideoInOffRes(CVideoInState* record) = 0;
    virtual void OnVideoFrame(DWORD remoteId, CVideoFrame* frame, CVideoFrame* companion) = 0;
    virtual void OnCustomMsg(LONG value, const std::u16string& text) = 0;
    virtual void OnAudioInProblem(LONG value) = 0;
    virtual void OnSignalActivityStatusChanged(WORD status) = 0;
    virtual void OnAudioOutDelay(LONG delay) = 0;
    virtual void OnAudioInDelay(LONG delay) = 0;
    virtual void OnPhoneMakeCallRes(CCallParams* call, DWORD value1, DWORD value2) = 0;
    virtual void OnPhoneClientUp(DWORD remoteId, CAObject* info) = 0;
    virtual void OnPhoneClientDown(DWORD remoteId) = 0;
    virtual void OnRenderNotify(DWORD value1, DWORD value2) = 0;
    virtual void OnDesktopViewFrame(DWORD remoteId, CVideoFrame* frame) = 0;
    virtual void OnDesktopViewState(LONG state) = 0;
    virtual void OnCodecInfoChange(const std::u16string& text) = 0;
    virtual void OnUserVideoFlag(LONG kind, DWORD remoteId, LONG value) = 0;
};

// The operations call control calls. Every operation that changes the session or the media returns at
// once; its result comes back through CAvsClient_Events.
class CAvsClient {
public:
    virtual ~CAvsClient() = default;

    virtual void JoinSession(CJoinSessionParams* params) = 0;
    virtual void LeaveSession() = 0;
    virtual void CreateMedia(CMediaParams* params, const std::u16string& camera) = 0;
    // Start receiving (audio in) and sending (audio out) the call's audio.
    virtual void AudioInOn() = 0;
    virtual void AudioOutOn() = 0;
    // Starts sending the own video with these parameters.
    virtual void VideoOutOn(CVideoOutParams* params) = 0;
    virtual void VideoInOn(DWORD remoteId) = 0;
    virtual void VideoInOff(DWORD remoteId) = 0;
    virtual void VideoOutOff() = 0;
    virtual void SetVideoDevice(const std::u16string& camera, CVideoOutParams* params) = 0;
    virtual void SetAudioDevice(const GUID& speaker, const GUID& microphone) = 0;
    virtual GUID GetCaptureDevice() = 0;
    virtual GUID GetRenderDevice() = 0;
    virtual std::u16string GetVideoDevice() = 0;
    virtual std::u16string GetCodecInfo() = 0;
    virtual void SetCodecInfo(const std::u16string& text) = 0;
    virtual void MakeCall(CCallParams* call) = 0;
    virtual void SetSpkVolume(LONG volume) = 0;
    virtual void SetMicVolume(LONG volume) = 0;
    // The media manager's recording switch.
    virtual void SetRecording(bool on) = 0;
    // The target bit rate of the outgoing video, kbit/s.
    virtual void SetVideoBitRate(LONG bitRate) = 0;
    // Queues an in-call custom message to one participant (0: every other participant); the buffer holds
    // the UTF-8 text and its zero byte.
    virtual void SendCustomMsg(DWORD destination, CIoBuffer* buffer) = 0;
    // The outgoing video's error correction: 0 none, 1 full, 2 key frames, 3 key and golden frames;
    // other modes are ignored.
    virtual void SetVideoErrorCorrection(LONG mode) = 0;
    virtual LONG GetVideoErrorCorrection() = 0;
    // Each received video source's pictures since the previous take (the local preview left out).
    virtual std::vector<CSourcePictures> TakeSourcePictures() = 0;
    // Hangs up a telephone leg the gateway dialled (its call id or relay id).
    virtual void DropCall(DWORD id) {}
    // Plays DTMF digits to the telephone participant of that remote id (0: nothing is sent).
    virtual void PlayDtmf(DWORD remoteId, const std::u16string& digits) = 0;
    // A moderator's command about another participant: 0 eject from the call, 1 mute, 2 unmute.
    virtual void ModerationCommand(const std::u16string& user, DWORD remoteId, LONG command) {}
    // Stop receiving (audio in) and sending (audio out) the call's audio.
    virtual void AudioInOff() {}
    virtual void AudioOutOff() {}
    // Asks the sender of a shared desktop for a key frame of its desktop view.
    virtual void RequestDesktopViewKeyFrame(DWORD remoteId) {}
    // Sends one chunk of the shared local desktop (the caller keeps its own reference).
    virtual void SendDesktopViewFrame(CDskViewFrame* frame) {}
    // Settings of the next join: the proxy its relay link goes through and whether the link may use UDP.
    virtual void SetProxy(CProxyParams* proxy) {}
    virtual void SetUdpEnabled(bool enabled) {}
    // The media manager's audio option (its command 13), when the client has a media manager.
    virtual void SetAudioOption(int16_t flag) {}
};
