// The webcam and microphone recorder of video messages and of the microphone test: it records a short
// message from the camera and the microphone into memory, plays it back in its own preview window and
// opens messages stored as FLV files. Every command runs on the recorder's own thread; the owner queues
// them through the public operations and hears back through CRecorderNotify, which the recorder calls
// from its own thread, the camera's, the microphone's and the speakers' worker.
#pragma once

#include "avsctrl/CodecsLib/ImageResizer.h"
#include "avsctrl/CodecsLib/VFWDecoder.h"
#include "avsctrl/LevelMeter.h"
#include "devices/Mp3FrameList.h"
#include "devices/VMVideoBuffer.h"
#include "devices/VideoCapMgr.h"
#include "model/BitmapCore.h"
#include "model/FlvReader.h"
#include "recording/VideoWnd.h"
#include "recording/WaveDevices.h"
#include "render/RecorderParams.h"
#include "runtime/TaskProcessor.h"
#include "runtime/XmlDom.h"

#include <atomic>
#include <memory>
#include <string>

class CRecorderNotify {
public:
    virtual ~CRecorderNotify() = default;
    virtual void Recorder_OnStateChanged(DWORD state) = 0;
    virtual void Recorder_OnMicLevel(WORD level, bool voice) = 0;
    virtual void Recorder_OnPlayLevel(DWORD level) = 0;
    virtual void Recorder_OnRecordTime(DWORD ms) = 0;
    virtual void Recorder_OnPlayTime(DWORD ms) = 0;
    virtual void Recorder_OnTimeLimit() = 0;
    // 0 opened, 1 not asked for, 2 failed.
    virtual void Recorder_OnAudioCaptureStatus(DWORD status) = 0;
    // 0 opened, 2 failed.
    virtual void Recorder_OnAudioRenderStatus(DWORD status) = 0;
    // 0 picture on, 1 picture off, 2 no camera.
    virtual void Recorder_OnVideoStatus(DWORD status) = 0;
    virtual void Recorder_OnVideoDevice(const std::u16string& name) = 0;
    // 0 loaded or 2 failed, and the message's subject.
    virtual void Recorder_OnFileLoaded(DWORD result, const std::u16string& subject) = 0;
    virtual void Recorder_OnRecModeChanged(DWORD mode) = 0;
    virtual void Recorder_OnPlayFinished() = 0;
};

// The values a command carries: numbers as VT_I4, VT_INT or VT_UINT, texts as VT_BSTR.
class CRecTaskParams : public CAObject {
public:
    static constexpr SYSUtils::VARTYPE VT_INT = 22, VT_UINT = 23;

    static SYSUtils::VARIANT Number(SYSUtils::VARTYPE type, int64_t value);
    // The low bits of a number (0 for a text or nothing).
    static DWORD Low(const SYSUtils::VARIANT& value, DWORD mask);

    SYSUtils::VARIANT first;
    SYSUtils::VARIANT second;
    int64_t third = 0; // an address in the process (the cancel byte of a save)
};

// One command for the recorder's thread, with the event set when it has run (or raised).
class CRCmdTask : public CTask {
public:
    CRCmdTask(DWORD code, CObjPtr<CRecTaskParams> params);
    ~CRCmdTask() override;
    void Execute() override;
    // Waits up to `ms` for the command to have run; false after the time. Messages of the caller's
    // queue stay queued.
    bool WaitDone(DWORD ms);

    DWORD GetCode() const { return m_nCode; }

private:
    DWORD m_nCode;
    CObjPtr<CRecTaskParams> m_params;
    HANDLE m_hDone;
};

