#include "render/RenderEngine.h"

#include "platform/threads/Tick.h"
#include "recording/stream/RecordStream.h"
#include "runtime/Log.h"
#include "vcall/RecWriteLock.h"

#include <algorithm>

#define RE_LOG(level) LOG_SITE_NAMED("vren", u"RenderEngine", level)

namespace RenderEngine {

// ---- application clock ------------------------------------------------------------------------

HRESULT CImplAppTimer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == IRenderEngine::IAppTimer::kIID) {
        *out = static_cast<IRenderEngine::IAppTimer*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CImplAppTimer::Release()
{
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

DWORD CImplAppTimer::Current() const { return m_stopTime != 0 ? m_stopTime : timeGetTime(); }

DWORD CImplAppTimer::Start()
{
    const DWORD now = timeGetTime();
    if (m_stopped)
        m_baseTime += now - m_stopTime;
    m_stopTime = 0;
    m_lastTime = now;
    m_stopped = false;
    return now;
}

void CImplAppTimer::Stop()
{
    if (m_stopped)
        return;
    if (m_stopTime == 0)
        m_stopTime = timeGetTime();
    m_stopTime += static_cast<DWORD>(std::exchange(m_pendingAdvance, 0));
    m_lastTime = m_stopTime;
    m_stopped = true;
}

DWORD CImplAppTimer::Reset()
{
    const DWORD current = Current();
    m_baseTime = m_lastTime = current;
    m_stopTime = 0;
    m_pendingAdvance = 0;
    m_stopped = false;
    return current;
}

void CImplAppTimer::Advance(float seconds)
{
    const auto ms = static_cast<int32_t>(seconds * 1000.0f);
    // A running clock reads the tick clock, so its step is only taken when it stops.
    if (!m_stopped)
        m_pendingAdvance += ms;
    else
        m_stopTime += static_cast<DWORD>(ms);
}

double CImplAppTimer::GetAbsoluteTime() { return timeGetTime() * 0.001; }

double CImplAppTimer::GetAppTime() { return static_cast<DWORD>(Current() - m_baseTime) * 0.001; }

double CImplAppTimer::GetElapsedTime()
{
    const DWORD current = Current();
    const double elapsed = static_cast<DWORD>(current - m_lastTime) * 0.001;
    m_lastTime = current;
    return elapsed;
}

// ---- engine base ------------------------------------------------------------------------------

CImplRenderEngineBase::CImplRenderEngineBase()
    : m_cursor(win::ui::LoadSystemCursor(IDC_ARROW_ID)), m_appTimer(new CImplAppTimer)
{
    SetOwnEngine(this);
    StoreVisible(false); // paused until the first Pause(false)
}

CImplRenderEngineBase::~CImplRenderEngineBase()
{
    m_renderTimer.Stop();
    // The children must not reach this engine while it goes.
    SetOwnEngine(nullptr);
    CImplRenderObjBase::RemoveAllChildren();
}

void* CImplRenderEngineBase::FindInterface(REFIID iid)
{
    if (iid == IRenderEngine::kIID)
        return static_cast<IRenderEngine*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

bool CImplRenderEngineBase::Init(HWND window, CObjPtr<CVideoCallState>, bool windowFlag)
{
    m_window = window;
    m_windowFlag = windowFlag;
    if (!IsPaused())
        Pause(false);
    return true;
}

void CImplRenderEngineBase::Pause(bool pause)
{
    const int32_t depth = pause ? m_pauseDepth + 1 : std::max(0, m_pauseDepth - 1);
    m_pauseDepth = depth;
    StoreVisible(depth == 0);
    if (pause && depth == 1 && m_continuous) {
        m_appTimer->Stop();
        m_renderTimer.Stop();
        ReleaseEnvironment();
    }
    if (!pause && depth == 0 && m_continuous) {
        m_appTimer->Start();
        if (!InitEnvironment())
            m_deviceLost = true;
        if (!m_stepPending)
            m_renderTimer.Start(kRenderTickMs);
    }
    if (IsPaused()) {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i) {
            if (ComPtr<IRenderObj> child = GetChild(i)) {
                child->FinishTimeouts();
                child->StopEffects();
            }
        }
    }
}

bool CImplRenderEngineBase::InitEnvironment()
{
    if (!InitDeviceObjects(m_device.Get())) {
        DeleteDeviceObjects(m_device.Get());
        return false;
    }
    SetSize(m_width, m_height, true);
    return true;
}

void CImplRenderEngineBase::ReleaseEnvironment() { DeleteDeviceObjects(m_device.Get()); }

bool CImplRenderEngineBase::CRenderTimer::OnTimer()
{
    if (!m_engine.m_stepPending)
        Start(kRenderTickMs);
    m_engine.RenderFrame();
    return true;
}

void CImplRenderEngineBase::RenderFrame()
{
    if (!m_appTimer)
        return;
    // The step under way, for the log of a failure.
    const char16_t* step = u"OnDeviceLost";
    try {
        if (m_deviceLost) {
            if (OnDeviceLost())
                return;
            m_deviceLost = false;
        }
        step = u"Animate";
        const auto t = static_cast<float>(m_appTimer->GetAppTime());
        const auto dt = static_cast<float>(m_appTimer->GetElapsedTime());
        if (dt == 0.0f && m_continuous)
            return;
        if (m_continuous || m_stepPending) {
            m_appTime = t;
            m_elapsedTime = dt;
            if (!Animate(m_device.Get(), dt) && GetChildCount() > 0)
                m_postLayoutMessage = true;
            m_stepPending = false;
        } else {
            m_elapsedTime = dt;
        }
        if (!IsPaused() && IsDirty() && IsShown()) {
            step = u"Render";
            if (!Render(m_device.Get()))
                return; // still dirty: the next tick draws again
            CountFrame();
            step = u"Present";
            Present();
            if (m_postLayoutMessage) {
                PostMessageW(m_window, WM_RENDER_LAYOUT_DRAWN, 0, 0);
                m_postLayoutMessage = false;
            }
        }
        SetDirtyEx(false, false);
    } catch (...) {
        LogFailure(step);
    }
}

void CImplRenderEngineBase::CountFrame()
{
    const auto now = static_cast<float>(m_appTimer->GetAbsoluteTime());
    ++m_fpsFrames;
    if (now - m_fpsTime > 1.0f) {
        m_fps = static_cast<float>(m_fpsFrames) / (now - m_fpsTime);
        m_fpsTime = now;
        m_fpsFrames = 0;
    }
}

bool CImplRenderEngineBase::Render(IDevice* device)
{
    if (!IsVisible() || !IsDirty())
        return false;
    try {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i)
            if (ComPtr<IRenderObj> child = GetChild(i))
                child->RenderObj(device);
        return true;
    } catch (...) {
        LogWrite(RE_LOG(LOG_ERROR), u"RE: %s:%d Render exception!!!", u"RenderEngine::CImplRenderEngineBase::Render", 353);
        return false;
    }
}

void CImplRenderEngineBase::SetSize(int32_t width, int32_t height, bool notify)
{
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        if (!IsPaused()) {
            Pause(true);
            LayoutScene(true);
            Pause(false);
        }
    }
    if (notify)
        m_postLayoutMessage = true;
}

