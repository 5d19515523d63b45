#include "avsctrl/MediaMgr.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/JitterBuffer.h"
#include "devices/DSDevice.h"
#include "devices/MMFullDuplex.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"
#include "platform/ui/WindowClass.h"
#include "platform/win/ShellFolders.h"
#include "runtime/Log.h"

#include <chrono>

#define MM_SITE(level) LOG_SITE_NAMED("avsc", u"MediaMgr", level)

std::atomic<int> g_DbgDisableAEC{0};

std::mutex CMediaMgr::CVideoJobCounter::s_lock;
std::condition_variable CMediaMgr::CVideoJobCounter::s_idle;
CMediaMgr::CVideoJobCounter CMediaMgr::s_renderJobs;
CMediaMgr::CVideoJobCounter CMediaMgr::s_encodeJobs;

void CMediaMgr::CVideoJobCounter::Add()
{
    std::lock_guard<std::mutex> g(s_lock);
    ++m_count;
}

void CMediaMgr::CVideoJobCounter::Done()
{
    std::lock_guard<std::mutex> g(s_lock);
    if (--m_count == 0)
        s_idle.notify_all();
}

LONG CMediaMgr::CVideoJobCounter::Count()
{
    std::lock_guard<std::mutex> g(s_lock);
    return m_count;
}

bool CMediaMgr::CVideoJobCounter::WaitIdle(CVideoJobCounter& a, CVideoJobCounter& b, DWORD ms)
{
    std::unique_lock<std::mutex> g(s_lock);
    return s_idle.wait_for(g, std::chrono::milliseconds(ms), [&] { return a.m_count == 0 && b.m_count == 0; });
}

// ---- Command task ---------------------------------------------------------------------------------

CMediaManagerCommandTask::CMediaManagerCommandTask(CMediaMgr* owner, int command, CObjPtr<CAObject> parameter)
    : m_owner(owner), m_command(command), m_parameter(std::move(parameter)),
      m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CMediaManagerCommandTask::~CMediaManagerCommandTask()
{
    // A task released unrun (the thread ended first) still releases its waiters.
    if (m_hDone) {
        SetEvent(m_hDone);
        CloseHandle(m_hDone);
    }
}

void CMediaManagerCommandTask::Execute()
{
    try {
        if (!m_owner->Dispatch(m_command, m_parameter.Get()))
            m_result = E_FAIL;
    } catch (...) {
    }
    SetEvent(m_hDone);
}

bool CMediaManagerCommandTask::Wait(DWORD ms) const { return WaitForSingleObject(m_hDone, ms) == WAIT_OBJECT_0; }

// ---- Construction ---------------------------------------------------------------------------------

namespace {

bool RegisterManagerClass()
{
    win::ui::WindowClass cls;
    cls.name = kMediaMgrWindowClass;
    cls.style = win::ui::kClassStyleDoubleClicks;
    cls.cursor = win::ui::kCursorArrow;
    cls.menuName = u"MainMenu";
    return win::ui::RegisterWindowClass(cls);
}

} // namespace

CMediaMgr::CMediaMgr(CMediaMgr_Events* sink, std::shared_ptr<audio::IBackend> backend, bool paced,
                     CObjPtr<ICameraCapture> camera)
    : m_pEvents(sink), m_backend(std::move(backend)), m_paced(paced),
      m_pCamera(camera ? std::move(camera) : MakeCameraCapture()), m_windowClassRegistered(RegisterManagerClass())
{
    m_iniPath = win::GetProgramFolder() + u"/" + kMediaMgrIniFile;
    m_limiter.SetLevel(CVolumeLimiter::DefaultLevel());
    m_pDuplexEvent = new DSDuplexEvent(this);
    Init();
}