class CRecorderBase : public CTaskProcessor,
                      public CVideoCapMgrNotify,
                      public CAudCapDeviceNotify,
                      public CAudRenDeviceNotify {
public:
    enum State : DWORD { rState_None = 0, rState_Stopped = 1, rState_Recording = 2, rState_Played = 3 };
    // Commands.
    enum : DWORD {
        kCmdCreate = 0, kCmdDestroy = 1, kCmdRecord = 2, kCmdStop = 3, kCmdPlay = 4, kCmdCaptureEvent = 6,
        kCmdLoadFile = 7, kCmdSave = 8, kCmdSetRecMode = 11, kCmdSetVideoOn = 12, kCmdOpenCapture = 13,
        kCmdOpenRender = 14, kCmdStartVideo = 15, kCmdCloseFile = 16, kCmdSetMute = 17, kCmdSetVolume = 18,
        kCmdSetOption = 19, kCmdPlayEnd = 20,
    };
    static constexpr DWORD kDestroyWaitMs = 20000;
    static constexpr DWORD kCloseFileWaitMs = 1000;
    static constexpr DWORD kSaveWaitMs = 20000;
    // The capture manager's report that a camera has arrived.
    static constexpr int kCameraArrived = 5;

    ~CRecorderBase() override;

    // The owner stores its listener right after construction; Destroy clears it.
    void SetNotify(CRecorderNotify* notify) { m_pNotify = notify; }

    virtual DWORD GetDuration() = 0;
    virtual bool HasAudio() = 0;
    virtual bool IsVideoOff() = 0;
    virtual bool HasVideo() = 0;

    // Opens the preview window and queues the opening of the devices; false when the recorder's thread
    // does not run. Owner's thread, once per recorder.
    virtual bool Create(const RecorderParams& params, win::ui::Window* parent);
    virtual void SetAudioCaptureDevice(const GUID& id);
    virtual void SetAudioRenderDevice(const GUID& id);
    virtual void SetVideoDevice(const std::u16string& name);
    // Destroys the preview window, ends the devices (waiting at most 20 s) and stops the thread.
    virtual void Destroy();
    virtual void SetMute(bool mute);
    virtual void SetVolume(DWORD percent);
    virtual void SetOption(DWORD value);

    DWORD GetState() const { return m_nState.load(); }
    DWORD GetRecMode();
    DWORD GetFlags();
    CVideoWnd* GetPreview() const { return m_pPreview.get(); }
    bool IsCreated() const { return m_bCreated.load(); }

    // Queues command `code` with its values; the queued task (null when the thread does not run).
    CObjPtr<CRCmdTask> Queue(DWORD code, CObjPtr<CRecTaskParams> params = nullptr);
    CObjPtr<CRCmdTask> QueueNumber(DWORD code, SYSUtils::VARTYPE type, int64_t value);

    // The command's handler, on the recorder's thread.
    void OnCommand(DWORD code, CRecTaskParams* params);

    // ---- CVideoCapMgrNotify ----
    // The camera's load result, queued as command 6; a camera's arrival queues command 15.
    void OnVideoDeviceCreated(int code) override;

    // ---- CAudRenDeviceNotify ----
    void OnAudioPlayEndOfStream() override;
    void OnAudioPlayPosition(DWORD ms) override;
    void OnAudioPlayLevel(DWORD level) override;

protected:
    explicit CRecorderBase(std::shared_ptr<audio::IBackend> backend);

    bool OnThreadInit() override;

    // Commands (recorder's thread).
    virtual void zOnCreate() = 0;
    virtual void zOnDestroy();
    virtual void zOnRecord() = 0;
    virtual void zOnStop() = 0;
    virtual void zOnPlayEnd();
    virtual void zOnPlay() = 0;
    virtual void zOnCaptureEvent(DWORD code) = 0;
    virtual void zLoadFile(const std::u16string& path) = 0;
    virtual void zSave(const std::u16string& path, const std::u16string& subject, volatile BYTE* cancel) = 0;
    virtual void zSetVideoOn(bool on) = 0;
    virtual void zOpenAudioCapture() = 0;
    virtual void zOpenAudioRender() = 0;
    virtual void zStartVideo() = 0;
    virtual void zCloseFile() = 0;
    virtual void zSetMute(bool mute) = 0;
    virtual void zSetVolume(DWORD percent) = 0;
    virtual void zSetOption(DWORD value) = 0;
    virtual void zSetRecMode(DWORD mode) = 0;

    // Calls the listener when there is one.
    template <typename F> void Notify(F&& call)
    {
        if (CRecorderNotify* n = m_pNotify.load())
            call(*n);
    }
    void SetState(DWORD state) { m_nState = state; }
    void SetPreviewMark(int mark);
    RecorderParams Params();

    std::atomic<DWORD> m_nState{rState_None};
    std::atomic<CRecorderNotify*> m_pNotify{nullptr};
    win::ui::Window* m_pParent = nullptr;
    RecorderParams m_params; // under m_cs
    std::atomic<bool> m_bCreated{false};
    CVFWDecoder m_decoder;
    std::vector<BYTE> m_decoded;
    std::unique_ptr<CVideoWnd> m_pPreview;
    CImageResizer m_resizer;
    bool m_bScale = false;
    LONG m_nWidth = CVideoWnd::kWidth;
    LONG m_nHeight = CVideoWnd::kHeight;
    DWORD m_nCompression = 0;
    uint64_t m_nRecordStart = ~uint64_t(0);
    CriticalSection m_cs; // the recorder lock
    DWORD m_nRecMode = 0; // under m_cs
    // The logo canvas: a 352 x 288 24-bit picture pictures of the recorder are drawn on.
    HDC m_hLogoDc = nullptr;
    HBITMAP m_hLogoBitmap = nullptr;
    HGDIOBJ m_hLogoReplaced = nullptr;
    BYTE* m_pLogoBits = nullptr;
    BitmapCore m_logo;

    std::shared_ptr<audio::IBackend> m_backend;
};

