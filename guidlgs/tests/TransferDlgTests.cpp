#include "guidlgs/TransferDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

namespace transfer_dlg_tests {

using namespace skintest;

namespace {

constexpr int kWidth = 404, kHeight = 245;
// The body's corner in the window: past the 5-pixel frame and the 31-pixel caption.
constexpr int kBodyX = 5, kBodyY = 31;
constexpr int kBodyRight = kWidth - 5, kBodyBottom = kHeight - 5;

struct Face {
    QImage shot;
    std::vector<int> stripCells;
    QRect cancel;
};

Face Open(int kind, const std::u16string& title)
{
    velmo_test::ScopedMainDlgHost host;
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    CTransferDlg dlg(2026, kind);
    EXPECT_TRUE(dlg.CreateModeless());
    dlg.resize(kWidth, kHeight);
    dlg.LayoutControls();
    dlg.SetTitle(title);
    dlg.show();
    Deliver();
    Face face{dlg.grab().toImage(), host.drawnIcons, dlg.CancelButton().geometry()};
    dlg.DestroyWindow();
    return face;
}

} // namespace

// Each kind shows its picture at the body's top right; the strip icon is left out for 51, 52 and 71,
// and an unknown kind takes the general picture.
TEST(TransferDlgFace, KindPictureAndStripIcon)
{
    const struct {
        int kind;
        unsigned picture;
        bool stripIcon;
    } cases[] = {{1, 6924, true}, {28, 6917, true}, {52, 6860, false}, {71, 6855, false}, {51, 9629, false},
                 {1234, 6918, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Face face = Open(c.kind, u"");
        // The 120 x 60 picture ends one pixel inside the body's right edge.
        EXPECT_TRUE(Near(face.shot.pixel(kBodyRight - 2 - 60, kBodyY + 30), FrameColour(c.picture, 0), 3));
        EXPECT_FALSE(Near(face.shot.pixel(kBodyRight - 1 - 121 - 3, kBodyY + 30), FrameColour(c.picture, 0), 3));
        // Every paint asks for the kind's cell, and only for it.
        EXPECT_EQ(!face.stripCells.empty(), c.stripIcon);
        for (int cell : face.stripCells)
            EXPECT_EQ(cell, c.kind);
    }
}

// The face: light body, the two bottom bands with their frame, the title in grey at offset 50, and the
// Cancel button 5 pixels from the right and 4 from the bottom.
TEST(TransferDlgFace, BodyBandsTitleAndCancel)
{
    const Face titled = Open(1, u"Sending 3 files (12 KB)");
    const Face plain = Open(1, u"");
    const QImage& shot = titled.shot;
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 20, kBodyY + 100), Rgb(0xF0F0F0)));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 20, kBodyBottom - 30), Rgb(0xDBDBDB)));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 20, kBodyBottom - 28), Rgb(0xD4D4D4), 8));
    EXPECT_TRUE(Near(shot.pixel(kBodyX + 20, kBodyBottom - 14), Rgb(0x525252), 8));
    // The title is drawn in its band and nowhere left of the offset; an empty title draws nothing.
    const QRect band(kBodyX + 50, kBodyY + 17, 150, 22);
    EXPECT_TRUE(AnyNear(shot, band, Rgb(0x666666), 30));
    EXPECT_FALSE(AnyNear(shot, QRect(kBodyX + 1, kBodyY + 17, 40, 22), Rgb(0x666666), 30));
    EXPECT_FALSE(AnyNear(plain.shot, band, Rgb(0x666666), 30));
    // The button strip is five cells of 75 x 22.
    EXPECT_EQ(titled.cancel, QRect(kBodyRight - 5 - 75, kBodyBottom - 4 - 22, 75, 22));
}

} // namespace transfer_dlg_tests
