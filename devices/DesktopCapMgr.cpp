#include "devices/DesktopCapMgr.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "devices/DskViewFrame.h"
#include "platform/threads/Tick.h"
#include "platform/video/PipeWireVideo.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/TaskGeneric.h"
#include "runtime/WorkerThread.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#define DSK_SITE LOG_SITE_NAMED("dskv", u"DesktopCapMgr", LOG_INFO)

namespace {

std::atomic<IDesktopShareHost*> g_host{nullptr};

std::u16string CodecName(int codecId)
{
    switch (codecId) {
    case 1:
        return u"h264";
    case 3:
        return u"vp7";
    case 11:
        return u"vp8";
    default:
        return {};
    }
}

int IntervalForFrameRate(int frameRate)
{
    switch (frameRate) {
    case 0:
        return 2000;
    case 2:
        return 670;
    case 3:
        return 500;
    default:
        return 1000;
    }
}

void Shrink(video::ScreenRect& r, LONG by)
{
    r.left += by;
    r.top += by;
    r.right -= by;
    r.bottom -= by;
}

} // namespace

void SetDesktopShareHost(IDesktopShareHost* host) { g_host.store(host); }
IDesktopShareHost* GetDesktopShareHost() { return g_host.load(); }

// The tasks of the worker: each holds the manager (alive until the task ran) and its arguments.
class CDesktopCapMgr::CDeskCapTask : public CTaskGeneric {
public:
    explicit CDeskCapTask(CDesktopCapMgr* mgr) : m_mgr(mgr) {}

protected:
    CObjPtr<CDesktopCapMgr> m_mgr;
};

class CDesktopCapMgr::CTask_Initialize final : public CDeskCapTask {
public:
    using CDeskCapTask::CDeskCapTask;

private:
    void Run() override { m_mgr->_OnInitialize(); }
};

class CDesktopCapMgr::CTask_SetMode final : public CDeskCapTask {
public:
    CTask_SetMode(CDesktopCapMgr* mgr, int codecId, int wholeMonitor, int areaValue, const Geometry& geometry,
                  std::u16string handle, std::unique_ptr<video::IScreenGrabber> grabber)
        : CDeskCapTask(mgr), m_codecId(codecId), m_wholeMonitor(wholeMonitor), m_areaValue(areaValue),
          m_geometry(geometry), m_handle(std::move(handle)), m_grabber(std::move(grabber))
    {
    }

private:
    void Run() override
    {
        m_mgr->_OnSetMode(m_codecId, m_wholeMonitor, m_areaValue, m_geometry, m_handle, m_grabber);
    }
    const int m_codecId, m_wholeMonitor, m_areaValue;
    const Geometry m_geometry;
    const std::u16string m_handle;
    std::unique_ptr<video::IScreenGrabber> m_grabber;
};

class CDesktopCapMgr::CTask_Run final : public CDeskCapTask {
public:
    CTask_Run(CDesktopCapMgr* mgr, IDesktopShareHost* sink) : CDeskCapTask(mgr), m_sink(sink) {}

private:
    void Run() override { m_mgr->_OnRun(m_sink); }
    IDesktopShareHost* const m_sink;
};

class CDesktopCapMgr::CTask_SetDesktopCapState final : public CDeskCapTask {
public:
    CTask_SetDesktopCapState(CDesktopCapMgr* mgr, int state) : CDeskCapTask(mgr), m_state(state) {}

private:
    void Run() override { m_mgr->SetDesktopCaptureState(m_state); }
    const int m_state;
};

class CDesktopCapMgr::CTask_UnInitialize final : public CDeskCapTask {
public:
    using CDeskCapTask::CDeskCapTask;

private:
    void Run() override { m_mgr->_OnUnInitialize(); }
};

// Asks call control to restart the sharing with the same kind (whole monitor or area).
class CTaskGui_RestartCapture final : public CTaskGui {
public:
    explicit CTaskGui_RestartCapture(int wholeMonitor) : m_wholeMonitor(wholeMonitor) {}
    void Execute() override
    {
        if (IDesktopShareHost* host = GetDesktopShareHost())
            host->RestartDesktopSharing(m_wholeMonitor);
    }

private:
    const int m_wholeMonitor;
};

