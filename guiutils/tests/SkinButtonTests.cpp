#include "guiutils/BtnEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ShRsrc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SystemButton.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>

namespace skintest {

BEGIN_MESSAGE_MAP(ParentWnd, win::ui::Window)
ON_MESSAGE(WM_COMMAND, &ParentWnd::OnCommandMsg)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &ParentWnd::OnToggled)
ON_MESSAGE(WM_ERASEBKGND, &ParentWnd::OnErase)
END_MESSAGE_MAP()

LRESULT ParentWnd::OnErase(WPARAM wParam, LPARAM)
{
    const RECT client = GetClientRect();
    GdiTBrush white(RGB(255, 255, 255));
    FillRect(reinterpret_cast<HDC>(wParam), &client, white);
    return TRUE;
}

} // namespace skintest

using skintest::FrameColour;
using skintest::Near;

TEST(SkinPictures, EveryStripHasItsSizeAndFrameCount)
{
    struct Case {
        UINT id;
        bool eight;
        int frameWidth, height;
    };
    // Five-frame strips are cut in fifths, the same strip read as eight frames in eighths.
    const Case cases[] = {{2005, false, 21, 15}, {2005, true, 13, 15}, {2366, false, 21, 15},
                          {17021, false, 20, 20}, {10088, true, 24, 22}, {999999, false, 0, 0}};
    for (const Case& c : cases) {
        CSystemButton strip(nullptr, c.id, c.eight);
        EXPECT_EQ(strip.GetWidth(), c.frameWidth) << c.id;
        EXPECT_EQ(strip.GetHeight(), c.height) << c.id;
    }
    CSystemButton four(nullptr, 2005, true);
    four.SetFourFrames(true);
    EXPECT_EQ(four.GetWidth(), 26) << "four frames win over eight";
    EXPECT_EQ(four.OverlayFrame(), 4);
    EXPECT_EQ(CSystemButton(nullptr, 10088, true).OverlayFrame(), 7);
    EXPECT_EQ(CSystemButton(nullptr, 2005, false).OverlayFrame(), 4);
    EXPECT_EQ(four.DisabledState(), 3);

    EnsureSkinPictures();
    QImage anim(GifResourcePath(17030));
    EXPECT_EQ(anim.size(), QSize(16, 16));
    QImage icon(IconResourcePath(IDR_MAINFRAME_ICON));
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

TEST(SkinPictures, AStripKeepsItsStateWhileDisabledAndDrawsTheOverlayTransparent)
{
    CSystemButton strip(nullptr, 2005, false);
    strip.SetState(1);
    strip.SetEnabled(false);
    strip.SetState(2);
    EXPECT_EQ(strip.GetState(), 1);

    QImage canvas(21, 15, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    HBITMAP bmp = win::gdi::CreateBitmapFromImage(canvas, false);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    strip.Draw(dc, true, 0, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    const QImage out = *win::gdi::BitmapImage(bmp);
    EXPECT_TRUE(Near(out.pixel(10, 7), FrameColour(2005, 1))) << "frame 1, the empty overlay over it";
    EXPECT_TRUE(Near(out.pixel(0, 0), QColor(Qt::white))) << "the strip's transparent corner";
    DeleteObject(bmp);

    // Through GDI+: frame 2 at (3, 4).
    Gdiplus::Bitmap target(30, 20, Gdiplus::PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&target);
        strip.DrawFrameGdiPlus(g, 2, 3.0f, 4.0f);
    }
    EXPECT_TRUE(Near(target.Image().pixel(3 + 10, 4 + 7), FrameColour(2005, 2)));
    EXPECT_EQ(qAlpha(target.Image().pixel(1, 1)), 0) << "nothing outside the frame";
}

namespace {

class BtnExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_TRUE(button.Create(u"", 2005, &parent, 77, 10, 20, 0));
        // The window system drops a move to where the pointer already is: start from elsewhere.
        skintest::Move(&parent, QPoint(290, 190));
    }
    QRgb Centre() { return parent.grab().toImage().pixel(20, 27); }
    skintest::ParentWnd parent;
    CBtnEx button;
};

} // namespace

