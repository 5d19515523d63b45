#include "guiutils/CheckBoxEx.h"
#include "guiutils/SmallCtrls.h"
#include "model/MsgCatalog.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace small_ctrls_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

QColor Rgb(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TEST(EditFind, ShowsTheCueUntilFocusedAndNeverReturnsIt)
{
    win::ui::Window parent;
    parent.resize(200, 60);
    CEditFind find;
    find.CreateSubclassed(0, RECT{10, 10, 160, 32}, &parent, 4);
    win::ui::Window other;
    other.setParent(&parent);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 40, 20, 20);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    parent.activateWindow();
    other.setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(find.GetWindowText(), u"Find...");
    EXPECT_EQ(find.GetSearchText(), u"");
    find.Editor()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(find.HasFocus());
    EXPECT_EQ(find.GetWindowText(), u"");
    QTest::keyClicks(find.Editor(), "bob");
    EXPECT_EQ(find.GetSearchText(), u"bob");
    find.SetWindowText(u"");
    other.setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(find.GetWindowText(), u"Find...") << "the cue comes back when left empty";
    EXPECT_EQ(find.GetSearchText(), u"");
    // The light border: top line, then white inside it.
    const QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(10 + 50, 10), Rgb(0xD3C2A9)));
    EXPECT_TRUE(Near(p.pixel(10 + 50, 11), QColor(Qt::white)));
}

TEST(EditExt, TwoColourBorderAndDarkBody)
{
    win::ui::Window parent;
    parent.resize(200, 60);
    CEditExt edit;
    edit.CreateSubclassed(0, RECT{10, 10, 160, 32}, &parent, 4);
    parent.show();
    const QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(10 + 50, 10), Rgb(0x797979)));
    EXPECT_TRUE(Near(p.pixel(10 + 50, 11), Rgb(0x3F3F3F)));
    EXPECT_TRUE(Near(p.pixel(10 + 140, 10 + 10), Rgb(0x3F3F3F)));
}

TEST(TabBtn, CommandsOnButtonDownAndKeepsTheSelectedLookWhileHovered)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CTabBtn tab;
    ASSERT_TRUE(tab.Create(u"", 2005, &parent, 31, 10, 20, 0));
    tab.SetImage(2005, 10, 20, false);
    tab.ApplyRect();
    // Four frames of the five-cell strip picture: a frame is a quarter of its width.
    EXPECT_EQ(tab.GetRect().right - tab.GetRect().left, 105 / 4);
    skintest::Move(&parent, QPoint(290, 190));
    skintest::Press(&tab, QPoint(5, 5));
    EXPECT_EQ(parent.commands, std::vector<int>{31}) << "at once on the press";
    skintest::Release(&tab, QPoint(5, 5));
    skintest::DoubleClick(&tab, QPoint(5, 5));
    EXPECT_LE(parent.commands.size(), 2u) << "the double click sends none of its own";
    skintest::Move(&parent, QPoint(290, 190));
    EXPECT_EQ(tab.GetLook(), 0);
    skintest::Move(&tab, QPoint(6, 6));
    EXPECT_EQ(tab.GetLook(), 1) << "hover";
    skintest::Move(&parent, QPoint(290, 190));
    EXPECT_EQ(tab.GetLook(), 0);
    tab.SetSelected(true);
    skintest::Move(&tab, QPoint(6, 6));
    EXPECT_EQ(tab.GetLook(), 2) << "selected while hovered";
    skintest::Move(&parent, QPoint(290, 190));
    EXPECT_EQ(tab.GetLook(), 2);
}

TEST(CameraPreviewIconStatic, TextFollowsTheCameraInSmallerFontWhenInUse)
{
    win::ui::Window parent;
    parent.resize(200, 140);
    CCameraPreviewIconStatic preview;
    ASSERT_TRUE(preview.Create(RECT{0, 0, 180, 120}, &parent, 3));
    parent.show();
    EXPECT_EQ(preview.GetText(), u"No preview");
    QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(2, 2), QColor(Qt::black)));
    EXPECT_TRUE(Near(p.pixel(72 + 18, 42 + 18), FrameColour(2367, 0))) << "camera picture";
    auto textHeight = [](const QImage& image) {
        int top = -1, bottom = -1;
        for (int y = 92; y < 120; ++y)
            for (int x = 0; x < 180; ++x)
                if (qRed(image.pixel(x, y)) > 128) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        return top < 0 ? 0 : bottom - top + 1;
    };
    const int large = textHeight(p);
    preview.SetCameraInUse(1);
    EXPECT_EQ(preview.GetText(), u"Camera is in use");
    p = parent.grab().toImage();
    const int small = textHeight(p);
    EXPECT_GT(large, 0);
    EXPECT_GT(small, 0);
    EXPECT_LE(small, large);
}

class PeakMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(60, 100);
        ASSERT_TRUE(meter.Create(RECT{0, 0, 20, 40}, &parent, 5));
        parent.show();
    }
    // Whether segment k from the bottom (0-based) is lit in the picture.
    bool Lit(int k)
    {
        const int fromTop = meter.GetSegmentCount() - 1 - k;
        return Near(parent.grab().toImage().pixel(10, 4 * fromTop + 2), Rgb(0x33FF66));
    }
    win::ui::Window parent;
    CPeakMeter meter;
};

TEST_F(PeakMeterTest, SegmentsFromTheHeightAndLevels)
{
    EXPECT_EQ(meter.GetSegmentCount(), 10);
    const struct {
        int min, max, level, lit;
    } cases[] = {
        {0, 99, 0, 0},    {0, 99, 99, 10},  {0, 100, 50, 5},  {0, 100, 44, 4},  {0, 100, 45, 5},
        {0, 100, -20, 0}, {0, 100, 500, 10}, {5, 5, 5, 0},    {5, 5, 9, 10},    {9, 1, 3, 0},
    };
    for (const auto& c : cases) {
        meter.m_nMin = c.min;
        meter.m_nMax = c.max;
        meter.m_nLevel = c.level;
        EXPECT_EQ(meter.LitSegments(), c.lit) << c.min << ".." << c.max << " level " << c.level;
    }
    meter.m_nMin = 0;
    meter.m_nMax = 100;
    meter.m_nLevel = 50;
    meter.Invalidate();
    EXPECT_TRUE(Lit(0));
    EXPECT_TRUE(Lit(4));
    EXPECT_FALSE(Lit(5));
    EXPECT_FALSE(Lit(9));
    meter.m_nLevel = 100;
    meter.Invalidate();
    EXPECT_TRUE(Lit(9));
    meter.resize(20, 80);
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.GetSegmentCount(), 20);
}

// The UI language for one test, English again afterwards.
using skintest::LanguageGuard;

TEST(CheckBoxes, FontsReadingOrderClicksAndToolTip)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    {
        LanguageGuard hebrew(97);
        CCheckBoxEx ex;
        ex.Create(u"x", 0, RECT{0, 0, 80, 20}, &parent, 1);
        EXPECT_TRUE(ex.GetExStyle() & WS_EX_RTLREADING);
        CCheckBoxEx ltr;
        ltr.m_bNoRtl = true;
        ltr.Create(u"x", 0, RECT{0, 20, 80, 40}, &parent, 2);
        EXPECT_FALSE(ltr.GetExStyle() & WS_EX_RTLREADING);
        CCheckBoxCtrl ctrl;
        ctrl.Create(u"x", 0, RECT{0, 40, 80, 60}, &parent, 3);
        EXPECT_TRUE(ctrl.GetExStyle() & WS_EX_RTLREADING);
    }
    CCheckBoxCtrl ctrl;
    ctrl.SetDefaultFont();
    ctrl.Create(u"Arial box", BS_AUTOCHECKBOX, RECT{100, 0, 200, 20}, &parent, 4);
    EXPECT_FALSE(ctrl.GetExStyle() & WS_EX_RTLREADING);
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(ctrl.SendMessage(WM_GETFONT)), sizeof(lf), &lf);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    skintest::Click(&ctrl, QPoint(5, 10));
    EXPECT_EQ(ctrl.GetCheck(), BST_CHECKED);
    EXPECT_EQ(parent.commands, std::vector<int>{4});
    CCheckBoxEx ex;
    ex.Create(u"Tahoma box", BS_AUTOCHECKBOX, RECT{100, 30, 200, 50}, &parent, 5);
    ex.SetToolTipText(u"tip");
    skintest::Move(&ex, QPoint(5, 10));
    EXPECT_EQ(ex.GetToolTip().GetToolText(1), u"tip");
    EXPECT_TRUE(ex.GetToolTip().IsActive());
    skintest::Move(&parent, QPoint(290, 190));
    EXPECT_FALSE(ex.GetToolTip().HasTool(1));
}

} // namespace

} // namespace small_ctrls_tests