CMediaMgr::~CMediaMgr()
{
    // The thread ends first (after the commands already queued), so that the tear-down below never
    // runs beside a command. The 1 ms timer goes before: the thread's last alertable drain would
    // otherwise never run dry.
    StopTimer();
    Uninit();
    try {
        DoDestroy();
    } catch (...) {
    }
    if (m_windowClassRegistered)
        win::ui::UnregisterWindowClass(kMediaMgrWindowClass);
    CriticalSectionLock cap(m_csCapture);
    CriticalSectionLock play(m_csPlay);
    ReleaseAudioCodec();
}

void CMediaMgr::SetIniPath(const std::u16string& path)
{
    CriticalSectionLock g(m_csIni);
    m_iniPath = path;
}

I_SBACP& CMediaMgr::EchoCanceller() { return m_pDuplexEvent->Sbacp(); }

IFullDuplex_Events* CMediaMgr::GetDuplexEvents() { return m_pDuplexEvent.Get(); }

CObjPtr<IFullDuplex> CMediaMgr::GetAudioEngine()
{
    CriticalSectionLock g(m_csEngine);
    return m_pEngine;
}

bool CMediaMgr::HasVideoPools()
{
    CriticalSectionLock e(m_csEncodePool);
    CriticalSectionLock r(m_csRenderPool);
    return m_pRenderPool && m_pEncodePool;
}

int16_t CMediaMgr::GetAudioOption()
{
    CriticalSectionLock g(m_csMain);
    return m_audioOption;
}

std::u16string CMediaMgr::GetVideoDeviceName()
{
    CriticalSectionLock g(m_csCameraPath);
    return m_cameraPath;
}

GUID CMediaMgr::GetRenderDevice()
{
    CriticalSectionLock g(m_csDevices);
    return m_speakerInUse;
}

GUID CMediaMgr::GetCaptureDevice()
{
    CriticalSectionLock g(m_csDevices);
    return m_micInUse;
}

// ---- Queued operations ----------------------------------------------------------------------------

CObjPtr<CMediaManagerCommandTask> CMediaMgr::PushCommand(int command, CObjPtr<CAObject> parameter)
{
    CObjPtr<CMediaManagerCommandTask> task = new CMediaManagerCommandTask(this, command, std::move(parameter));
    if (!Push(CObjPtr<CTask>(task.Get())))
        return nullptr;
    return task;
}

bool CMediaMgr::Queue(int command, CObjPtr<CAObject> parameter)
{
    return PushCommand(command, std::move(parameter)) != nullptr;
}

bool CMediaMgr::Create(CMediaParams* params)
{
    LogWrite(MM_SITE(LOG_INFO), u"call CMediaMgr::Create");
    return Queue(kCreate, CObjPtr<CAObject>(params));
}

CObjPtr<CMediaManagerCommandTask> CMediaMgr::Destroy()
{
    if (m_pCamera)
        m_pCamera->Stop();
    return PushCommand(kDestroy);
}

bool CMediaMgr::AudioInOn(WORD streamId) { return Queue(kAudioInOn, new CObjVariant(streamId)); }
bool CMediaMgr::AudioInOff() { return Queue(kAudioInOff); }
bool CMediaMgr::AudioOutOn(WORD streamId) { return Queue(kAudioOutOn, new CObjVariant(streamId)); }

bool CMediaMgr::AudioOutOff()
{
    SendTimeSync(true);
    return Queue(kAudioOutOff);
}

bool CMediaMgr::VideoOutOn(CVideoOutParams* params)
{
    Queue(kVideoOutOn, CObjPtr<CAObject>(params));
    return true;
}

bool CMediaMgr::VideoOutOff() { return Queue(kVideoOutOff); }
bool CMediaMgr::SetVideoBitRate(DWORD kbps) { return Queue(kSetVideoBitRate, new CObjVariant(LONG(kbps))); }
bool CMediaMgr::FastUpdatePicture() { return Queue(kFastUpdatePicture); }
bool CMediaMgr::SetAudioOption(int16_t flag) { return Queue(kSetAudioOption, new CObjVariant(flag)); }

