#include "render/RenderObj.h"

#include "render/tests/RenderTestSupport.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace render_obj_tests {

namespace {

using namespace render_test;

// A running engine (resumed once) with a small tree: engine -> a -> (a1, a2), engine -> b.
class RenderTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine->AddChild(a.Get());
        a->AddChild(a1.Get());
        a->AddChild(a2.Get());
        engine->AddChild(b.Get());
    }
    void TearDown() override
    {
        engine = nullptr;
        a = a1 = a2 = b = nullptr;
        ReleaseTestThreadContext();
    }
    void ClearDirty()
    {
        engine->SetDirtyEx(false, true);
        ASSERT_FALSE(engine->IsDirty());
    }
    std::vector<std::string> journal;
    ComPtr<TestEngine> engine{new TestEngine};
    ComPtr<TestObj> a = MakeObj(u"a", &journal), a1 = MakeObj(u"a1", &journal), a2 = MakeObj(u"a2", &journal),
                    b = MakeObj(u"b", &journal);
};

TEST_F(RenderTree, ChildrenTakeTheEnginesNextNumberWhileInsertedOnesKeepTheirs)
{
    // The engine answers a fresh number at every GetId; the tree above used 1 .. 4.
    EXPECT_EQ(a->GetId(), 1);
    EXPECT_EQ(a1->GetId(), 2);
    EXPECT_EQ(a2->GetId(), 3);
    EXPECT_EQ(b->GetId(), 4);
    EXPECT_EQ(engine->GetId(), 5);
    EXPECT_EQ(engine->GetId(), 6);
    auto c = MakeObj(u"c");
    const int own = c->GetId();
    EXPECT_GT(MakeObj(u"d")->GetId(), own) << "one process-wide counter numbers objects";
    engine->InsertChild(c.Get(), 0);
    EXPECT_EQ(c->GetId(), own);
    EXPECT_EQ(engine->GetChild(0).Get(), static_cast<IRenderObj*>(c.Get()));
    EXPECT_EQ(c->GetEngine(), static_cast<IRenderEngine*>(engine.Get()));

    // Out-of-range inserts are clamped; adding an object to itself changes nothing.
    auto e = MakeObj(u"e"), f = MakeObj(u"f");
    engine->InsertChild(e.Get(), 99);
    engine->InsertChild(f.Get(), -3);
    EXPECT_EQ(engine->GetChild(engine->GetChildCount() - 1).Get(), static_cast<IRenderObj*>(e.Get()));
    EXPECT_EQ(engine->GetChild(0).Get(), static_cast<IRenderObj*>(f.Get()));
    a1->AddChild(a1.Get());
    EXPECT_EQ(a1->GetChildCount(), 0);
    EXPECT_FALSE(engine->GetChild(99));
    EXPECT_FALSE(engine->GetChild(-1));
}

TEST_F(RenderTree, RemovedChildrenLoseTheirLinksAndReplacedOnesToo)
{
    ComPtr<IRenderObj> kept(a.Get());
    engine->RemoveChild(u"a");
    EXPECT_EQ(engine->GetChildCount(), 1);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetEngine(), nullptr);
    EXPECT_EQ(a1->GetEngine(), nullptr) << "the whole subtree leaves the engine";
    EXPECT_EQ(a1->GetParent(), static_cast<IRenderObj*>(a.Get()));

    auto c = MakeObj(u"c");
    engine->ReplaceChild(b.Get(), c.Get());
    EXPECT_EQ(engine->GetChild(0).Get(), static_cast<IRenderObj*>(c.Get()));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(c->GetParent(), static_cast<IRenderObj*>(engine.Get()));
    engine->ReplaceChild(a.Get(), b.Get()); // `a` is no longer a child: nothing
    EXPECT_EQ(engine->GetChildCount(), 1);

    EXPECT_THROW(engine->RemoveChild(nullptr), SYSUtils::SYSUtilsException);
    engine->RemoveAllChildren();
    EXPECT_EQ(engine->GetChildCount(), 0);
    EXPECT_EQ(c->GetEngine(), nullptr);
}

TEST_F(RenderTree, FindChildSearchesDepthFirstWithExactNames)
{
    auto late = MakeObj(u"a2");
    engine->AddChild(late.Get());
    EXPECT_EQ(engine->FindChild(u"a2").Get(), static_cast<IRenderObj*>(a2.Get())) << "the grandchild comes first";
    EXPECT_EQ(engine->FindChild(u"b").Get(), static_cast<IRenderObj*>(b.Get()));
    EXPECT_FALSE(engine->FindChild(u"A2")) << "names compare case-sensitively";
    EXPECT_FALSE(engine->FindChild(u""));
    EXPECT_THROW(engine->FindChild(nullptr), SYSUtils::SYSUtilsException);
    try {
        engine->FindChild(nullptr);
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_FAIL);
    }
    EXPECT_FALSE(b->FindChild(nullptr)) << "without children no name is looked at";
}

