// Standard scroll-bar arrow buttons drawn into a picture.
#include "platform/ui/gdi/FrameControl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace win::gdi;

namespace {

QImage Draw(UINT state, UINT type = DFC_SCROLL, BOOL* ok = nullptr)
{
    QImage image(15, 15, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    HDC dc = CreatePainterDC(&painter, 15, 15);
    const RECT r{0, 0, 15, 15};
    const BOOL drawn = DrawFrameControl(dc, &r, type, state);
    if (ok)
        *ok = drawn;
    DeleteDC(dc);
    painter.end();
    return image;
}

TEST(FrameControl, ScrollArrowButtons)
{
    const QImage up = Draw(DFCS_SCROLLUP);
    EXPECT_EQ(up.pixel(3, 12), 0xFFF0F0F0u);   // face
    EXPECT_EQ(up.pixel(14, 14), 0xFF696969u);  // raised: dark outer edge at the bottom right
    EXPECT_EQ(up.pixel(7, 7), 0xFF000000u);    // the glyph
    // Up and down point opposite ways: the tip row is one pixel wide.
    const QImage down = Draw(DFCS_SCROLLDOWN);
    EXPECT_NE(up.pixel(6, 6), down.pixel(6, 6));
    const QImage inactive = Draw(DFCS_SCROLLLEFT | DFCS_INACTIVE);
    EXPECT_EQ(inactive.pixel(7, 7), 0xFF6D6D6Du);
    const QImage pushed = Draw(DFCS_SCROLLRIGHT | DFCS_PUSHED | DFCS_FLAT);
    EXPECT_EQ(pushed.pixel(14, 14), 0xFFA0A0A0u); // flat: one shadow line
    EXPECT_EQ(pushed.pixel(8, 8), 0xFF000000u);    // glyph moved down and right
    BOOL ok = TRUE;
    Draw(0, 1, &ok);
    EXPECT_FALSE(ok);
}

} // namespace