TEST_F(BtnExTest, StatesShowAsTheirStripFrames)
{
    EXPECT_EQ(button.geometry(), QRect(10, 20, 21, 15));
    EXPECT_TRUE(Near(Centre(), FrameColour(2005, 0)));
    skintest::Move(&button, QPoint(10, 7));
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_TRUE(Near(Centre(), FrameColour(2005, 1))) << "hover";
    skintest::Press(&button, QPoint(10, 7));
    EXPECT_TRUE(Near(Centre(), FrameColour(2005, 2))) << "pressed";
    skintest::Release(&button, QPoint(10, 7));
    EXPECT_EQ(parent.commands, std::vector<int>{77});
    button.setEnabled(false);
    EXPECT_EQ(button.GetState(), 3);
    EXPECT_TRUE(Near(Centre(), FrameColour(2005, 3))) << "disabled";
    skintest::Move(&button, QPoint(5, 5));
    EXPECT_EQ(button.GetState(), 3) << "a disabled button keeps its look";
    button.setEnabled(true);
    EXPECT_TRUE(Near(Centre(), FrameColour(2005, 0)));
}

TEST_F(BtnExTest, OneCommandPerPressAndReleaseOnTheButton)
{
    struct Case {
        const char* name;
        bool press;
        bool leaveBetween;
        size_t commands;
    };
    const Case cases[] = {
        {"press and release", true, false, 1},
        {"release without press", false, false, 0},
        {"press, leave, come back, release", true, true, 0},
    };
    for (const Case& c : cases) {
        parent.commands.clear();
        skintest::Move(&parent, QPoint(290, 190));
        skintest::Move(&button, QPoint(5, 5));
        if (c.press)
            skintest::Press(&button, QPoint(5, 5));
        if (c.leaveBetween) {
            skintest::Move(&parent, QPoint(200, 150));
            EXPECT_EQ(button.GetState(), 0) << c.name;
            skintest::Move(&button, QPoint(5, 5));
        }
        skintest::Release(&button, QPoint(5, 5));
        EXPECT_EQ(parent.commands.size(), c.commands) << c.name;
    }
    parent.commands.clear();
    skintest::DoubleClick(&button, QPoint(5, 5));
    EXPECT_EQ(parent.commands.size(), 1u) << "the double click is swallowed: only its first click counts";
    button.setFocus();
    button.SendMessage(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(parent.commands.size(), 2u) << "Enter clicks";
    button.m_bEnterClicks = false;
    button.SendMessage(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(parent.commands.size(), 2u);
}

TEST_F(BtnExTest, ToggleButtonsKeepThePressedLookWhileChecked)
{
    button.SetImage(2006, 10, 20, true);
    skintest::Press(&button, QPoint(5, 5));
    skintest::Release(&button, QPoint(5, 5));
    EXPECT_TRUE(button.IsChecked());
    skintest::Move(&parent, QPoint(200, 150));
    EXPECT_EQ(button.GetState(), 2);
    EXPECT_TRUE(Near(Centre(), FrameColour(2006, 2)));
    skintest::Move(&button, QPoint(5, 5));
    EXPECT_EQ(button.GetState(), 2) << "no hover while checked";
    skintest::Press(&button, QPoint(5, 5));
    skintest::Release(&button, QPoint(5, 5));
    EXPECT_FALSE(button.IsChecked());
    EXPECT_EQ(parent.commands.size(), 2u);
}

TEST_F(BtnExTest, HoverShowsTheToolTipAndLeavingDeletesIt)
{
    button.SetToolTipText(true, u"Close");
    skintest::Move(&button, QPoint(5, 5));
    ASSERT_TRUE(button.GetToolTip().HasTool(1));
    EXPECT_EQ(button.GetToolTip().ShownText(), u"Close");
    EXPECT_TRUE(button.GetToolTip().IsTopmost()) << button.GetToolTip().IsActive();
    EXPECT_EQ(button.GetToolTip().GetStyle() & win::ui::TTS_ALWAYSTIP, win::ui::TTS_ALWAYSTIP);
    skintest::Move(&parent, QPoint(200, 150));
    EXPECT_FALSE(button.GetToolTip().HasTool(1));
    EXPECT_FALSE(button.GetToolTip().IsShown());
}

TEST(ShRsrcTest, InstancesComeAndGoWithTheirHolders)
{
    EXPECT_FALSE(ShRsrc::Get()) << "Get makes nothing";
    {
        CObjPtr<ShRsrc> first = ShRsrc::Instance();
        ASSERT_TRUE(first);
        EXPECT_EQ(ShRsrc::Get().Get(), first.Get());
        EXPECT_EQ(ShRsrc::Instance().Get(), first.Get());
        ShRsrcImage* user = first->GetDefaultUserPicture();
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user, &first->Slot(8));
        EXPECT_EQ(user->GetWidth(), 415);
        EXPECT_EQ(user->GetHeight(), 337);
        EXPECT_EQ(first->GetPicture(10101)->GetWidth(), 64);
        EXPECT_EQ(first->GetPicture(12345), nullptr) << "not a shared picture";
        for (int i = 0; i < ShRsrc::kSlotCount; ++i)
            if (i != 8 && i != 71) {
                EXPECT_TRUE(first->Slot(i).IsEmpty()) << i;
            }
    }
    EXPECT_FALSE(ShRsrc::Get()) << "gone with its last holder";
    CObjPtr<ShRsrc> again = ShRsrc::Instance();
    EXPECT_TRUE(again->Slot(8).IsEmpty()) << "a fresh instance starts empty";
    EXPECT_FALSE(again->GetDefaultUserPicture()->IsEmpty()) << "and loads again";
}

TEST(ShRsrcTest, ThreadsAskingForOnePictureShareOneLoad)
{
    CObjPtr<ShRsrc> res = ShRsrc::Instance();
    std::atomic<int> ready{0};
    ShRsrcImage* seen[4] = {};
    const QImage* bits[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CObjPtr<ShRsrc> mine = ShRsrc::Instance();
            ready.fetch_add(1);
            while (ready.load() < 4) {
            }
            seen[t] = mine->GetPicture(10044);
            bits[t] = &seen[t]->GetBitmap();
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(seen[t], &res->Slot(14));
        EXPECT_EQ(bits[t]->constBits(), res->Slot(14).GetBitmap().constBits()) << "one decoded picture";
    }
    EXPECT_EQ(res->Slot(14).GetWidth(), 440);
}

TEST(ShRsrcTest, TheLastReleaseAndANewInstanceNeverShareAnInstance)
{
    for (int round = 0; round < 50; ++round) {
        CObjPtr<ShRsrc> held = ShRsrc::Instance();
        std::thread releaser([&] { held = nullptr; });
        CObjPtr<ShRsrc> other = ShRsrc::Instance();
        releaser.join();
        ASSERT_TRUE(other);
        EXPECT_GE(other->RefCountObj(), 1);
        EXPECT_EQ(ShRsrc::Get().Get(), other.Get());
    }
}

#include "guiutils/CheckBoxMulti.h"

namespace {

class CheckBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_TRUE(box.Create(u"Remember me", &parent, 55, RECT{10, 10, 160, 32}, 0));
        skintest::Move(&parent, QPoint(290, 190));
    }
    QRgb Image() { return parent.grab().toImage().pixel(10 + 12, 10 + 11); }
    skintest::ParentWnd parent;
    CCheckBoxMulti box{10088};
};

} // namespace

