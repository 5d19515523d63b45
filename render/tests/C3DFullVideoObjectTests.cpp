// The full-screen view's participant tile: its surface sizes, the overlay it paints for a participant
// who left (with the marker at 15 frames a second), without video, and shown in the main view; its
// draw that leaves the participant's flags set; and its clicks. On a real (llvmpipe) device.
#include "render/C3DFullVideoObject.h"

#include "render/tests/C3DEngineSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

namespace c3d_full_video_object_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

class FullTileTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        C3DEngineTest::SetUp();
        Start();
    }
    ComPtr<CImpl3DFullVideoObject> Tile(CVCUser* user, int mode)
    {
        ComPtr<CImpl3DFullVideoObject> tile(new CImpl3DFullVideoObject(user->GetId(), user));
        engine->GetVideoGroup()->AddChild(tile.Get());
        tile->SetSizeMode(mode);
        return tile;
    }
    const QImage& Overlay(CImpl3DFullVideoObject* tile)
    {
        tile->DrawTile();
        return tile->GetTileImage().GetBitmap();
    }
};

bool Gold(QRgb c) { return qRed(c) > 150 && qGreen(c) > 110 && qBlue(c) < 120 && qRed(c) > qBlue(c) + 80; }

} // namespace

TEST_F(FullTileTest, TheSurfaceIsTheMainViewsOrTheThumbnailsSize)
{
    CObjPtr<CVCUser> user = Participant(u"a", 2);
    ComPtr<CImpl3DFullVideoObject> tile = Tile(user.Get(), 2);
    EXPECT_EQ(tile->GetSize().cx, 1024);
    EXPECT_EQ(tile->GetSize().cy, 853);
    EXPECT_EQ(tile->GetVideoRect(), (RECT{0, 0, 1024, 853}));
    tile->SetSizeMode(0);
    EXPECT_EQ(tile->GetVideoRect(), (RECT{0, 0, 130, 106}));
    EXPECT_EQ(Overlay(tile.Get()).size(), QSize(130, 106));
    EXPECT_TRUE(QueryRenderInterface<IPhoneObj>(static_cast<IRenderObj*>(tile.Get())));
}

