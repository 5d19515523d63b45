// A skinned button with a back brush: the parent's pattern goes on under it, lined up with the
// parent's origin wherever the button stands (the main window's menu-bar buttons over its band).
#include "guiutils/BtnEx.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <QTest>

namespace btn_ex_background_tests {

namespace {

// A band one pixel wide whose rows all differ: row r is grey level 8 r.
constexpr int kBandRows = 30;
QImage Band()
{
    QImage band(1, kBandRows, QImage::Format_RGB32);
    for (int r = 0; r < kBandRows; ++r)
        band.setPixel(0, r, qRgb(8 * r, 8 * r, 8 * r));
    return band;
}

} // namespace

TEST(BtnExBackground, ThePatternContinuesTheParentsFromItsOrigin)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    HBITMAP pattern = win::gdi::CreateBitmapFromImage(Band(), false);
    ASSERT_TRUE(pattern);
    // At the parent's top, and lower down, where the pattern goes on with the parent's row there.
    for (int top : {0, 7, 40}) {
        SCOPED_TRACE(top);
        CBtnEx button;
        ASSERT_TRUE(button.Create(u"", 0, &parent, 1, 0, 0, 0));
        button.m_hBackBrush = CreatePatternBrush(pattern);
        ASSERT_TRUE(button.m_hBackBrush);
        button.MoveTo(0, top);
        button.setGeometry(0, top, 60, 24);
        const QImage drawn = button.grab().toImage();
        ASSERT_EQ(drawn.height(), 24);
        for (int y = 0; y < drawn.height(); ++y) {
            const int row = (top + y) % kBandRows;
            ASSERT_EQ(qGray(drawn.pixel(30, y)), 8 * row) << "at y " << y;
        }
    }
    DeleteObject(pattern);
}

} // namespace btn_ex_background_tests