void CImplRenderEngineBase::SetTooltip(const std::u16string& text, int32_t index)
{
    CriticalSectionLock lock(m_lock);
    CImplRenderObjBase::SetTooltip(text);
    m_tooltipIndex = text.empty() ? -1 : index;
}

std::u16string CImplRenderEngineBase::GetTooltip(int32_t* index)
{
    CriticalSectionLock lock(m_lock);
    if (index)
        *index = m_tooltipIndex;
    return CImplRenderObjBase::GetTooltip();
}

bool CImplRenderEngineBase::OnMouseMove(UINT flags, int x, int y)
{
    const HCURSOR before = m_cursor;
    {
        CriticalSectionLock lock(m_lock);
        m_tooltipIndex = -1;
    }
    m_cursor = nullptr;
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = GetChild(i);
        if (child && !child->OnMouseMove(flags, x, y))
            break;
    }
    if (m_cursor != before && IsWindow(m_window))
        PostMessageW(m_window, WM_RENDER_CURSOR, reinterpret_cast<WPARAM>(m_cursor), 0);
    return false;
}

void CImplRenderEngineBase::SetDirtyEx(bool dirty, bool recurse)
{
    {
        CRecWriteLock lock(static_cast<DWORD>(GetRecordingId()));
        if (dirty && lock.Recorder()) {
            const int32_t level = recurse ? 2 : 1;
            IRecordingAccess* recorder = lock.Recorder();
            if (recorder->GetInvalidateLevel() < level) {
                WriteRecordingHeader(lock);
                if (lock.BeginRecord(kRecDesktopFrame)) {
                    lock.WriteInt32(static_cast<DWORD>(GetRecordingId()));
                    lock.WriteByte(dirty ? 1 : 0);
                    lock.WriteByte(recurse ? 1 : 0);
                }
                recorder->SetInvalidateLevel(level);
            }
        }
    }
    CImplRenderObjBase::SetDirtyEx(dirty, recurse);
}

} // namespace RenderEngine
