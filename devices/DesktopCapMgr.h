// Desktop capture for screen sharing: on its own worker thread, at a fixed interval, the chosen
// monitor (or the whole desktop) is copied into a 24-bit picture with the pointer drawn in, encoded
// with the desktop codec, cut into chunks of at most 512 bytes and handed, spread over three quarters
// of the interval, to call control. Unconfirmed chunks hold capture back; a stall is reported to the
// call window; a change of the monitor's geometry asks call control to restart the sharing.
#pragma once

#include "devices/DesktopShareHost.h"
#include "devices/TimerBaseEx.h"
#include "platform/video/ScreenCapture.h"
#include "platform/win/BitmapInfo.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/ObjPtr.h"
#include "runtime/SettingsReg.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTaskGui;
class CVideoEncoder;

class CDesktopCapMgr : public CAObject {
public:
    static constexpr DWORD kMaxChunk = 512;
    static constexpr DWORD kPauseMs = 100;
    static constexpr DWORD kWarningMs = 6000;

    // The monitor rectangle and the work area of the shared monitor (or of the desktop).
    struct Geometry {
        video::ScreenRect monitor;
        video::ScreenRect work;
    };

    // What the manager uses of the system; every member left empty takes the real one.
    struct Options {
        std::function<DWORD()> clock;                                         // timeGetTime
        std::function<std::unique_ptr<video::IScreenGrabber>()> openGrabber;  // the X11 session
        std::function<CVideoEncoder*(int codecId)> createEncoder;             // CreateVideoEncoder
        std::function<CSettingsReg::CGeneral()> readGeneral;                  // the General settings
        std::function<void(CTaskGui*)> postGui;                               // PostGuiTask
        std::function<void(SYSUtils::ITaskProcessor**)> createWorker;         // a new worker thread
    };

    CDesktopCapMgr() : CDesktopCapMgr(Options{}) {}
    explicit CDesktopCapMgr(Options options);
    ~CDesktopCapMgr() override;
    CDesktopCapMgr(const CDesktopCapMgr&) = delete;
    CDesktopCapMgr& operator=(const CDesktopCapMgr&) = delete;

    // ---- GUI thread ----
    void Initialize(int monitorId, int activeMonitors, const std::u16string& monitorDeviceName);
    void SetMode(int desktopCodecId, int wholeMonitor, int areaValue);
    // The sink is the registered desktop-share host (call control).
    void Run();
    void Run(IDesktopShareHost* sink);
    // Blocks until the worker ended (at most about 5000 ms; a worker still busy then is let go).
    void UnInitialize();
    // Also from the media-session client's event thread: only queues the state.
    void SetDesktopCapState(int state);

    bool GetRestart() const { return m_restart.load(); }
    int GetWholeMonitor() const { return m_wholeMonitorFlag.load(); }
    int GetMonitorId() const { return m_monitorId; }
    bool HasTaskProcessor() const { return static_cast<bool>(m_worker); }

    // kbit/s for a monitor of width x height.
    static int GetBitrateByResolution(int width, int height);

    // ---- worker thread (the task bodies and timer handlers; callable directly where the caller is
    // the only thread touching the manager) ----
    void _OnInitialize();
    // `offered`: the grabber that measured `geometry`, taken when the thread has none yet.
    void _OnSetMode(int desktopCodecId, int wholeMonitor, int areaValue, const Geometry& geometry,
                    const std::u16string& monitorHandle, std::unique_ptr<video::IScreenGrabber>& offered);
    void _OnRun(IDesktopShareHost* sink);
    void _OnUnInitialize();
    // The capture timer's event: the tick, timed.
    void OnCaptureTimer();
    void _OnSchedule();
    void _OnSend();
    void SetDesktopCaptureState(int state);
    void OnPauseTimer();
    void OnWarningTimer();
    void OnResendKeyFrameTimer();

