#include "platform/gfx/D3D9.h"
#include "render/RenderMgrImpl.h"

#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "platform/threads/Sync.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/HeadlessLoop.h"
#include "render/VCallRenderHost.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/GuiTaskQueue.h"
#include "testing/FnTask.h"
#include "vcall/REC.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace render_mgr_tests {

namespace {

using namespace render_test;

std::string CurrentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Engines that went, and the thread the last one went on.
struct Departures {
    std::atomic<int> count{0};
    std::mutex lock;
    std::string lastThread;
    int load() { return count.load(); }
};

// A test engine that reports where it was initialised and when it goes.
class WatchedEngine : public TestEngine {
public:
    explicit WatchedEngine(Departures* gone = nullptr) : m_gone(gone) {}
    ~WatchedEngine() override
    {
        if (!m_gone)
            return;
        std::lock_guard g(m_gone->lock);
        m_gone->lastThread = CurrentThreadName();
        ++m_gone->count;
    }
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool flag) override
    {
        initThread = CurrentThreadName();
        if (onInit)
            onInit();
        return TestEngine::Init(window, state, flag);
    }
    std::string initThread;
    std::function<void()> onInit;

private:
    Departures* m_gone;
};

HWND Window(uintptr_t n) { return reinterpret_cast<HWND>(n); }

// The process's manager, held for the test.
class RenderMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
        impl = static_cast<CImplRenderMgr*>(mgr.Get());
    }
    void TearDown() override
    {
        mgr = nullptr;
        ReleaseTestThreadContext();
    }

    // Registers a new engine (the manager keeps the only reference).
    WatchedEngine* Attach(HWND window, Departures* gone = nullptr, bool flag = true)
    {
        ComPtr<WatchedEngine> engine(new WatchedEngine(gone));
        EXPECT_TRUE(mgr->SetRender(engine.Get(), window, flag));
        return engine.Get();
    }
    // Runs `fn` on the render thread and waits for it.
    void OnRenderThread(std::function<void()> fn)
    {
        RunOnRenderThread(impl, fn);
    }

    ComPtr<IRenderMgr> mgr;
    CImplRenderMgr* impl = nullptr;
};

