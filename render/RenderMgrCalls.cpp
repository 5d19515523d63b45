// The render manager's call operations: the queued call events fanned out to every registered
// video-call engine, the window-directed operations, the desktop-view stream, the live recording's
// audio, the full-screen start, and the GUI-thread requests that reach the application's sink.
#include "render/RenderMgrImpl.h"
#include "render/RenderModeSwitch.h"

#include "platform/threads/Tick.h"
#include "platform/ui/FrameSlot.h"
#include "runtime/Log.h"
#include "services/TaskGui.h"
#include "vcall/REC.h"
#include "vcall/RecWriteLock.h"

#define RM_LOG(level) LOG_SITE_NAMED("vren", u"RenderMgr", level)

namespace RenderEngine {

namespace {

// One queued operation: runs its step on the render thread. What the step keeps (participants,
// objects, texts) it holds counted or copied until the task goes.
class CTask_Async_Call final : public CRengTask {
public:
    CTask_Async_Call(CImplRenderMgr* mgr, std::function<void()> run) : CRengTask(mgr), m_run(std::move(run)) {}

private:
    void Run() override { m_run(); }
    std::function<void()> m_run;
};

// A request to the application: calls the sink it was built with on the GUI thread (nothing without
// one).
class CTask_SinkCall final : public CTaskGui {
public:
    CTask_SinkCall(CObjPtr<RenderEvents> sink, std::function<void(RenderEvents&)> call)
        : m_sink(std::move(sink)), m_call(std::move(call))
    {
    }
    void Execute() override
    {
        if (m_sink)
            m_call(*m_sink);
    }

private:
    CObjPtr<RenderEvents> m_sink;
    std::function<void(RenderEvents&)> m_call;
};

std::mutex g_switchLock;
RenderModeSwitch DefaultSwitch()
{
    return [](CImplRenderMgr& mgr, HWND window, int32_t mode, CVCUser* user, bool flag, CVideoCallState* state) {
        SwitchRenderMode(mgr, window, mode, user, flag, state);
    };
}

RenderModeSwitch& SwitchSlot()
{
    static RenderModeSwitch fn = DefaultSwitch();
    return fn;
}

RenderModeSwitch CurrentSwitch()
{
    std::lock_guard g(g_switchLock);
    return SwitchSlot();
}

// Swallows what a window-directed operation raises, logged once per operation.
template <class Work>
void Quietly(CImplRenderMgr& mgr, const char16_t* operation, Work&& work)
{
    try {
        work();
    } catch (...) {
        mgr.LogFailure(operation);
    }
}

} // namespace

void SetRenderModeSwitch(RenderModeSwitch fn)
{
    std::lock_guard g(g_switchLock);
    SwitchSlot() = fn ? std::move(fn) : DefaultSwitch();
}

// ---- machinery --------------------------------------------------------------------------------

void CImplRenderMgr::PostCall(const char16_t*, std::function<void()> run)
{
    if (!m_tp)
        return;
    ComPtr<CRengTask> task(new CTask_Async_Call(this, std::move(run)));
    m_tp->Push(task.Get());
}

void CImplRenderMgr::FanOut(const char16_t* name, const std::function<void(IVCRenEng*)>& call)
{
    ForEachEngine([&](IRenderEngine* engine) {
        try {
            if (ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(engine))
                call(vc.Get());
        } catch (...) {
            LogWrite(RM_LOG(LOG_ERROR), u"Exception in function %s", name);
        }
    });
}

void CImplRenderMgr::PostFanOut(const char16_t* name, std::function<void(IVCRenEng*)> call)
{
    PostCall(name, [this, name, call = std::move(call)] { FanOut(name, call); });
}

void CImplRenderMgr::PostSinkCall(std::function<void(RenderEvents&)> call)
{
    ComPtr<CTaskGui> task(new CTask_SinkCall(GetRenderEvents(), std::move(call)));
    PostGuiTask(task.Get());
}

void CImplRenderMgr::StoreRenderMode(int32_t mode, CVCUser* user, bool flag)
{
    m_windowFlag = flag;
    m_renderMode = mode;
    CriticalSectionLock g(m_lock);
    m_featured = user;
}

CObjPtr<CVCUser> CImplRenderMgr::GetFeaturedUser()
{
    CriticalSectionLock g(m_lock);
    return m_featured;
}

void CImplRenderMgr::PostRenderChanged(int32_t mode, bool created, bool flag)
{
    PostSinkCall([=](RenderEvents& s) { s.OnRenderChanged(static_cast<BYTE>(mode), created, flag); });
}

// ---- fan-outs ---------------------------------------------------------------------------------

#define VREN_FANOUT_USER(Op)                                                                      \
    void CImplRenderMgr::Op(CVCUser* user)                                                        \
    {                                                                                             \
        PostFanOut(u"" #Op, [u = CObjPtr<CVCUser>(user)](IVCRenEng* e) { e->Op(u.Get()); });     \
    }
#define VREN_FANOUT_NONE(Op)                                                                      \
    void CImplRenderMgr::Op() { PostFanOut(u"" #Op, [](IVCRenEng* e) { e->Op(); }); }

VREN_FANOUT_USER(ClientUp)
VREN_FANOUT_USER(Minimize)
VREN_FANOUT_USER(Restore)
VREN_FANOUT_USER(Zoom)
VREN_FANOUT_USER(ClientStatus)
VREN_FANOUT_USER(ClientFrame)
VREN_FANOUT_USER(AddPhoneUser)
VREN_FANOUT_NONE(LeaveSession)
VREN_FANOUT_NONE(StartConnect)
VREN_FANOUT_NONE(StopConnect)
VREN_FANOUT_NONE(StartSkypeCall)
VREN_FANOUT_NONE(StopSwitchingRenderMode)
VREN_FANOUT_NONE(CallFailed)
VREN_FANOUT_NONE(EndOfCall)
VREN_FANOUT_NONE(SwitchingToConf)
VREN_FANOUT_NONE(WaitForConnection)
VREN_FANOUT_NONE(StopWaiting)

#undef VREN_FANOUT_USER
#undef VREN_FANOUT_NONE

void CImplRenderMgr::ClientDown(int32_t rid)
{
    PostFanOut(u"ClientDown", [rid](IVCRenEng* e) { e->ClientDown(rid); });
}

void CImplRenderMgr::DskViewFrame(CAObject* frame)
{
    PostFanOut(u"DskViewFrame", [f = CObjPtr<CAObject>(frame)](IVCRenEng* e) { e->DskViewFrame(f.Get()); });
}

void CImplRenderMgr::DskViewModeChange(bool on, int32_t a, int32_t b)
{
    PostFanOut(u"DskViewModeChange", [=](IVCRenEng* e) { e->DskViewModeChange(on, a, b); });
}

void CImplRenderMgr::RemovePhoneUser(bool value)
{
    PostFanOut(u"RemovePhoneUser", [value](IVCRenEng* e) { e->RemovePhoneUser(value); });
}

void CImplRenderMgr::StartRecording(bool a, bool b)
{
    PostFanOut(u"StartRecording", [=](IVCRenEng* e) { e->StartRecording(a, b); });
}

void CImplRenderMgr::CallAccepted(const std::u16string& a, const std::u16string& b, bool c)
{
    PostFanOut(u"CallAccepted", [=](IVCRenEng* e) { e->CallAccepted(a, b, c); });
}

void CImplRenderMgr::CallBusy(const std::u16string& a, const std::u16string& b)
{
    PostFanOut(u"CallBusy", [=](IVCRenEng* e) { e->CallBusy(a, b); });
}

void CImplRenderMgr::SwitchUser(const std::u16string& a, const std::u16string& b, CAObject* obj)
{
    PostFanOut(u"SwitchUser", [a, b, o = CObjPtr<CAObject>(obj)](IVCRenEng* e) { e->SwitchUser(a, b, o.Get()); });
}

void CImplRenderMgr::AddUI(const UIRecord* record)
{
    if (!record)
        return;
    PostFanOut(u"AddUI", [r = *record](IVCRenEng* e) { e->AddUI(r); });
}

void CImplRenderMgr::RemoveUI(IUIObj* overlay)
{
    PostFanOut(u"RemoveUI", [o = ComPtr<IUIObj>(overlay)](IVCRenEng* e) { e->RemoveUI(o.Get()); });
}

void CImplRenderMgr::ReplaceUI(const UIRecord* record, IUIObj* old)
{
    if (!record)
        return;
    PostFanOut(u"ReplaceUI", [r = *record, o = ComPtr<IUIObj>(old)](IVCRenEng* e) { e->ReplaceUI(r, o.Get()); });
}

void CImplRenderMgr::CancelCall(const std::u16string& a, const std::u16string& b)
{
    PostFanOut(u"CancelCall", [=](IVCRenEng* e) { e->CancelCall(a, b); });
}

void CImplRenderMgr::RenderModeChangeInfo(CVCUser* user, int32_t value)
{
    PostFanOut(u"RenderModeChangeInfo",
               [u = CObjPtr<CVCUser>(user), value](IVCRenEng* e) { e->RenderModeChangeInfo(u.Get(), value); });
}

void CImplRenderMgr::UpdateState()
{
    PostCall(u"UpdateState", [this] {
        ForEachEngine([this](IRenderEngine* engine) {
            Quietly(*this, u"UpdateState", [&] { engine->LayoutScene(engine->IsPaused()); });
        });
    });
}

// ---- window-directed operations ---------------------------------------------------------------

#define VREN_MOUSE(Op)                                                                            \
    void CImplRenderMgr::Op(HWND window, UINT flags, int32_t x, int32_t y)                       \
    {                                                                                             \
        PostCall(u"" #Op, [=, this] {                                                             \
            Quietly(*this, u"" #Op, [&] {                                                         \
                if (ComPtr<IRenderEngine> engine = GetRender(window))                             \
                    static_cast<IRenderObj*>(engine.Get())->Op(flags, x, y);                      \
            });                                                                                   \
        });                                                                                       \
    }

VREN_MOUSE(OnMouseMove)
VREN_MOUSE(OnLButtonDown)
VREN_MOUSE(OnLButtonUp)
VREN_MOUSE(OnLButtonDblClk)
VREN_MOUSE(OnRButtonDown)
VREN_MOUSE(OnRButtonUp)

#undef VREN_MOUSE

void CImplRenderMgr::Redraw(HWND window)
{
    PostCall(u"Redraw", [=, this] {
        if (ComPtr<IRenderEngine> engine = GetRender(window))
            static_cast<IRenderObj*>(engine.Get())->SetDirty(true);
    });
}

void CImplRenderMgr::SetSponsor(HWND window, std::shared_ptr<BitmapCore> picture, const std::u16string& link)
{
    if (!picture)
        return;
    PostCall(u"SetSponsor", [=, this] {
        Quietly(*this, u"SetSponsor", [&] {
            if (ComPtr<IRenderEngine> engine = GetRender(window))
                engine->SetBackgroundImage(picture.get(), link);
        });
    });
}

void CImplRenderMgr::ShowNextUser(HWND window, bool value)
{
    PostCall(u"ShowNextUser", [=, this] {
        ComPtr<IRenderEngine> engine = GetRender(window);
        IFullScreenControl* controls = nullptr;
        if (engine && SUCCEEDED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) && controls) {
            ComPtr<IFullScreenControl> keep;
            keep.Attach(controls);
            keep->ShowNextUser(value);
        }
    });
}

void CImplRenderMgr::ShowPrevUser(HWND window, bool value)
{
    PostCall(u"ShowPrevUser", [=, this] {
        ComPtr<IRenderEngine> engine = GetRender(window);
        IFullScreenControl* controls = nullptr;
        if (engine && SUCCEEDED(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls))) && controls) {
            ComPtr<IFullScreenControl> keep;
            keep.Attach(controls);
            keep->ShowPrevUser(value);
        }
    });
}