bool CMediaMgr::SetVideoDevice(const std::u16string& devicePath, CVideoOutParams* params)
{
    {
        CriticalSectionLock g(m_csCameraPath);
        if (m_cameraPath == devicePath)
            return true;
        m_cameraPath = devicePath;
    }
    if (m_wWallClockId.load() == 0)
        return true;
    CObjPtr<CObjMMSetVideoDevice> p = new CObjMMSetVideoDevice;
    p->m_devicePath = devicePath;
    p->m_pVideoOut = params;
    return Queue(kSetVideoDevice, CObjPtr<CAObject>(p.Get()));
}

bool CMediaMgr::SetAudioDevice(const GUID& speaker, const GUID& microphone)
{
    CObjPtr<CObjMMSetAudioDevice> p = new CObjMMSetAudioDevice;
    p->m_speaker = speaker;
    p->m_microphone = microphone;
    return Queue(kSetAudioDevice, CObjPtr<CAObject>(p.Get()));
}

bool CMediaMgr::SetSpkVolume(DWORD volume) { return Queue(kSetSpkVolume, new CObjVariant(LONG(volume))); }
bool CMediaMgr::SetMicVolume(DWORD volume) { return Queue(kSetMicVolume, new CObjVariant(LONG(volume))); }

// ---- Dispatcher -----------------------------------------------------------------------------------

bool CMediaMgr::Dispatch(int command, CAObject* parameter)
{
    const auto value = [&]() -> LONG {
        auto* v = dynamic_cast<CObjVariant*>(parameter);
        return v ? v->m_value : 0;
    };
    switch (command) {
    case kCreate:
        if (auto* p = dynamic_cast<CMediaParams*>(parameter))
            DoCreate(p);
        return true;
    case kDestroy:
        DoDestroy();
        return true;
    case kAudioInOn:
        DoAudioInOn(static_cast<WORD>(value()));
        return true;
    case kAudioInOff:
        DoAudioInOff();
        return true;
    case kAudioOutOn:
        DoAudioOutOn(static_cast<WORD>(value()));
        return true;
    case kAudioOutOff:
        DoAudioOutOff();
        return true;
    case kVideoOutOn:
        return DoVideoOutOn(dynamic_cast<CVideoOutParams*>(parameter));
    case kVideoOutOff:
        DoVideoOutOff();
        return true;
    case kSetVideoBitRate:
        if (m_pCamera)
            m_pCamera->SetEncodeBitRate(static_cast<DWORD>(value()));
        return true;
    case kFastUpdatePicture:
        DoFastUpdatePicture();
        return true;
    case kSetAudioOption: {
        CriticalSectionLock g(m_csMain);
        m_audioOption = static_cast<int16_t>(value());
        return true;
    }
    case kSetVideoDevice:
        if (auto* p = dynamic_cast<CObjMMSetVideoDevice*>(parameter))
            DoSetVideoDevice(p);
        return true;
    case kSetAudioDevice:
        if (auto* p = dynamic_cast<CObjMMSetAudioDevice*>(parameter))
            DoSetAudioDevice(p);
        return true;
    case kSetSpkVolume: {
        CriticalSectionLock aec(m_pDuplexEvent->AecLock());
        EchoCanceller().SetSpkVolume(static_cast<float>(value()));
        return true;
    }
    case kSetMicVolume:
        return true;
    case kRunAudioEngine:
        RunAudioEngine();
        return true;
    default:
        return true;
    }
}

// ---- Create and Destroy ---------------------------------------------------------------------------