TEST_F(CheckBoxTest, ToggleTableAndCheckedStates)
{
    struct Case {
        int from, to;
        bool checkedBefore;
    };
    const Case cases[] = {{0, 2, false}, {1, 3, false}, {2, 0, true}, {3, 1, true},
                          {4, 0, true},  {5, 1, true},  {6, 6, false}};
    for (const Case& c : cases) {
        box.SetState(c.from);
        EXPECT_EQ(box.IsChecked(), c.checkedBefore) << c.from;
        parent.toggles.clear();
        box.Toggle();
        EXPECT_EQ(box.GetState(), c.to) << c.from;
        EXPECT_EQ(parent.toggles, (std::vector<std::pair<int, int>>{{1, 55}})) << c.from;
    }
    EXPECT_EQ(box.FrameWidth(), 24);
}

TEST_F(CheckBoxTest, HoverClickAndLeaveShowTheirFrames)
{
    EXPECT_TRUE(Near(Image(), FrameColour(10088, 0)));
    skintest::Move(&box, QPoint(12, 11));
    EXPECT_EQ(box.GetState(), 1);
    EXPECT_TRUE(Near(Image(), FrameColour(10088, 1)));
    skintest::Click(&box, QPoint(12, 11));
    EXPECT_EQ(box.GetState(), 3);
    EXPECT_EQ(parent.toggles.size(), 1u);
    skintest::Move(&parent, QPoint(290, 190));
    EXPECT_EQ(box.GetState(), 2);
    ASSERT_TRUE(box.hasFocus());
    EXPECT_TRUE(Near(Image(), FrameColour(10088, 3))) << "checked with the focus shows its hover look";
    parent.setFocus();
    EXPECT_TRUE(Near(Image(), FrameColour(10088, 2)));
    // The third state is checked, and a click clears it.
    box.SetState(4);
    EXPECT_TRUE(box.IsChecked());
    skintest::Move(&box, QPoint(12, 11));
    EXPECT_EQ(box.GetState(), 5);
    skintest::Click(&box, QPoint(12, 11));
    EXPECT_EQ(box.GetState(), 1);
    EXPECT_FALSE(box.IsChecked());
    // Beside the image the label area takes the background colour.
    const QRgb label = parent.grab().toImage().pixel(10 + 140, 10 + 2);
    EXPECT_TRUE(Near(label, QColor(255, 0, 0))) << "0x0000FF is red";
}