void CImplRenderMgr::OnSize(HWND window, int32_t type, int32_t cx, int32_t cy)
{
    // The lock is held across the push, so that the latest size and the order of the tasks agree.
    CriticalSectionLock g(m_lock);
    m_latestSize = SIZE{cx, cy};
    PostCall(u"OnSize", [=, this] { DoOnSize(window, type, cx, cy); });
}

void CImplRenderMgr::DoOnSize(HWND window, int32_t type, int32_t cx, int32_t cy)
{
    {
        CriticalSectionLock g(m_lock);
        if (m_latestSize.cx != cx || m_latestSize.cy != cy)
            return; // a newer size is on its way
    }
    switch (type) {
    case 1: // minimized
        PauseWindow(window, true);
        m_minimized = true;
        m_maximized = false;
        return;
    case 2: // maximized
        if (m_minimized)
            PauseWindow(window, false);
        m_minimized = false;
        m_maximized = true;
        break;
    case 0: // restored
        if (m_maximized) {
            m_maximized = false;
        } else if (m_minimized) {
            PauseWindow(window, false);
            m_minimized = false;
        }
        break;
    default:
        return;
    }
    if (cx < 10 || cy < 10)
        return;
    if (ComPtr<IRenderEngine> engine = GetRender(window))
        engine->SetSize(cx, cy, true);
}