class CRecorder : public CRecorderBase {
public:
    static constexpr UINT IDB_LOGO = 5302;

    // `backend` null: the sound back end in use when a device opens.
    explicit CRecorder(std::shared_ptr<audio::IBackend> backend = nullptr);
    ~CRecorder() override;

    DWORD GetDuration() override;
    bool HasAudio() override;
    bool IsVideoOff() override;
    bool HasVideo() override;

    void Record() { Queue(kCmdRecord); }
    void Stop() { Queue(kCmdStop); }
    void Play() { Queue(kCmdPlay); }
    void LoadFile(const std::u16string& path);
    void SetRecMode(DWORD mode) { QueueNumber(kCmdSetRecMode, SYSUtils::VT_I4, mode); }
    void SetVideoOn(bool on) { QueueNumber(kCmdSetVideoOn, SYSUtils::VT_I4, on ? 1 : 0); }
    // Closes the loaded file, waiting at most 1 s.
    void CloseFile();
    // Writes the message as FLV, waiting at most 20 s; true when the file is in place. A failed save
    // leaves an earlier file at `path` as it was.
    bool Save(const std::u16string& path, const std::u16string& subject, volatile BYTE* cancel);
    std::u16string GetVideoDeviceName();

    void OnVideoDeviceCreated(int code) override;
    // The camera's frames (the capture manager's sink): OnCaptureFrame.
    void OnPreviewFrame(int timeMs, const BYTE* data, int size) override;
    // One camera frame: shown while the camera is on view, stored while recording, stamped with the
    // sound's clock (the milliseconds the microphone has captured).
    void OnCaptureFrame(const BYTE* data, DWORD length);
    // The microphone's blocks: one MP3 frame each while recording, the level and voice reports, the
    // record time at each next multiple of 100 ms, and the stop at the time limit.
    void OnAudioCaptureStream(const BYTE* bytes, DWORD length) override;
    // The next MP3 frame of the message as 1152 bytes of sound; the rest of an open message file is
    // read when the last frame loaded is handed out.
    bool OnAudioPlayNeedData(BYTE* buffer, DWORD& length, bool& end) override;