    // Worker-side state, for the caller of the bodies above.
    LONG CaptureWidth() const { return m_captureWidth; }
    LONG CaptureHeight() const { return m_captureHeight; }
    int Bitrate() const { return m_bitrate; }
    int CaptureInterval() const { return m_captureInterval; }
    int EncoderFrameRate() const { return m_encoderFrameRate; }
    DWORD MsPerChunk() const { return m_msPerChunk; }
    LONG Outstanding() const { return m_outstanding.load(); }
    bool Paused() const { return m_paused; }
    int KeyRequest() const { return m_keyRequest; }
    bool WarningShown() const { return m_warningShown; }
    CTimerBaseEx& CaptureTimer() { return *m_captureTimer; }
    CTimerBaseEx& SendTimer() { return *m_sendTimer; }
    CTimerBaseEx& PauseTimer() { return *m_pauseTimer; }
    CTimerBaseEx& WarningTimer() { return *m_warningTimer; }
    CTimerBaseEx& ResendKeyFrameTimer() { return *m_resendKeyFrameTimer; }

private:
    // The five timers differ only in the handler they call.
    template <void (CDesktopCapMgr::*Handler)()>
    class CTimer : public CTimerBaseEx {
    public:
        explicit CTimer(CDesktopCapMgr* mgr) : CTimerBaseEx([mgr] { (mgr->*Handler)(); }) {}
    };
    class CCaptureTimer final : public CTimer<&CDesktopCapMgr::OnCaptureTimer> {
        using CTimer::CTimer;
    };
    class CSendTimer final : public CTimer<&CDesktopCapMgr::_OnSend> {
        using CTimer::CTimer;
    };
    class CPouseTimer final : public CTimer<&CDesktopCapMgr::OnPauseTimer> {
        using CTimer::CTimer;
    };
    class CWarningTimer final : public CTimer<&CDesktopCapMgr::OnWarningTimer> {
        using CTimer::CTimer;
    };
    class CResendKeyFrameTimer final : public CTimer<&CDesktopCapMgr::OnResendKeyFrameTimer> {
        using CTimer::CTimer;
    };

    class CDeskCapTask;
    class CTask_Initialize;
    class CTask_SetMode;
    class CTask_Run;
    class CTask_SetDesktopCapState;
    class CTask_UnInitialize;

    // Queues a new task (null-safe after UnInitialize: the task is then released unrun).
    void Push(CDeskCapTask* task);
    CSettingsReg::CGeneral ReadGeneral();
    // Where the monitor (by handle name) or the desktop is now; false when the server cannot be asked.
    bool CurrentGeometry(video::IScreenGrabber& grabber, const std::u16string& handle, Geometry& out);
    void SendEncodedFrame(bool first);
    void RequestRestart();
    void ReleaseSurface();
    void StopAllTimers();
    void EndWarning(const char16_t* shownLog);

    Options m_options;
    ComPtr<CTimerBaseEx> m_captureTimer, m_sendTimer, m_pauseTimer, m_warningTimer, m_resendKeyFrameTimer;
    ComPtr<SYSUtils::ITaskProcessor> m_worker;

    // GUI thread.
    int m_monitorId = 0;
    int m_activeMonitors = 0;
    std::u16string m_monitorDeviceName;
    std::u16string m_guiMonitorHandle; // the monitor found under the device name, kept when none is found

    // Worker thread.
    std::unique_ptr<video::IScreenGrabber> m_grabber;
    std::vector<BYTE> m_pixels;   // the capture surface's picture
    bool m_surface = false;
    LONG m_captureWidth = 0;
    LONG m_captureHeight = 0;
    BITMAPINFOHEADER m_header{};
    std::unique_ptr<CVideoEncoder> m_encoder;
    int m_desktopCodecId = 0;
    std::vector<BYTE> m_coded;
    DWORD m_total = 0;
    DWORD m_remaining = 0;
    IDesktopShareHost* m_sink = nullptr;
    uint32_t m_pictureNumber = 0;
    uint32_t m_chunkCounter = 0;
    bool m_keyPicture = false;
    int m_keyRequest = 0;
    DWORD m_lastSend = 0;
    DWORD m_msPerChunk = 0;
    DWORD m_accumulated = 0;
    DWORD m_chunksDue = 0;
    int m_captureInterval = 1000;
    int m_nextCaptureDelay = 1000;
    int m_encoderFrameRate = 1;
    int m_bitrate = 0;
    std::atomic<int> m_wholeMonitorFlag{0};
    int m_areaValue = 0;
    std::u16string m_monitorHandle;
    Geometry m_capture{};
    Geometry m_reference{};
    int m_mostOutstanding = 5;
    std::atomic<LONG> m_outstanding{0};
    DWORD m_lastCapture = 0;
    bool m_paused = false;
    bool m_keyPictureRequested = false;
    bool m_running = false;
    std::atomic<bool> m_restart{false};
    bool m_warningShown = false;
};