// ---- desktop view -----------------------------------------------------------------------------

void CImplRenderMgr::OnDskViewStream(int32_t source, CAObject* packet)
{
    PostCall(u"OnDskViewStream", [=, this, p = CObjPtr<CAObject>(packet)] { DoDskViewStream(source, p.Get()); });
}

void CImplRenderMgr::DoDskViewStream(int32_t source, CAObject* packet)
{
    try {
        auto* frame = dynamic_cast<CVideoFrame*>(packet);
        if (!frame)
            return;
        // A packet of another source would be decoded into the wrong picture.
        if (m_frameMgr && m_frameMgr->GetSourceId() != source)
            return;
        if (!m_frameMgr && source != 0) {
            m_frameMgr = new CDesktopFrameMgr(source);
            m_dskStartTick = -1; // a new share starts at once
        }
        m_dskSource = source;
        if (!m_frameMgr)
            return;
        if (frame->m_nWidth != m_lastDskSize.cx || frame->m_nHeight != m_lastDskSize.cy || frame->m_nType != m_lastDskFormat) {
            // Another size or codec means a new decoder: only the first packet of a key picture may
            // bring one, and not more often than kDskRestartMs, so that a sender alternating sizes
            // cannot keep every picture from being shown. Other packets of another size are dropped.
            const bool keyStart = (frame->m_bFlags & (FF_FIRST_FRAME | FF_KEY_FRAME)) == (FF_FIRST_FRAME | FF_KEY_FRAME);
            const int64_t now = int64_t(GetTickCount64());
            if (!keyStart)
                return;
            if (m_dskStartTick >= 0 && now - m_dskStartTick < kDskRestartMs) {
                if (!m_dskRefusalLogged)
                    LogWrite(RM_LOG(LOG_WARNING), u"Desktop view restart for %dx%d codec %d refused: restarted %d ms ago",
                             frame->m_nWidth, frame->m_nHeight, frame->m_nType, int(now - m_dskStartTick));
                m_dskRefusalLogged = true;
                return;
            }
            m_dskStartTick = now;
            m_dskRefusalLogged = false;
            m_lastDskSize = SIZE{frame->m_nWidth, frame->m_nHeight};
            m_lastDskFormat = frame->m_nType;
            m_frameMgr->Start(frame->m_nWidth, frame->m_nHeight, frame->m_nType);
        }
        const int number = CDesktopFrameMgr::PacketFrameNumber(*frame);
        const int sequence = CDesktopFrameMgr::PacketSequenceNumber(*frame);
        if (frame->m_bFlags & FF_LAST_FRAME)
            LogWrite(RM_LOG(LOG_INFO), u"Last: %d s:%d", number, sequence);
        if (frame->m_bFlags & FF_FIRST_FRAME)
            LogWrite(RM_LOG(LOG_INFO), u"First: %d s:%d", number, sequence);
        m_frameMgr->AddPacket(frame);
        if (CObjPtr<CVideoFrame> done = m_frameMgr->Read()) {
            m_lastDskFrame = done;
            CObjPtr<CAObject> shown = m_lastDskFrame;
            FanOut(u"DskViewFrame", [&](IVCRenEng* e) { e->DskViewFrame(shown.Get()); });
        }
    } catch (...) {
        // The stream goes on with its next packet; what stopped this one is told once.
        LogFailure(u"DskViewStream");
    }
}

