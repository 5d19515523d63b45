#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"

#include <gtest/gtest.h>

#include <QImage>

namespace progress_ctrl_tests {

using namespace win::ui;

namespace {

QRgb Pixel(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; }

TEST(ProgressCtrl, PositionStaysInItsRangeAndTheBarFillsItsShareFromTheLeft)
{
    Window parent;
    parent.resize(200, 40);
    ProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, RECT{0, 0, 100, 10}, &parent, 7));
    EXPECT_EQ(bar.GetDlgCtrlID(), 7);
    bar.SetRange32(0, 100);
    struct Case {
        int set;
        int previous;
        int pos;
    } cases[] = {{40, 0, 40}, {150, 40, 100}, {-5, 100, 0}, {33, 0, 33}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar.SetPos(c.set), c.previous) << c.set;
        EXPECT_EQ(bar.GetPos(), c.pos) << c.set;
    }
    // A narrower range pulls the position in.
    bar.SetRange32(0, 20);
    EXPECT_EQ(bar.GetPos(), 20);
    int low = -1, high = -1;
    bar.GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 20);
    bar.SetRange32(0, 100);
    bar.SetPos(25);

    EXPECT_EQ(bar.SetBkColor(0xF0F0F0), CLR_DEFAULT);
    EXPECT_EQ(bar.SetBarColor(0x0000FF), CLR_DEFAULT);
    parent.show();
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(Pixel(shot, 1, 5), 0xFF0000u);  // COLORREF 0x0000FF is red
    EXPECT_EQ(Pixel(shot, 24, 5), 0xFF0000u);
    EXPECT_EQ(Pixel(shot, 25, 5), 0xF0F0F0u);
    EXPECT_EQ(Pixel(shot, 99, 5), 0xF0F0F0u);
    EXPECT_EQ(bar.GetBarRect().right, 25);
}

TEST(ListCtrlScroll, TheVerticalBarFollowsTheRowsOnlyWhenAsked)
{
    Window parent;
    parent.resize(200, 200);
    ListCtrl list;
    list.setParent(&parent);
    list.ModifyStyle(0, LVS_REPORT | LVS_NOCOLUMNHEADER);
    list.LayoutHeader();
    list.setGeometry(0, 0, 100, 16 * 3);
    list.InsertColumn(0, u"A", LVCFMT_LEFT, 100);
    parent.show();
    for (int i = 0; i < 5; ++i)
        list.InsertItem(i, u"row");
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL); // the owner's style stays
    list.SetVScrollFollowsRows(true);
    EXPECT_TRUE(list.GetStyle() & WS_VSCROLL);
    list.DeleteItem(0);
    EXPECT_TRUE(list.GetStyle() & WS_VSCROLL);
    list.DeleteItem(0);
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL); // three rows fill the page exactly
    list.setGeometry(0, 0, 100, 16 * 2);
    EXPECT_TRUE(list.GetStyle() & WS_VSCROLL); // a smaller page
}

} // namespace

} // namespace progress_ctrl_tests
