#include "render/RenderEngine.h"

#include "platform/threads/Tick.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace render_engine_tests {

namespace {

using namespace render_test;

// An engine on the test thread, whose tick clock the test moves by hand; the engine's window is a
// window id of the test thread that keeps what is posted to it.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        SYSUtils::GetThreadCtx(&ctx);
        m_savedOffset = win::GetTickOffset();
        win::FreezeTickClock(true);
        win::SetTickOffset(win::TickOffsetFor(0x10000));
        window = win::CreateWindowId([this](HWND, UINT message, WPARAM wParam, LPARAM) {
            posted.emplace_back(message, wParam);
            return LRESULT(0);
        });
        engine->AddChild(child.Get());
    }
    void TearDown() override
    {
        engine = nullptr;
        child = nullptr;
        Posted();
        win::DestroyWindowId(window);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        ctx = nullptr;
        ReleaseTestThreadContext();
    }
    // Moves the clock on and runs the timers that fell due on this thread. RunSchedules' own probe is
    // due now and goes before a timer due at the same instant, so a timer fires once the clock has
    // passed its time: a tick takes kTick.
    static constexpr DWORD kTick = kRenderTickMs + 1;
    void Advance(DWORD ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        ctx->RunSchedules();
    }
    // The messages posted to the window since the last call.
    std::vector<std::pair<UINT, WPARAM>> Posted()
    {
        MSG msg;
        while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return std::exchange(posted, {});
    }

    ComPtr<SYSUtils::IThreadCtx> ctx;
    HWND window = nullptr;
    std::vector<std::pair<UINT, WPARAM>> posted;
    std::vector<std::string> journal;
    ComPtr<TestEngine> engine{new TestEngine};
    ComPtr<TestObj> child = MakeObj(u"child", &journal);

private:
    int64_t m_savedOffset = 0;
};

TEST_F(EngineTest, PausesNestAndEveryResumeToDepthZeroRestartsTheEnvironmentAndTimer)
{
    EXPECT_TRUE(engine->IsPaused());
    EXPECT_TRUE(engine->Init(window, nullptr, true));
    EXPECT_TRUE(engine->IsPaused()) << "Init alone does not start an engine";
    EXPECT_FALSE(engine->IsTimerArmed());
    EXPECT_EQ(engine->GetWindow(), window);

    struct Step {
        bool pause;
        int depth;
        bool paused;
        int inits, releases;
        bool armed;
    } steps[] = {
        {true, 1, true, 0, 1, false},  {true, 2, true, 0, 1, false},  {false, 1, true, 0, 1, false},
        {false, 0, false, 1, 1, true}, {false, 0, false, 2, 1, true}, {true, 1, true, 2, 2, false},
        {true, 2, true, 2, 2, false},  {false, 1, true, 2, 2, false}, {false, 0, false, 3, 2, true},
    };
    int n = 0;
    for (const Step& s : steps) {
        engine->Pause(s.pause);
        EXPECT_EQ(engine->GetPauseDepth(), s.depth) << "step " << n;
        EXPECT_EQ(engine->IsPaused(), s.paused) << "step " << n;
        EXPECT_EQ(engine->initEnvironments.load(), s.inits) << "step " << n;
        EXPECT_EQ(engine->releaseEnvironments.load(), s.releases) << "step " << n;
        EXPECT_EQ(engine->IsTimerArmed(), s.armed) << "step " << n;
        ++n;
    }
    EXPECT_TRUE(child->IsVisible()) << "pausing writes only the engine's own flag";
    engine->Shutdown();
    EXPECT_FALSE(engine->IsTimerArmed());
}