TEST_F(RenderTree, DirtyMarksAncestorsAndEngineButClearingStaysInTheSubtree)
{
    ClearDirty();
    a2->SetDirty(true);
    EXPECT_TRUE(a2->IsDirty());
    EXPECT_TRUE(a->IsDirty());
    EXPECT_TRUE(engine->IsDirty());
    EXPECT_FALSE(a1->IsDirty());
    EXPECT_FALSE(b->IsDirty());

    a->SetDirty(false);
    EXPECT_FALSE(a2->IsDirty());
    EXPECT_TRUE(engine->IsDirty()) << "clearing never touches the ancestors";

    ClearDirty();
    a->Place(ObjPlacement::FromRect(5, 6, 10, 10));
    EXPECT_TRUE(a1->IsDirty() && a2->IsDirty() && engine->IsDirty()) << "Place marks the subtree and the ancestors";
    EXPECT_FALSE(b->IsDirty());
}

TEST_F(RenderTree, PlacementsMoveAndTurnIntoWindowPoints)
{
    a->SetPlacement(ObjPlacement::FromRect(10, 20, 100, 50));
    a1->SetPlacement(ObjPlacement::FromRect(1, 2, 3, 4));
    const POINT p = a1->ToAbsolute(5, 5);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 27);
    a->MoveTo(0, 0);
    EXPECT_EQ(*a->GetPlacement(), ObjPlacement::FromRect(0, 0, 100, 50));
    a->SetOrigin(-5, 7);
    EXPECT_EQ(*a->GetPlacement(), ObjPlacement::FromRect(-5, 7, 100, 50));
    EXPECT_EQ(a->GetPlacement()->Bounds(), (RECT{-5, 7, 95, 57}));
}

TEST_F(RenderTree, AnimateAnswersFalseUntilTheMainEffectIsDroppedOnTheTickAfterItFinished)
{
    engine->Pause(false);
    ComPtr<TestEffect> effect(new TestEffect(2));
    a1->SetEffect(effect.Get());
    EXPECT_EQ(effect->GetTarget(), static_cast<IRenderObj*>(a1.Get()));
    EXPECT_FALSE(engine->Animate(nullptr, 0.025f)); // step 1
    EXPECT_FALSE(engine->Animate(nullptr, 0.025f)); // step 2 finishes it: still false on this tick
    EXPECT_TRUE(effect->IsFinished());
    EXPECT_EQ(a1->GetEffect(), effect.Get());
    EXPECT_TRUE(engine->Animate(nullptr, 0.025f));
    EXPECT_EQ(a1->GetEffect(), nullptr);
    EXPECT_EQ(effect->steps, 2);

    // Replacing a running effect finishes it first.
    ComPtr<TestEffect> first(new TestEffect), second(new TestEffect);
    b->SetEffect(first.Get());
    b->SetEffect(second.Get());
    EXPECT_EQ(first->finishes, 1);
    EXPECT_EQ(b->GetEffect(), second.Get());
    b->StopEffects();
    EXPECT_EQ(second->finishes, 1);
    EXPECT_EQ(b->GetEffect(), nullptr);
}

TEST_F(RenderTree, TimeoutsStepInOrderAndFinishedOnesGoWithoutChangingTheAnswer)
{
    engine->Pause(false);
    ComPtr<TestEffect> shortOne(new TestEffect(1)), longOne(new TestEffect(3));
    b->AddTimeout(shortOne.Get());
    b->AddTimeout(longOne.Get());
    EXPECT_NE(shortOne->GetHandle(), longOne->GetHandle());
    EXPECT_TRUE(engine->Animate(nullptr, 0.5f));
    EXPECT_EQ(b->GetTimeoutCount(), 1u);
    EXPECT_FLOAT_EQ(longOne->stepped, 0.5f);
    b->RemoveTimeout(longOne->GetHandle());
    EXPECT_EQ(b->GetTimeoutCount(), 0u);
    b->AddTimeout(nullptr);
    EXPECT_EQ(b->GetTimeoutCount(), 0u);
}

TEST_F(RenderTree, APausedEngineFinishesNewEffectsAndTimeoutsAtOnce)
{
    ASSERT_TRUE(engine->IsPaused()) << "a new engine is paused";
    ComPtr<TestEffect> effect(new TestEffect), timeout(new TestEffect);
    a1->SetEffect(effect.Get());
    EXPECT_EQ(effect->finishes, 1);
    EXPECT_EQ(effect->steps, 0);
    EXPECT_EQ(a1->GetEffect(), nullptr);
    a1->AddTimeout(timeout.Get());
    EXPECT_EQ(timeout->finishes, 1);
    EXPECT_EQ(a1->GetTimeoutCount(), 0u);

    // Pausing a running engine finishes what its tree runs.
    engine->Pause(false);
    ComPtr<TestEffect> running(new TestEffect), waiting(new TestEffect);
    a2->SetEffect(running.Get());
    a2->AddTimeout(waiting.Get());
    engine->Pause(true);
    EXPECT_EQ(running->finishes, 1);
    EXPECT_EQ(waiting->finishes, 1);
    EXPECT_EQ(a2->GetEffect(), nullptr);
    EXPECT_EQ(a2->GetTimeoutCount(), 0u);
}

