#include "guidlgs/CurtainBaseDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/WindowShape.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <climits>

namespace curtain_base_dlg_tests {

using namespace win::ui;
using namespace skintest;

namespace {

// The covered dialog of the worked example: 316 x 431 at (40, 30).
constexpr RECT kCovered{40, 30, 40 + 316, 30 + 431};

// The bounding box of the pixels near `colour` within `area`.
QRect Extent(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Near(image.pixel(x, y), colour, tolerance)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return left > right ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

TEST(CurtainOverlay, CoversTheRectangleSeeThroughWithARoundedRegion)
{
    CCurtainBaseDlg curtain(nullptr, kCovered.left, kCovered.top, kCovered.right, kCovered.bottom);
    ASSERT_TRUE(curtain.CreateModeless());
    curtain.show();
    Deliver();
    EXPECT_EQ(curtain.geometry(), QRect(40, 30, 316, 431));

    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(curtain.GetExStyle() & WS_EX_LAYERED);
    ASSERT_TRUE(GetLayeredWindowAttributes(curtain.GetSafeHwnd(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 178);
    EXPECT_EQ(flags, LWA_ALPHA);
    EXPECT_NEAR(curtain.windowOpacity(), 178 / 255.0, 0.002);

    // The region starts one pixel in and runs past the right and bottom edges; the corners are cut.
    const QRegion mask = curtain.mask();
    struct Probe {
        QPoint at;
        bool inside;
    } probes[] = {
        {{0, 200}, false}, {{158, 0}, false}, {{1, 200}, true},  {{158, 1}, true},    {{315, 200}, true},
        {{158, 430}, true}, {{1, 1}, false},  {{158, 200}, true},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(mask.contains(p.at), p.inside) << p.at.x() << "," << p.at.y();

    const QImage shot = curtain.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(158, 200), Rgb(0xFFFFFF)));
    EXPECT_TRUE(Near(shot.pixel(5, 425), Rgb(0xFFFFFF)));
    curtain.DestroyWindow();
}

TEST(CurtainOverlay, TheBoxSitsCentredAThirdDownWithTitleStripAndWrappedMessage)
{
    CCurtainBaseDlg curtain(nullptr, kCovered.left, kCovered.top, kCovered.right, kCovered.bottom);
    ASSERT_TRUE(curtain.CreateModeless());
    curtain.show();
    const std::u16string message =
        u"You just sent 3 friends to Bob Builder, who will see them the next time he signs in";
    CCurtainMessageBoxDlg box(&curtain, message, u"Done");
    ASSERT_TRUE(box.CreateModeless());
    box.show();
    Deliver();
    // 30 pixels in from the curtain's left edge, 100 down from its top.
    EXPECT_EQ(box.geometry(), QRect(40 + 30, 30 + 100, 255, 131));
    const QRegion mask = box.mask();
    EXPECT_TRUE(mask.contains(QPoint(0, 65)));
    EXPECT_TRUE(mask.contains(QPoint(254, 65)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(254, 130)));

    const QImage shot = box.grab().toImage();
    const QColor dark = Rgb(CCurtainMessageBoxDlg::kDark);
    // The strip across the top with the white title in its middle, the outline down the sides.
    EXPECT_TRUE(Near(shot.pixel(10, 3), dark));
    EXPECT_TRUE(Near(shot.pixel(245, 22), dark));
    EXPECT_TRUE(Near(shot.pixel(10, 27), Rgb(0xFFFFFF)));
    const QRect title = Extent(shot, QRect(0, 0, 255, 26), Rgb(0xFFFFFF), 40);
    ASSERT_FALSE(title.isNull());
    EXPECT_NEAR(title.center().x(), 127, 4);
    EXPECT_NEAR(title.center().y(), 13, 4);
    EXPECT_TRUE(Near(shot.pixel(0, 65), dark));
    EXPECT_TRUE(Near(shot.pixel(254, 65), dark));

    // The message wraps onto several lines inside the 20-pixel inset, centred both ways.
    // Away from the outline, whose smoothed corners pass through the text's grey.
    const QRect text = Extent(shot, QRect(4, 27, 247, 100), Rgb(CCurtainMessageBoxDlg::kMessageText), 25);
    ASSERT_FALSE(text.isNull());
    EXPECT_GE(text.left(), 20);
    EXPECT_LE(text.right(), 234);
    EXPECT_GT(text.height(), 30); // more than two lines of 12-pixel text
    EXPECT_NEAR(text.center().x(), 127, 6);
    EXPECT_NEAR(text.center().y(), 65, 6);
    box.DestroyWindow();
    curtain.DestroyWindow();
}

TEST(CurtainOverlay, EnterOrEscapeEndsItAtOnce)
{
    struct Case {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Escape, win::ui::IDCANCEL}, {Qt::Key_Return, win::ui::IDOK}};
    for (const Case& c : cases) {
        CCurtainBaseDlg curtain(nullptr, 10, 10, 210, 160);
        // Pressed once the curtain runs.
        QTimer::singleShot(0, &curtain, [&] { QTest::keyClick(&curtain, c.key); });
        EXPECT_EQ(curtain.DoModal(), c.result) << c.key;
        curtain.DestroyWindow();
    }
}

} // namespace curtain_base_dlg_tests