TEST(RenderMgrLife, OneManagerWhileHeldAndANewOneWithANewThreadAfterwards)
{
    SysUtilsInitialize();
    ComPtr<IRenderMgr> a, b;
    ASSERT_EQ(GetRenderMgr(&a), S_OK);
    ASSERT_EQ(GetRenderMgr(&b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->AddRef(), 3u) << "one process-wide count";
    EXPECT_EQ(a->Release(), 2u);
    Departures gone;
    ComPtr<WatchedEngine> engine(new WatchedEngine(&gone));
    ASSERT_TRUE(a->SetRender(engine.Get(), Window(0x100), true));
    EXPECT_EQ(engine->initThread, "RenderMgr");
    const DWORD firstThread = static_cast<CImplRenderMgr*>(a.Get())->GetRenderThreadId();
    engine = nullptr;
    b = nullptr;
    EXPECT_EQ(gone.load(), 0);
    a = nullptr; // the last release shuts the manager down
    EXPECT_EQ(gone.load(), 1) << "the registry was emptied on the render thread";

    ComPtr<IRenderMgr> c;
    ASSERT_EQ(GetRenderMgr(&c), S_OK);
    EXPECT_FALSE(c->GetRender(Window(0x100)));
    ComPtr<WatchedEngine> next(new WatchedEngine);
    ASSERT_TRUE(c->SetRender(next.Get(), Window(0x100), true));
    EXPECT_NE(static_cast<CImplRenderMgr*>(c.Get())->GetRenderThreadId(), firstThread);
    next = nullptr;
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(c->QueryInterface(IUnknown::kIID, unknown.OutVoid()), S_OK);
    EXPECT_EQ(c->QueryInterface(IRenderEngine::kIID, unknown.OutVoid()), E_NOINTERFACE);
    unknown = nullptr;
    c = nullptr;
    ReleaseTestThreadContext();
}

TEST_F(RenderMgrTest, SetRenderInitialisesOnTheRenderThreadAndReplacesAWindowsEngine)
{
    EXPECT_FALSE(mgr->SetRender(nullptr, Window(1), true));
    Departures gone;
    WatchedEngine* first = Attach(Window(1), &gone);
    WatchedEngine* other = Attach(Window(2));
    EXPECT_EQ(first->initThread, "RenderMgr");
    EXPECT_EQ(first->inits.load(), 1);
    EXPECT_TRUE(first->IsPaused()) << "registered, not started";
    EXPECT_EQ(mgr->GetRender(Window(1)).Get(), static_cast<IRenderEngine*>(first));
    ASSERT_TRUE(first->initState) << "a new engine gets a call state";
    EXPECT_EQ(first->initState->m_renderMode, 0);

    // A failing Init leaves the registration as it was and shuts the engine down.
    ComPtr<WatchedEngine> failing(new WatchedEngine);
    failing->failInitCall = true;
    EXPECT_FALSE(mgr->SetRender(failing.Get(), Window(1), false));
    EXPECT_EQ(failing->shutdowns.load(), 1);
    EXPECT_EQ(mgr->GetRender(Window(1)).Get(), static_cast<IRenderEngine*>(first));
    EXPECT_TRUE(impl->GetWindowFlag());
    failing = nullptr;

    // A second engine for the window releases the first and moves the window to the end.
    WatchedEngine* second = Attach(Window(1), nullptr, false);
    EXPECT_EQ(gone.load(), 1);
    EXPECT_FALSE(impl->GetWindowFlag());
    std::vector<IRenderEngine*> order;
    impl->ForEachEngine([&](IRenderEngine* e) { order.push_back(e); });
    EXPECT_EQ(order, (std::vector<IRenderEngine*>{other, second}));
}

TEST_F(RenderMgrTest, RemovalsFindOnlyTheRegisteredEngine)
{
    Departures gone;
    WatchedEngine* engine = Attach(Window(3), &gone);
    ComPtr<WatchedEngine> stale(new WatchedEngine);
    stale->Init(Window(3), nullptr, false); // knows the window, but is not the registered engine
    EXPECT_TRUE(mgr->RemoveRender(stale.Get()));
    EXPECT_TRUE(mgr->RemoveRender(nullptr));
    EXPECT_EQ(mgr->GetRender(Window(3)).Get(), static_cast<IRenderEngine*>(engine));
    EXPECT_FALSE(mgr->GetRender(Window(4)));
    EXPECT_FALSE(mgr->GetRender(nullptr));

    EXPECT_TRUE(mgr->RemoveRender(engine));
    EXPECT_FALSE(mgr->GetRender(Window(3)));
    OnRenderThread([] {});
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(gone.lastThread, "RenderMgr") << "an engine goes on the thread its timer belongs to";

    Attach(Window(5), &gone);
    EXPECT_TRUE(mgr->RemoveWindowRender(Window(5)));
    EXPECT_FALSE(mgr->GetRender(Window(5)));
    EXPECT_EQ(gone.load(), 2);
    EXPECT_TRUE(mgr->RemoveWindowRender(Window(6)));
}

TEST_F(RenderMgrTest, PauseRunsTheEngineAtTheWindowsReportedSize)
{
    WatchedEngine* engine = Attach(Window(7));
    win::ui::SetRenderClientSize(Window(7), SIZE{400, 300});
    mgr->Pause(Window(7), false);
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_EQ(engine->GetSize(), (SIZE{400, 300}));
    mgr->Pause(Window(7), true);
    mgr->Pause(Window(7), true);
    mgr->Pause(Window(7), false);
    EXPECT_TRUE(engine->IsPaused()) << "pauses nest";
    mgr->Pause(Window(8), false); // no engine: nothing
    mgr->RemoveWindowRender(Window(7));
    win::ui::ForgetFrameSlot(Window(7));
}

TEST_F(RenderMgrTest, SnapshotsCopyTheLastPresentedFrame)
{
    WatchedEngine* engine = Attach(Window(9));
    OnRenderThread([&] { engine->SetBackgroundColor(RGB(0, 200, 0)); });
    mgr->Pause(Window(9), false);
    OnRenderThread([&] {
        engine->SetDirty(true);
        engine->GetAppTimer()->Stop();
        engine->GetAppTimer()->Advance(0.1f);
        engine->RenderFrame();
    });
    ASSERT_GE(engine->presents.load(), 1);
    BitmapCore* shot = mgr->GetSnapShot(Window(9));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 64);
    EXPECT_EQ(shot->GetHeight(), 64);
    EXPECT_EQ(QColor(shot->GetImage().pixel(5, 5)).green(), 200);
    EXPECT_EQ(mgr->GetSnapShot(Window(10)), nullptr) << "no engine for the window";
    mgr->RemoveWindowRender(Window(9));
    win::ui::ForgetFrameSlot(Window(9));
}

