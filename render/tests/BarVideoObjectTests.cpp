// The side bar's participant tiles: their sizes, what each state paints (name by size, the local
// sharer's "Stop sharing" link, the remote sharer's icon, "On Hold" against the camera icon), the
// link's activation, cursor and clicks, and the 2D tile's video under rotation and mirroring.
#include "render/BarVideoObject.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "platform/ui/Cursor.h"
#include "render/tests/TileEngineSupport.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

namespace bar_video_object_tests {

namespace {

using namespace render_test;

using Tile3D = CImplBar3DVideoObject;
using Tile2D = CImplBarVideoObject;

bool IsLink(QRgb p)
{
    return qAlpha(p) > 200 && std::abs(qRed(p) - 0xF8) < 24 && std::abs(qGreen(p) - 0xC5) < 24 && qBlue(p) < 80;
}
bool IsWhite(QRgb p) { return qAlpha(p) > 200 && std::min({qRed(p), qGreen(p), qBlue(p)}) > 200; }

// An opaque pixel of a picture, nearest its middle row.
QPoint OpaquePoint(const QImage& picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int dy = 0; dy < argb.height(); ++dy)
        for (int sign : {1, -1}) {
            const int y = argb.height() / 2 + sign * dy;
            if (y < 0 || y >= argb.height())
                continue;
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(argb.pixel(x, y)) == 255)
                    return QPoint(x, y);
        }
    return QPoint(0, 0);
}

class BarTileTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine = new TileEngine;
        engine->CreateLayers();
        engine->SetSize(160, 400, false);
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // A tile in the engine's video group, placed at (0, 0) at its tile size and laid out.
    template <class Tile>
    ComPtr<Tile> Added(CVCUser* user, int mode)
    {
        ComPtr<Tile> tile(new Tile(u"", user));
        engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
        tile->SetSizeMode(mode);
        const SIZE s = tile->GetTileSize();
        tile->Place(ObjPlacement::FromRect(0, 0, s.cx, s.cy));
        return tile;
    }
    template <class Tile>
    QImage Drawn(Tile* tile)
    {
        tile->DrawTile();
        return tile->GetTileImage().GetBitmap().copy();
    }

    ComPtr<TileEngine> engine;
};

TEST_F(BarTileTest, SizesByModeAndTheLocalSharersStrip)
{
    CObjPtr<CVCUser> remote = Participant(u"r", 2), self = Participant(u"me", 1, true);
    ComPtr<Tile3D> tile3 = Added<Tile3D>(remote.Get(), 2);
    ComPtr<Tile2D> tile2 = Added<Tile2D>(remote.Get(), 2);
    const struct {
        int mode;
        SIZE size;
    } sizes[] = {{0, {74, 61}}, {1, {96, 79}}, {2, {146, 120}}, {7, {146, 120}}};
    for (const auto& s : sizes) {
        for (IPhoneObj* tile : {static_cast<IPhoneObj*>(tile3.Get()), static_cast<IPhoneObj*>(tile2.Get())}) {
            tile->SetDirty(false);
            tile->SetSizeMode(s.mode);
            EXPECT_TRUE(tile->IsDirty());
            EXPECT_EQ(tile->GetSizeMode(), s.mode);
        }
        EXPECT_EQ(tile3->GetTileSize().cx, s.size.cx) << s.mode << ": another mode keeps the size";
        EXPECT_EQ(tile3->GetTileSize().cy, s.size.cy) << s.mode;
        EXPECT_EQ(tile2->GetTileSize().cx, s.size.cx) << s.mode;
        EXPECT_EQ(tile3->GetVideoRect().right, s.size.cx);
    }
    // GetSize: the Direct3D tile answers its image (1 x 1 before the first paint), the 2D tile the
    // tile base's size.
    EXPECT_EQ(tile3->GetSize().cx, 1);
    tile3->SetSizeMode(1);
    tile3->DrawTile();
    EXPECT_EQ(tile3->GetSize().cx, 96);
    EXPECT_EQ(tile3->GetSize().cy, 79);
    EXPECT_EQ(tile2->GetSize().cx, 356);
    EXPECT_EQ(tile3->GetFrameImage(), ShRsrc::Instance()->GetPicture(10036));
    tile3->SetSizeMode(0);
    EXPECT_EQ(tile3->GetFrameImage(), ShRsrc::Instance()->GetPicture(10037));

    // The local sharer: 157 x 62 in every mode, renamed "DS" only on Direct3D.
    self->m_Status.SetSharingFlags(1);
    ComPtr<Tile3D> strip3 = Added<Tile3D>(self.Get(), 0);
    ComPtr<Tile2D> strip2 = Added<Tile2D>(self.Get(), 0);
    for (int mode : {0, 2}) {
        strip3->SetSizeMode(mode);
        EXPECT_EQ(strip3->GetTileSize().cx, 157);
        EXPECT_EQ(strip3->GetTileSize().cy, 62);
    }
    EXPECT_EQ(strip3->GetName(), u"DS");
    EXPECT_EQ(strip2->GetName(), u"");
    EXPECT_EQ(strip2->GetTileSize().cx, 157);
    strip3->UpdateLayout();
    EXPECT_EQ(strip3->GetFrameImage(), ShRsrc::Instance()->GetPicture(10073));

    // Without a participant nothing changes and nothing is drawn.
    ComPtr<Tile3D> empty(new Tile3D(u"", nullptr));
    empty->SetSizeMode(1);
    EXPECT_EQ(empty->GetTileSize().cx, 0);
    empty->DrawTile();
    EXPECT_TRUE(empty->GetTileImage().IsEmpty());
    Gdiplus::Bitmap scratch(4, 4, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&scratch);
    EXPECT_FALSE(empty->DrawStatus(g));
}

