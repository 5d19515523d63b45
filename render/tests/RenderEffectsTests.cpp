#include "render/RenderEffects.h"

#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render_effects_tests {

namespace {

using namespace render_test;

// A target inside a test engine whose Animate the test calls with chosen elapsed times.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine->AddChild(target.Get());
        target->SetRect(0, 0, 10, 10);
    }
    void TearDown() override
    {
        if (running)
            engine->Pause(true);
        target = nullptr;
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    void Run()
    {
        ASSERT_TRUE(engine->Init(nullptr, nullptr, false));
        engine->Pause(false);
        running = true;
    }
    // One tick of `seconds` on the whole tree.
    void Tick(float seconds) { engine->Animate(engine->GetDevice(), seconds); }
    RECT Bounds() { return target->GetPlacement()->Bounds(); }

    ComPtr<TestEngine> engine{new TestEngine};
    ComPtr<TestObj> target = MakeObj(u"target");
    ComPtr<CountingAction> action{new CountingAction};
    bool running = false;
};

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(EffectTest, MoveCourseFollowsAQuarterSineAndLandsOnTheDestination)
{
    Run();
    const RECT dest{100, 200, 300, 400};
    StartEffect(target.Get(), new CImpl2DMoveEffect(target.Get(), dest));
    EXPECT_TRUE(SameRect(Bounds(), RECT{0, 0, 10, 10})) << "the zero step stays at the start";
    int steps = 0;
    RECT half{};
    while (target->GetEffect() && !target->GetEffect()->IsFinished()) {
        Tick(0.025f);
        ++steps;
        if (steps == 10)
            half = Bounds();
        ASSERT_LE(steps, 40);
    }
    EXPECT_EQ(steps, 20) << "a 0.5 s move takes 20 ticks of 25 ms";
    const double f = std::sin(0.25 * 1.57 / 0.5);
    EXPECT_NEAR(f, 0.707, 0.001);
    EXPECT_EQ(half.left, static_cast<LONG>(100 * f));
    EXPECT_EQ(half.bottom, static_cast<LONG>(10 + 390 * f));
    EXPECT_TRUE(SameRect(Bounds(), dest));
    Tick(0.025f);
    EXPECT_EQ(target->GetEffect(), nullptr) << "dropped on the tick after it finished";
}