// A thumbnail of a participant who left: opaque black, the gold "Left the call" and the marker that
// moves on a frame every fifteenth of a second and loops after ten.
TEST_F(FullTileTest, AThumbnailOfAParticipantWhoLeftIsBlackWithTheMovingMarker)
{
    CObjPtr<CVCUser> user = Participant(u"a", 2);
    user->m_DisplayName = u"Alice";
    user->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    ComPtr<CImpl3DFullVideoObject> tile = Tile(user.Get(), 0);
    EXPECT_FALSE(tile->GetMarker()) << "made by the first paint that shows it";
    const QImage& overlay = Overlay(tile.Get());
    ASSERT_TRUE(tile->GetMarker());
    EXPECT_EQ(overlay.pixel(5, 100), qRgb(0, 0, 0)) << "opaque black";
    EXPECT_EQ(qAlpha(overlay.pixel(5, 100)), 255);
    int gold = 0;
    for (int y = 0; y < 106; ++y)
        for (int x = 0; x < 130; ++x)
            gold += Gold(overlay.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(gold, 20) << "the text in gold";

    const AnimDrawer* marker = tile->GetMarker();
    ASSERT_TRUE(marker->HasStrip());
    EXPECT_EQ(marker->GetFrameWidth(), 44);
    EXPECT_EQ(marker->GetFrameHeight(), 44);
    struct Step {
        float seconds;
        int frame;
        bool dirty;
    } steps[] = {{0.03f, 0, false}, {0.01f, 1, true}, {0.0667f, 2, true}, {0.5f, 9, true}, {0.0667f, 0, true}};
    user->TakeNewFrameFlag();
    user->TakeChangedFlag();
    for (const Step& s : steps) {
        tile->SetDirty(false);
        tile->Animate(nullptr, s.seconds);
        EXPECT_EQ(marker->GetCurrentFrame(), s.frame) << s.seconds;
        EXPECT_EQ(tile->IsDirty(), s.dirty) << s.seconds;
    }
}

// Without video, not left: the picture (the silhouette here) in the 94 x 76 box at y 22 in a white
// frame; shown in the main view, the whole thumbnail is dimmed.
TEST_F(FullTileTest, AThumbnailWithoutVideoShowsThePictureAndIsDimmedWhileShownBig)
{
    CObjPtr<CVCUser> user = Participant(u"a", 2);
    user->m_DisplayName = u"Alice";
    user->m_bVideoPaused = 1;
    ComPtr<CImpl3DFullVideoObject> tile = Tile(user.Get(), 0);
    const QImage plain = Overlay(tile.Get()).copy();
    EXPECT_EQ(plain.pixel(18, 60), qRgb(255, 255, 255)) << "the frame's left edge";
    EXPECT_EQ(plain.pixel(111, 60), qRgb(255, 255, 255)) << "its right edge";
    EXPECT_EQ(plain.pixel(60, 97), qRgb(255, 255, 255)) << "its bottom edge";
    EXPECT_EQ(plain.pixel(10, 60), qRgb(0, 0, 0)) << "black beside it";
    EXPECT_FALSE(tile->IsShownInMainView());

    engine->SetMainUser(user.Get());
    EXPECT_TRUE(tile->IsShownInMainView());
    const QImage& dimmed = Overlay(tile.Get());
    const QRgb before = plain.pixel(18, 60), after = dimmed.pixel(18, 60);
    EXPECT_NEAR(qRed(after), qRed(before) * (255 - 0xB2) / 255, 3);
    // The marker (57 x 48, its picture's colour inside a half-transparent edge) centred at (36, 29).
    const QRgb marker = qRgb(40, 10090 * 37 % 200 + 40, 10090 * 91 % 200 + 40);
    for (const QPoint p : {QPoint(37, 30), QPoint(65, 53), QPoint(91, 75)})
        EXPECT_EQ(dimmed.pixel(p) | 0xFF000000u, marker) << p.x() << "," << p.y();
    EXPECT_NE(dimmed.pixel(35, 53) | 0xFF000000u, marker) << "left of the marker";
    EXPECT_NE(dimmed.pixel(65, 78) | 0xFF000000u, marker) << "below the marker";
    tile->SetSizeMode(2);
    EXPECT_FALSE(tile->IsShownInMainView()) << "the main view is never dimmed";
}

// Drawing a tile without video: the overlay is painted (which takes the participant's changed flag),
// the frame flag is dropped, and the tile is clean afterwards; without a device the draw fails.
TEST_F(FullTileTest, DrawingWithoutVideoPaintsTheOverlayAndDropsTheFrameFlag)
{
    CObjPtr<CVCUser> user = Participant(u"a", 2);
    user->m_bVideoPaused = 1;
    ComPtr<CImpl3DFullVideoObject> tile = Tile(user.Get(), 0);
    tile->Place(ObjPlacement::FromRect(10, 10, 130, 106));
    user->SetChangedFlag(1);
    user->SetNewFrameFlag(1);
    tile->SetDirty(false);
    EXPECT_TRUE(tile->Render(engine->GetDevice()));
    EXPECT_EQ(user->m_bChanged.load(), 0u);
    EXPECT_EQ(user->m_bNewFrame.load(), 0u);
    EXPECT_FALSE(tile->IsDirty());
    EXPECT_EQ(tile->GetTileImage().GetWidth(), 130) << "painted";
    EXPECT_FALSE(tile->Render(nullptr)) << "no device";
    tile->SetShown(false);
    EXPECT_TRUE(tile->Render(nullptr)) << "not shown: nothing to do";
}

// A click on a thumbnail makes its participant the shown one; a click outside is not the tile's, and
// a click on the main view changes nothing.
TEST_F(FullTileTest, AThumbnailClickMakesItsParticipantTheShownOne)
{
    CObjPtr<CVCUser> a = Participant(u"a", 2), b = Participant(u"b", 3);
    ComPtr<CImpl3DFullVideoObject> thumb = Tile(a.Get(), 0);
    ComPtr<CImpl3DFullVideoObject> big = Tile(b.Get(), 2);
    thumb->Place(ObjPlacement::FromRect(180, 10, 130, 106));
    big->Place(ObjPlacement::FromRect(0, 0, 170, 120));
    engine->SetMainUser(b.Get());
    EXPECT_TRUE(thumb->OnLButtonUp(0, 179, 50));
    EXPECT_EQ(engine->GetMainUser().Get(), b.Get());
    EXPECT_TRUE(thumb->OnLButtonDblClk(0, 179, 50));
    EXPECT_FALSE(thumb->OnLButtonUp(0, 200, 50));
    EXPECT_EQ(engine->GetMainUser().Get(), a.Get());
    EXPECT_FALSE(big->OnLButtonUp(0, 20, 20));
    EXPECT_EQ(engine->GetMainUser().Get(), a.Get()) << "the main view's click does nothing";
}

} // namespace c3d_full_video_object_tests