TEST_F(EngineTest, TheTimerTicksEvery25msAndDrawsOnlyADirtyTree)
{
    engine->Init(window, nullptr, false);
    engine->Pause(false);
    Posted();
    engine->SetDirty(true);
    Advance(kTick - 1);
    EXPECT_EQ(engine->renders.load(), 0);
    Advance(1);
    EXPECT_EQ(engine->renders.load(), 1);
    EXPECT_EQ(engine->presents.load(), 1);
    EXPECT_FALSE(engine->IsDirty());
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_RENDER_LAYOUT_DRAWN, 0}}))
        << "the resume asked for the layout message after the next drawn frame";
    EXPECT_NEAR(engine->GetElapsedAtTick(), kTick * 0.001f, 1e-6);
    EXPECT_TRUE(engine->IsTimerArmed()) << "each tick re-arms the one-shot timer";

    Advance(kTick); // nothing dirty
    EXPECT_EQ(engine->renders.load(), 1);
    EXPECT_TRUE(Posted().empty());

    // A frame that fails to draw stays dirty and is drawn on the next tick.
    engine->failRender = true;
    child->SetDirty(true);
    Advance(kTick);
    EXPECT_EQ(engine->renders.load(), 2);
    EXPECT_EQ(engine->presents.load(), 1);
    EXPECT_TRUE(engine->IsDirty());
    engine->failRender = false;
    Advance(kTick);
    EXPECT_EQ(engine->renders.load(), 3);
    EXPECT_EQ(engine->presents.load(), 2);
    EXPECT_FALSE(engine->IsDirty());
    EXPECT_EQ(win::ui::LastPresentedFrame(window).size(), QSize(64, 64));

    // A tick whose elapsed time is 0 is skipped.
    engine->SetDirty(true);
    engine->RenderFrame();
    EXPECT_EQ(engine->renders.load(), 3);

    engine->Pause(true);
    Advance(100);
    EXPECT_EQ(engine->renders.load(), 3) << "a paused engine has no timer";
}

TEST_F(EngineTest, ARunningAnimationPostsTheLayoutMessageAfterTheFrame)
{
    engine->Init(window, nullptr, false);
    engine->Pause(false);
    Advance(kTick);
    Posted();
    child->SetEffect(ComPtr<TestEffect>(new TestEffect(2)).Get());
    child->SetDirty(true);
    Advance(kTick);
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_RENDER_LAYOUT_DRAWN, 0}}));
}

TEST_F(EngineTest, SetSizeRestartsOnlyARunningEngineForANewSize)
{
    engine->Init(window, nullptr, false);
    engine->SetSize(64, 64, false);
    engine->SetSize(320, 240, false);
    EXPECT_EQ(engine->GetSize(), (SIZE{320, 240}));
    EXPECT_EQ(engine->initEnvironments.load(), 0) << "a paused engine only stores the size";
    engine->Pause(false);
    EXPECT_EQ(engine->device->lastWidth, 320);
    engine->SetDirtyEx(false, true);
    engine->SetSize(320, 240, false);
    EXPECT_EQ(engine->initEnvironments.load(), 1);
    EXPECT_FALSE(engine->IsDirty());
    engine->SetSize(640, 480, false);
    EXPECT_EQ(engine->initEnvironments.load(), 2);
    EXPECT_EQ(engine->releaseEnvironments.load(), 1);
    EXPECT_EQ(engine->device->lastWidth, 640);
    EXPECT_TRUE(engine->IsDirty()) << "the scene is laid out again";
    EXPECT_EQ(engine->GetClientRect(), (RECT{0, 0, 640, 480}));
}

TEST_F(EngineTest, AFailedEnvironmentMarksTheDeviceLostAndNothingIsDrawn)
{
    engine->Init(window, nullptr, false);
    engine->failInit = true;
    engine->Pause(false);
    EXPECT_TRUE(engine->IsDeviceLost());
    engine->SetDirty(true);
    Advance(kTick);
    Advance(kTick);
    EXPECT_EQ(engine->renders.load(), 0) << "the base's OnDeviceLost skips every frame";
}

TEST_F(EngineTest, TheCursorMessageFollowsEveryChangeOfTheAskedCursor)
{
    engine->Init(window, nullptr, false);
    engine->Pause(false);
    Posted();
    const HCURSOR hand = win::ui::LoadSystemCursor(IDC_HAND_ID);
    child->cursor = hand;
    EXPECT_FALSE(engine->OnMouseMove(0, 1, 1));
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_RENDER_CURSOR, reinterpret_cast<WPARAM>(hand)}}));
    EXPECT_FALSE(engine->OnMouseMove(0, 2, 2));
    EXPECT_TRUE(Posted().empty()) << "the same cursor again: nothing";
    child->cursor = nullptr;
    engine->OnMouseMove(0, 3, 3);
    EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{{WM_RENDER_CURSOR, 0}})) << "null: the arrow";
}

