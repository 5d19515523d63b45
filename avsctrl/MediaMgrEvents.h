// The media manager's callbacks to the media-session client, and the level report it sends.
#pragma once

#include "netutils/AvsMessages.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

class CVideoFrame;

// One report of the call's audio levels.
class CAudioInfoEvent : public CAObject {
public:
    float m_spkLevel_dB = -100.0f;
    float m_micLevel_dB = -100.0f;
    float m_echo = 0.0f; // the echo canceller's third echo value of microphone 0, passed on unchanged
    bool m_voice = false;
    int m_micGainDelta = 0;
    bool m_speech = false;
};

// Called on the manager's thread, the audio engine's thread and the camera's threads; implementations
// accept calls from any thread.
class CMediaMgr_Events {
public:
    virtual ~CMediaMgr_Events() = default;

    virtual void OnAudioRenderStatus(int status) = 0;
    virtual void OnAudioCaptureStatus(int status) = 0;
    virtual void OnVideoCaptureStatus(int status) = 0;
    virtual void SendAudioStream(CAvsMsg_AUDIO_STREAM* msg) = 0;
    virtual void SendAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg) = 0;
    virtual void OnAudioInfo(CAudioInfoEvent* info) = 0;
    virtual void SendVideoFrame(CVideoFrame* frame) {}
    virtual void OnVideoFrame(DWORD sourceId, CVideoFrame* decoded, CVideoFrame* coded) {}
    virtual void OnSignalActivityStatusChanged() {}
    virtual void OnAudioInDelay(int ms) = 0;
    // The call's sound for a recording: `count` 16-bit samples at 22,050 Hz, captured at `time`.
    virtual void OnAudioMix(const int16_t* samples, DWORD count, DWORD time) = 0;
    virtual void OnVideoOutReady(int formatIndex) {}
    virtual void OnVideoOutStopped() {}
    virtual void OnAudioInStopped() = 0;
    virtual void OnAudioOutStopped() = 0;
    // Whether the session holds its video with a relay connection up: all-silent audio is then not sent.
    virtual bool IsVideoHold() { return false; }
};