TEST_F(CheckBoxTest, ADisabledBoxTakesNoClicksAndKeepsItsLook)
{
    box.SetState(6);
    EXPECT_FALSE(box.isEnabled());
    parent.toggles.clear();
    skintest::Move(&box, QPoint(12, 11));
    skintest::Click(&box, QPoint(12, 11));
    EXPECT_EQ(box.GetState(), 6);
    EXPECT_TRUE(parent.toggles.empty());
    EXPECT_TRUE(Near(Image(), FrameColour(10088, 6)));
    box.SetState(0);
    EXPECT_TRUE(box.isEnabled());
}

// The animation (16 x 16, eight frames) at (2, 2) over a 20 x 20 button.
TEST(AnimBtnTest, FramesShowFromTheFirstTickUntilStopped)
{
    skintest::GuiLoopScope loop;
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CAnimBtn button;
    button.Animate(true);
    EXPECT_FALSE(button.KillTimer(1)) << "no window yet: nothing";
    ASSERT_TRUE(button.Create(u"", 17021, &parent, 78, 10, 20, 0));
    button.InitAnimation(0, 2, 2);
    ASSERT_EQ(button.Animation().GetFrameCount(), 8u);
    const auto at = [&](int x, int y) { return parent.grab().toImage().pixel(10 + x, 20 + y); };
    button.Animate(true);
    EXPECT_TRUE(Near(at(10, 10), FrameColour(17021, 0))) << "nothing drawn before the first tick";
    button.SendMessage(WM_TIMER, 1, 0);
    const int first = button.Animation().GetCurrentFrame();
    EXPECT_TRUE(Near(at(10, 10), FrameColour(17030, first)));
    EXPECT_TRUE(Near(at(1, 1), FrameColour(17021, 0))) << "outside the animation: the button";
    button.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(button.Animation().GetCurrentFrame(), (first + 1) % 8);
    EXPECT_TRUE(Near(at(10, 10), FrameColour(17030, (first + 1) % 8)));
    button.Animate(false);
    EXPECT_FALSE(button.KillTimer(1)) << "stopped";
    EXPECT_EQ(button.Animation().GetCurrentFrame(), 0);
    EXPECT_TRUE(Near(at(10, 10), FrameColour(17021, 0)));
    button.Animate(true);
    EXPECT_TRUE(Near(at(10, 10), FrameColour(17021, 0))) << "a restart waits for its first tick too";
    EXPECT_TRUE(button.KillTimer(1)) << "timer 1 runs while animating";
}

TEST(AnimBtnTest, CheckedToggleButtonsTakeTheHoverLook)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CAnimBtn button;
    ASSERT_TRUE(button.Create(u"", 2006, &parent, 79, 10, 20, 0));
    button.m_bToggle = true;
    skintest::Move(&parent, QPoint(290, 190));
    skintest::Click(&button, QPoint(5, 5));
    ASSERT_TRUE(button.IsChecked());
    skintest::Move(&parent, QPoint(200, 150));
    EXPECT_EQ(button.GetState(), 2);
    skintest::Move(&button, QPoint(5, 5));
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_EQ(parent.commands, std::vector<int>{79});
}
