// The media manager: the media of one call on the client. It owns the call's full-duplex audio engine
// and its camera, carries microphone audio (and camera video) out through its event sink and plays what
// arrives from the relay. Commands run in order on the manager's own thread; the audio engine calls it
// every 10 ms on the engine's thread; received audio arrives on the stream link's threads.
#pragma once

#include "avsctrl/AudioPacketizer.h"
#include "avsctrl/AvsParams.h"
#include "avsctrl/ISBACP.h"
#include "avsctrl/LevelMeter.h"
#include "avsctrl/MediaMgrEvents.h"
#include "avsctrl/ObjVariant.h"
#include "avsctrl/PLCEx.h"
#include "avsctrl/TimeSync.h"
#include "avsctrl/VideoRender.h"
#include "avsctrl/VolumeLimiter.h"
#include "devices/CircularBuffer.h"
#include "devices/FullDuplex.h"
#include "devices/HwH264Decoder.h"
#include "devices/VideoCapMgrIface.h"
#include "netutils/AsyncMgr.h"
#include "netutils/AudioResampler.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/TaskProcessor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class IBackend;
}
class CAudioEncoder;
class CAudioDecoder;
class JitterBuffer;

// The window class the manager registers while it exists.
inline constexpr WCHAR kMediaMgrWindowClass[] = u"9BAF7EDF-EE97-497d-8523-AFA202CC1E40";
// The settings file beside the program and its section.
inline constexpr WCHAR kMediaMgrIniFile[] = u"velmo.ini";
inline constexpr WCHAR kMediaMgrIniSection[] = u"config";

// Process-wide echo-canceller bypass: 1 both directions, 2 the microphone side only.
extern std::atomic<int> g_DbgDisableAEC;

class CObjMMSetVideoDevice : public CAObject {
public:
    std::u16string m_devicePath;
    CObjPtr<CVideoOutParams> m_pVideoOut;
};

class CObjMMSetAudioDevice : public CAObject {
public:
    GUID m_speaker{};
    GUID m_microphone{};
};

class CMediaMgr;

// One command for the manager's thread. Its completion event is signalled when the command has run (or
// was dropped because the thread ended); its result is E_FAIL when the command reported failure.
class CMediaManagerCommandTask : public CTask {
public:
    CMediaManagerCommandTask(CMediaMgr* owner, int command, CObjPtr<CAObject> parameter);
    ~CMediaManagerCommandTask() override;
    void Execute() override;

    HANDLE GetCompletionEvent() const { return m_hDone; }
    HRESULT GetResult() const { return m_result.load(); }
    int GetCommand() const { return m_command; }
    // Waits up to `ms` for the command; true when it completed.
    bool Wait(DWORD ms) const;

private:
    CMediaMgr* m_owner;
    const int m_command;
    CObjPtr<CAObject> m_parameter;
    HANDLE m_hDone;
    std::atomic<HRESULT> m_result{S_OK};
};

class CMediaMgr : public CTaskProcessor, public CVideoCapMgrNotify, public CAObject, public CHwH264Decoder_Notify {
public:
    enum Command : int {
        kCreate = 0,
        kDestroy = 1,
        kAudioInOn = 2,
        kAudioInOff = 3,
        kAudioOutOn = 4,
        kAudioOutOff = 5,
        kVideoOutOn = 6,
        kVideoOutOff = 7,
        kSetVideoBitRate = 8,
        kFastUpdatePicture = 9,
        kSetAudioOption = 13,
        kSetVideoDevice = 14,
        kSetAudioDevice = 15,
        kSetSpkVolume = 17,
        kSetMicVolume = 18,
        kRunAudioEngine = 19,
    };
    // The transports the media-session client writes.
    static constexpr int kTransportUdp = 1;
    static constexpr int kTransportTcp = 4;
    static constexpr DWORD kSpeakerRingBytes = 128000;
    static constexpr DWORD kVideoJobWaitMs = 5000;
    static constexpr int kRecordingSamples = 220; // 10 ms at 22,050 Hz

    // `backend`: the sound back end of the audio engine (null: the one in use when the engine starts);
    // `paced` false leaves moving the sound to the caller (tests on a virtual clock). `camera`: the
    // camera capture manager (null: the registered maker's, or none).
    explicit CMediaMgr(CMediaMgr_Events* sink, std::shared_ptr<audio::IBackend> backend = nullptr,
                       bool paced = true, CObjPtr<ICameraCapture> camera = nullptr);
    ~CMediaMgr() override;

