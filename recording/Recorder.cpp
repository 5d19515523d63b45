#include "recording/Recorder.h"

#include "devices/DSDevice.h"
#include "devices/MediaDeviceMgr.h"
#include "guiutils/SkinPictures.h"
#include "platform/threads/File.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "recording/AVDataContainers.h"
#include "recording/FlvMediaSink.h"
#include "recording/SaveAs.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"
#include "services/Downloads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define REC_SITE(level) LOG_SITE_NAMED("vmsg", u"Recorder", level)
#define BASE_SITE(level) LOG_SITE_NAMED("vmsg", u"RecorderBase", level)

namespace {

constexpr RECT kPreviewRect{100, 100, 462, 418};
constexpr DWORD kIdleMs = 2;
constexpr int kThreadPriorityAboveNormal = 1;

// The video buffer's codec for the frames of an FLV file's codec.
int32_t BufferCodecOfFlv(BYTE codec)
{
    switch (codec) {
    case FlvCtx::Codec_VP6: return enVC_ON2VP6;
    case FlvCtx::Codec_Sorenson: return enVC_H263;
    default: return enVC_H264;
    }
}

DWORD PercentToVolume(DWORD percent) { return std::min<DWORD>(percent, 100) * 65535 / 100; }

} // namespace

// ---- CRecTaskParams and CRCmdTask ---------------------------------------------------------------

SYSUtils::VARIANT CRecTaskParams::Number(SYSUtils::VARTYPE type, int64_t value)
{
    SYSUtils::VARIANT v;
    v.vt = type;
    if (type == VT_UINT)
        v.ulVal = static_cast<uint32_t>(value);
    else
        v.lVal = static_cast<int32_t>(value);
    return v;
}

DWORD CRecTaskParams::Low(const SYSUtils::VARIANT& value, DWORD mask)
{
    switch (value.vt) {
    case SYSUtils::VT_I4:
    case VT_INT: return static_cast<DWORD>(value.lVal) & mask;
    case VT_UINT:
    case SYSUtils::VT_UI4: return value.ulVal & mask;
    default: return 0;
    }
}

CRCmdTask::CRCmdTask(DWORD code, CObjPtr<CRecTaskParams> params)
    : m_nCode(code), m_params(std::move(params)), m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CRCmdTask::~CRCmdTask()
{
    if (m_hDone)
        CloseHandle(m_hDone);
}

void CRCmdTask::Execute()
{
    try {
        if (auto* recorder = dynamic_cast<CRecorderBase*>(GetProcessor()))
            recorder->OnCommand(m_nCode, m_params.Get());
    } catch (...) {
        // A failing command ends quietly; its waiter is released below all the same.
    }
    SetEvent(m_hDone);
}

bool CRCmdTask::WaitDone(DWORD ms) { return m_hDone && WaitForSingleObject(m_hDone, ms) == WAIT_OBJECT_0; }

// ---- CRecorderBase ------------------------------------------------------------------------------

CRecorderBase::CRecorderBase(std::shared_ptr<audio::IBackend> backend) : m_backend(std::move(backend))
{
    EnsureSkinPictures();
    m_logo.LoadPngResource(nullptr, CRecorder::IDB_LOGO);
    m_dwIdleInterval = kIdleMs;
}

CRecorderBase::~CRecorderBase()
{
    Uninit();
    if (m_hLogoDc) {
        SelectObject(m_hLogoDc, m_hLogoReplaced);
        DeleteDC(m_hLogoDc);
    }
    if (m_hLogoBitmap)
        DeleteObject(m_hLogoBitmap);
}

bool CRecorderBase::OnThreadInit()
{
    win::SetThreadPriorityById(GetThreadId(), kThreadPriorityAboveNormal);
    return true;
}

RecorderParams CRecorderBase::Params()
{
    CriticalSectionLock l(m_cs);
    return m_params;
}

DWORD CRecorderBase::GetRecMode()
{
    CriticalSectionLock l(m_cs);
    return m_nRecMode;
}

DWORD CRecorderBase::GetFlags()
{
    CriticalSectionLock l(m_cs);
    return m_params.flags;
}

void CRecorderBase::SetPreviewMark(int mark)
{
    if (m_pPreview)
        m_pPreview->SetStateMark(mark);
}

CObjPtr<CRCmdTask> CRecorderBase::Queue(DWORD code, CObjPtr<CRecTaskParams> params)
{
    CObjPtr<CRCmdTask> task = new CRCmdTask(code, std::move(params));
    if (!Push(CObjPtr<CTask>(task.Get())))
        return nullptr;
    return task;
}

CObjPtr<CRCmdTask> CRecorderBase::QueueNumber(DWORD code, SYSUtils::VARTYPE type, int64_t value)
{
    CObjPtr<CRecTaskParams> p = new CRecTaskParams;
    p->first = CRecTaskParams::Number(type, value);
    return Queue(code, std::move(p));
}