TEST_F(EffectTest, EffectCasesTable)
{
    // Each case: the effect made for the target at (0, 0, 10, 10), the ticks given after the creator's
    // zero step, and the state the target must then be in.
    struct Case {
        const char* name;
        bool paused;
        int kind; // 0 move, 1 hide, 2 show growing, 3 show in place
        RECT dest;
        std::vector<float> ticks;
        RECT bounds;
        bool visible;
        bool finished;
        int endRuns;
    };
    const Case cases[] = {
        {"first step of 0.5 s lands at once", false, 0, {20, 20, 60, 60}, {0.5f}, {20, 20, 60, 60}, true, true, 0},
        {"first long step lands at once", false, 0, {20, 20, 60, 60}, {3.0f}, {20, 20, 60, 60}, true, true, 0},
        {"show grows from the centre square", false, 2, {0, 0, 100, 60}, {}, {0, 0, 10, 10}, true, false, 0},
        {"show first step starts at the square", false, 2, {0, 0, 100, 60}, {0.001f}, {47, 27, 52, 32}, true, false, 0},
        {"show ends visible at destination", false, 2, {0, 0, 100, 60}, {0.3f, 0.3f}, {0, 0, 100, 60}, true, true, 1},
        {"show in place ends there", false, 3, {5, 5, 50, 50}, {0.6f}, {5, 5, 50, 50}, true, true, 1},
        {"hide ends hidden at destination", false, 1, {30, 30, 31, 31}, {0.25f, 0.25f}, {30, 30, 31, 31}, false, true, 1},
        {"hide half way is still visible", false, 1, {30, 30, 40, 40}, {0.25f}, {21, 21, 31, 31}, true, false, 0},
        {"hide while paused lands at once", true, 1, {30, 30, 40, 40}, {}, {30, 30, 40, 40}, false, true, 1},
        {"move while paused lands at once", true, 0, {1, 2, 3, 4}, {}, {1, 2, 3, 4}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = new TestEngine;
        target = MakeObj(u"target");
        engine->AddChild(target.Get());
        target->SetRect(0, 0, 10, 10);
        ComPtr<CountingAction> end(new CountingAction);
        if (!c.paused)
            Run();
        if (c.kind == 2 || c.kind == 3)
            target->SetVisible(false);
        ComPtr<IRenderObj::IEffect> effect;
        switch (c.kind) {
        case 0: effect = new CImpl2DMoveEffect(target.Get(), c.dest); break;
        case 1: effect = new CImpl2DHideEffect(target.Get(), end.Get(), c.dest); break;
        default: effect = new CImpl2DShowEffect(target.Get(), c.kind == 2, end.Get(), c.dest); break;
        }
        StartEffect(target.Get(), effect.Get());
        if (c.kind == 2 && c.ticks.empty()) {
            auto* show = static_cast<CImpl2DShowEffect*>(effect.Get());
            EXPECT_TRUE(SameRect(show->GetStart().Bounds(), RECT{48, 28, 52, 32}));
            EXPECT_TRUE(target->IsShown());
            EXPECT_TRUE(target->IsDirty());
        }
        for (float t : c.ticks)
            Tick(t);
        EXPECT_TRUE(SameRect(Bounds(), c.bounds))
            << Bounds().left << "," << Bounds().top << "," << Bounds().right << "," << Bounds().bottom;
        EXPECT_EQ(target->IsVisible(), c.visible);
        EXPECT_EQ(effect->IsFinished(), c.finished);
        EXPECT_EQ(end->runs, c.endRuns);
        if (c.endRuns) {
            EXPECT_EQ(end->GetOwner(), nullptr) << "the end action's owner is left alone";
        }
        if (running)
            engine->Pause(true);
        running = false;
    }
}

TEST_F(EffectTest, DelayActionsRunOnceOwnedByTheirTargetWhileItHasAnEngine)
{
    Run();
    ComPtr<CImplDelayAction> now(new CImplDelayAction(0.0f, action.Get()));
    EXPECT_EQ(now->GetHandle(), -1) << "no handle until attached";
    target->AddTimeout(now.Get());
    EXPECT_NE(now->GetHandle(), -1);
    EXPECT_EQ(action->runs, 0);
    Tick(0.025f);
    EXPECT_EQ(action->runs, 1) << "a 0 s delay runs on the first Animate";
    EXPECT_EQ(action->ranWithOwner, target.Get());
    EXPECT_EQ(target->GetTimeoutCount(), 0u);
    now->Finish();
    EXPECT_EQ(action->runs, 1) << "at most once";

    ComPtr<CountingAction> removedAction(new CountingAction);
    ComPtr<CImplDelayAction> removed(new CImplDelayAction(0.05f, removedAction.Get()));
    target->AddTimeout(removed.Get());
    Tick(0.025f);
    target->RemoveTimeout(removed->GetHandle());
    for (int i = 0; i < 4; ++i)
        Tick(0.025f);
    EXPECT_EQ(removedAction->runs, 0) << "a removed delay action never runs";

    ComPtr<CountingAction> timed(new CountingAction);
    target->AddTimeout(new CImplDelayAction(2.0f, timed.Get()));
    for (int i = 0; i < 79; ++i)
        Tick(0.025f);
    EXPECT_EQ(timed->runs, 0);
    Tick(0.05f);
    EXPECT_EQ(timed->runs, 1);

    ComPtr<CountingAction> orphan(new CountingAction);
    ComPtr<TestObj> loose = MakeObj(u"loose");
    ComPtr<CImplDelayAction> noEngine(new CImplDelayAction(0.0f, orphan.Get()));
    loose->AddTimeout(noEngine.Get());
    loose->Animate(nullptr, 0.025f);
    EXPECT_TRUE(noEngine->IsFinished());
    EXPECT_EQ(orphan->runs, 0) << "a target without an engine drops the action";
}

TEST_F(EffectTest, AttachingWhilePausedFinishesAtOnceAndDestroyingRunsNothing)
{
    ComPtr<CImplDelayAction> delay(new CImplDelayAction(5.0f, action.Get()));
    target->AddTimeout(delay.Get());
    EXPECT_TRUE(delay->IsFinished());
    EXPECT_EQ(action->runs, 1) << "paused: the delay action runs at once";
    EXPECT_EQ(target->GetTimeoutCount(), 0u);

    ComPtr<CountingAction> end(new CountingAction);
    {
        ComPtr<IRenderObj::IEffect> dropped(new CImpl2DHideEffect(nullptr, end.Get(), RECT{0, 0, 1, 1}));
        ComPtr<CImplDelayAction> never(new CImplDelayAction(0.0f, end.Get()));
    }
    EXPECT_EQ(end->runs, 0) << "destroying an effect runs nothing";

    ComPtr<CImplTimeoutBase> plain(new CImplTimeoutBase(0.05f));
    plain->Step(0.025f);
    EXPECT_FALSE(plain->IsFinished());
    plain->Step(0.025f);
    EXPECT_TRUE(plain->IsFinished()) << "finishes when the duration has passed";
    ComPtr<CImplEffectBase> endless(new CImplEffectBase);
    endless->Step(100.0f);
    EXPECT_FALSE(endless->IsFinished());
    EXPECT_EQ(endless->GetElapsed(), 100.0f);
    IRenderObj::ITimeout* asTimeout = nullptr;
    EXPECT_EQ(plain->QueryInterface(IRenderObj::ITimeout::kIID, reinterpret_cast<void**>(&asTimeout)), S_OK);
    asTimeout->Release();
    EXPECT_EQ(endless->QueryInterface(IRenderObj::ITimeout::kIID, reinterpret_cast<void**>(&asTimeout)), E_NOINTERFACE);
}

} // namespace

} // namespace render_effects_tests
