// The 3D moves: a tile and the camera follow the quarter sine from their start to the given end over
// half a second (0.707 of the way at a quarter second), each step re-transforms the tile in its
// engine, and the end is exact, with the tile's screen rectangles dirty.
#include "render/C3DMoveEffects.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

namespace c3d_move_effects_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

// An engine that records the transform of every tile it is asked to re-transform.
class RecordingEngine final : public Test3DEngine {
public:
    void TransformObject(I3DVideoObject* object) override
    {
        TileTransform t;
        seen.push_back(*object->GetTransform(&t));
    }
    std::vector<TileTransform> seen;
};

std::vector<float> Values(const TileTransform& t)
{
    return {t.x, t.y, t.z, t.rx, t.ry, t.rz, t.sx, t.sy, t.sz, t.opacity, t.extra1, t.extra2};
}

const TileTransform kStart{1, 2, 3, 10, 20, 30, 1, 1, 0.873367f, 0, 0, 0};
const TileTransform kEnd{-9, 12, 3.5f, 0, -20, 90, 2, 0.5f, 1, 1, 4, -4};

class C3DMoveEffects : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        tile->SetTransform(kStart);
        tile->SetEngine(engine.Get());
    }
    void TearDown() override
    {
        tile->SetEngine(nullptr);
        tile = nullptr;
        engine = nullptr;
        LogTest::TearDown();
    }
    ComPtr<RecordingEngine> engine{new RecordingEngine};
    ComPtr<CImpl3DVideoObject> tile{new CImpl3DVideoObject(u"", nullptr, true)};
};

TEST_F(C3DMoveEffects, TileFollowsTheSineAndEndsExactlyWithItsRectanglesDirty)
{
    ComPtr<CImpl3DMoveEffect> move(new CImpl3DMoveEffect(tile.Get(), kEnd));
    EXPECT_EQ(move->GetTarget(), static_cast<IRenderObj*>(tile.Get()));
    EXPECT_EQ(Values(move->GetStart()), Values(kStart));
    tile->SetDirty(false);

    move->Step(0);
    ASSERT_EQ(engine->seen.size(), 1u);
    EXPECT_EQ(Values(engine->seen[0]), Values(kStart)) << "f = 0 still re-transforms";
    EXPECT_TRUE(tile->IsDirty());

    for (int i = 1; i <= 10; ++i)
        move->Step(0.025f);
    TileTransform t;
    const std::vector<float> half = Values(*tile->GetTransform(&t)), from = Values(kStart), to = Values(kEnd);
    const double f = std::sin(0.25 * 1.57 / 0.5);
    EXPECT_NEAR(f, 0.707, 1e-3);
    for (size_t i = 0; i < half.size(); ++i)
        EXPECT_NEAR(half[i], from[i] + (to[i] - from[i]) * f, 1e-4) << "value " << i;
    EXPECT_FALSE(tile->AreRectsDirty()) << "steps leave the rectangles alone";
    EXPECT_FALSE(move->IsFinished());
    EXPECT_EQ(engine->seen.size(), 11u);

    int steps = 10;
    while (!move->IsFinished() && steps < 40) {
        move->Step(0.025f);
        ++steps;
    }
    EXPECT_EQ(steps, 20) << "25 ms ticks finish at the 20th";
    EXPECT_EQ(Values(*tile->GetTransform(&t)), Values(kEnd));
    EXPECT_EQ(Values(engine->seen.back()), Values(kEnd));
    EXPECT_TRUE(tile->AreRectsDirty());
}

TEST_F(C3DMoveEffects, MoveWithoutATileOrEngineOnlyCountsItsTime)
{
    ComPtr<CImpl3DMoveEffect> none(new CImpl3DMoveEffect(nullptr, kEnd));
    none->Step(0.1f);
    EXPECT_EQ(none->GetElapsed(), 0.1f);
    none->Step(0.5f);
    EXPECT_TRUE(none->IsFinished());

    // A tile outside any engine still moves; only the re-transform is skipped.
    tile->SetEngine(nullptr);
    ComPtr<CImpl3DMoveEffect> move(new CImpl3DMoveEffect(tile.Get(), kEnd));
    move->Finish();
    TileTransform t;
    EXPECT_EQ(Values(*tile->GetTransform(&t)), Values(kEnd));
    EXPECT_TRUE(engine->seen.empty());

    // A plain render object is no tile: nothing happens to it.
    ComPtr<CImpl3DCamera> camera(new CImpl3DCamera);
    ComPtr<CImpl3DMoveEffect> wrong(new CImpl3DMoveEffect(nullptr, kEnd));
    wrong->SetTarget(camera.Get());
    wrong->Step(0.1f);
    wrong->Finish();
    EXPECT_FALSE(camera->IsDirty());
}

TEST_F(C3DMoveEffects, CameraMovesEveryValueAndEndsExactly)
{
    ComPtr<CImpl3DCamera> camera(new CImpl3DCamera);
    camera->SetPosition(TileTransform{0, -75, 9});
    camera->SetTarget(TileTransform{0, 0, 0});
    camera->SetSceneAspect(2.15f);
    camera->SetZoom(1.0f);
    camera->SetVerticalShift(0);
    ComPtr<CImpl3DCamMoveEffect> move(
        new CImpl3DCamMoveEffect(camera.Get(), 3.42f, 1.5f, 106.0f, TileTransform{10, -150, 18}, TileTransform{0, 0, -4}));
    camera->SetDirty(false);
    move->Step(0);
    EXPECT_TRUE(camera->IsDirty());
    TileTransform t;
    EXPECT_EQ(camera->GetPosition(&t)->y, -75.0f);

    camera->SetDirty(false);
    move->Step(0.25f);
    const double f = std::sin(0.25 * 1.57 / 0.5);
    EXPECT_NEAR(camera->GetPosition(&t)->x, 10 * f, 1e-4);
    EXPECT_NEAR(camera->GetPosition(&t)->y, -75 - 75 * f, 1e-4);
    EXPECT_NEAR(camera->GetTarget(&t)->z, -4 * f, 1e-4);
    EXPECT_NEAR(camera->GetSceneAspect(), 2.15 + (3.42 - 2.15) * f, 1e-4);
    EXPECT_NEAR(camera->GetZoom(), 1 + 0.5 * f, 1e-4);
    EXPECT_NEAR(camera->GetVerticalShift(), 106 * f, 1e-3);
    EXPECT_TRUE(camera->IsDirty());

    move->Step(0.25f);
    EXPECT_TRUE(move->IsFinished());
    EXPECT_EQ(camera->GetPosition(&t)->y, -150.0f);
    EXPECT_EQ(camera->GetPosition(&t)->z, 18.0f);
    EXPECT_EQ(camera->GetTarget(&t)->z, -4.0f);
    EXPECT_EQ(camera->GetSceneAspect(), 3.42f);
    EXPECT_EQ(camera->GetZoom(), 1.5f);
    EXPECT_EQ(camera->GetVerticalShift(), 106.0f);

    // A target that is no camera gives no start values and is left alone.
    ComPtr<CImpl3DCamMoveEffect> wrong(
        new CImpl3DCamMoveEffect(tile.Get(), 1, 1, 1, TileTransform{}, TileTransform{}));
    tile->SetDirty(false);
    wrong->Step(0.1f);
    wrong->Finish();
    EXPECT_TRUE(wrong->IsFinished());
    EXPECT_FALSE(tile->IsDirty());
}

} // namespace

} // namespace c3d_move_effects_tests
