#include "render/SwapEffects.h"

#include "render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace swap_effects_tests {

using namespace RenderEngine;
using render_test::CountingAction;
using render_test::MakeObj;
using render_test::TestObj;

namespace {

using P = ObjPlacement;
P Corners(std::initializer_list<LONG> v)
{
    P p;
    std::copy(v.begin(), v.end(), p.pt);
    return p;
}

// The main view fills the screen, the thumbnail sits in the column; each ends where the other was.
constexpr RECT kBig{0, 0, 640, 480};
constexpr RECT kThumb{500, 300, 630, 406};

struct SwapFixture : ::testing::Test {
    ComPtr<TestObj> big = MakeObj(u"big");
    ComPtr<TestObj> thumb = MakeObj(u"thumb");
    std::vector<char> order;
    ComPtr<IRenderObj::IUIAction> first{new CountingAction(&order, '1')};
    ComPtr<IRenderObj::IUIAction> second{new CountingAction(&order, '2')};
    void SetUp() override
    {
        big->SetPlacement(PlacementOfRect(kBig));
        thumb->SetPlacement(PlacementOfRect(kThumb));
        big->SetVisible(false);
        thumb->SetVisible(false);
    }
};

} // namespace

TEST(SwapMidPlacement, ZoomAndRotateFoldTheRectangleAsTheTableGives)
{
    ComPtr<CImpl3DZoomSwapEffect> zoom(new CImpl3DZoomSwapEffect(nullptr, nullptr, false, false, false, nullptr, nullptr, {}, {}));
    ComPtr<CImpl3DRotateSwapEffect> rotate(
        new CImpl3DRotateSwapEffect(nullptr, nullptr, false, false, false, nullptr, nullptr, {}, {}));
    struct Case {
        bool rotate, variant, horizontal;
        RECT r;
        P want;
    } cases[] = {
        // A 2 x 2 square on the truncated middle, whatever the flags; odd widths and heights truncate.
        {false, false, false, {10, 20, 31, 41}, PlacementOfRect({19, 29, 21, 31})},
        {false, true, true, {0, 0, 640, 480}, PlacementOfRect({319, 239, 321, 241})},
        {false, false, false, {-7, -3, 0, 0}, PlacementOfRect({-4, -2, -2, 0})},
        // Folded to the middle height, the top edge widened by e = width / 10 and the bottom narrowed,
        // or the other way round.
        {true, true, true, {500, 300, 630, 406}, Corners({487, 353, 643, 353, 513, 353, 617, 353})},
        {true, false, true, {500, 300, 630, 406}, Corners({513, 353, 617, 353, 487, 353, 643, 353})},
        // Folded to the middle column, the left edge longer by f = height / 10 at both ends.
        {true, true, false, {0, 0, 640, 480}, Corners({320, -48, 320, 48, 320, 528, 320, 432})},
        {true, false, false, {0, 0, 640, 480}, Corners({320, 48, 320, -48, 320, 432, 320, 528})},
        {true, true, true, {0, 0, 9, 9}, Corners({0, 4, 9, 4, 0, 4, 9, 4})},
    };
    for (const Case& c : cases) {
        const CImplSwapEffectBase& effect = c.rotate ? static_cast<CImplSwapEffectBase&>(*rotate) : *zoom;
        EXPECT_EQ(effect.MidPlacement(c.r, c.variant, c.horizontal), c.want)
            << c.rotate << c.variant << c.horizontal << " " << c.r.left << "," << c.r.top << "," << c.r.right << ","
            << c.r.bottom;
    }
}