bool CRecorderBase::Create(const RecorderParams& params, win::ui::Window* parent)
{
    zOnDestroy();
    m_pParent = parent;
    {
        CriticalSectionLock l(m_cs);
        m_params = params;
    }
    m_pPreview = std::make_unique<CVideoWnd>();
    m_pPreview->SetStateMark(CVideoWnd::kMarkNone);
    const DWORD style = parent ? WS_CHILD : WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
    m_pPreview->Create(parent, style, kPreviewRect);
    m_pPreview->SetWindowText(u"Video");

    if (!m_hLogoDc) {
        HDC screen = win::ui::GetDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = CVideoWnd::kWidth;
        bi.bmiHeader.biHeight = CVideoWnd::kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        bi.bmiHeader.biCompression = BI_RGB;
        bi.bmiHeader.biSizeImage = CVideoWnd::kFrameBytes24;
        void* bits = nullptr;
        m_hLogoDc = CreateCompatibleDC(screen);
        m_hLogoBitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_pLogoBits = static_cast<BYTE*>(bits);
        if (m_hLogoDc && m_hLogoBitmap)
            m_hLogoReplaced = SelectObject(m_hLogoDc, m_hLogoBitmap);
        win::ui::ReleaseDC(nullptr, screen);
    }
    return Queue(kCmdCreate) != nullptr;
}

void CRecorderBase::SetAudioCaptureDevice(const GUID& id)
{
    {
        CriticalSectionLock l(m_cs);
        m_params.captureDevice = id;
    }
    Queue(kCmdOpenCapture);
}

void CRecorderBase::SetAudioRenderDevice(const GUID& id)
{
    {
        CriticalSectionLock l(m_cs);
        m_params.renderDevice = id;
    }
    Queue(kCmdOpenRender);
}

void CRecorderBase::SetVideoDevice(const std::u16string& name)
{
    {
        CriticalSectionLock l(m_cs);
        m_params.cameraName = name;
    }
    Queue(kCmdStartVideo);
}