void CMediaMgr::ReadSettings()
{
    std::u16string path;
    {
        CriticalSectionLock g(m_csIni);
        path = m_iniPath;
    }
    const auto read = [&](const WCHAR* key, int def) {
        return static_cast<int>(GetPrivateProfileIntW(kMediaMgrIniSection, key, def, path.c_str()));
    };
    m_EnablePLC = read(u"EnablePLC", 1) == 1 ? 1 : 0;
    m_EnablePEC = read(u"EnablePEC", 1) == 1 ? 1 : 0;
    m_LossOneEvery = read(u"LossOneEvery", 0);
    g_DbgDisableAEC = read(u"DisableAEC", 0);
    CriticalSectionLock aecLock(m_pDuplexEvent->AecLock());
    I_SBACP& aec = EchoCanceller();
    aec.SetAECMode(read(u"AECMode", 1));
    aec.SetHalfDuplexTHR(static_cast<float>(read(u"HalfDuplexTHR", -5)));
    aec.SetEchoDelay(read(u"AudioDelay", 100));
    LogWrite(MM_SITE(LOG_INFO), u"EnablePLC: %ld", long(m_EnablePLC.load()));
    LogWrite(MM_SITE(LOG_INFO), u"EnablePEC: %ld", long(m_EnablePEC.load()));
    LogWrite(MM_SITE(LOG_INFO), u"LossOneEvery: %ld", long(m_LossOneEvery.load()));
    LogWrite(MM_SITE(LOG_INFO), u"g_DbgDisableAEC: %ld", long(g_DbgDisableAEC.load()));
}

void CMediaMgr::DoCreate(CMediaParams* params)
{
    ReadSettings();
    {
        CriticalSectionLock g(m_csDevices);
        m_speakerGuid = params->m_SpeakerDevice;
        m_micGuid = params->m_MicDevice;
    }
    {
        CriticalSectionLock g(m_csCameraPath);
        m_cameraPath = params->m_Camera;
    }
    m_wAudioPacketTime = params->m_AudioPacketTime;
    m_wWallClockId = params->m_WallClockId;
    m_wOwnVideoStreamId = 0;
    m_wOwnAudioStreamId = 0;
    int size = static_cast<int>(params->m_Quality);
    if (size == 0)
        size = 548;
    else if (size >= int(CIoBuffer::kBlockSize))
        size = int(CIoBuffer::kBlockSize);
    m_fragmentSize = size - 24;
    {
        CriticalSectionLock g(m_csCapture);
        m_packetizer.Reset();
    }
    {
        CriticalSectionLock g(m_csMain);
        m_acceptedFormats = params->m_AcceptedFormats;
    }
    m_wVideoFrameNum = 0;
    m_wVideoPacketNum = 0;
    CreateHwDecoder();
    m_hardware = static_cast<int>(params->m_Hardware);

    SetAudioCodec(static_cast<int>(params->m_AudioCodecType));
    StartAudioEngine();
    OpenCamera(params->m_pVideoOut.Get());

    MakeVideoPools();

    StopTimer();
    if (HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr)) {
        LARGE_INTEGER due;
        due.QuadPart = -10000;
        SetWaitableTimer(timer, &due, 1, &CMediaMgr::OnTimer, this, TRUE);
        m_hTimer = timer;
    }
    {
        CriticalSectionLock play(m_csPlay);
        if (m_pJitter)
            m_pJitter->EnableParity(m_EnablePEC.load() != 0);
    }
    m_bCreated = true;
}

void CMediaMgr::StopTimer()
{
    if (HANDLE timer = m_hTimer.exchange(nullptr)) {
        CancelWaitableTimer(timer);
        CloseHandle(timer);
    }
}

void CMediaMgr::OnTimer(LPVOID argument, DWORD, DWORD)
{
    static_cast<CMediaMgr*>(argument)->PostRenderJobs();
}

