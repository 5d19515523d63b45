#include "render/FullScreenLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace full_screen_layout_tests {

using namespace RenderEngine;

namespace {

std::string Str(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

} // namespace

// The column keeps its tiles' full size until n x 108 + 79 reaches the height; then it shrinks them
// to share what is left. 20 tiles on a 1080-pixel screen are 60 x 49.
TEST(FullScreenLayout, TheColumnScalesDownOnlyWhenItsTilesDoNotFit)
{
    struct Case {
        int n, H;
        float scale;
        LONG w, h;
    } cases[] = {
        {1, 1080, 1.0f, 130, 106},
        {9, 1080, 1.0f, 130, 106},   // 1051 < 1080
        {10, 1080, 1001.0f / 10 / 108, 120, 98}, // 1159 >= 1080
        {20, 1080, 1001.0f / 20 / 108, 60, 49},
        {5, 619, 540.0f / 5 / 108, 130, 106},     // exactly at the limit: 5 x 108 + 79 = 619
        {5, 620, 1.0f, 130, 106},
        {0, 100, 1.0f, 130, 106},
    };
    for (const Case& c : cases) {
        const float s = ColumnScale(c.n, c.H);
        EXPECT_FLOAT_EQ(s, c.scale) << c.n << " on " << c.H;
        EXPECT_EQ(ColumnTileSize(s).cx, c.w) << c.n << " on " << c.H;
        EXPECT_EQ(ColumnTileSize(s).cy, c.h) << c.n << " on " << c.H;
    }
}

// The slots run bottom-up from 50 pixels above the bottom, 2 pixels apart and 2 from the right edge;
// the pin panel sits just above the last one.
TEST(FullScreenLayout, SlotsRunBottomUpAndThePinPanelSitsAboveThem)
{
    const float s = ColumnScale(20, 1080);
    EXPECT_EQ(Str(ColumnSlot(0, s, 1920, 1080)), Str(RECT{1858, 980, 1918, 1029}));
    EXPECT_EQ(Str(ColumnSlot(1, s, 1920, 1080)), Str(RECT{1858, 929, 1918, 978}));
    EXPECT_EQ(Str(ColumnSlot(19, s, 1920, 1080)), Str(RECT{1858, 11, 1918, 60}));
    EXPECT_EQ(Str(PinPanelRect(20, s, 1920, 1080)), Str(RECT{1858, -18, 1923, 10}));
    EXPECT_EQ(Str(ColumnSlot(0, 1.0f, 800, 600)), Str(RECT{668, 443, 798, 549}));
    EXPECT_EQ(Str(PinPanelRect(1, 1.0f, 800, 600)), Str(RECT{666, 414, 801, 442}));
}

// The big display keeps its frame's aspect inside the screen, centred; a rotated frame is fitted
// upright.
TEST(FullScreenLayout, TheBigDisplayIsFittedToItsFrame)
{
    struct Case {
        RECT screen;
        int w, h, rotation;
        RECT want;
    } cases[] = {
        {{0, 0, 1920, 1080}, 640, 480, 0, {240, 0, 1680, 1080}},
        // 1920 / 2.4f is just under 800 in single precision: truncated.
        {{0, 0, 1920, 1080}, 1920, 800, 0, {0, 140, 1920, 939}},
        {{0, 35, 1920, 1080}, 640, 480, 0, {263, 35, 1656, 1080}},
        {{0, 0, 1920, 1080}, 640, 480, 90, {555, 0, 1365, 1080}},
        {{0, 0, 1920, 1080}, 1920, 1080, 0, {0, 0, 1920, 1080}},
        {{0, 0, 800, 600}, 0, 0, 0, {0, 0, 800, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(FitFrame(c.screen, c.w, c.h, c.rotation)), Str(c.want)) << c.w << "x" << c.h << " " << c.rotation;
}

// Leaving tiles shrink to half and go out on the side the switch sends them; the new big one comes
// in at half its size from the other side.
TEST(FullScreenLayout, TilesLeaveAndEnterOnTheSideOfTheSwitch)
{
    const RECT screen{0, 0, 1000, 800};
    const RECT tile{100, 100, 500, 400};
    struct Case {
        bool vertical, next;
        RECT leaving, entering;
    } cases[] = {
        {false, true, {1000, 325, 1200, 475}, {-200, 325, 0, 475}},
        {false, false, {800, 325, 1000, 475}, {1000, 325, 1200, 475}},
        {true, true, {400, 800, 600, 950}, {400, -150, 600, 0}},
        {true, false, {400, -150, 600, 0}, {400, 800, 600, 950}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(LeavingRect(tile, screen, c.vertical, c.next)), Str(c.leaving)) << c.vertical << c.next;
        EXPECT_EQ(Str(EnteringRect(tile, screen, c.vertical, c.next)), Str(c.entering)) << c.vertical << c.next;
    }
}

// The random pick stays inside the group whatever the generator's range.
TEST(FullScreenLayout, ARandomPickStaysInsideTheGroup)
{
    std::srand(7);
    for (int n : {1, 2, 3, 20}) {
        std::set<int> seen;
        for (int i = 0; i < 400; ++i) {
            const int k = RandomTileIndex(n);
            ASSERT_GE(k, 0);
            ASSERT_LT(k, n);
            seen.insert(k);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), n);
    }
    EXPECT_EQ(RandomTileIndex(0), 0);
}

} // namespace full_screen_layout_tests