    // Queued operations; each returns whether the command was queued.
    bool Create(CMediaParams* params);
    // Stops the camera on the caller's thread, then queues the tear-down; wait on the task's event.
    CObjPtr<CMediaManagerCommandTask> Destroy();
    bool AudioInOn(WORD streamId);
    bool AudioInOff();
    bool AudioOutOn(WORD streamId);
    // Sends the reset clock stamp at once, then queues the stop.
    bool AudioOutOff();
    bool VideoOutOn(CVideoOutParams* params);
    bool VideoOutOff();
    bool SetVideoBitRate(DWORD kbps);
    bool FastUpdatePicture();
    bool SetAudioOption(int16_t flag);
    bool SetVideoDevice(const std::u16string& devicePath, CVideoOutParams* params);
    bool SetAudioDevice(const GUID& speaker, const GUID& microphone);
    bool SetSpkVolume(DWORD volume);
    bool SetMicVolume(DWORD volume);
    // Any command by its code (codes without a handler complete at once with 0).
    CObjPtr<CMediaManagerCommandTask> PushCommand(int command, CObjPtr<CAObject> parameter = nullptr);

    // Direct operations.
    void SetAudioCodec(int codecType);
    bool OnAudioStream(CAvsMsg_AUDIO_STREAM* msg);
    void OnAudioTimeSync(CAvsMsg_AUDIO_TIME_SYNC* msg);
    std::u16string GetVideoDeviceName();
    // The speaker and microphone the running engine has open (the default's own device when the
    // default is chosen); all zero while no engine runs or the back end cannot name its default.
    GUID GetRenderDevice();
    GUID GetCaptureDevice();
    // The clock stamps: after every microphone block, and with reset when sending stops.
    void SendTimeSync(bool reset);

    // Video in: the render of a source (made when missing; the own client id's is the preview), the
    // relay's announcement of a source's stream, its stop, and one received or restored packet (false
    // when no render takes that stream).
    CObjPtr<CVideoRender> VideoInOn(DWORD sourceId, DWORD ownClientId);
    bool OnSourceVideoOn(CAvsMsg_SOURCE_VIDEO_ON* msg);
    void VideoInOff(DWORD sourceId);
    bool OnVideoPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored);
    CObjPtr<CVideoRender> GetRenderBySource(DWORD sourceId) { return m_rendersBySource.Lookup(sourceId); }
    CObjPtr<CVideoRender> GetRenderByStream(WORD streamId) { return m_rendersByStream.Lookup(streamId); }
    // Every render by its source id.
    std::vector<std::pair<DWORD, CObjPtr<CVideoRender>>> Renders() const { return m_rendersBySource.Entries(); }
    // What the camera's formats told: the codec id of the encoded frames and the format indices.
    int GetEncodedCodecId() const { return m_encodedCodec.load(); }
    int GetEncodedFormat() const { return m_encodedFormat.load(); }
    int GetPreviewFormat() const { return m_previewFormat.load(); }
    // One render job for every running render (what the 1 ms timer does).
    void PostRenderJobs();

    // Fields that the media-session client and call control write directly.
    std::atomic<WORD> m_wOwnVideoStreamId{0};
    std::atomic<int> m_transport{-1};
    std::atomic<int> m_recording{0};
    // The video sender's counters and whether audio is being sent, for the media-session client.
    WORD GetVideoFrameNum() const { return m_wVideoFrameNum.load(); }
    WORD NextVideoPacketNum() { return m_wVideoPacketNum.fetch_add(1); }
    bool IsAudioOutOn() const { return m_audioOut.load() != 0; }

    // Where Create reads its settings (default: "velmo.ini" in the program's folder).
    void SetIniPath(const std::u16string& path);

    // State for callers and tests.
    bool IsCreated() const { return m_bCreated.load(); }
    WORD GetWallClockId() const { return m_wWallClockId.load(); }
    WORD GetAudioPacketTime() const { return m_wAudioPacketTime.load(); }
    int GetEnablePLC() const { return m_EnablePLC.load(); }
    int GetEnablePEC() const { return m_EnablePEC.load(); }
    int GetLossOneEvery() const { return m_LossOneEvery.load(); }
    int GetFragmentSize() const { return m_fragmentSize.load(); }
    I_SBACP& EchoCanceller();
    // The engine's 10 ms callback object.
    IFullDuplex_Events* GetDuplexEvents();
    CObjPtr<IFullDuplex> GetAudioEngine();
    bool IsAudioEngineRunning() const { return m_bEngineRunning.load(); }
    bool HasTimer() const { return m_hTimer.load() != nullptr; }
    bool HasVideoPools();
    int16_t GetAudioOption();
    // Receive-side frames made by concealment (lost, failed or missing) since construction.
    ULONGLONG GetConcealedFrames() const { return m_concealedFrames.load(); }
    // Speaker rounds that found no frame at all in the jitter buffer (pre-buffering, a dry stream).
    ULONGLONG GetMissingFrames() const { return m_missingFrames.load(); }
    LONGLONG GetPlayStreamTime() const { return m_playStreamTime.load(); }
    CTimeSyncMap& TimeSyncs() { return m_timeSyncs; }

    // The video jobs in flight in the render and encode pools; Destroy waits for both to reach 0.
    class CVideoJobCounter {
    public:
        void Add();
        void Done();
        LONG Count();
        // Waits until `a` and `b` both count 0 or `ms` have passed; true when they did.
        static bool WaitIdle(CVideoJobCounter& a, CVideoJobCounter& b, DWORD ms);

    private:
        static std::mutex s_lock;
        static std::condition_variable s_idle;
        LONG m_count = 0;
    };
    static CVideoJobCounter s_renderJobs;
    static CVideoJobCounter s_encodeJobs;

    // The engine's 10 ms callback object.
    class DSDuplexEvent : public IFullDuplex_Events {
    public:
        explicit DSDuplexEvent(CMediaMgr* owner);
        void Process(float* speaker, float* microphone, int count) override;
        void ResetState();
        I_SBACP& Sbacp() { return m_sbacp; }
        // Held around the canceller's work on the audio thread; commands that change its settings take it.
        CriticalSection& AecLock() { return m_aecLock; }

    private:
        void RecordingMix(const float* spkOut, const float* micOut);
        struct Levels {
            float spk = -100.0f, mic = -100.0f, echo = 0.0f;
            int gain = 0;
            bool speech = false;
        };
        void ReportLevels(bool voice, const Levels& levels);

        CMediaMgr* const m_owner;
        CriticalSection m_aecLock;
        I_SBACP m_sbacp;
        IPLCEx m_plc{32000};
        float m_accum[640] = {};
        int m_accumPos = 0;
        bool m_voice = false;
        int m_hangOver = 0;
        DWORD m_lastReport = 0;
    };

    // Camera callbacks (the video send path adds formats and frames).
    void OnVideoDeviceCreated(int code) override;
    void OnVideoFormats(const BITMAPINFOHEADER* preview, const BITMAPINFOHEADER* encoded) override;
    void OnCaptureFrame(int timeMs, bool keyFrame, const BYTE* data, int size) override;
    void OnPreviewFrame(int timeMs, const BYTE* data, int size) override;
    void OnCaptureState(int state) override;
    // A picture of the hardware decoder graph.
    void OnDecodedFrame(const BITMAPINFOHEADER* format, int streamId, const BYTE* data, int size) override;

    // The video jobs: one release of a render, one hand-off of an encoded frame.
    void RunRenderJob(CVideoRender* render);
    void RunSendJob(CVideoFrame* frame);