TEST_F(BarTileTest, TheNameShowsInTheLargerSizesAndAlwaysInTheTooltip)
{
    CObjPtr<CVCUser> user = Participant(u"r", 2);
    user->m_DisplayName = u"Mmmmmm Wwwwww";
    const struct {
        int mode;
        int band; // the name band's height from y 5
        bool named;
    } cases[] = {{2, 13, true}, {1, 12, true}, {0, 12, false}};
    for (const auto& c : cases) {
        ComPtr<Tile3D> tile = Added<Tile3D>(user.Get(), c.mode);
        const QImage image = Drawn(tile.Get());
        const int white = CountPixels(image, QRect(2, 5, image.width() - 4, c.band), IsWhite);
        EXPECT_EQ(white > 20, c.named) << c.mode << ": " << white;
        EXPECT_EQ(CountPixels(image, QRect(2, 5 + c.band + 2, image.width() - 4, 20), IsWhite), 0) << c.mode;
        EXPECT_EQ(tile->GetTooltip(), u"Mmmmmm Wwwwww");
        EXPECT_TRUE(tile->IsDrawn());
        // The grey border, a transparent inside.
        EXPECT_EQ(image.pixel(0, 30), 0xFFC0C0C0u) << c.mode;
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() - 10)), 0) << c.mode;
    }
}

TEST_F(BarTileTest, TheLocalSharersLinkIsDrawnActivatedAndClickedOnlyWhenNotSuppressed)
{
    CObjPtr<CVCUser> self = Participant(u"me", 1, true);
    self->m_Status.SetSharingFlags(1);
    for (bool direct3D : {true, false}) {
        SCOPED_TRACE(direct3D ? "Direct3D" : "2D");
        ComPtr<IPhoneObj> tile = direct3D ? ComPtr<IPhoneObj>(Added<Tile3D>(self.Get(), 2).Get())
                                          : ComPtr<IPhoneObj>(Added<Tile2D>(self.Get(), 2).Get());
        auto* t3 = dynamic_cast<Tile3D*>(tile.Get());
        auto* t2 = dynamic_cast<Tile2D*>(tile.Get());
        const QImage image = direct3D ? Drawn(t3) : Drawn(t2);
        const RECT link = direct3D ? t3->GetLinkRect() : t2->GetLinkRect();
        ASSERT_LT(link.left, link.right);
        const QRect area(link.left, link.top, link.right - link.left, link.bottom - link.top);
        EXPECT_GT(CountPixels(image, area, IsLink), 20) << "the gold text inside the link rectangle";
        EXPECT_EQ(CountPixels(image, QRect(area.right() + 3, 0, 157 - area.right() - 3, 60), IsLink), 0)
            << "nothing gold right of it";
        EXPECT_GT(qAlpha(image.pixel(80, 61)), 200) << "the 3-pixel line at the strip's bottom";
        EXPECT_EQ(image.pixel(80, 61) & 0xFFFFFFu, 0xC0C0C0u);
        if (direct3D) {
            EXPECT_EQ(link.left, ShRsrc::Instance()->GetPicture(10100)->GetWidth() + 10);
            EXPECT_EQ(link.top, 17 + 15);
        }

        // Inactive until the next layout; then the hand over it and a click stops sharing.
        const RECT active0 = direct3D ? t3->GetActiveLinkRect() : t2->GetActiveLinkRect();
        EXPECT_EQ(active0.right, 0);
        tile->UpdateLayout();
        const RECT active = direct3D ? t3->GetActiveLinkRect() : t2->GetActiveLinkRect();
        EXPECT_EQ(active.left, link.left);
        engine->SetCursor(nullptr);
        engine->SetDirty(false);
        const int x = (link.left + link.right) / 2, y = (link.top + link.bottom) / 2;
        EXPECT_FALSE(tile->OnMouseMove(0, x, y));
        EXPECT_EQ(engine->GetCursor(), win::ui::LoadSystemCursor(IDC_HAND_ID));
        EXPECT_TRUE(engine->IsDirty()) << "the hover changed: redrawn";
        EXPECT_TRUE(tile->OnMouseMove(0, 2, 2)) << "off the link: the base dispatch";

        // Suppressed: the link goes.
        self->m_Status.SetSharingFlags(1 | 4);
        tile->UpdateLayout();
        const RECT gone = direct3D ? t3->GetActiveLinkRect() : t2->GetActiveLinkRect();
        EXPECT_EQ(gone.left, -1);
        engine->SetCursor(nullptr);
        tile->OnMouseMove(0, x, y);
        EXPECT_EQ(engine->GetCursor(), nullptr);
        self->m_Status.SetSharingFlags(1);
    }
}