void CMediaMgr::DoDestroy()
{
    m_bCreated = false;
    StopTimer();
    CObjPtr<CAsyncMgr> renderPool, encodePool;
    {
        CriticalSectionLock e(m_csEncodePool);
        CriticalSectionLock r(m_csRenderPool);
        renderPool = std::move(m_pRenderPool);
        encodePool = std::move(m_pEncodePool);
        m_pRenderProc = nullptr;
        m_pEncodeProc = nullptr;
    }
    DoAudioInOff();
    DoAudioOutOff();
    StopAudioEngine();
    StopCamera();

    LogWrite(MM_SITE(LOG_INFO), u"Call StopRenders");
    for (size_t i = 0; i < m_rendersBySource.GetCount(); ++i)
        if (CObjPtr<CVideoRender> r = m_rendersBySource.GetAt(i))
            r->StopRender();
    m_rendersByStream.RemoveAll();
    m_rendersBySource.RemoveAll();
    m_wWallClockId = 0;
    {
        CriticalSectionLock g(m_csHwDecoder);
        m_pHwDecoder = nullptr;
    }

    if (!CVideoJobCounter::WaitIdle(s_renderJobs, s_encodeJobs, kVideoJobWaitMs))
        LogWrite(MM_SITE(LOG_WARNING), u"CVRenObj::_QUEUE_COUNT_ %ld CVideoEncoderSender::_QUEUE_COUNT_ %ld ",
                 long(s_renderJobs.Count()), long(s_encodeJobs.Count()));
    if (renderPool)
        renderPool->zTerminate();
    if (encodePool)
        encodePool->zTerminate();
}

// ---- Audio engine ---------------------------------------------------------------------------------

void CMediaMgr::StartAudioEngine()
{
    if (m_bEngineCreated)
        return;
    std::shared_ptr<audio::IBackend> backend = m_backend ? m_backend : audio::CurrentBackend();
    DSDevice speaker, microphone;
    GUID speakerGuid, micGuid;
    {
        CriticalSectionLock g(m_csDevices);
        speakerGuid = m_speakerGuid;
        micGuid = m_micGuid;
    }
    try {
        DSDeviceList list(backend);
        if (!list.SpkDevices.empty())
            speaker = DSDeviceList::FindDevice(list.SpkDevices, &speakerGuid);
        if (!list.MicDevices.empty())
            microphone = DSDeviceList::FindDevice(list.MicDevices, &micGuid);
    } catch (...) {
    }
    const auto logDevice = [](const WCHAR* format, const DSDevice& d) {
        LogWrite(MM_SITE(LOG_INFO), format, d.Name.c_str(), win::GuidToString(d.Id).c_str(), long(d.waveId),
                 long(d.mixerId), d.Interface.c_str());
    };
    logDevice(u"Media Manager: Audio Render Name: %s Id: %s waveId: %ld mixerId: %ld Interface: %s", speaker);
    logDevice(u"Media Manager: Audio Capture Name: %s Id: %s waveId: %ld mixerId: %ld Interface: %s", microphone);
    LogWrite(MM_SITE(LOG_INFO), u"Media Manager: Create MultiMedia Full Duplex");

    CObjPtr<IFullDuplex> engine = new IMMFullDuplex(backend, m_paced);
    HRESULT spk = E_FAIL, mic = E_FAIL;
    const HRESULT hr = engine->Initialize(speaker, microphone, &spk, &mic);
    if (FAILED(hr)) {
        // The one engine failed as a whole: neither device can be used.
        engine->Close();
        if (m_pEvents) {
            m_pEvents->OnAudioCaptureStatus(1);
            m_pEvents->OnAudioRenderStatus(1);
        }
        return;
    }
    if (m_pEvents) {
        m_pEvents->OnAudioRenderStatus(spk != S_OK ? 2 : 0);
        m_pEvents->OnAudioCaptureStatus(mic != S_OK ? 2 : 0);
    }
    {
        // The default entry of the lists stands for the back end's default device: that one is in use.
        const auto inUse = [&](const DSDevice& d, audio::Direction direction) {
            if (d.Id != GUID_NULL)
                return d.Id;
            const std::string name = backend->DefaultEndpoint(direction);
            return name.empty() ? GUID_NULL : audio::DeviceGuid(name);
        };
        const GUID speakerInUse = spk == S_OK ? inUse(speaker, audio::Direction::Playback) : GUID_NULL;
        const GUID micInUse = mic == S_OK ? inUse(microphone, audio::Direction::Capture) : GUID_NULL;
        CriticalSectionLock g(m_csDevices);
        m_speakerInUse = speakerInUse;
        m_micInUse = micInUse;
    }
    m_pDuplexEvent->ResetState();
    {
        CriticalSectionLock aec(m_pDuplexEvent->AecLock());
        EchoCanceller().Reset();
        EchoCanceller().Init();
    }
    engine->SetEvents(m_pDuplexEvent.Get());
    {
        CriticalSectionLock g(m_csEngine);
        m_pEngine = engine;
    }
    m_bEngineCreated = true;
}