TEST_F(RenderMgrTest, ALateSnapshotAnswersNoneAndItsResultIsDropped)
{
    Attach(Window(11));
    win::ui::PresentFrame(Window(11), QImage(8, 8, QImage::Format_RGB32));
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl->Push(testsupport::Task([&] { WaitForSingleObject(gate, 60000); }).Get());
    EXPECT_EQ(mgr->GetSnapShot(Window(11)), nullptr) << "the render thread did not answer in time";
    SetEvent(gate);
    OnRenderThread([] {});
    CloseHandle(gate);
    BitmapCore* shot = mgr->GetSnapShot(Window(11));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 8);
    mgr->RemoveWindowRender(Window(11));
    win::ui::ForgetFrameSlot(Window(11));
}

TEST_F(RenderMgrTest, SynchronousCallsFromTheRenderThreadRunAtOnce)
{
    WatchedEngine* target = Attach(Window(12));
    ComPtr<WatchedEngine> caller(new WatchedEngine);
    caller->onInit = [&] {
        mgr->Pause(Window(12), false);
        EXPECT_EQ(mgr->GetSnapShot(Window(13)), nullptr);
    };
    EXPECT_TRUE(mgr->SetRender(caller.Get(), Window(14), true));
    EXPECT_FALSE(target->IsPaused());
    caller = nullptr;
    mgr->RemoveWindowRender(Window(12));
    mgr->RemoveWindowRender(Window(14));
}

TEST_F(RenderMgrTest, FanOutsReadTheCountAgainAtEveryStep)
{
    WatchedEngine* a = Attach(Window(20));
    WatchedEngine* b = Attach(Window(21));
    WatchedEngine* c = Attach(Window(22));
    std::vector<IRenderEngine*> seen;
    OnRenderThread([&] {
        impl->ForEachEngine([&](IRenderEngine* e) {
            seen.push_back(e);
            if (e == a) {
                impl->RemoveWindowRender(Window(21)); // runs at once on the render thread
                ComPtr<WatchedEngine> late(new WatchedEngine);
                impl->SetRender(late.Get(), Window(23), true);
            }
        });
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], static_cast<IRenderEngine*>(a));
    EXPECT_EQ(seen[1], static_cast<IRenderEngine*>(c)) << "the removed window is skipped by its place";
    EXPECT_EQ(seen[2], mgr->GetRender(Window(23)).Get()) << "the added one is seen";
    (void)b;
    for (uintptr_t w = 20; w <= 23; ++w)
        mgr->RemoveWindowRender(Window(w));
}

TEST_F(RenderMgrTest, TheFullScreenLockIsTakenOnce)
{
    EXPECT_TRUE(mgr->TryLock());
    EXPECT_FALSE(mgr->TryLock());
    mgr->Unlock();
    EXPECT_TRUE(mgr->TryLock());
    mgr->Unlock();
    EXPECT_TRUE(mgr->GetVideoFormats()->empty());
    mgr->SetVideoFormats({0x30323449});
    EXPECT_TRUE(mgr->GetVideoFormats()->empty()) << "the manager keeps no formats";
}

// A sink of the render events that counts its own life.
class CountingEvents : public RenderEvents {
public:
    void CancelCallTo(const std::u16string&, bool) override {}
    void OnRenderChanged(BYTE, bool, bool) override {}
    void DropCall(LONG) override {}
    void SetSharingState(LONG, LONG, LONG) override {}
    void StopSharing() override {}
    void Minimize(CVCUser*, bool) override {}
    void SetFullscreen(CVCUser*, bool, bool) override {}
    void UserChanged() override {}
};

