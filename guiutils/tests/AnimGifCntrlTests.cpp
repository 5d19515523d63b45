#include "guiutils/AnimGifCntrl.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

namespace anim_gif_cntrl_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

// GIF 9664: four 20 x 20 frames, each of one colour.
TEST(AnimGifCntrl, CentredPictureAdvancesOnItsTimerAndSitsHigherWithALabel)
{
    skintest::GuiLoopScope loop;
    win::ui::Window parent;
    parent.resize(100, 100);
    CAnimGifCntrl anim;
    anim.m_nResId = 9664;
    ASSERT_TRUE(anim.Create(u"", RECT{0, 0, 60, 60}, &parent, 3));
    parent.show();
    ASSERT_EQ(anim.Animation().GetFrameCount(), 4u);
    EXPECT_FALSE(anim.KillTimer(1)) << "not running: no timer";
    const int frame = anim.Animation().GetCurrentFrame();
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(30, 30), FrameColour(9664, frame)));
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(2, 2), QColor(Qt::black)));
    anim.m_bRunning = true;
    anim.Play();
    EXPECT_TRUE(anim.KillTimer(1)) << "running with several frames";
    const int before = anim.Animation().GetCurrentFrame();
    anim.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(anim.Animation().GetCurrentFrame(), (before + 1) % 4);
    // With a label the picture sits 10 pixels higher: centred at y 30 - 10.
    anim.SetWindowText(u"Loading");
    anim.Invalidate();
    const QImage p = parent.grab().toImage();
    const int shown = anim.Animation().GetCurrentFrame();
    EXPECT_TRUE(Near(p.pixel(30, 20 - 9), FrameColour(9664, shown))) << "top row of the raised picture";
    EXPECT_FALSE(Near(p.pixel(30, 20 + 10 + 1), FrameColour(9664, shown))) << "below the raised picture";
}

} // namespace

} // namespace anim_gif_cntrl_tests
