#include "guiutils/SliderEx.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QWheelEvent>

#include <vector>

namespace slider_ex_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

QColor Rgb(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A parent that records the slider's WM_HSCROLL requests (code, position).
class SliderParent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::pair<int, int>> scrolls;
    SliderParent() { resize(260, 60); }
    LRESULT OnHScroll(WPARAM wParam, LPARAM)
    {
        scrolls.push_back({LOWORD(wParam), HIWORD(wParam)});
        return 0;
    }
};

BEGIN_MESSAGE_MAP(SliderParent, win::ui::Window)
ON_MESSAGE(WM_HSCROLL, &SliderParent::OnHScroll)
END_MESSAGE_MAP()

// The slider at (0, 0), 216 x 20: its channel runs from x 8 to 208 (200 pixels), mid row 10.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_TRUE(slider.Create(0, RECT{0, 0, 216, 20}, &parent, 9));
        slider.SetRange(0, 100);
        skintest::Move(&parent, QPoint(250, 50));
    }
    QImage Picture() { return parent.grab().toImage(); }
    SliderParent parent;
    CSliderEx slider;
};

TEST_F(SliderTest, ChannelSplitsAtTheThumbCentreWithTheThumbPicture)
{
    slider.SetPos(50);
    const RECT thumb = slider.GetThumbRect();
    EXPECT_EQ(thumb.right - thumb.left, 12);
    const int centre = (thumb.left + thumb.right) / 2;
    EXPECT_EQ(centre, 108);
    const QImage p = Picture();
    EXPECT_TRUE(Near(p.pixel(30, 9), Rgb(0x03F13A))) << "upper line before the thumb";
    EXPECT_TRUE(Near(p.pixel(30, 10), Rgb(0x207735))) << "lower line before the thumb";
    EXPECT_TRUE(Near(p.pixel(180, 9), Rgb(0x000000))) << "upper line after: the track colour";
    EXPECT_TRUE(Near(p.pixel(180, 10), Rgb(0x202020))) << "lower line after with track colour 0";
    EXPECT_TRUE(Near(p.pixel(30, 8), Rgb(0x434343))) << "outline";
    EXPECT_TRUE(Near(p.pixel(30, 2), Rgb(0x333333))) << "background";
    EXPECT_TRUE(Near(p.pixel(centre, 10), FrameColour(2333, 0))) << "thumb";
    slider.m_crTrack = 0x0000FF;
    slider.Invalidate();
    EXPECT_TRUE(Near(Picture().pixel(180, 10), Rgb(0x0000FF)));
}

TEST_F(SliderTest, DisabledColoursUnlessReadOnly)
{
    slider.SetPos(50);
    slider.setEnabled(false);
    QImage p = Picture();
    EXPECT_TRUE(Near(p.pixel(30, 9), Rgb(0x5E5E5E)));
    EXPECT_TRUE(Near(p.pixel(180, 10), Rgb(0x404040)));
    EXPECT_TRUE(Near(p.pixel(108, 10), FrameColour(2334, 0))) << "disabled thumb";
    slider.m_bReadOnly = true;
    slider.Invalidate();
    p = Picture();
    EXPECT_TRUE(Near(p.pixel(30, 9), Rgb(0x03F13A))) << "read only draws as enabled";
    EXPECT_TRUE(Near(p.pixel(108, 10), FrameColour(2333, 0)));
}

TEST_F(SliderTest, BackgroundKinds)
{
    slider.m_bLightStyle = true;
    slider.Invalidate();
    EXPECT_TRUE(Near(Picture().pixel(30, 0), Rgb(0x5D5D5D)));
    slider.m_bDarkStyle = true; // the dark style comes first
    slider.Invalidate();
    EXPECT_TRUE(Near(Picture().pixel(30, 0), Rgb(0x272727)));
    BitmapCore tile;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(tile.LoadFromImageBytes(reinterpret_cast<const BYTE*>(png.constData()), static_cast<size_t>(png.size())));
    slider.m_pBackPicture = &tile;
    slider.Invalidate();
    EXPECT_TRUE(Near(Picture().pixel(30, 2), QColor(10, 200, 30))) << "tiled picture";
}

TEST_F(SliderTest, PositionsFromPointsLimitedToTheRange)
{
    const struct {
        int x, expected;
    } cases[] = {{-20, 0}, {0, 0}, {8, 0}, {108, 50}, {208, 100}, {215, 100}, {400, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(slider.PosFromX(c.x), c.expected) << c.x;
    // A range that does not start at 0 counts from its minimum.
    slider.SetRange(10, 20);
    EXPECT_EQ(slider.PosFromX(108), 15);
    EXPECT_EQ(slider.PosFromX(0), 10);
    EXPECT_EQ(slider.PosFromX(300), 20);
}

TEST_F(SliderTest, ClickJumpsAndReportsTheTrackPosition)
{
    slider.SetPos(0);
    skintest::Click(&slider, QPoint(158, 10));
    EXPECT_EQ(slider.GetPos(), 75);
    ASSERT_FALSE(parent.scrolls.empty());
    EXPECT_EQ(parent.scrolls.back(), (std::pair<int, int>{SB_THUMBTRACK, 75}));
    parent.scrolls.clear();
    skintest::Click(&slider, QPoint(1, 10));
    EXPECT_EQ(slider.GetPos(), 0) << "left of the channel";
    EXPECT_EQ(parent.scrolls.back(), (std::pair<int, int>{SB_THUMBTRACK, 0}));
}

TEST_F(SliderTest, DragReportsEveryMoveThenEnds)
{
    slider.SetPos(50);
    skintest::Move(&slider, QPoint(108, 10));
    skintest::Press(&slider, QPoint(108, 10));
    EXPECT_TRUE(slider.IsDragging());
    skintest::Move(&slider, QPoint(128, 10));
    skintest::Move(&slider, QPoint(148, 10));
    skintest::Release(&slider, QPoint(148, 10));
    EXPECT_FALSE(slider.IsDragging());
    const std::vector<std::pair<int, int>> expected = {
        {SB_THUMBTRACK, 60}, {SB_THUMBTRACK, 70}, {SB_THUMBTRACK, 70}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(parent.scrolls, expected);
    EXPECT_EQ(slider.GetPos(), 70);
}

TEST_F(SliderTest, ReadOnlyWheelAndMouseOffChangeNothing)
{
    slider.SetPos(50);
    slider.m_bReadOnly = true;
    skintest::Click(&slider, QPoint(20, 10));
    EXPECT_EQ(slider.GetPos(), 50);
    slider.m_bReadOnly = false;
    QWheelEvent wheel(QPointF(20, 10), slider.mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&slider, &wheel);
    EXPECT_EQ(slider.GetPos(), 50);
    EXPECT_TRUE(parent.scrolls.empty());
    slider.m_bMouseOff = true;
    skintest::Press(&slider, QPoint(108, 10));
    EXPECT_FALSE(slider.IsDragging());
    skintest::Release(&slider, QPoint(108, 10));
}

TEST_F(SliderTest, HoverToolTip)
{
    slider.SetToolTipText(u"Volume");
    EXPECT_FALSE(slider.GetToolTip().IsActive());
    skintest::Move(&slider, QPoint(50, 10));
    EXPECT_TRUE(slider.GetToolTip().IsActive());
    EXPECT_EQ(slider.GetToolTip().GetToolText(1), u"Volume");
}

} // namespace

} // namespace slider_ex_tests