TEST_F(RenderMgrTest, CallControlReachesTheManagerThroughItsRenderHost)
{
    CVCallRenderHost host;
    EXPECT_EQ(host.GetRenderMgr(), mgr.Get());
    VCallHosts hosts;
    hosts.render = &host;
    SetVCallHosts(hosts);
    CObjPtr<RenderEvents> sink(new CountingEvents);
    CallRender().SetRenderEvents(sink.Get());
    EXPECT_EQ(mgr->GetRenderEvents().Get(), sink.Get());
    EXPECT_EQ(sink->RefCountObj(), 2) << "the test's and the manager's";
    ASSERT_TRUE(mgr->TryLock());
    CallRender().Unlock();
    EXPECT_TRUE(mgr->TryLock());
    mgr->Unlock();
    CallRender().SetRenderEvents(nullptr);
    EXPECT_EQ(sink->RefCountObj(), 1);
    EXPECT_TRUE(CallRender().CheckPixelShader2Support()) << "llvmpipe";
    EXPECT_TRUE(CallRender().Check3DSupport());
    gfx::testing::GetSeam().createDevice = D3DERR_OUTOFVIDEOMEMORY;
    EXPECT_TRUE(CallRender().Check3DSupport()) << "Direct3D is there, the device failed otherwise";
    gfx::testing::GetSeam().noContext = true;
    EXPECT_FALSE(CallRender().Check3DSupport());
    EXPECT_FALSE(CallRender().CheckPixelShader2Support());
    gfx::testing::GetSeam() = {};
    SetVCallHosts(VCallHosts{});
}

TEST_F(RenderMgrTest, GuiTasksTravelUntilTheManagerGoes)
{
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    int ran = 0;
    struct Task : CTaskGui {
        explicit Task(int& n) : count(n) {}
        void Execute() override { ++count; }
        int& count;
    };
    ComPtr<CTaskGui> task(new Task(ran));
    impl->PostGuiTask(task.Get());
    loop.RunUntil([&] { return ran == 1; }, 20000);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(task->GetOwner() != nullptr, true) << "tagged with the manager's marshal";
    CUIMarshal* marshal = task->GetOwner();
    mgr = nullptr; // the manager goes: its marshal dies
    EXPECT_FALSE(marshal->IsAlive());
}

// The recorder slots need a signed-in user's folder for the recording's files.
class RenderMgrRecorder : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    }
    void TearDown() override
    {
        mgr = nullptr;
        GetSignedInUser()->SetJid(u"");
        log_tests::LogTest::TearDown();
    }
    ComPtr<IRenderMgr> mgr;
};

TEST_F(RenderMgrRecorder, TheRecorderAnswersForIdZeroOrTheRecordedEngineWhileRecording)
{
    EXPECT_EQ(mgr->GetRecorderRid(), -1);
    EXPECT_EQ(mgr->GetRecorder(0), nullptr);
    mgr->SetRecorderRid(7);
    mgr->StartRecorder();
    EXPECT_TRUE(IsRecordingActive());
    REC* rec = mgr->GetRecorder(0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(mgr->GetRecorder(7), rec);
    EXPECT_EQ(mgr->GetRecorder(8), nullptr);
    {
        CRecWriteLock seven(7), eight(8);
        EXPECT_EQ(seven.Recorder(), static_cast<IRecordingAccess*>(rec)) << "the write lock agrees";
        EXPECT_EQ(eight.Recorder(), nullptr);
    }
    mgr->SetRecorderRid(8);
    EXPECT_EQ(mgr->GetRecorder(8), rec);
    {
        CRecWriteLock eight(8);
        EXPECT_NE(eight.Recorder(), nullptr);
    }
    RecordedCallInfo info;
    mgr->StopRecorder(&info);
    EXPECT_FALSE(IsRecordingActive());
    EXPECT_EQ(mgr->GetRecorder(0), nullptr);
    EXPECT_EQ(mgr->GetRecorder(8), nullptr);
    CRecWriteLock after(0);
    EXPECT_EQ(after.Recorder(), nullptr);
}

} // namespace

} // namespace render_mgr_tests