TEST_F(RenderTree, MouseGoesToChildrenInIndexOrderUntilOneHandlesIt)
{
    EXPECT_TRUE(engine->OnLButtonDown(0, 1, 1)) << "a paused engine (not visible) offers nothing";
    EXPECT_TRUE(journal.empty());
    engine->Pause(false);
    journal.clear();
    b->handles = true;
    a->handles = false;
    EXPECT_FALSE(engine->OnLButtonDown(0, 1, 1));
    EXPECT_EQ(journal, (std::vector<std::string>{"down:a", "down:a1", "down:a2", "down:b"}));
    journal.clear();
    a1->handles = true;
    EXPECT_FALSE(engine->OnLButtonDown(0, 1, 1));
    EXPECT_EQ(journal, (std::vector<std::string>{"down:a", "down:a1"})) << "the lower index hides the event from later ones";

    journal.clear();
    a->SetVisible(false);
    EXPECT_FALSE(a2->IsVisible()) << "the flag goes down the subtree";
    EXPECT_FALSE(engine->OnLButtonDown(0, 1, 1));
    EXPECT_EQ(journal, (std::vector<std::string>{"down:a", "down:b"})) << "a hidden object answers for its subtree";
    journal.clear();
    a->SetVisible(true);
    b->SetShown(false);
    b->handles = false;
    EXPECT_FALSE(engine->OnLButtonDown(0, 1, 1));
    EXPECT_EQ(journal, (std::vector<std::string>{"down:a", "down:a1"}));
}

TEST_F(RenderTree, ATooltipIsReportedOnlyInsideTheBoundingBox)
{
    a->SetPlacement(ObjPlacement::FromRect(100, 100, 200, 200));
    a1->SetPlacement(ObjPlacement::FromRect(10, 10, 20, 20)); // window box (110, 110) .. (130, 130)
    a1->SetTooltip(u"Mute");
    b->SetTooltip(u"zero placement");
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{110, 110, true}, {129, 129, true}, {130, 120, false}, {120, 130, false}, {109, 120, false}, {0, 0, false}};
    for (const Case& c : cases) {
        engine->SetTooltip(u"", 0);
        engine->OnMouseMove(0, c.x, c.y);
        int32_t index = 0;
        const std::u16string tip = engine->GetTooltip(&index);
        EXPECT_EQ(tip, c.inside ? u"Mute" : u"") << c.x << "," << c.y;
        EXPECT_EQ(index, c.inside ? a1->GetId() : -1) << c.x << "," << c.y;
    }
}

TEST(ScaleRectTest, MapsFrameRectanglesBetweenSizes)
{
    struct Case {
        RECT in;
        SIZE from, to;
        RECT out;
    } cases[] = {
        {{10, 20, 30, 40}, {100, 100}, {200, 50}, {20, 10, 60, 20}},
        {{1, 1, 4, 4}, {3, 3}, {2, 2}, {0, 0, 2, 2}}, // left truncated, width rounded
        {{0, 0, 352, 288}, {352, 288}, {176, 144}, {0, 0, 176, 144}},
        {{5, 5, 6, 6}, {0, 10}, {10, 10}, {5, 5, 6, 6}}, // no size to scale from
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleRect(c.in, c.from, c.to), c.out) << c.in.left << "," << c.in.top;
}

class RenderObjLog : public log_tests::LogTest {};

TEST_F(RenderObjLog, ADrawingFailureIsLoggedAndSkipsOnlyThatSubtree)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    std::vector<std::string> journal;
    ComPtr<TestEngine> engine(new TestEngine);
    auto a = MakeObj(u"broken", &journal), a1 = MakeObj(u"under", &journal), b = MakeObj(u"next", &journal);
    engine->AddChild(a.Get());
    a->AddChild(a1.Get());
    engine->AddChild(b.Get());
    a->throwInRender = true;
    const std::u16string expected = u"Exception in " + win::Utf8ToUtf16(std::to_string(a->GetId())) + u" broken";
    engine->Pause(false);
    engine->SetDirty(true);
    journal.clear();
    EXPECT_TRUE(engine->Render(nullptr));
    EXPECT_EQ(journal, (std::vector<std::string>{"render:broken", "render:next"}));

    journal.clear();
    a1->failInit = true;
    EXPECT_FALSE(engine->InitDeviceObjects(nullptr));
    EXPECT_EQ(journal, (std::vector<std::string>{"init:broken", "init:under"})) << "later children are left alone";
    engine = nullptr;
    a = a1 = b = nullptr;

    const auto texts = LoggedBy(u"RenderObj");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], expected);
    EXPECT_EQ(texts[1].substr(0, 4), u"RE: ");
    EXPECT_TRUE(texts[1].find(u"RenderEngine::CImplRenderObjBase::InitDeviceObjects:") != std::u16string::npos);
    EXPECT_TRUE(texts[1].ends_with(u" InitDeviceObjects failed"));
    EXPECT_EQ(texts[1], texts[2]) << "once per level on the way up";
}

} // namespace

} // namespace render_obj_tests