// Tells the call window that sharing stalled (1) or goes on again (0).
class CTaskGui_WarningNotification final : public CTaskGui {
public:
    explicit CTaskGui_WarningNotification(int flag) : m_flag(flag) {}
    void Execute() override
    {
        if (IDesktopShareHost* host = GetDesktopShareHost())
            host->ShowSharingNotice(m_flag);
    }

private:
    const int m_flag;
};

CDesktopCapMgr::CDesktopCapMgr(Options options) : m_options(std::move(options))
{
    // The portal's and the stream's problems go to the sharing's log.
    static std::once_flag reporter;
    std::call_once(reporter, [] {
        video::SetScreenCastReporter([](const std::string& line) {
            LogWrite(DSK_SITE, u"Screen cast: %s", win::Utf8ToUtf16(line).c_str());
        });
    });
    if (!m_options.clock)
        m_options.clock = [] { return timeGetTime(); };
    if (!m_options.openGrabber)
        m_options.openGrabber = [] { return video::OpenScreenGrabber(); };
    if (!m_options.createEncoder)
        m_options.createEncoder = [](int codecId) { return CreateVideoEncoder(codecId, false); };
    if (!m_options.readGeneral)
        m_options.readGeneral = [] {
            CSettingsReg::CGeneral general;
            general.Reset();
            general.Load();
            return general;
        };
    if (!m_options.createWorker)
        m_options.createWorker = [](SYSUtils::ITaskProcessor** out) { SYSUtils::CreateWorkerThread(out); };
    if (!m_options.postGui)
        m_options.postGui = [](CTaskGui* task) { PostGuiTask(task); };
    m_captureTimer = new CCaptureTimer(this);
    m_sendTimer = new CSendTimer(this);
    m_pauseTimer = new CPouseTimer(this);
    m_warningTimer = new CWarningTimer(this);
    m_resendKeyFrameTimer = new CResendKeyFrameTimer(this);
}

CDesktopCapMgr::~CDesktopCapMgr()
{
    // No task may be queued from here (it would hold a reference to a dying object): the worker,
    // when a caller left one, only ends; its timers then never fire again.
    if (m_worker) {
        ComPtr<SYSUtils::IThread> thread;
        m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
        if (thread)
            thread->Stop();
        m_worker.Reset();
    }
    StopAllTimers();
    m_coded.clear();
    m_encoder.reset();
    ReleaseSurface();
}

// ---- GUI thread ----

void CDesktopCapMgr::Push(CDeskCapTask* made)
{
    ComPtr<CDeskCapTask> task(made);
    if (m_worker)
        m_worker->Push(task.Get());
}

CSettingsReg::CGeneral CDesktopCapMgr::ReadGeneral() { return m_options.readGeneral(); }

void CDesktopCapMgr::Initialize(int monitorId, int activeMonitors, const std::u16string& monitorDeviceName)
{
    UnInitialize();
    m_monitorId = monitorId;
    m_activeMonitors = activeMonitors;
    m_monitorDeviceName = monitorDeviceName;
    const CSettingsReg::CGeneral general = ReadGeneral();
    m_captureInterval = IntervalForFrameRate(general.VCFrameRate);
    m_nextCaptureDelay = m_captureInterval;
    m_mostOutstanding = general.VCIgnoreChunks;
    m_worker.Reset();
    m_options.createWorker(&m_worker);
    if (!m_worker)
        return;
    ComPtr<SYSUtils::IThread> thread;
    m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->SetName("DesktopCapMgr");
    Push(new CTask_Initialize(this));
}

bool CDesktopCapMgr::CurrentGeometry(video::IScreenGrabber& grabber, const std::u16string& handle, Geometry& out)
{
    out = Geometry{};
    if (m_monitorId == 0) {
        if (!grabber.GetDesktopRect(out.monitor))
            return false;
        out.work = out.monitor;
        return true;
    }
    std::vector<video::ScreenMonitor> monitors;
    if (!grabber.GetMonitors(monitors))
        return false;
    for (const video::ScreenMonitor& m : monitors) {
        if (!handle.empty() && m.deviceName == handle) {
            out.monitor = m.rect;
            out.work = m.work;
        }
    }
    return true;
}

