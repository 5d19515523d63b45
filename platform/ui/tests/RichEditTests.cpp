#include "platform/ui/RichEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextEdit>

namespace rich_edit_tests {

using namespace win::ui;

namespace {

QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Where the grabbed editor shows `colour`: the bounding box of those pixels (empty when none).
QRect FindColour(const QImage& shot, QColor colour)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(RichEditTest, APictureTakesThePlaceOfTheSelection)
{
    Window parent;
    parent.resize(300, 120);
    RichEdit edit;
    ASSERT_TRUE(edit.Create(0, RECT{0, 0, 300, 120}, &parent, 5));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    edit.SetWindowText(u"hello :) world");
    edit.SetSel(6, 8);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 8);
    const QColor green(0, 200, 0);
    ASSERT_TRUE(edit.InsertPicture(Solid(12, 10, green)));
    EXPECT_EQ(edit.GetWindowText(), u"hello \uFFFC world") << "the selected text is gone";
    EXPECT_EQ(edit.GetPictureCount(), 1);
    edit.GetSel(start, end);
    EXPECT_EQ(start, 7) << "the caret after the picture";
    EXPECT_EQ(end, 7);
    const QRect box = FindColour(parent.grab().toImage(), green);
    EXPECT_EQ(box.size(), QSize(12, 10)) << "the picture shows at its size";

    // A second picture at the caret keeps the first; an empty one changes nothing.
    ASSERT_TRUE(edit.InsertPicture(Solid(4, 4, Qt::red)));
    EXPECT_FALSE(edit.InsertPicture(QImage()));
    EXPECT_EQ(edit.GetPictureCount(), 2);
    EXPECT_EQ(edit.GetTextLength(), 14);
    EXPECT_EQ(FindColour(parent.grab().toImage(), green).size(), QSize(12, 10));

    // Past the end selects to the end; text replaces a selection.
    edit.SetSel(10, -1);
    edit.ReplaceSel(u"!");
    EXPECT_EQ(edit.GetWindowText(), u"hello \uFFFC\uFFFC w!");
    edit.SetWindowText(u"plain");
    EXPECT_EQ(edit.GetPictureCount(), 0);
}

TEST(RichEditTest, SelectedTextTakesTheApplicationsHighlightColour)
{
    const QPalette before = QApplication::palette("QTextEdit");
    SetRichEditHighlightedTextColor(0x00009EFF);
    Window parent;
    parent.resize(300, 120);
    RichEdit edit;
    ASSERT_TRUE(edit.Create(0, RECT{0, 0, 300, 120}, &parent, 6));
    QFont font = edit.Editor()->font();
    font.setPointSize(28);
    font.setBold(true);
    edit.Editor()->setFont(font);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    edit.SetWindowText(u"HHHH");
    const QColor orange(255, 158, 0);
    EXPECT_TRUE(FindColour(parent.grab().toImage(), orange).isEmpty());
    edit.SetSel(0, -1);
    EXPECT_EQ(edit.Editor()->palette().color(QPalette::HighlightedText), orange);
    EXPECT_FALSE(FindColour(parent.grab().toImage(), orange).isEmpty()) << "the selected letters are drawn in orange";
    QApplication::setPalette(before, "QTextEdit");
}

} // namespace

} // namespace rich_edit_tests