TEST(AppTimerTest, AStoppedClockMovesOnlyByAdvanceAndARunningOneTakesItWhenStopped)
{
    const int64_t saved = win::GetTickOffset();
    win::FreezeTickClock(true);
    win::SetTickOffset(win::TickOffsetFor(100000));
    ComPtr<CImplAppTimer> clock(new CImplAppTimer);
    clock->Start();
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 0.0) << "the first start sets the base time";
    win::SetTickOffset(win::GetTickOffset() + 1500);
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 1.5);
    EXPECT_DOUBLE_EQ(clock->GetElapsedTime(), 1.5);
    EXPECT_DOUBLE_EQ(clock->GetElapsedTime(), 0.0);
    clock->Advance(0.5);
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 1.5) << "no visible step while running";
    clock->Stop();
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 2.0);
    win::SetTickOffset(win::GetTickOffset() + 10000);
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 2.0) << "stopped";
    clock->Advance(0.25);
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 2.25);
    EXPECT_DOUBLE_EQ(clock->GetElapsedTime(), 0.25);
    clock->Start();
    EXPECT_DOUBLE_EQ(clock->GetAppTime(), 2.25) << "it goes on from where it stopped";
    EXPECT_NEAR(clock->GetAbsoluteTime(), 111.5, 1e-9);
    win::SetTickOffset(saved);
    win::FreezeTickClock(false);
}

class InvalidateRecord : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        previous = SetRecordingAccess(&rec);
    }
    void TearDown() override
    {
        SetRecordingAccess(previous);
        EngineTest::TearDown();
    }
    MemoryRecording rec;
    IRecordingAccess* previous = nullptr;
};

TEST_F(InvalidateRecord, IsWrittenOncePerLevelWithTheEngineHeaderFirst)
{
    const std::string id = Hex({BYTE(engine->GetRecordingId()), BYTE(engine->GetRecordingId() >> 8),
                                BYTE(engine->GetRecordingId() >> 16), BYTE(engine->GetRecordingId() >> 24)});
    rec.rid = static_cast<DWORD>(engine->GetRecordingId()); // the recorded engine
    engine->SetDirtyEx(true, true);
    engine->SetDirtyEx(true, false); // lower than what is recorded: nothing
    engine->SetDirtyEx(false, true); // a clearing: nothing
    EXPECT_EQ(rec.level, 2);
    rec.level = 0; // the recorder lowers it
    child->SetDirty(true);           // reaches the engine as a non-recursive mark
    EXPECT_EQ(rec.level, 1);
    const std::string header = "00000100 85" + id + "02000000";
    const std::vector<BYTE> expected =
        FromHex(header + "00000100 01" + id + "01 01" + header + "00000100 01" + id + "01 00");
    EXPECT_EQ(Hex(rec.data.bytes), Hex(expected));
    EXPECT_EQ(Hex(rec.index.bytes), Hex(FromHex("00000000 0d000000 18000000 25000000")));

    // Another engine's records are not kept while this one is the recorded engine.
    rec.rid = static_cast<DWORD>(engine->GetRecordingId()) + 1000;
    rec.level = 0;
    const size_t before = rec.data.bytes.size();
    engine->SetDirtyEx(true, true);
    EXPECT_EQ(rec.data.bytes.size(), before);
    EXPECT_EQ(engine->headers.load(), 2);
}

// A child whose drawing raises past its own guard.
class RaisingObj : public CImplRenderObjBase {
public:
    bool RenderObj(IDevice*) override { SYSUtils::RaiseHResult(E_FAIL); }
};

class EngineLog : public log_tests::LogTest {};

TEST_F(EngineLog, ADrawingExceptionIsLoggedWithTheSourceLine)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    ComPtr<TestEngine> engine(new TestEngine);
    engine->AddChild(ComPtr<IRenderObj>(new RaisingObj).Get());
    engine->Pause(false);
    engine->SetDirty(true);
    EXPECT_FALSE(engine->Render(nullptr));
    engine = nullptr;
    EXPECT_EQ(LoggedBy(u"RenderEngine"),
              std::vector<std::u16string>{u"RE: RenderEngine::CImplRenderEngineBase::Render:353 Render exception!!!"});
}

} // namespace

} // namespace render_engine_tests