void CDesktopCapMgr::SetMode(int desktopCodecId, int wholeMonitor, int areaValue)
{
    if (wholeMonitor == 1)
        areaValue = 0;
    Geometry geometry{};
    // The grabber that measured the geometry goes on to the capture thread: a portal's grabber there
    // keeps the session the user's choice made, where a second opening could ask again.
    std::unique_ptr<video::IScreenGrabber> grabber = m_options.openGrabber();
    if (grabber) {
        if (m_monitorId != 0) {
            std::vector<video::ScreenMonitor> monitors;
            grabber->GetMonitors(monitors);
            for (const video::ScreenMonitor& m : monitors)
                if (m.deviceName == m_monitorDeviceName)
                    m_guiMonitorHandle = m.deviceName;
        }
        CurrentGeometry(*grabber, m_guiMonitorHandle, geometry);
    }
    Push(new CTask_SetMode(this, desktopCodecId, wholeMonitor, areaValue, geometry, m_guiMonitorHandle,
                           std::move(grabber)));
}

void CDesktopCapMgr::Run() { Run(GetDesktopShareHost()); }

void CDesktopCapMgr::Run(IDesktopShareHost* sink)
{
    Push(new CTask_Run(this, sink));
}

void CDesktopCapMgr::UnInitialize()
{
    if (!m_worker)
        return;
    Push(new CTask_UnInitialize(this));
    ComPtr<SYSUtils::IThread> thread;
    m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->Stop(); // waits a bounded time; a worker still busy is let go with its own reference
    m_worker.Reset();
}

void CDesktopCapMgr::SetDesktopCapState(int state)
{
    Push(new CTask_SetDesktopCapState(this, state));
}

// ---- worker thread ----

void CDesktopCapMgr::StopAllTimers()
{
    m_captureTimer->Stop();
    m_sendTimer->Stop();
    m_pauseTimer->Stop();
    m_warningTimer->Stop();
    m_resendKeyFrameTimer->Stop();
}

void CDesktopCapMgr::_OnInitialize()
{
    try {
        const CSettingsReg::CGeneral general = ReadGeneral();
        m_resendKeyFrameTimer->Start(static_cast<DWORD>(general.VCDSResendKeyFrame));
    } catch (...) {
        _OnUnInitialize();
    }
}

int CDesktopCapMgr::GetBitrateByResolution(int width, int height)
{
    const int64_t pixels = static_cast<int64_t>(width) * height;
    int rate = 0;
    if (pixels >= 2500000)
        rate = 512;
    else if (pixels >= 1764000)
        rate = 400;
    else if (pixels >= 1440000)
        rate = 300;
    else if (pixels >= 1296000)
        rate = 285;
    else if (pixels >= 921600)
        rate = 256;
    else if (pixels >= 480000)
        rate = 225;
    LogWrite(DSK_SITE, u"CDesktopCapMgr::GetBitrateByResolution()  Resolution: %d x %d  Bitrate: %d", width, height, rate);
    return rate;
}

void CDesktopCapMgr::ReleaseSurface()
{
    if (m_surface && m_grabber)
        m_grabber->ReleaseSurface();
    m_surface = false;
    m_pixels.clear();
}