TEST_F(BarTileTest, ARemoteSharerShowsOnlyItsCentredIcon)
{
    CObjPtr<CVCUser> remote = Participant(u"r", 2);
    remote->m_Status.SetSharingFlags(1);
    remote->m_DisplayName = u"";
    ComPtr<Tile3D> tile = Added<Tile3D>(remote.Get(), 2);
    const QImage image = Drawn(tile.Get());
    const ShRsrcImage* icon = ShRsrc::Instance()->GetPicture(10101);
    const int iw = icon->GetWidth(), ih = icon->GetHeight();
    const int x = (146 - iw) / 2, y = (120 - 17 - ih) / 2 + 17;
    const QPoint p = OpaquePoint(icon->GetBitmap());
    EXPECT_EQ(image.pixel(x + p.x(), y + p.y()), icon->GetBitmap().pixel(p)) << "the large icon, centred";
    EXPECT_EQ(tile->GetActiveLinkRect().left, -1) << "no link";
    EXPECT_EQ(CountPixels(image, QRect(2, 2, 142, 116), IsLink), 0);
}

TEST_F(BarTileTest, OnHoldShowsItsTextUnlessTheCameraIconIsWanted)
{
    CObjPtr<CVCUser> user = Participant(u"r", 2);
    user->m_Status.SetByte(CVCUserStatus::kReserved19, 1); // on hold
    user->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
    ComPtr<Tile3D> tile = Added<Tile3D>(user.Get(), 2);
    QImage image = Drawn(tile.Get());
    const QRgb shaded = image.pixel(140, 110);
    EXPECT_LT(qRed(shaded) + qGreen(shaded) + qBlue(shaded), 3 * 80) << "the dark fill over the picture";
    EXPECT_GT(CountPixels(image, QRect(20, 45, 106, 30), IsWhite), 30) << "\"On Hold\" in the middle";

    // The camera icon wanted (camera there, switched off, not suppressed): the icon, no text.
    user->m_Status.SetByte(CVCUserStatus::kCameraPresent, 1);
    user->m_Status.SetByte(CVCUserStatus::kCameraState, 0);
    image = Drawn(tile.Get());
    EXPECT_EQ(CountPixels(image, QRect(20, 45, 106, 30), IsWhite), 0);
    const QImage& camera = ShRsrc::Instance()->GetPicture(10039)->GetBitmap();
    const QPoint p = OpaquePoint(camera);
    EXPECT_EQ(image.pixel(4 + p.x(), 4 + p.y()), camera.pixel(p)) << "the camera-off icon at (4, 4)";
}

