#include "render/RenderMgrImpl.h"

#include "model/BitmapCore.h"
#include "platform/threads/Sync.h"
#include "platform/ui/FrameSlot.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "services/TaskGui.h"
#include "vcall/REC.h"

#define RM_LOG(level) LOG_SITE_NAMED("vren", u"RenderMgr", level)

namespace RenderEngine {

namespace {

CriticalSection& GlobalLock()
{
    static CriticalSection lock;
    return lock;
}
CImplRenderMgr* g_mgr = nullptr; // under GlobalLock
std::atomic<LONG> g_count{0};
std::atomic<bool> g_recordingActive{false};

// Runs `work` and swallows whatever it raises, logged once per operation: a task's failure must not
// reach the worker.
template <class Work>
void Swallow(CImplRenderMgr* mgr, const char16_t* operation, Work&& work)
{
    try {
        work();
    } catch (...) {
        mgr->LogFailure(operation);
    }
}

class CTask_SetRender final : public CRengTaskAsync {
public:
    CTask_SetRender(CImplRenderMgr* mgr, IRenderEngine* engine, HWND window, bool flag)
        : CRengTaskAsync(mgr), m_engine(engine), m_window(window), m_flag(flag)
    {
    }
    std::atomic<bool> result{false};

private:
    void Run() override
    {
        try {
            CObjPtr<CVideoCallState> state = m_mgr->CreateVideoCallState();
            if (m_engine->Init(m_window, state, m_flag)) {
                m_mgr->Register(m_engine, m_window, m_flag);
                result = true;
            } else {
                m_engine->Shutdown();
            }
        } catch (...) {
            result = false;
        }
    }
    IRenderEngine* m_engine; // kept alive by the waiting poster
    HWND m_window;
    bool m_flag;
};

class CTask_RemoveWindowRender final : public CRengTaskAsync {
public:
    CTask_RemoveWindowRender(CImplRenderMgr* mgr, HWND window, map_object_t<HWND, CImplRenderMgr::RengWrap>& registry)
        : CRengTaskAsync(mgr), m_window(window), m_registry(registry)
    {
    }

private:
    void Run() override
    {
        Swallow(m_mgr, u"RemoveWindowRender", [&] { m_registry.SetAt(m_window, nullptr); });
    }
    HWND m_window;
    map_object_t<HWND, CImplRenderMgr::RengWrap>& m_registry;
};

// Carries a registration to the render thread and releases it there, so that its engine, whose timer
// belongs to that thread, goes there.
class CTask_Release final : public CRengTask {
public:
    CTask_Release(CImplRenderMgr* mgr, CObjPtr<CImplRenderMgr::RengWrap> wrap) : CRengTask(mgr), m_wrap(std::move(wrap)) {}

private:
    void Run() override
    {
        Swallow(m_mgr, u"Release", [&] { m_wrap = nullptr; });
    }
    CObjPtr<CImplRenderMgr::RengWrap> m_wrap;
};

class CTask_RemoveAllRenders final : public CRengTaskAsync {
public:
    explicit CTask_RemoveAllRenders(CImplRenderMgr* mgr) : CRengTaskAsync(mgr) {}

private:
    void Run() override
    {
        Swallow(m_mgr, u"RemoveAllRenders", [&] { m_mgr->RemoveAllRenders(); });
    }
};

class CTask_Async_Pause final : public CRengTaskAsync {
public:
    CTask_Async_Pause(CImplRenderMgr* mgr, HWND window, bool paused) : CRengTaskAsync(mgr), m_window(window), m_paused(paused)
    {
    }

private:
    void Run() override { m_mgr->PauseWindow(m_window, m_paused); }
    HWND m_window;
    bool m_paused;
};

class CTask_Async_GetSnapShot final : public CRengTaskAsync {
public:
    CTask_Async_GetSnapShot(CImplRenderMgr* mgr, HWND window) : CRengTaskAsync(mgr), m_window(window) {}

