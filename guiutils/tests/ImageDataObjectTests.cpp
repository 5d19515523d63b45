#include "guiutils/ImageDataObject.h"
#include "platform/ui/RichEdit.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

namespace image_data_object_tests {

namespace {

const QColor kFrames[] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)};

// A strip of three 10 x 10 frames, each of one colour.
void MakeStrip(BitmapCore& strip)
{
    QImage image(30, 10, QImage::Format_ARGB32);
    QPainter p(&image);
    for (int i = 0; i < 3; ++i)
        p.fillRect(i * 10, 0, 10, 10, kFrames[i]);
    p.end();
    ASSERT_TRUE(strip.CreateFromImage(image));
}

QSize ColourBox(const QImage& shot, QColor colour)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box.size();
}

class ImageDataObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(300, 100);
        ASSERT_TRUE(edit.Create(0, RECT{0, 0, 300, 100}, &parent, 4));
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        edit.SetWindowText(u"say :-) now");
        MakeStrip(strip);
    }
    win::ui::Window parent;
    win::ui::RichEdit edit;
    BitmapCore strip;
};

TEST_F(ImageDataObjectTest, AFrameReplacesTheSelectedText)
{
    edit.SetSel(4, 7);
    ASSERT_TRUE(CImageDataObject::InsertBitmap(&edit, strip, 1));
    EXPECT_EQ(edit.GetWindowText(), u"say \uFFFC now");
    const QImage shot = parent.grab().toImage();
    EXPECT_EQ(ColourBox(shot, kFrames[1]), QSize(10, 10)) << "the chosen frame shows";
    EXPECT_TRUE(ColourBox(shot, kFrames[0]).isEmpty()) << "and no other";
    EXPECT_TRUE(ColourBox(shot, kFrames[2]).isEmpty());
    // The whole strip with a negative frame.
    ASSERT_TRUE(CImageDataObject::InsertBitmap(&edit, strip, -1));
    EXPECT_EQ(ColourBox(parent.grab().toImage(), kFrames[2]), QSize(10, 10));
    EXPECT_EQ(edit.GetPictureCount(), 2);
}

TEST_F(ImageDataObjectTest, AFailureInsertsNothing)
{
    BitmapCore empty;
    edit.SetSel(4, 7);
    EXPECT_FALSE(CImageDataObject::InsertBitmap(&edit, strip, 3)) << "past the last frame";
    EXPECT_FALSE(CImageDataObject::InsertBitmap(&edit, empty, 0));
    EXPECT_FALSE(CImageDataObject::InsertBitmap(nullptr, strip, 0));
    EXPECT_EQ(edit.GetWindowText(), u"say :-) now");
    EXPECT_EQ(edit.GetPictureCount(), 0);
}

TEST_F(ImageDataObjectTest, ABitmapHandleIsTakenOverAndItsPictureCarriesTheUserValue)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(kFrames[2]);
    edit.SetSel(4, 7);
    HBITMAP bitmap = win::gdi::CreateBitmapFromImage(image, false);
    ASSERT_TRUE(bitmap);
    CImageDataObject::InsertBitmap(&edit, bitmap, 17);
    EXPECT_EQ(edit.GetWindowText(), u"say \uFFFC now");
    EXPECT_EQ(ColourBox(parent.grab().toImage(), kFrames[2]), QSize(8, 8));
    edit.SetSel(0, 0);
    CImageDataObject::InsertBitmap(&edit, win::gdi::CreateBitmapFromImage(image, false), 4);
    EXPECT_EQ(edit.GetPictureUserValues(), (std::vector<DWORD>{4, 17}));

    // Failures insert nothing and say nothing; the handle goes all the same (the leak checker of the
    // sanitizer builds sees a handle that stays).
    CImageDataObject::InsertBitmap(nullptr, win::gdi::CreateBitmapFromImage(image, false), 1);
    CImageDataObject::InsertBitmap(&edit, nullptr, 2);
    EXPECT_EQ(edit.GetPictureCount(), 2);
}

} // namespace

} // namespace image_data_object_tests