// Step by step: the first half folds both tiles (k = sin(3.14 t)), the first step past half time
// exchanges them, runs both actions and already interpolates with t = d - 0.5; the end lands both on
// their final rectangles and runs the actions again.
TEST_F(SwapFixture, TilesFoldTradePlacesAtHalfTimeAndLandOnTheirFinalRectangles)
{
    struct Row {
        bool rotate, variant, horizontal, aroundOwn;
        P halfStart1, halfStart2;         // the starts of the second half (the exchange)
        P at025Big, at025Thumb, at06Big, at06Thumb;
    } rows[] = {
        // The exchange starts each tile from where the other one folded to.
        {false, false, false, false, Corners({545, 336, 584, 336, 545, 369, 584, 369}),
         Corners({225, 168, 414, 168, 225, 311, 414, 311}),
         Corners({225, 168, 414, 168, 225, 311, 414, 311}), Corners({545, 336, 584, 336, 545, 369, 584, 369}),
         Corners({531, 324, 598, 324, 531, 380, 598, 380}), Corners({155, 116, 483, 116, 155, 363, 483, 363})},
        // Around its own rectangle the first tile unfolds from the folded form of its final one.
        {false, false, false, true, Corners({564, 352, 566, 352, 564, 354, 566, 354}),
         Corners({225, 168, 414, 168, 225, 311, 414, 311}),
         Corners({225, 168, 414, 168, 225, 311, 414, 311}), Corners({545, 336, 584, 336, 545, 369, 584, 369}),
         Corners({544, 335, 585, 335, 544, 370, 585, 370}), Corners({155, 116, 483, 116, 155, 363, 483, 363})},
        // The card turned over about the horizontal axis: top corners for bottom ones.
        {true, true, true, false, Corners({509, 368, 620, 368, 490, 337, 639, 337}),
         Corners({45, 310, 594, 310, -45, 169, 685, 169}), Corners({-45, 169, 685, 169, 45, 310, 594, 310}),
         Corners({490, 337, 639, 337, 509, 368, 620, 368}), Corners({506, 346, 623, 346, 493, 358, 636, 358}),
         Corners({31, 214, 608, 214, -31, 265, 671, 265})},
        // About the vertical axis: left corners for right ones.
        {true, false, false, false, Corners({584, 292, 545, 307, 584, 413, 545, 398}),
         Corners({413, -33, 226, 33, 413, 513, 226, 446}), Corners({226, 33, 413, -33, 226, 446, 413, 513}),
         Corners({545, 307, 584, 292, 545, 398, 584, 413}), Corners({558, 294, 571, 304, 558, 410, 571, 400}),
         Corners({285, -22, 353, 22, 285, 502, 353, 456})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rotate << row.variant << row.horizontal << row.aroundOwn);
        SetUp();
        order.clear();
        ComPtr<CImplSwapEffectBase> effect;
        if (row.rotate)
            effect = new CImpl3DRotateSwapEffect(big.Get(), thumb.Get(), row.aroundOwn, row.variant, row.horizontal,
                                                 first.Get(), second.Get(), kThumb, kBig);
        else
            effect = new CImpl3DZoomSwapEffect(big.Get(), thumb.Get(), row.aroundOwn, row.variant, row.horizontal,
                                               first.Get(), second.Get(), kThumb, kBig);
        EXPECT_TRUE(big->IsVisible() && thumb->IsVisible()) << "both tiles shown from the start";
        EXPECT_EQ(effect->GetTarget(), big.Get());
        big->SetDirty(false);
        thumb->SetDirty(false);

        effect->Step(0.25f);
        EXPECT_EQ(*big->GetPlacement(), row.at025Big);
        EXPECT_EQ(*thumb->GetPlacement(), row.at025Thumb);
        EXPECT_TRUE(big->IsDirty() && thumb->IsDirty());
        EXPECT_FALSE(effect->IsSwapped());
        EXPECT_TRUE(order.empty());

        effect->Step(0.35f);
        EXPECT_TRUE(effect->IsSwapped());
        EXPECT_EQ(order, (std::vector<char>{'1', '2'}));
        EXPECT_EQ(effect->GetStart(1), row.halfStart1);
        EXPECT_EQ(effect->GetStart(2), row.halfStart2);
        EXPECT_EQ(effect->GetEnd(1), PlacementOfRect(kThumb));
        EXPECT_EQ(effect->GetEnd(2), PlacementOfRect(kBig));
        EXPECT_EQ(*big->GetPlacement(), row.at06Big);
        EXPECT_EQ(*thumb->GetPlacement(), row.at06Thumb);

        effect->Step(0.5f);
        EXPECT_TRUE(effect->IsFinished());
        EXPECT_EQ(*big->GetPlacement(), PlacementOfRect(kThumb));
        EXPECT_EQ(*thumb->GetPlacement(), PlacementOfRect(kBig));
        EXPECT_EQ(order, (std::vector<char>{'1', '2', '1', '2'}));
        effect->Step(0.1f);
        EXPECT_EQ(order.size(), 4u) << "finished once";
    }
}

// A step past one second from the start finishes at once: no exchange, both actions once, both tiles
// on their final rectangles.
TEST_F(SwapFixture, AStepPastTheEndFinishesWithoutTheExchange)
{
    ComPtr<CImplSwapEffectBase> effect(
        new CImpl3DZoomSwapEffect(big.Get(), thumb.Get(), false, false, false, first.Get(), second.Get(), kThumb, kBig));
    effect->Step(1.5f);
    EXPECT_TRUE(effect->IsFinished());
    EXPECT_FALSE(effect->IsSwapped());
    EXPECT_EQ(order, (std::vector<char>{'1', '2'}));
    EXPECT_EQ(*big->GetPlacement(), PlacementOfRect(kThumb));
    EXPECT_EQ(*thumb->GetPlacement(), PlacementOfRect(kBig));
}

// Without a first tile the second folds and unfolds alone into final rectangle 2; without a second
// tile the effect lands the first and runs its actions at its first step.
TEST_F(SwapFixture, OneTileAloneFoldsIntoItsOwnFinalRectangleAndAMissingSecondEndsAtOnce)
{
    ComPtr<CImplSwapEffectBase> alone(
        new CImpl3DZoomSwapEffect(nullptr, thumb.Get(), false, false, false, nullptr, second.Get(), kBig, kThumb));
    EXPECT_EQ(alone->GetTarget(), thumb.Get());
    EXPECT_EQ(alone->GetEnd(1), PlacementOfRect({564, 352, 566, 354}));
    alone->Step(0.25f);
    EXPECT_NE(*thumb->GetPlacement(), PlacementOfRect(kThumb));
    alone->Step(0.35f);
    EXPECT_TRUE(alone->IsSwapped());
    EXPECT_EQ(alone->GetEnd(1), PlacementOfRect(kThumb));
    alone->Step(0.5f);
    EXPECT_EQ(*thumb->GetPlacement(), PlacementOfRect(kThumb));
    EXPECT_EQ(order, (std::vector<char>{'2', '2'}));

    order.clear();
    const RECT somewhere{10, 10, 50, 40};
    ComPtr<CImplSwapEffectBase> single(
        new CImpl3DRotateSwapEffect(big.Get(), nullptr, false, true, true, first.Get(), second.Get(), somewhere, kBig));
    single->Step(0);
    EXPECT_TRUE(single->IsFinished());
    EXPECT_EQ(*big->GetPlacement(), PlacementOfRect(somewhere));
    EXPECT_EQ(order, (std::vector<char>{'1', '2'}));
}

} // namespace swap_effects_tests