void CDesktopCapMgr::_OnSetMode(int desktopCodecId, int wholeMonitor, int areaValue, const Geometry& geometry,
                                const std::u16string& monitorHandle, std::unique_ptr<video::IScreenGrabber>& offered)
{
    if (!m_grabber)
        m_grabber = std::move(offered);
    m_capture = geometry;
    m_reference = geometry;
    m_monitorHandle = monitorHandle;
    m_captureTimer->Stop();
    m_pauseTimer->Stop();
    m_sendTimer->Stop();
    m_warningTimer->Stop();
    m_encoder.reset();
    if (!m_running) {
        m_pictureNumber = 0;
        m_chunkCounter = 0;
    }
    m_areaValue = areaValue;
    m_wholeMonitorFlag = wholeMonitor;
    m_keyRequest = 1;
    try {
        const CSettingsReg::CGeneral general = ReadGeneral();
        m_encoderFrameRate = (general.VCFrameRate == 2 || general.VCFrameRate == 3) ? 2 : 1;
        if (m_activeMonitors < 2) {
            // One monitor: at most its top-left 1920 x 1200 region is shared.
            for (video::ScreenRect* r : {&m_capture.monitor, &m_capture.work}) {
                r->right = std::min<LONG>(r->right, 1920);
                r->bottom = std::min<LONG>(r->bottom, 1200);
            }
        }
        const LONG monitorWidth = m_capture.monitor.Width(), monitorHeight = m_capture.monitor.Height();
        Shrink(m_capture.monitor, 2);
        Shrink(m_capture.work, 2);
        const video::ScreenRect& captured = wholeMonitor ? m_capture.monitor : m_capture.work;
        // An empty or odd rectangle gives no surface (and no encoder) rather than a tiny or negative one.
        m_captureWidth = std::max<LONG>(0, captured.Width()) / 16 * 16;
        m_captureHeight = std::max<LONG>(0, captured.Height()) / 16 * 16;
        m_bitrate = GetBitrateByResolution(monitorWidth, monitorHeight);
        ReleaseSurface();
        if (m_captureWidth < 16 || m_captureHeight < 16)
            return;
        if (!m_grabber)
            m_grabber = m_options.openGrabber();
        if (!m_grabber || !m_grabber->CreateSurface(m_captureWidth, m_captureHeight))
            return;
        m_surface = true;
        m_header = MakeRGB24Header(m_captureWidth, m_captureHeight);
        m_pixels.assign(m_header.biSizeImage, 0);
        m_desktopCodecId = desktopCodecId;
        m_encoder.reset(m_options.createEncoder(desktopCodecId));
        LogWrite(DSK_SITE, u"CDesktopCapMgr::_OnSetMode() - DV Codec: %s", CodecName(desktopCodecId).c_str());
        if (m_encoder && !m_encoder->Init(&m_header, 0, m_bitrate, m_encoderFrameRate, 200))
            m_encoder.reset();
    } catch (...) {
        // the mode stays unusable; ticks do nothing
    }
}

void CDesktopCapMgr::_OnRun(IDesktopShareHost* sink)
{
    m_sink = sink;
    m_running = true;
    m_captureTimer->Start(static_cast<DWORD>(std::max(0, m_nextCaptureDelay)));
}

void CDesktopCapMgr::OnCaptureTimer()
{
    const DWORD start = m_options.clock();
    _OnSchedule();
    const int took = static_cast<int>(m_options.clock() - start);
    // A tick that took the whole interval or longer lets the next start come at once.
    m_nextCaptureDelay = std::max(0, m_captureInterval - took);
}