void CRecorderBase::Destroy()
{
    m_pNotify = nullptr;
    if (m_pPreview && m_pPreview->Exists()) {
        m_pPreview->hide();
        m_pPreview->setParent(nullptr);
        m_pPreview->ModifyStyle(WS_CHILD, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
        m_pPreview->DestroyWindow();
    }
    if (CObjPtr<CRCmdTask> task = Queue(kCmdDestroy))
        task->WaitDone(kDestroyWaitMs);
    Uninit();
    if (m_hLogoDc) {
        SelectObject(m_hLogoDc, m_hLogoReplaced);
        DeleteDC(m_hLogoDc);
        m_hLogoDc = nullptr;
    }
    if (m_hLogoBitmap) {
        DeleteObject(m_hLogoBitmap);
        m_hLogoBitmap = nullptr;
        m_pLogoBits = nullptr;
    }
}

void CRecorderBase::SetMute(bool mute) { QueueNumber(kCmdSetMute, SYSUtils::VT_I4, mute ? 1 : 0); }
void CRecorderBase::SetVolume(DWORD percent) { QueueNumber(kCmdSetVolume, SYSUtils::VT_I4, percent); }
void CRecorderBase::SetOption(DWORD value) { QueueNumber(kCmdSetOption, SYSUtils::VT_I4, value); }

void CRecorderBase::OnCommand(DWORD code, CRecTaskParams* params)
{
    static const SYSUtils::VARIANT none;
    const SYSUtils::VARIANT& first = params ? params->first : none;
    const DWORD state = m_nState.load();
    const bool busy = state == rState_Recording || state == rState_Played;
    switch (code) {
    case kCmdCreate: zOnCreate(); break;
    case kCmdDestroy: zOnDestroy(); break;
    case kCmdRecord: zOnRecord(); break;
    case kCmdStop: zOnStop(); break;
    case kCmdPlay: zOnPlay(); break;
    case kCmdCaptureEvent: zOnCaptureEvent(CRecTaskParams::Low(first, 0xFFFF)); break;
    case kCmdLoadFile: zLoadFile(first.bstrVal); break;
    case kCmdSave:
        zSave(first.bstrVal, params ? params->second.bstrVal : std::u16string(),
              params && params->third ? reinterpret_cast<volatile BYTE*>(params->third) : nullptr);
        break;
    case kCmdSetRecMode: zSetRecMode(CRecTaskParams::Low(first, 0xFFFF)); break;
    case kCmdSetVideoOn: zSetVideoOn(CRecTaskParams::Low(first, 0xFFFF) != 0); break;
    case kCmdOpenCapture:
        if (!busy)
            zOpenAudioCapture();
        break;
    case kCmdOpenRender:
        if (!busy)
            zOpenAudioRender();
        break;
    case kCmdStartVideo:
        if (!busy) {
            SetState(rState_None);
            zStartVideo();
        }
        break;
    case kCmdCloseFile: zCloseFile(); break;
    case kCmdSetMute: zSetMute(CRecTaskParams::Low(first, 0xFF) != 0); break;
    case kCmdSetVolume: zSetVolume(CRecTaskParams::Low(first, 0xFF)); break;
    case kCmdSetOption: zSetOption(CRecTaskParams::Low(first, 0xFF)); break;
    case kCmdPlayEnd: zOnPlayEnd(); break;
    default: break;
    }
}

void CRecorderBase::zOnDestroy()
{
    zOnStop();
    m_bCreated = false;
    SetPreviewMark(CVideoWnd::kMarkNone);
    m_decoder.Close();
    m_decoded.clear();
    m_decoded.shrink_to_fit();
    LogWrite(BASE_SITE(LOG_INFO), u" CRecorderBase::zOnDestroy");
}

void CRecorderBase::zOnPlayEnd()
{
    zOnStop();
    Notify([](CRecorderNotify& n) { n.Recorder_OnPlayFinished(); });
}

void CRecorderBase::OnVideoDeviceCreated(int code)
{
    // A camera that arrives (5) is a reason to open the camera again, not a failure.
    if (code == kCameraArrived)
        Queue(kCmdStartVideo);
    else
        QueueNumber(kCmdCaptureEvent, CRecTaskParams::VT_UINT, static_cast<uint32_t>(code));
}

void CRecorderBase::OnAudioPlayEndOfStream()
{
    // Only a playback under way ends here; a stop has already reported its own end.
    if (m_nState.load() != rState_Played)
        return;
    LogWrite(BASE_SITE(LOG_INFO), u"Play End Of Stream");
    LogWrite(BASE_SITE(LOG_INFO), u"current state rState_Stopped! OnAudioPlayEndOfStream");
    Queue(kCmdPlayEnd);
}

void CRecorderBase::OnAudioPlayPosition(DWORD ms)
{
    if (m_nState.load() == rState_Played)
        Notify([&](CRecorderNotify& n) { n.Recorder_OnPlayTime(ms); });
}

void CRecorderBase::OnAudioPlayLevel(DWORD level)
{
    if (m_nState.load() == rState_Played)
        Notify([&](CRecorderNotify& n) { n.Recorder_OnPlayLevel(level); });
}

// ---- CRecorder ----------------------------------------------------------------------------------

CRecorder::CRecorder(std::shared_ptr<audio::IBackend> backend)
    : CRecorderBase(backend), m_pCamera(new CVideoCapMgr), m_cap(this, backend), m_ren(this, backend)
{
    Init();
}

CRecorder::~CRecorder()
{
    Uninit();
    StopCamera();
    m_cap.Close();
    m_ren.Close();
    m_audio.Close();
    CloseMessageFile();
}

void CRecorder::OnThreadExit() { CTaskProcessor::OnThreadExit(); }

DWORD CRecorder::GetDuration()
{
    CriticalSectionLock l(m_cs);
    if (m_nRecMode == 1)
        return m_reader.m_nDuration;
    return static_cast<DWORD>(uint64_t(m_audio.Count()) * 576000 / kWaveRate);
}

bool CRecorder::HasAudio()
{
    CriticalSectionLock l(m_cs);
    return m_audio.Count() > 0;
}

bool CRecorder::IsVideoOff()
{
    CriticalSectionLock l(m_cs);
    if (m_nRecMode == 1)
        return m_video.GetFrameCount() == 0;
    return (m_params.flags & RecorderParams::kPictureOff) != 0;
}

bool CRecorder::HasVideo()
{
    CriticalSectionLock l(m_cs);
    return m_video.GetFrameCount() > 0;
}

int32_t CRecorder::GetVideoCodec()
{
    CriticalSectionLock l(m_cs);
    return m_video.GetCodec();
}

void CRecorder::OnVideoDeviceCreated(int code)
{
    if (code == kCameraArrived && IsCameraRunning())
        return; // another camera: the one in use goes on
    CRecorderBase::OnVideoDeviceCreated(code);
}

bool CRecorder::IsCameraRunning()
{
    CriticalSectionLock l(m_csCamera);
    return m_bCameraRunning;
}

void CRecorder::LoadFile(const std::u16string& path)
{
    CObjPtr<CRecTaskParams> p = new CRecTaskParams;
    p->first = SYSUtils::VARIANT::Bstr(path);
    Queue(kCmdLoadFile, std::move(p));
}

void CRecorder::CloseFile()
{
    if (CObjPtr<CRCmdTask> task = Queue(kCmdCloseFile))
        task->WaitDone(kCloseFileWaitMs);
}

bool CRecorder::Save(const std::u16string& path, const std::u16string& subject, volatile BYTE* cancel)
{
    m_bSaved = false;
    CObjPtr<CRecTaskParams> p = new CRecTaskParams;
    p->first = SYSUtils::VARIANT::Bstr(path);
    p->second = SYSUtils::VARIANT::Bstr(subject);
    p->third = cancel ? reinterpret_cast<int64_t>(cancel) : 0;
    CObjPtr<CRCmdTask> task = Queue(kCmdSave, std::move(p));
    return task && task->WaitDone(kSaveWaitMs) && m_bSaved.load();
}

std::u16string CRecorder::GetVideoDeviceName() { return Params().cameraName; }

void CRecorder::StopCamera()
{
    {
        CriticalSectionLock l(m_csCamera);
        m_bCameraRunning = false;
    }
    // Closed first: the camera's thread reads its sink, and ends within Close.
    m_pCamera->Close();
    m_pCamera->SetNotify(nullptr);
}

void CRecorder::StopPlayback()
{
    if (m_nState.load() == rState_Played)
        zOnStop();
}

void CRecorder::zOnCreate()
{
    SetState(rState_None);
    LogWrite(REC_SITE(LOG_INFO), u"current state rState_None! zOnCreate");
    zOpenAudioRender();
    zOpenAudioCapture();
    m_bCreated = true;
    zStartVideo();
    const RecorderParams params = Params();
    if (params.flags & RecorderParams::kOpenFile)
        zLoadFile(params.file);
}

void CRecorder::zOnDestroy()
{
    CRecorderBase::zOnDestroy();
    StopCamera();
    m_cap.Close();
    zSetMute(false); // gives the speakers their volume back
    m_ren.Close();
}

void CRecorder::zOpenAudioCapture()
{
    m_cap.Close();
    const RecorderParams params = Params();
    DWORD result = 1;
    if (params.flags & RecorderParams::kUseMicrophone) {
        result = m_cap.Open(params.captureDevice) ? 0 : 2;
        if (result)
            LogWrite(REC_SITE(LOG_ERROR), u"Create audio capture failed!");
    }
    Notify([&](CRecorderNotify& n) { n.Recorder_OnAudioCaptureStatus(result); });
}

void CRecorder::zOpenAudioRender()
{
    m_ren.Close();
    const DWORD result = m_ren.Open(Params().renderDevice) ? 0 : 2;
    if (result)
        LogWrite(REC_SITE(LOG_ERROR), u"Create audio render failed!");
    Notify([&](CRecorderNotify& n) { n.Recorder_OnAudioRenderStatus(result); });
    m_nVolume = m_ren.GetVolume(); // 0 when no device is open
    zSetMute(m_bMute.load());
}

namespace {

// The listed camera whose name is `name` (any case).
bool FindCameraByName(const std::u16string& name, CVideoDeviceInfo& out)
{
    for (const CVideoDeviceInfo& d : g_pMediaDeviceMgr->GetVideoDevices())
        if (win::WStrICmp(d.strName.c_str(), name.c_str()) == 0) {
            out = d;
            return true;
        }
    return false;
}

} // namespace

void CRecorder::zStartVideo()
{
    StopCamera();
    if (m_pPreview)
        m_pPreview->Clear();
    const RecorderParams params = Params();
    Notify([&](CRecorderNotify& n) { n.Recorder_OnVideoDevice(params.cameraName); });
    if (!(params.flags & RecorderParams::kUseCamera)) {
        {
            CriticalSectionLock l(m_cs);
            m_params.flags |= RecorderParams::kPictureOff;
        }
        Notify([](CRecorderNotify& n) { n.Recorder_OnVideoStatus(1); });
        return;
    }
    CSettingsReg::CVideo video;
    video.Reset(true);
    video.Load(true);
    CVideoCapParams cap;
    cap.secondName = params.cameraName;
    cap.branches = CVideoCapParams::kPreviewBranch;
    // The camera the owner names (the video-message window: the one chosen in its menu), by its
    // device path or its name; a name no camera has is the first camera, as a call's is.
    CVideoDeviceInfo device;
    if (g_pMediaDeviceMgr && (g_pMediaDeviceMgr->FindVideoDevice(params.cameraName, device) ||
                              FindCameraByName(params.cameraName, device) ||
                              g_pMediaDeviceMgr->GetFirstVideoDevice(device)))
        cap.devicePath = device.strDevicePath;
    cap.frameRate = video.FrameRate;
    cap.width = CVideoWnd::kWidth;
    cap.height = CVideoWnd::kHeight;
    cap.allowResize = true; // frames normally arrive at 352 x 288
    {
        CriticalSectionLock l(m_csCamera);
        m_nCameraFrameRate = video.FrameRate;
        m_bCameraRunning = true;
    }
    m_pCamera->SetNotify(this);
    if (const int result = m_pCamera->Open(cap))
        OnVideoDeviceCreated(result);
}

void CRecorder::zOnCaptureEvent(DWORD code)
{
    CriticalSectionLock l(m_cs);
    if (!m_bCreated)
        return;
    if (m_nRecMode == 0)
        SetPreviewMark(CVideoWnd::kMarkCamera);
    if (code == 0) {
        BITMAPINFOHEADER format{};
        if (m_pCamera->GetPreviewFormat(format)) {
            m_nWidth = format.biWidth;
            m_nHeight = format.biHeight < 0 ? -format.biHeight : format.biHeight;
            m_nCompression = format.biCompression;
            m_decoder.Close();
            m_decoded.clear();
            if (m_nCompression != 0 && m_decoder.Open(m_nCompression, &format))
                m_decoded.resize(m_decoder.GetOutputFormat()->biSizeImage);
        }
        SetupScaler();
        {
            CriticalSectionLock c(m_csCamera);
            m_nCameraFrameRate = m_pCamera->CameraFrameRate();
        }
        m_pCamera->Run();
        const DWORD off = m_params.flags & RecorderParams::kPictureOff;
        Notify([&](CRecorderNotify& n) { n.Recorder_OnVideoStatus(off ? 1 : 0); });
        return;
    }
    {
        CriticalSectionLock c(m_csCamera);
        m_bCameraRunning = false;
    }
    m_params.flags |= RecorderParams::kPictureOff;
    Notify([](CRecorderNotify& n) { n.Recorder_OnVideoStatus(2); });
}

LONG CRecorder::ScalerSourceWidth(LONG width, LONG height)
{
    constexpr double kShape = 1.222222222222222; // 11:9
    LONG cut = double(width) / double(height) == kShape ? width : static_cast<LONG>(height * kShape);
    // A picture narrower than 11:9 (portrait) is scaled from its whole width.
    return std::min(cut, width);
}

bool CRecorder::SetupScaler()
{
    m_resizer.Close();
    m_bScale = m_nWidth != CVideoWnd::kWidth || m_nHeight != CVideoWnd::kHeight;
    if (!m_bScale)
        return true;
    if (m_nWidth <= 0 || m_nHeight <= 0) {
        m_bScale = false;
        return false;
    }
    BITMAPINFOHEADER from{};
    from.biSize = sizeof(BITMAPINFOHEADER);
    from.biWidth = m_nWidth;
    from.biHeight = m_nHeight;
    from.biPlanes = 1;
    from.biBitCount = 24;
    from.biSizeImage = static_cast<DWORD>(((m_nWidth * 3 + 3) & ~3) * m_nHeight);
    BITMAPINFOHEADER to = from;
    to.biWidth = CVideoWnd::kWidth;
    to.biHeight = CVideoWnd::kHeight;
    to.biSizeImage = CVideoWnd::kFrameBytes24;
    if (!m_resizer.Init(&from, &to)) {
        m_resizer.Close();
        m_bScale = false;
        return false;
    }
    m_resizer.SetSourceRect({0, 0, static_cast<int>(ScalerSourceWidth(m_nWidth, m_nHeight)), static_cast<int>(m_nHeight)});
    m_resizer.SetDestinationRect({0, 0, CVideoWnd::kWidth, CVideoWnd::kHeight});
    return true;
}

void CRecorder::OnPreviewFrame(int, const BYTE* data, int size)
{
    if (data && size > 0)
        OnCaptureFrame(data, static_cast<DWORD>(size));
}

bool CRecorder::ProcessVideoFrame(const BYTE*& data, DWORD& length)
{
    if (m_params.flags & RecorderParams::kPictureOff)
        return false;
    const DWORD state = m_nState.load();
    if (state != rState_None && state != rState_Recording)
        return true; // the preview shows the message, not the camera
    if (m_nCompression != 0) {
        if (m_decoded.empty() || !m_decoder.Decompress(data, length, m_decoded.data()))
            return false;
        data = m_decoded.data();
        length = static_cast<DWORD>(m_decoded.size());
    }
    if (m_bScale) {
        const BYTE* scaled = m_resizer.Draw(data);
        if (!scaled)
            return false;
        data = scaled;
        length = CVideoWnd::kFrameBytes24;
    }
    if (length == CVideoWnd::kFrameBytes24 && m_pLogoBits) {
        // The canvas's memory is top-down, the frame bottom-up.
        constexpr size_t kRow = CVideoWnd::kWidth * 3;
        constexpr size_t kRows = CVideoWnd::kHeight;
        for (size_t r = 0; r < kRows; ++r)
            std::memcpy(m_pLogoBits + r * kRow, data + (kRows - 1 - r) * kRow, kRow);
        m_logo.DrawAt(m_hLogoDc, kLogoX, kLogoY);
        m_framed.resize(CVideoWnd::kFrameBytes24);
        for (size_t r = 0; r < kRows; ++r)
            std::memcpy(m_framed.data() + r * kRow, m_pLogoBits + (kRows - 1 - r) * kRow, kRow);
        data = m_framed.data();
    } else if (length != CVideoWnd::kFrameBytes24) {
        LogWrite(REC_SITE(LOG_ERROR), u"Invalid image size");
    }
    if (m_pPreview)
        m_pPreview->ShowFrame(data, length);
    return true;
}

void CRecorder::OnCaptureFrame(const BYTE* data, DWORD length)
{
    CriticalSectionLock l(m_cs);
    if (!m_bCreated || !ProcessVideoFrame(data, length))
        return;
    if (m_nState.load() != rState_Recording || m_nRecordStart == ~uint64_t(0))
        return;
    // A picture that comes before the sound's clock has moved on from the last picture's time (the
    // microphone still starting, or the camera catching up) would share that time: players and files
    // need rising times, and the picture already stored stands for that moment.
    const uint32_t time = m_cap.GetPosition();
    if (m_video.GetFrameCount() > 0 && time <= m_nLastFrameTime)
        return;
    const size_t before = m_video.GetFrameCount();
    m_video.addFrame(time, data, static_cast<int32_t>(length));
    if (m_video.GetFrameCount() > before)
        m_nLastFrameTime = time;
}

void CRecorder::zSetVideoOn(bool on)
{
    const bool running = IsCameraRunning();
    DWORD status;
    {
        CriticalSectionLock l(m_cs);
        if (on && running) {
            m_params.flags &= ~RecorderParams::kPictureOff;
            status = 0;
        } else {
            m_params.flags |= RecorderParams::kPictureOff;
            status = running ? 1 : 2;
        }
    }
    Notify([&](CRecorderNotify& n) { n.Recorder_OnVideoStatus(status); });
}

void CRecorder::zSetRecMode(DWORD mode)
{
    if (mode == 0)
        StopPlayback(); // the playback reads the frame lists replaced here
    {
        CriticalSectionLock l(m_cs);
        m_nRecMode = mode;
        if (mode == 0) {
            m_audio.Clear();
            m_audio.Close();
            m_video.clearFrames();
            m_video.m_nPosition = -1;
            BITMAPINFOHEADER format{};
            if (m_pCamera->GetPreviewFormat(format)) {
                BITMAPINFOHEADER picture{};
                picture.biWidth = CVideoWnd::kWidth;
                picture.biHeight = CVideoWnd::kHeight;
                picture.biBitCount = 24;
                picture.biSizeImage = CVideoWnd::kFrameBytes24;
                CriticalSectionLock c(m_csCamera);
                m_video.initCodecs(&picture, static_cast<int32_t>(m_nCameraFrameRate));
            }
            CloseMessageFile();
            if (m_pPreview)
                m_pPreview->Clear();
            if (IsCameraRunning()) {
                SetState(rState_None);
                LogWrite(REC_SITE(LOG_INFO), u"current state rState_None! zSetRecMode");
                SetPreviewMark(CVideoWnd::kMarkCamera);
            } else {
                SetPreviewMark(CVideoWnd::kMarkNone);
            }
        }
    }
    Notify([&](CRecorderNotify& n) { n.Recorder_OnRecModeChanged(mode); });
}

void CRecorder::zSetMute(bool mute)
{
    if (mute && !m_bMute.load() && m_ren.IsOpen())
        m_nVolume = m_ren.GetVolume();
    m_bMute = mute;
    if (m_ren.IsOpen())
        m_ren.SetVolume(mute ? 0 : PercentToVolume(m_nVolume.load()));
}

void CRecorder::zSetVolume(DWORD percent)
{
    m_nVolume = percent;
    if (m_ren.IsOpen())
        m_ren.SetVolume(m_bMute.load() ? 0 : PercentToVolume(percent));
}

void CRecorder::zSetOption(DWORD value) { m_nOption = value; }

// ---- recording and playing ----------------------------------------------------------------------

WORD CRecorder::MicLevel(float signalDb)
{
    const double level = 100.0 * std::exp(0.05 * double(signalDb));
    return static_cast<WORD>(std::min(level, 100.0));
}

bool CRecorder::IsVoice(bool active, float signalDb, float noiseDb)
{
    return active && signalDb >= -40.0f && signalDb - 15.0f > noiseDb;
}

int32_t CRecorder::GetShownFrame()
{
    CriticalSectionLock l(m_cs);
    return m_video.m_nPosition;
}

void CRecorder::zOnRecord()
{
    StopPlayback(); // the playback reads the frame lists replaced here
    {
        CriticalSectionLock l(m_cs);
        // The new recording replaces an opened message: its file must not feed the playback or the
        // save of the recording.
        CloseMessageFile();
        m_nNextTimeMark = 0;
        m_nRecordStart = ~uint64_t(0);
        // A new encoder and decoder for the new message, made on first use.
        m_audio.Close();
        m_video.clearFrames();
        m_video.m_nPosition = -1;
        BITMAPINFOHEADER format{};
        if (m_pCamera->GetPreviewFormat(format)) {
            BITMAPINFOHEADER picture{};
            picture.biSize = sizeof(BITMAPINFOHEADER);
            picture.biWidth = CVideoWnd::kWidth;
            picture.biHeight = CVideoWnd::kHeight;
            picture.biPlanes = 1;
            picture.biBitCount = 24;
            picture.biSizeImage = CVideoWnd::kFrameBytes24;
            CriticalSectionLock c(m_csCamera);
            m_video.initCodecs(&picture, static_cast<int32_t>(m_nCameraFrameRate));
        }
        m_nRecMode = 0;
    }
    m_cap.Start();
    {
        CriticalSectionLock l(m_cs);
        SetState(rState_Recording);
        m_nRecordStart = win::TickCount64();
    }
    LogWrite(REC_SITE(LOG_INFO), u"current state rState_Recording! zOnRecord");
    SetPreviewMark(CVideoWnd::kMarkRecording);
    Notify([](CRecorderNotify& n) { n.Recorder_OnStateChanged(rState_Recording); });
}

void CRecorder::OnAudioCaptureStream(const BYTE* bytes, DWORD length)
{
    // Shorter blocks come back from a reset.
    if (m_nState.load() != rState_Recording || length < kWaveBlockBytes)
        return;
    const auto* samples = reinterpret_cast<const int16_t*>(bytes);
    DWORD ms;
    DWORD limit;
    {
        CriticalSectionLock l(m_cs);
        m_audio.EncodeBlock(samples);
        ms = static_cast<DWORD>(uint64_t(m_audio.Count()) * 576000 / kWaveRate);
        limit = m_params.timeLimit;
    }
    if (m_pNotify.load()) {
        m_meter.Process(samples, static_cast<int>(length / 2));
        const bool active = m_meter.GetActivity();
        const float signal = m_meter.GetSignalLevel_dB();
        const float noise = m_meter.GetNoiseLevel_dB();
        const WORD level = MicLevel(signal);
        const bool voice = IsVoice(active, signal, noise);
        const bool mark = ms >= m_nNextTimeMark;
        if (mark)
            m_nNextTimeMark += 100;
        Notify([&](CRecorderNotify& n) {
            n.Recorder_OnMicLevel(level, voice);
            if (mark)
                n.Recorder_OnRecordTime(ms);
        });
    }
    if (ms >= limit) {
        DWORD recording = rState_Recording;
        if (m_nState.compare_exchange_strong(recording, rState_Stopped)) {
            LogWrite(REC_SITE(LOG_INFO), u"current state rState_Stopped! OnAudioCaptureStream");
            Queue(kCmdStop);
            Notify([](CRecorderNotify& n) { n.Recorder_OnTimeLimit(); });
        }
    }
}

void CRecorder::ShowPicture(const CObjPtr<CVMVideoFrameItem>& picture)
{
    if (picture && m_pPreview && picture->m_pData)
        m_pPreview->ShowFrame(picture->m_pData.get(), static_cast<DWORD>(std::max<int32_t>(picture->m_nSize, 0)));
}

void CRecorder::zOnStop()
{
    const DWORD was = m_nState.load();
    m_cap.Stop();
    m_ren.Stop();
    {
        CriticalSectionLock l(m_cs);
        m_pPlayNode = nullptr;
    }
    if (was == rState_None) // nothing was recorded or played (the time limit stops in state 1)
        return;
    SetState(rState_Stopped);
    LogWrite(REC_SITE(LOG_INFO), u"current state rState_Stopped! zOnStop()");
    SetPreviewMark(CVideoWnd::kMarkStopped);
    Notify([](CRecorderNotify& n) {
        n.Recorder_OnStateChanged(rState_Stopped);
        n.Recorder_OnPlayTime(0);
        n.Recorder_OnRecordTime(0);
    });
    // After a stop the preview shows the message's first picture.
    CriticalSectionLock l(m_cs);
    ShowPicture(m_video.getFrame(0, 0xFFFFFFFF));
    m_video.m_nPosition = -1;
}

void CRecorder::zOnPlay()
{
    StopPlayback();
    {
        CriticalSectionLock l(m_cs);
        m_video.m_nPosition = -1;
    }
    if (m_ren.IsOpen())
        m_ren.SetVolume(PercentToVolume(m_nVolume.load()));
    m_ren.Close();
    {
        CriticalSectionLock l(m_cs);
        m_audio.FreeDecoder();
        m_pPlayNode = m_audio.Head();
    }
    // The device opens paused and fills its queue from the first frames.
    m_ren.Open(Params().renderDevice);
    zSetMute(m_bMute.load());
    SetState(rState_Played);
    LogWrite(REC_SITE(LOG_INFO), u"current state rState_Played! zOnPlay()");
    m_ren.Restart();
    SetPreviewMark(CVideoWnd::kMarkPlaying);
    Notify([](CRecorderNotify& n) { n.Recorder_OnStateChanged(rState_Played); });
}

bool CRecorder::OnAudioPlayNeedData(BYTE* buffer, DWORD& length, bool& end)
{
    CriticalSectionLock l(m_cs);
    if (!m_pPlayNode)
        return false;
    const size_t capacity = length / 2;
    auto* pcm = reinterpret_cast<int16_t*>(buffer);
    const int32_t n = m_audio.DecodeFrame(m_pPlayNode, pcm, capacity);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    std::fill(pcm + got, pcm + capacity, int16_t(0)); // a frame that decodes short plays as silence
    if (m_pPlayNode == m_audio.Tail() && m_hMessage)
        ReadRestOfFile();
    m_pPlayNode = m_pPlayNode->pNext;
    end = m_pPlayNode == nullptr;
    return true;
}

void CRecorder::OnIdle()
{
    if (m_nState.load() != rState_Played)
        return;
    const DWORD played = m_ren.GetPosition();
    CriticalSectionLock l(m_cs);
    const int32_t next = m_video.m_nPosition + 1;
    if (next < 0 || size_t(next) >= m_video.GetFrameCount())
        return;
    if (m_video.GetStoredFrame(size_t(next))->m_dwTime > played)
        return;
    // The frame counts as shown once taken, also when it does not decode: the pictures never stall.
    m_video.m_nPosition = next;
    ShowPicture(m_video.getFrame(next, played));
}

void CRecorder::AppendFileFrame(const CVMVideoFrameItem& frame, BYTE codec)
{
    if (m_video.GetFrameCount() == 0) {
        BITMAPINFOHEADER picture{};
        picture.biSize = sizeof(BITMAPINFOHEADER);
        picture.biWidth = static_cast<LONG>(m_reader.m_nWidth ? m_reader.m_nWidth : CVideoWnd::kWidth);
        picture.biHeight = static_cast<LONG>(m_reader.m_nHeight ? m_reader.m_nHeight : CVideoWnd::kHeight);
        picture.biPlanes = 1;
        picture.biBitCount = 24;
        picture.biSizeImage = static_cast<DWORD>(((picture.biWidth * 3 + 3) & ~3) * picture.biHeight);
        m_video.SetCodec(BufferCodecOfFlv(codec));
        CriticalSectionLock c(m_csCamera);
        m_video.initCodecs(&picture, static_cast<int32_t>(m_nCameraFrameRate));
    }
    m_video.appendFrame(frame.m_dwTime, frame.m_nKeyFrame, frame.m_pData.get(), frame.m_nSize);
}

void CRecorder::ReadRestOfFile()
{
    try {
        CFlvFrameSink sink(&m_audio);
        DWORD time = 0;
        while (m_reader.ReadMediaTag(time, &sink))
            if (const CVMVideoFrameItem* f = sink.GetFrame())
                AppendFileFrame(*f, sink.GetFrameCodec());
    } catch (...) {
        // Playback ends with the frames read.
        LogWrite(REC_SITE(LOG_ERROR), u"OnAudioPlayNeedData: the rest of the file could not be read");
    }
}

void CRecorder::CloseMessageFile()
{
    m_reader.Close();
    if (m_hMessage) {
        CloseHandle(m_hMessage);
        m_hMessage = nullptr;
    }
}

void CRecorder::zLoadFile(const std::u16string& path)
{
    StopPlayback(); // the playback reads the frame lists replaced here
    DWORD result = 0;
    std::u16string subject;
    {
        CriticalSectionLock l(m_cs);
        CloseMessageFile();
        try {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                SYSUtils::RaiseLastError();
            m_video.clearFrames();
            m_video.m_nPosition = -1;
            m_audio.Close();
            m_hMessage = file;
            m_reader.OpenMedia(file);
            subject = m_reader.m_sSubject;
            CFlvFrameSink sink(&m_audio);
            DWORD time = 0;
            while (m_audio.Count() < kLoadAheadFrames && m_reader.ReadMediaTag(time, &sink))
                if (const CVMVideoFrameItem* f = sink.GetFrame())
                    AppendFileFrame(*f, sink.GetFrameCodec());
        } catch (...) {
            // The frames read so far stay; the file is of no further use.
            result = 2;
            LogWrite(REC_SITE(LOG_ERROR), u"zLoadFile: the file could not be read");
            CloseMessageFile();
        }
    }
    zOnStop();
    zSetRecMode(1);
    Notify([&](CRecorderNotify& n) { n.Recorder_OnFileLoaded(result, subject); });
}

void CRecorder::zSave(const std::u16string& path, const std::u16string& subject, volatile BYTE* cancel)
{
    CriticalSectionLock l(m_cs);
    // Written beside the target and put in its place only when complete, so that a cancelled or
    // failed save leaves an earlier file as it was.
    ULONGLONG resumeAt = 0;
    const bool fromFile = m_hMessage != nullptr;
    try {
        if (fromFile)
            resumeAt = m_reader.SetFilePos(0, FILE_CURRENT);
        SaveThroughPartFile(path, [&](SYSUtils::IStreamSeq* out) { WriteRecorderFlv(*this, subject, out, cancel); });
        m_bSaved = true;
    } catch (...) {
        // Releasing the still-open stream has deleted the partial file.
        LogWrite(REC_SITE(LOG_ERROR), u"zSave: the message was not written");
    }
    if (fromFile) {
        try {
            // Playback reads on from where loading stopped.
            m_reader.SetFilePos(static_cast<LONGLONG>(resumeAt), FILE_BEGIN);
        } catch (...) {
            CloseMessageFile();
        }
    }
}

void CRecorder::zCloseFile()
{
    StopPlayback();
    CriticalSectionLock l(m_cs);
    CloseMessageFile();
}