void CImplRenderMgr::CleanFrameMgr()
{
    PostCall(u"CleanFrameMgr", [this] { DoCleanFrameMgr(); });
}

void CImplRenderMgr::DoCleanFrameMgr()
{
    if (CObjPtr<CDesktopFrameMgr> mgr = std::move(m_frameMgr))
        mgr->Stop();
    m_lastDskFrame = nullptr;
    m_lastDskSize = SIZE{-1, -1};
}

// ---- recording --------------------------------------------------------------------------------

void CImplRenderMgr::OnAudioMix(const AudioBlock* block, int32_t time, int32_t key)
{
    if (!block)
        return;
    PostCall(u"OnAudioMix", [=, this, b = *block] { DoAudioMix(b, time, key); });
}

void CImplRenderMgr::DoAudioMix(const AudioBlock& block, int32_t time, int32_t key)
{
    CObjPtr<REC> recorder;
    {
        CriticalSectionLock g(m_lock);
        if (m_recordingOn.load())
            recorder = m_recorder;
    }
    if (!recorder)
        return;
    CriticalSectionLock lock(GetRecordingLock());
    if (!block.samples.empty())
        recorder->AddAudio(block.samples.data(), static_cast<DWORD>(block.samples.size()), static_cast<DWORD>(time),
                           static_cast<DWORD>(key));
    recorder->PumpAudio();
}

// ---- render modes and full screen -------------------------------------------------------------