void CDesktopCapMgr::_OnSchedule()
{
    if (m_sendTimer->IsRunning() || !m_encoder || m_paused)
        return;
    try {
        Geometry now{};
        if (!m_grabber || !CurrentGeometry(*m_grabber, m_monitorHandle, now)) {
            LogWrite(DSK_SITE, u"CDesktopCapMgr::_OnSchedule() - the display server is gone, sharing stopped");
            _OnUnInitialize();
            m_grabber.reset(); // a dead connection is closed on the thread that found it dead
            return;
        }
        if (!(now.monitor == m_reference.monitor)) {
            RequestRestart();
            return;
        }
        if (m_outstanding.load() > m_mostOutstanding) {
            m_captureTimer->Stop();
            if (!m_warningTimer->IsRunning()) {
                m_warningTimer->Start(kWarningMs);
                LogWrite(DSK_SITE,
                         u"CDesktopCapMgr::_OnSchedule() - Capture was stoped: num of sended chunks greater then "
                         u"number of confirmation  chunks : %d, time after last capture: %d",
                         static_cast<int>(m_outstanding.load()), static_cast<int>(m_options.clock() - m_lastCapture));
                LogWrite(DSK_SITE, u"WARNING: CAPTURE - warning timer was set after not all completions was arrived");
            }
            if (!m_pauseTimer->IsRunning())
                m_pauseTimer->Start(kPauseMs);
            return;
        }
        if (m_warningTimer->IsRunning())
            m_warningTimer->Stop();
        if (!m_surface)
            return;
        const video::ScreenRect& captured = m_wholeMonitorFlag ? m_capture.monitor : m_capture.work;
        if (!m_grabber->Grab(captured.left, captured.top, m_pixels.data()))
            return;
        const BYTE* data = nullptr;
        DWORD length = 0;
        int key = m_keyRequest;
        if (!m_encoder->Encode(m_pixels.data(), static_cast<DWORD>(m_pixels.size()), &data, &length, &key))
            return;
        m_keyRequest = key;
        m_coded.assign(data, data + length);
        ++m_pictureNumber;
        m_total = m_remaining = length;
        m_keyPicture = key != 0;
        m_accumulated = 0;
        m_lastCapture = m_options.clock();
        _OnSend();
        m_keyRequest = 0;
    } catch (...) {
        m_coded.clear();
        m_coded.shrink_to_fit();
        m_sendTimer->Stop();
    }
}

void CDesktopCapMgr::_OnSend()
{
    if (!m_sendTimer->IsRunning()) {
        if (m_remaining >= kMaxChunk)
            m_msPerChunk = static_cast<DWORD>(m_captureInterval * 3 / 4) / (m_total / kMaxChunk);
        if (m_msPerChunk == 0)
            m_msPerChunk = 1;
        SendEncodedFrame(true);
        m_lastSend = m_options.clock();
        if (m_remaining)
            m_sendTimer->Start(m_msPerChunk);
        return;
    }
    const DWORD now = m_options.clock();
    m_accumulated += now - m_lastSend;
    m_lastSend = now;
    m_chunksDue = m_accumulated < m_msPerChunk ? 1 : m_accumulated / m_msPerChunk;
    for (DWORD i = 0; i < m_chunksDue && m_remaining; ++i)
        SendEncodedFrame(false);
    if (m_remaining) {
        m_accumulated %= m_chunksDue * m_msPerChunk;
    } else {
        m_accumulated = 0;
        m_sendTimer->Stop();
        std::fill(m_coded.begin(), m_coded.end(), 0);
        m_coded.clear();
        m_coded.shrink_to_fit();
    }
}

void CDesktopCapMgr::SendEncodedFrame(bool first)
{
    const DWORD size = std::min(m_remaining, kMaxChunk);
    const DWORD offset = m_total - m_remaining;
    m_remaining = m_remaining >= kMaxChunk ? m_remaining - kMaxChunk : 0;
    if (!m_sink || offset + size > m_coded.size())
        return;
    CObjPtr<CDskViewFrame> frame(new CDskViewFrame);
    if (!frame->m_Data.Write(m_coded.data() + offset, size)) {
        LogWrite(DSK_SITE, u"CDesktopCapMgr::SendEncodedFrame() - no buffer for the chunk, dropped");
        return;
    }
    const bool last = m_remaining == 0;
    frame->m_dwCodecId = static_cast<uint32_t>(m_desktopCodecId);
    frame->m_wWidth = static_cast<uint16_t>(m_captureWidth);
    frame->m_wHeight = static_cast<uint16_t>(m_captureHeight);
    frame->m_wFlags = static_cast<uint16_t>((first ? FF_FIRST_FRAME : 0) | (last ? FF_LAST_FRAME : 0) |
                                            (m_keyPicture ? FF_KEY_FRAME : 0));
    frame->m_wFrameNum = static_cast<uint16_t>(m_pictureNumber);
    frame->m_wChunkNum = static_cast<uint16_t>(m_chunkCounter++);
    m_sink->SendDesktopViewFrame(frame.Get());
    m_outstanding.fetch_add(1);
    std::u16string flags;
    if (first)
        flags += u"FF_FIRST_FRAME";
    if (last)
        flags += u" FF_LAST_FRAME";
    if (m_keyPicture && (first || last))
        flags += u" FF_KEY_FRAME";
    if (!flags.empty())
        LogWrite(DSK_SITE, u"CDesktopCapMgr::SendEncodedFrame() - Frame: %d Flags: %s", int(frame->m_wFrameNum), flags.c_str());
}