    // The poster's side once the wait is over: the result when the task finished in time; otherwise
    // none, and the task drops its result when it comes.
    std::unique_ptr<BitmapCore> Take(bool finished)
    {
        std::lock_guard g(m_resultLock);
        m_abandoned = true;
        return finished ? std::move(m_result) : nullptr;
    }

private:
    void Run() override
    {
        std::unique_ptr<BitmapCore> picture;
        try {
            if (m_mgr->GetRender(m_window)) {
                const QImage frame = win::ui::LastPresentedFrame(m_window);
                auto copy = std::make_unique<BitmapCore>();
                if (!frame.isNull() && copy->CreateFromImage(frame))
                    picture = std::move(copy);
            }
        } catch (...) {
            LogWrite(RM_LOG(LOG_ERROR), u"Get snapshot failed");
            picture.reset();
        }
        std::lock_guard g(m_resultLock);
        if (!m_abandoned)
            m_result = std::move(picture);
    }
    HWND m_window;
    std::mutex m_resultLock;
    std::unique_ptr<BitmapCore> m_result;
    bool m_abandoned = false;
};

} // namespace

// ---- tasks ------------------------------------------------------------------------------------

CRengTaskAsync::CRengTaskAsync(CImplRenderMgr* mgr) : CRengTask(mgr), m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!m_event)
        SYSUtils::RaiseLastError();
}

CRengTaskAsync::~CRengTaskAsync() { CloseHandle(m_event); }

void CRengTaskAsync::Execute()
{
    struct Signal {
        HANDLE event;
        ~Signal() { SetEvent(event); }
    } signal{m_event};
    CRengTask::Execute();
}

bool CRengTaskAsync::Wait(DWORD ms) { return WaitForSingleObject(m_event, ms) == WAIT_OBJECT_0; }

// ---- life -------------------------------------------------------------------------------------

HRESULT GetRenderMgr(IRenderMgr** out)
{
    if (!out)
        return E_POINTER;
    CriticalSectionLock g(GlobalLock());
    if (!g_mgr) {
        auto* mgr = new CImplRenderMgr;
        try {
            mgr->Init();
        } catch (...) {
            delete mgr;
            throw;
        }
        g_mgr = mgr;
    }
    return g_mgr->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(out));
}

bool IsRecordingActive() { return g_recordingActive.load(); }

CImplRenderMgr::CImplRenderMgr() = default;

CImplRenderMgr::~CImplRenderMgr()
{
    m_recorder = nullptr;
    m_events = nullptr;
    m_snapshot.reset();
    m_lastDskFrame = nullptr;
    m_frameMgr = nullptr;
    m_marshal = nullptr;
    m_thread = nullptr;
    m_tp = nullptr;
    m_registry.RemoveAll();
}

void CImplRenderMgr::Init()
{
    m_thread = nullptr;
    m_tp = nullptr;
    SysUtilsInitialize();
    SYSUtils::CreateWorkerThread(&m_tp);
    m_thread = ComQIPtr<SYSUtils::IThread>(m_tp.Get());
    if (m_thread)
        m_thread->SetName("RenderMgr");
    m_marshal = new CUIMarshal(GUID{});
}

void CImplRenderMgr::Shutdown()
{
    if (m_tp && m_thread && m_thread->GetHandle()) {
        ComPtr<CRengTaskAsync> task(new CTask_RemoveAllRenders(this));
        RunAndWait(task.Get(), kShutdownWaitMs);
    }
    if (m_marshal) {
        m_marshal->Kill();
        m_marshal = nullptr;
    }
    if (m_thread)
        m_thread->Stop();
    m_thread = nullptr;
    m_tp = nullptr;
}