void CImplRenderMgr::SetRenderMode(HWND window, int32_t mode, CVCUser* user, bool flag)
{
    PostCall(u"SetRenderMode", [=, this, u = CObjPtr<CVCUser>(user)] {
        if (RenderModeSwitch fn = CurrentSwitch())
            fn(*this, window, mode, u.Get(), flag, nullptr);
    });
}

void CImplRenderMgr::SetFullScreenMode(HWND window, CVCUser* user, bool, bool a, bool b)
{
    PostCall(u"SetFullScreenMode", [=, this, u = CObjPtr<CVCUser>(user)] { DoSetFullScreenMode(window, u.Get(), a, b); });
}

void CImplRenderMgr::DoSetFullScreenMode(HWND window, CVCUser* user, bool a, bool b)
{
    ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(GetRender(window).Get());
    if (!vc || !GetRenderEvents() || !TryLock())
        return;
    PostSinkCall([u = CObjPtr<CVCUser>(user), a, b](RenderEvents& s) { s.SetFullscreen(u.Get(), a, b); });
}

void CImplRenderMgr::InitFullScreen(HWND source, HWND full, CVCUser* user)
{
    PostCall(u"InitFullScreen", [=, this, u = CObjPtr<CVCUser>(user)] { DoInitFullScreen(source, full, u.Get()); });
}

void CImplRenderMgr::DoInitFullScreen(HWND source, HWND full, CVCUser* user)
{
    {
        CriticalSectionLock g(m_lock);
        if (!m_fullScreenLocked)
            return;
    }
    ComPtr<IVCRenEng> from = QueryRenderInterface<IVCRenEng>(GetRender(source).Get());
    if (GetRender(full) || !from)
        return;
    CObjPtr<CVideoCallState> state = from->GetCallState();
    state->m_featured = user;
    if (RenderModeSwitch fn = CurrentSwitch())
        fn(*this, full, 4, user, GetWindowFlag(), state.Get());
    if (ComPtr<IRenderEngine> engine = GetRender(full)) {
        Unlock();
        engine->Pause(true);
        engine->SetFullScreen(true);
        if (ComPtr<IVCRenEng> vc = QueryRenderInterface<IVCRenEng>(engine.Get()))
            vc->SetMainUser(user);
        engine->LayoutScene(true);
        engine->Pause(false);
        const UIRecord exit{nullptr, nullptr, IUIObj::uiExitFullScreen, 3.0f};
        AddUI(&exit);
        PostSinkCall([](RenderEvents& s) { s.UserChanged(); });
    } else if (GetRenderEvents()) {
        PostSinkCall([](RenderEvents& s) { s.SetFullscreen(nullptr, false, false); });
    }
}

void CImplRenderMgr::UserChanged()
{
    PostCall(u"UserChanged", [this] { PostSinkCall([](RenderEvents& s) { s.UserChanged(); }); });
}

// ---- GUI-thread requests ----------------------------------------------------------------------

void CImplRenderMgr::ShowCallUI(CVCUser* first, CVCUser* second, bool phone)
{
    const bool local = first && first->m_bSelf;
    if (local && phone && second)
        second->m_nHasNumberType = 1;
    UIRecord record;
    record.first = first;
    record.second = second;
    record.type = phone ? (local ? IUIObj::uiMyCallPhone : IUIObj::uiSomeCallPhone) : (local ? IUIObj::uiMyCall : IUIObj::uiSomeCall);
    record.time = -1.0f;
    AddUI(&record);
}

void CImplRenderMgr::CancelCallTo(CVCUser* user)
{
    PostSinkCall([u = CObjPtr<CVCUser>(user)](RenderEvents& s) {
        s.CancelCallTo(u ? u->GetId() : std::u16string(), u && u->m_nHasNumberType.load() != 0);
    });
}

void CImplRenderMgr::DropCall(CVCUser* user)
{
    PostSinkCall([u = CObjPtr<CVCUser>(user)](RenderEvents& s) { s.DropCall(u ? static_cast<LONG>(u->GetRemoteId()) : 0); });
}

void CImplRenderMgr::MinimizeUser(CVCUser* user)
{
    PostSinkCall([u = CObjPtr<CVCUser>(user)](RenderEvents& s) { s.Minimize(u.Get(), true); });
}

void CImplRenderMgr::RestoreUser(CVCUser* user)
{
    PostSinkCall([u = CObjPtr<CVCUser>(user)](RenderEvents& s) { s.Minimize(u.Get(), false); });
}

void CImplRenderMgr::StopSharing()
{
    PostSinkCall([](RenderEvents& s) {
        s.SetSharingState(0, 1, 0);
        s.StopSharing();
    });
}

} // namespace RenderEngine