void CMediaMgr::RunAudioEngine()
{
    CObjPtr<IFullDuplex> engine = GetAudioEngine();
    if (engine && m_bEngineCreated && !m_bEngineRunning) {
        engine->Run();
        m_bEngineRunning = true;
    }
}

void CMediaMgr::StopAudioEngine()
{
    CObjPtr<IFullDuplex> engine;
    {
        CriticalSectionLock g(m_csEngine);
        engine = std::move(m_pEngine);
    }
    if (engine) {
        try {
            engine->SetEvents(nullptr);
            engine->Close();
        } catch (...) {
        }
    }
    m_bEngineCreated = false;
    m_bEngineRunning = false;
    CriticalSectionLock g(m_csDevices);
    m_speakerInUse = GUID_NULL;
    m_micInUse = GUID_NULL;
}

void CMediaMgr::DoSetAudioDevice(CObjMMSetAudioDevice* p)
{
    {
        CriticalSectionLock g(m_csDevices);
        m_speakerGuid = p->m_speaker;
        m_micGuid = p->m_microphone;
    }
    if (m_bCreated) {
        StopAudioEngine();
        StartAudioEngine();
        RunAudioEngine();
    }
}

// ---- Camera ---------------------------------------------------------------------------------------

void CMediaMgr::OpenCamera(CVideoOutParams* out)
{
    CVideoCapParams params = VideoCapParamsFrom(out);
    params.devicePath = GetVideoDeviceName();
    params.allowHardwareEncoder = m_hardware.load() != 0;

    {
        CriticalSectionLock g(m_csCameraPath);
        m_cameraFailed = false;
    }
    const int code = m_pCamera ? m_pCamera->Open(params, this) : ICameraCapture::kNoCamera;
    if (code == 0) {
        // The camera's thread may have reported a failure already; its cleared path stays cleared.
        CriticalSectionLock g(m_csCameraPath);
        if (!m_cameraFailed)
            m_cameraPath = m_pCamera->GetCurrentDevicePath();
    } else {
        OnVideoDeviceCreated(code);
    }
}

void CMediaMgr::StopCamera()
{
    DoVideoOutOff();
    if (m_pCamera)
        m_pCamera->Close();
}

void CMediaMgr::DoSetVideoDevice(CObjMMSetVideoDevice* p)
{
    {
        CriticalSectionLock g(m_csCameraPath);
        m_cameraPath = p->m_devicePath;
    }
    if (m_bCreated) {
        StopCamera();
        OpenCamera(p->m_pVideoOut.Get());
    }
}

void CMediaMgr::OnVideoDeviceCreated(int code)
{
    Queue(kRunAudioEngine);
    if (code != 0) {
        LogWrite(MM_SITE(LOG_ERROR), u"OnVideoDeviceCreated Error: %ld", long(code));
        CriticalSectionLock g(m_csCameraPath);
        m_cameraPath.clear();
        m_cameraFailed = true;
    } else if (m_pCamera) {
        BITMAPINFOHEADER encoded, preview;
        const bool haveEncoded = m_pCamera->GetEncodedFormat(encoded);
        const bool havePreview = m_pCamera->GetPreviewFormat(preview);
        OnVideoFormats(havePreview ? &preview : nullptr, haveEncoded ? &encoded : nullptr);
    }
    if (m_pEvents)
        m_pEvents->OnVideoCaptureStatus(code);
}