TEST_F(BarTileTest, ClicksAskForTheMenuAndAreIgnoredOffTheTile)
{
    CObjPtr<CVCUser> user = Participant(u"r", 2), watch(new CVCUser(u"watchtogether"));
    ASSERT_TRUE(watch->IsWatchTogetherUser());
    watch->SetRemoteId(3);
    ComPtr<Tile3D> tile3 = Added<Tile3D>(user.Get(), 2);
    EXPECT_FALSE(tile3->OnRButtonUp(0, 10, 10));
    EXPECT_TRUE(tile3->OnRButtonUp(0, 200, 10)) << "outside: not handled";
    ComPtr<Tile3D> watch3 = Added<Tile3D>(watch.Get(), 2);
    ComPtr<Tile2D> watch2 = Added<Tile2D>(watch.Get(), 2);
    EXPECT_FALSE(watch3->OnRButtonUp(0, 10, 10));
    EXPECT_FALSE(watch2->OnRButtonUp(0, 10, 10));
    EXPECT_EQ(engine->menus, (std::vector<std::string>{"r 2", "watchtogether 2"}))
        << "the watch-together participant gets its menu from the 2D tile only";
    tile3->SetVisible(false);
    EXPECT_TRUE(tile3->OnRButtonUp(0, 10, 10));
    EXPECT_TRUE(tile3->OnLButtonDblClk(0, 10, 10));
    EXPECT_TRUE(tile3->OnMouseMove(0, 10, 10));
}

// ---- the 2D tile's video ------------------------------------------------------------------------

class BarTile2DTest : public BarTileTest, protected WindowDevice2D {};

// A 64 x 48 RGB frame whose left half is red and right half blue, with the given flag bits.
CObjPtr<CVideoFrame> HalvesFrame(BYTE flags)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB24;
    frame->m_nWidth = 64;
    frame->m_nHeight = 48;
    frame->m_bFlags = flags;
    std::vector<BYTE> bytes(64 * 48 * 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            BYTE* p = &bytes[(size_t(y) * 64 + x) * 3];
            p[0] = x < 32 ? 0 : 255; // blue
            p[1] = 0;
            p[2] = x < 32 ? 255 : 0; // red
        }
    frame->Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    return frame;
}

TEST_F(BarTile2DTest, RotatedAndMirroredFramesFillTheTile)
{
    ASSERT_TRUE(device->Create(window, 146, 120));
    CObjPtr<CVCUser> user = Participant(u"r", 2);
    user->m_DisplayName = u"";
    ComPtr<Tile2D> tile = Added<Tile2D>(user.Get(), 2);
    auto frameOf = [&](BYTE flags) {
        user->SetFrame(HalvesFrame(flags).Get());
        user->SetNewFrameFlag(1);
        device->Clear(255, 0, 255, 0);
        EXPECT_TRUE(tile->Render(device.Get()));
        EXPECT_FALSE(tile->IsDirty());
        return device->GetBackBuffer()->m_bitmap->Image().convertToFormat(QImage::Format_RGB32);
    };
    auto red = [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 60; };
    auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; };
    const QRect inside(2, 2, 142, 116);
    const struct {
        const char* name;
        BYTE flags;
        QPoint redAt, blueAt;
    } cases[] = {
        {"upright", 0, {20, 60}, {126, 60}},
        {"mirrored", 0x08, {126, 60}, {20, 60}},
        {"turned by 90", 0x10 | 2, {73, 20}, {73, 100}},
        {"turned by 270", 0x10 | 6, {73, 100}, {73, 20}},
        {"turned by 90 and mirrored", 0x10 | 2 | 0x08, {73, 20}, {73, 100}},
    };
    for (const auto& c : cases) {
        const QImage image = frameOf(c.flags);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(red(image.pixel(c.redAt))) << std::hex << image.pixel(c.redAt);
        EXPECT_TRUE(blue(image.pixel(c.blueAt))) << std::hex << image.pixel(c.blueAt);
        EXPECT_EQ(CountPixels(image, inside, [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 100; }), 0)
            << "the video covers the tile";
        // Cut to cover: the halves meet in the middle of the covered side.
        if (c.flags & 0x10) {
            EXPECT_TRUE(red(image.pixel(73, 55)) != red(image.pixel(73, 65)));
        } else {
            EXPECT_TRUE(red(image.pixel(68, 60)) != red(image.pixel(78, 60)));
        }
    }
    // The grey border lies over the video.
    EXPECT_EQ(frameOf(0).pixel(0, 60), 0xFFC0C0C0u);
}

} // namespace

} // namespace bar_video_object_tests