HRESULT CImplRenderMgr::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == IRenderMgr::kIID) {
        *out = static_cast<IRenderMgr*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CImplRenderMgr::AddRef() { return static_cast<ULONG>(g_count.fetch_add(1) + 1); }

ULONG CImplRenderMgr::Release()
{
    CImplRenderMgr* last = nullptr;
    LONG n = 0;
    {
        CriticalSectionLock g(GlobalLock());
        n = g_count.fetch_sub(1) - 1;
        if (n == 0 && g_mgr == this) {
            last = g_mgr;
            g_mgr = nullptr;
        }
    }
    // The shutdown waits for the render thread, so it runs outside the creation lock: a task that
    // asks for the manager meanwhile gets a new one instead of blocking the shutdown.
    if (last) {
        last->Shutdown();
        delete last;
    }
    return static_cast<ULONG>(n);
}

// ---- threads ----------------------------------------------------------------------------------

DWORD CImplRenderMgr::GetRenderThreadId() { return m_thread ? m_thread->GetThreadId() : 0; }

bool CImplRenderMgr::IsRenderThread()
{
    const DWORD id = GetRenderThreadId();
    return id != 0 && id == GetCurrentThreadId();
}

bool CImplRenderMgr::RunAndWait(CRengTaskAsync* task, DWORD ms)
{
    if (IsRenderThread()) {
        // A wait on the render thread would outlast the task queued behind the caller.
        task->Execute();
        return true;
    }
    m_tp->Push(task);
    return task->Wait(ms);
}

void CImplRenderMgr::PostGuiTask(CTaskGui* task)
{
    ComPtr<CUIMarshal> marshal;
    {
        CriticalSectionLock g(m_lock);
        marshal = m_marshal;
    }
    if (marshal)
        marshal->PostGuiTask(task);
}

// ---- registry ---------------------------------------------------------------------------------

bool CImplRenderMgr::SetRender(IRenderEngine* engine, HWND window, bool flag)
{
    if (!engine)
        return false;
    ComPtr<CTask_SetRender> task(new CTask_SetRender(this, engine, window, flag));
    RunAndWait(task.Get(), INFINITE);
    return task->result.load();
}

void CImplRenderMgr::Register(IRenderEngine* engine, HWND window, bool flag)
{
    CObjPtr<RengWrap> wrap(new RengWrap(window, engine));
    m_registry.SetAt(window, wrap);
    // A new engine shows the shared desktop at once instead of waiting for its next frame.
    if (CObjPtr<CAObject> frame = m_lastDskFrame)
        FanOut(u"DskViewFrame", [&](IVCRenEng* e) { e->DskViewFrame(frame.Get()); });
    m_windowFlag = flag;
}

bool CImplRenderMgr::RemoveRender(IRenderEngine* engine)
{
    if (!engine)
        return true;
    const HWND window = engine->GetWindow();
    CObjPtr<RengWrap> gone;
    {
        CriticalSectionLock g(m_registry.Lock());
        gone = m_registry.Lookup(window);
        if (gone && gone->m_engine.Get() == engine)
            m_registry.SetAt(window, nullptr);
        else
            gone = nullptr;
    }
    if (gone && m_tp && !IsRenderThread()) {
        ComPtr<CRengTask> task(new CTask_Release(this, std::move(gone)));
        m_tp->Push(task.Get());
    }
    return true;
}

bool CImplRenderMgr::RemoveWindowRender(HWND window)
{
    ComPtr<CRengTaskAsync> task(new CTask_RemoveWindowRender(this, window, m_registry));
    RunAndWait(task.Get(), kRemoveWaitMs);
    return true;
}

void CImplRenderMgr::RemoveAllRenders() { m_registry.RemoveAll(); }

ComPtr<IRenderEngine> CImplRenderMgr::GetRender(HWND window)
{
    if (!window)
        return {};
    CObjPtr<RengWrap> wrap = m_registry.Lookup(window);
    return wrap ? wrap->m_engine : ComPtr<IRenderEngine>();
}

void CImplRenderMgr::ForEachEngine(const std::function<void(IRenderEngine*)>& call)
{
    for (size_t i = 0;; ++i) {
        if (i >= m_registry.GetCount())
            break;
        CObjPtr<RengWrap> wrap = m_registry.GetAt(i);
        if (wrap && wrap->m_engine)
            call(wrap->m_engine.Get());
    }
}

CObjPtr<CVideoCallState> CImplRenderMgr::CreateVideoCallState()
{
    CObjPtr<CVideoCallState> state;
    ForEachEngine([&](IRenderEngine* engine) {
        if (state)
            return;
        if (ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(engine))
            state = vc->GetCallState();
    });
    return state ? state : CObjPtr<CVideoCallState>(new CVideoCallState);
}

// ---- synchronous operations -------------------------------------------------------------------

void CImplRenderMgr::PauseWindow(HWND window, bool paused)
{
    ComPtr<IRenderEngine> engine = GetRender(window);
    if (!engine)
        return;
    engine->Pause(paused);
    SIZE size;
    if (!paused && !engine->IsPaused() && win::ui::GetRenderClientSize(window, size))
        engine->SetSize(size.cx, size.cy, false);
}

void CImplRenderMgr::Pause(HWND window, bool paused)
{
    ComPtr<CRengTaskAsync> task(new CTask_Async_Pause(this, window, paused));
    RunAndWait(task.Get(), kPauseWaitMs);
}

BitmapCore* CImplRenderMgr::GetSnapShot(HWND window)
{
    ComPtr<CTask_Async_GetSnapShot> task(new CTask_Async_GetSnapShot(this, window));
    const bool finished = RunAndWait(task.Get(), kSnapshotWaitMs);
    std::unique_ptr<BitmapCore> picture = task->Take(finished);
    CriticalSectionLock g(m_lock);
    m_snapshot = std::move(picture);
    return m_snapshot.get();
}

bool CImplRenderMgr::TryLock()
{
    CriticalSectionLock g(m_lock);
    if (m_fullScreenLocked)
        return false;
    m_fullScreenLocked = true;
    return true;
}

void CImplRenderMgr::Unlock()
{
    CriticalSectionLock g(m_lock);
    m_fullScreenLocked = false;
}

// ---- recorder ---------------------------------------------------------------------------------

void CImplRenderMgr::StartRecorder()
{
    CObjPtr<REC> recorder(new REC(nullptr));
    recorder->SetRecorderRid(static_cast<DWORD>(m_recorderId.load()));
    CObjPtr<REC> previous;
    {
        CriticalSectionLock g(m_lock);
        previous = std::move(m_recorder);
        m_recorder = recorder;
    }
    // The writers of render records find the running recorder through the recording access.
    SetRecordingAccess(recorder.Get());
    m_recordingOn = 1;
    try {
        recorder->Start();
    } catch (...) {
        // A recording whose files cannot be made is no recording.
        m_recordingOn = 0;
        SetRecordingAccess(nullptr);
        CriticalSectionLock g(m_lock);
        m_recorder = nullptr;
        throw;
    }
    g_recordingActive = true;
}

void CImplRenderMgr::StopRecorder(RecordedCallInfo* out)
{
    m_recordingOn = 0;
    CObjPtr<REC> recorder;
    {
        CriticalSectionLock g(m_lock);
        recorder = std::move(m_recorder);
    }
    if (!recorder)
        return;
    recorder->Stop(out);
    {
        // Takes out only our own registration.
        CriticalSectionLock lock(GetRecordingLock());
        IRecordingAccess* registered = SetRecordingAccess(nullptr);
        if (registered != static_cast<IRecordingAccess*>(recorder.Get()))
            SetRecordingAccess(registered);
    }
    g_recordingActive = false;
}

REC* CImplRenderMgr::GetRecorder(int id)
{
    if (!m_recordingOn.load())
        return nullptr;
    if (id != 0 && id != m_recorderId.load())
        return nullptr;
    CriticalSectionLock g(m_lock);
    return m_recorder.Get();
}

void CImplRenderMgr::SetRecorderRid(int id)
{
    m_recorderId = id;
    CriticalSectionLock g(m_lock);
    if (m_recorder)
        m_recorder->SetRecorderRid(static_cast<DWORD>(id));
}

// ---- events -----------------------------------------------------------------------------------

void CImplRenderMgr::SetRenderEvents(RenderEvents* sink)
{
    CObjPtr<RenderEvents> old;
    CriticalSectionLock g(m_lock);
    old = std::move(m_events);
    m_events = sink;
}

CObjPtr<RenderEvents> CImplRenderMgr::GetRenderEvents()
{
    CriticalSectionLock g(m_lock);
    return m_events;
}

} // namespace RenderEngine