    // The microphone meter's level: 100 x e^(0.05 x signal dB), at most 100, truncated.
    static WORD MicLevel(float signalDb);
    // Voice: the meter is active, the signal at least -40 dB and more than 15 dB over the noise.
    static bool IsVoice(bool active, float signalDb, float noiseDb);
    // The width of the camera picture's left part cut to 11:9, within the picture.
    static LONG ScalerSourceWidth(LONG width, LONG height);
    // Where the logo is drawn on each picture of the camera.
    static constexpr int kLogoX = 260, kLogoY = 8;
    // Audio frames read ahead when a message file is opened.
    static constexpr int32_t kLoadAheadFrames = 100;

    // The devices (tests look at them).
    CAudCapDevice& Microphone() { return m_cap; }
    CAudRenDevice& Speakers() { return m_ren; }
    bool IsCameraRunning();
    DWORD GetVolumePercent() const { return m_nVolume.load(); }
    DWORD GetOption() const { return m_nOption.load(); }
    int32_t GetVideoCodec();

    // The message in memory: read on the recorder's thread or under the recorder lock.
    const CMp3FrameList& AudioFrames() const { return m_audio; }
    const CVMVideoBuffer& VideoFrames() const { return m_video; }
    // The reader of the open message file; null when no file is open.
    CFlvReader* MessageReader() { return m_hMessage ? &m_reader : nullptr; }
    // The index of the picture shown last during playback; -1 when none.
    int32_t GetShownFrame();

protected:
    void OnThreadExit() override;
    // Playback: the next picture once the sound has reached its time (one a tick).
    void OnIdle() override;
    // Readies a camera frame for showing and storing (decoded, scaled, the logo drawn; `data` and
    // `length` may be replaced); false when it must be neither shown nor stored.
    virtual bool ProcessVideoFrame(const BYTE*& data, DWORD& length);
    void zOnCreate() override;
    void zOnDestroy() override;
    void zOnRecord() override;
    void zOnStop() override;
    void zOnPlay() override;
    void zOnCaptureEvent(DWORD code) override;
    void zLoadFile(const std::u16string& path) override;
    void zSave(const std::u16string& path, const std::u16string& subject, volatile BYTE* cancel) override;
    void zSetVideoOn(bool on) override;
    void zOpenAudioCapture() override;
    void zOpenAudioRender() override;
    void zStartVideo() override;
    void zCloseFile() override;
    void zSetMute(bool mute) override;
    void zSetVolume(DWORD percent) override;
    void zSetOption(DWORD value) override;
    void zSetRecMode(DWORD mode) override;

private:
    // Ends the camera: no frame or event reaches the recorder after it.
    void StopCamera();
    // Stops a playback under way before the frame lists are replaced.
    void StopPlayback();
    // Prepares the scaler for the camera's size; false when it cannot be.
    bool SetupScaler();
    // A video frame of the message file: the buffer's codec set up for the file's pictures before the
    // first.
    void AppendFileFrame(const CVMVideoFrameItem& frame, BYTE codec);
    // Reads the message file on to its end (or first error).
    void ReadRestOfFile();
    void CloseMessageFile();
    // Shows the decoded picture in the preview.
    void ShowPicture(const CObjPtr<CVMVideoFrameItem>& picture);

    CMp3FrameList m_audio;
    CVMVideoBuffer m_video;
    CFlvReader m_reader;
    HANDLE m_hMessage = nullptr; // the open message file the reader reads
    Mp3FrameNode* m_pPlayNode = nullptr; // the next audio frame to play (speakers' worker)
    CObjPtr<CVideoCapMgr> m_pCamera;
    CriticalSection m_csCamera; // the camera's running flag and frame rate
    bool m_bCameraRunning = false;
    DWORD m_nCameraFrameRate = 30;
    CAudCapDevice m_cap;
    CAudRenDevice m_ren;
    DWORD m_nNextTimeMark = 0;
    std::vector<BYTE> m_framed; // the camera picture with the logo
    uint32_t m_nLastFrameTime = 0; // of the picture recorded last
    CLevelMeter m_meter;
    std::atomic<bool> m_bMute{false};
    std::atomic<bool> m_bSaved{false}; // the last save put its file in place
    std::atomic<DWORD> m_nVolume{100};
    std::atomic<DWORD> m_nOption{0};
};