protected:
    // The 1 ms timer's routine, on the manager's thread.
    static void OnTimer(LPVOID argument, DWORD low, DWORD high);

private:
    friend class CMediaManagerCommandTask;
    friend class DSDuplexEvent;

    bool Dispatch(int command, CAObject* parameter);
    bool Queue(int command, CObjPtr<CAObject> parameter = nullptr);

    // Commands.
    void DoCreate(CMediaParams* params);
    void DoDestroy();
    void DoAudioInOn(WORD streamId);
    void DoAudioInOff();
    void DoAudioOutOn(WORD streamId);
    void DoAudioOutOff();
    void DoSetVideoDevice(CObjMMSetVideoDevice* p);
    void DoSetAudioDevice(CObjMMSetAudioDevice* p);
    void ReadSettings();

    void StartAudioEngine();
    void RunAudioEngine();
    void StopAudioEngine();
    void OpenCamera(CVideoOutParams* params);
    CVideoCapParams VideoCapParamsFrom(const CVideoOutParams* params);
    bool DoVideoOutOn(CVideoOutParams* params);
    void DoVideoOutOff();
    void DoFastUpdatePicture();
    void MakeVideoPools();
    void CreateHwDecoder();
    std::vector<DWORD> AcceptedFormats();
    void StopCamera();
    void StopTimer();

    // Audio path.
    int OnSpkProcess(float* frame, int count);
    int OnMicProcess(const float* block, bool voice);
    void FillSpeakerRing();
    void WriteDecodedFrame(bool silence);
    void ConcealInto(float* out, int count);
    void MeasureDelay(DWORD timestamp);
    void ResetReceiveSide();
    void zResetPlayVariables();
    void zResetCapVariables();
    void ReleaseAudioCodec();

    CMediaMgr_Events* const m_pEvents;
    std::shared_ptr<audio::IBackend> m_backend;
    const bool m_paced;
    std::u16string m_iniPath;
    CriticalSection m_csIni;

    // Session and configuration.
    std::atomic<bool> m_bCreated{false};
    std::atomic<WORD> m_wWallClockId{0};
    std::atomic<WORD> m_wAudioPacketTime{60};
    std::atomic<WORD> m_wOwnAudioStreamId{0};
    std::atomic<WORD> m_wInAudioStreamId{0};
    std::atomic<int> m_fragmentSize{548 - 24};
    std::vector<DWORD> m_acceptedFormats; // m_csMain: written by Create, read by the video threads
    std::atomic<int> m_hardware{1};
    std::atomic<int> m_EnablePLC{1};
    std::atomic<int> m_EnablePEC{1};
    std::atomic<int> m_LossOneEvery{0};
    int16_t m_audioOption = -1; // guarded by m_csMain

    // Audio engine (manager's thread).
    CriticalSection m_csEngine;
    CObjPtr<IFullDuplex> m_pEngine;
    std::atomic<bool> m_bEngineCreated{false};
    std::atomic<bool> m_bEngineRunning{false};
    CriticalSection m_csDevices;
    GUID m_speakerGuid{}; // chosen (GUID_NULL: the default); guarded by m_csDevices
    GUID m_micGuid{};     // chosen (GUID_NULL: the default); guarded by m_csDevices
    GUID m_speakerInUse{}; // opened by the running engine; guarded by m_csDevices
    GUID m_micInUse{};     // opened by the running engine; guarded by m_csDevices
    CObjPtr<DSDuplexEvent> m_pDuplexEvent;

    // Locks: capture before play; play before a jitter buffer's own.
    CriticalSection m_csMain;
    CriticalSection m_csCapture;
    CriticalSection m_csPlay;

    // Capture side (m_csCapture).
    std::unique_ptr<CAudioEncoder> m_pEncoder;
    CAudioResampler m_encodeResampler;
    std::vector<float> m_encodeResampleBuf;
    std::vector<BYTE> m_codedBuf;
    CAudioPacketizer m_packetizer;
    CTimeSyncSender m_timeSyncSender;
    std::atomic<ULONGLONG> m_sendStreamTime{0};
    std::atomic<int> m_audioOut{0};
    bool m_cannotSendLogged = false;

    // Play side (m_csPlay).
    std::unique_ptr<CAudioDecoder> m_pDecoder;
    std::unique_ptr<JitterBuffer> m_pJitter;
    CWMMCircularBuffer m_spkRing;
    std::unique_ptr<IPLCEx> m_pRecvPlc;
    CAudioResampler m_decodeResampler;
    std::vector<float> m_decodeBuf;
    std::vector<float> m_smoothBuf;
    std::vector<float> m_decodeResampleBuf;
    CLevelMeter m_spkLevelMeter;
    CAudioDelayMeter m_delayMeter;
    int m_silenceCount = 0;
    DWORD m_lastJitterLog = 0;
    std::atomic<int> m_audioIn{0};
    std::atomic<LONGLONG> m_playStreamTime{-1};
    std::atomic<ULONGLONG> m_playUpdateTime{0};
    std::atomic<ULONGLONG> m_concealedFrames{0};
    std::atomic<ULONGLONG> m_missingFrames{0};

    // Recording mix (audio thread).
    CVolumeLimiter m_limiter;
    CAudioResampler m_recordResampler;

    CTimeSyncMap m_timeSyncs;

    // Video.
    CObjPtr<ICameraCapture> m_pCamera;
    CriticalSection m_csCameraPath;
    std::u16string m_cameraPath; // guarded by m_csCameraPath
    bool m_cameraFailed = false; // guarded by m_csCameraPath: a load failure reported since the last open
    std::atomic<int> m_captureStarted{0};
    std::atomic<int> m_encodedCodec{enVC_VP8};
    std::atomic<int> m_previewType{-1};
    std::atomic<int> m_encodedFormat{-1};
    std::atomic<int> m_previewFormat{-1};
    CriticalSection m_csHwDecoder;
    CObjPtr<CHwH264Decoder> m_pHwDecoder; // m_csHwDecoder
    map_object_t<DWORD, CVideoRender> m_rendersBySource;
    map_object_t<WORD, CVideoRender> m_rendersByStream;
    CriticalSection m_csEncodePool;
    CriticalSection m_csRenderPool;
    CObjPtr<CAsyncMgr> m_pRenderPool; // m_csRenderPool
    CObjPtr<CAsyncMgr> m_pEncodePool; // m_csEncodePool
    CObjPtr<CIoHandle> m_pRenderProc; // m_csRenderPool
    CObjPtr<CIoHandle> m_pEncodeProc; // m_csEncodePool
    std::atomic<HANDLE> m_hTimer{nullptr};
    std::atomic<WORD> m_wVideoFrameNum{0};
    std::atomic<WORD> m_wVideoPacketNum{0};
    const bool m_windowClassRegistered;
};