void CDesktopCapMgr::EndWarning(const char16_t* shownLog)
{
    if (!m_warningTimer->IsRunning())
        return;
    if (m_warningShown) {
        ComPtr<CTaskGui> task(new CTaskGui_WarningNotification(0));
        m_options.postGui(task.Get());
        LogWrite(DSK_SITE, u"%s", shownLog);
    }
    m_warningShown = false;
    m_warningTimer->Stop();
}

void CDesktopCapMgr::SetDesktopCaptureState(int state)
{
    switch (state) {
    case 0: {
        LONG current = m_outstanding.load();
        while (current > 0 && !m_outstanding.compare_exchange_weak(current, current - 1)) {
        }
        break;
    }
    case 1:
        LogWrite(DSK_SITE, u"CDesktopCapMgr::SetDesktopCaptureState() - Pause request arrived");
        m_paused = true;
        m_warningTimer->Start(kWarningMs);
        LogWrite(DSK_SITE, u"WARNING: QOS PAUSE - warning timer was set after QOS pause arrived");
        break;
    case 2:
        LogWrite(DSK_SITE, u"CDesktopCapMgr::SetDesktopCaptureState() - Resume request arrived");
        m_paused = false;
        m_outstanding = 0;
        if (m_warningTimer->IsRunning()) {
            EndWarning(u"WARNING: RESUME - tooltip is up. QOS Resume");
            LogWrite(DSK_SITE, u"WARNING: QOS Resume - timer was destroyed");
        }
        break;
    case 3:
        LogWrite(DSK_SITE, u"CDesktopCapMgr::SetDesktopCaptureState() - Send Key Frame Request arrived");
        m_keyPictureRequested = true;
        break;
    default:
        break;
    }
}

void CDesktopCapMgr::OnPauseTimer()
{
    if (m_outstanding.load() != 0)
        return;
    m_captureTimer->Start(static_cast<DWORD>(std::max(0, m_nextCaptureDelay)));
    m_pauseTimer->Stop();
    LogWrite(DSK_SITE, u"CDesktopCapMgr::OnPauseTimer() - the complition timer was stoped");
    EndWarning(u"WARNING: PAUSE TIMER - resume tooltip is up. Complition tooltip");
}

void CDesktopCapMgr::OnWarningTimer()
{
    if (m_warningShown)
        return;
    ComPtr<CTaskGui> task(new CTaskGui_WarningNotification(1));
    m_options.postGui(task.Get());
    m_warningShown = true;
    LogWrite(DSK_SITE, u"WARNING: WARNING TIMER - stop tooltip is up");
}

void CDesktopCapMgr::OnResendKeyFrameTimer()
{
    if (m_keyPictureRequested) {
        LogWrite(DSK_SITE, u"CDesktopCapMgr::OnResendKeyFrameTimer() - Send Key Frame Request activated");
        m_keyRequest = 1;
        m_paused = false;
        m_outstanding = 0;
        if (m_warningTimer->IsRunning()) {
            EndWarning(u"WARNING: Send Key Frame - tooltip is up. QOS Send Key Frame");
            LogWrite(DSK_SITE, u"WARNING: QOS Send Key Frame - timer was destroyed");
        }
    }
    m_keyPictureRequested = false;
}

void CDesktopCapMgr::RequestRestart()
{
    m_restart = true;
    _OnUnInitialize();
    ComPtr<CTaskGui> task(new CTaskGui_RestartCapture(m_wholeMonitorFlag));
    m_options.postGui(task.Get());
}

void CDesktopCapMgr::_OnUnInitialize()
{
    StopAllTimers();
    m_running = false;
    m_sink = nullptr;
    m_encoder.reset();
    ReleaseSurface();
}
