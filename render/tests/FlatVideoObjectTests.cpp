// The 2D grid's participant tile on the 2D device: ffmpeg's testsrc2 frames cut to cover the tile,
// turned and mirrored as their flags say, the grey border, the cached surface between frames, the
// buttons' opacity and the device objects.
#include "render/FlatVideoObject.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/SystemButton.h"
#include "render/tests/FrameReference.h"
#include "render/tests/TileEngineSupport.h"
#include "testing/RunTool.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>

namespace flat_video_object_tests {

namespace {

using namespace render_test;

constexpr COLORREF kBackground = RGB(10, 20, 30);

// ffmpeg's testsrc2 frame of that size through `filters`, as raw pixels of `pixFmt`.
std::string Testsrc2(int width, int height, const std::string& filters, const std::string& pixFmt)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                          ":rate=1",
                                      "-frames:v", "1"};
    if (!filters.empty()) {
        args.push_back("-vf");
        args.push_back(filters);
    }
    for (const char* a : {"-pix_fmt", pixFmt.c_str(), "-f", "rawvideo", "-"})
        args.push_back(a);
    const testsupport::ToolRun run = testsupport::RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// A participant's RGB32 frame (bottom-up, as the device reads them) of testsrc2 at that size.
CObjPtr<CVideoFrame> Frame(int width, int height, BYTE flags)
{
    const std::string bgra = Testsrc2(width, height, "vflip", "bgra");
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB32;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    frame->m_bFlags = flags;
    frame->m_dwSize = 0;
    frame->Append(reinterpret_cast<const BYTE*>(bgra.data()), static_cast<DWORD>(bgra.size()));
    return frame;
}

class FlatTileTest : public testing::Test, protected WindowDevice2D {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        ASSERT_TRUE(device->Create(window, 356, 292));
        user = Participant(u"r", 2);
        user->m_DisplayName = u"";
        tile = new CImplFlatVideoObject(u"", user.Get(), kBackground);
        tile->Place(ObjPlacement::FromRect(0, 0, 356, 292));
    }
    void TearDown() override
    {
        tile = nullptr;
        user = nullptr;
        ReleaseTestThreadContext();
    }
    QImage Drawn()
    {
        device->Clear(255, 0, 255, 0);
        EXPECT_TRUE(tile->Render(device.Get()));
        return device->GetBackBuffer()->m_bitmap->Image().convertToFormat(QImage::Format_RGB32);
    }

    CObjPtr<CVCUser> user;
    ComPtr<CImplFlatVideoObject> tile;
};

TEST_F(FlatTileTest, AnswersItsThreeInterfacesOnly)
{
    for (const IID& iid : {IFlatVideoObject::kIID, IVCRenderObj::kIID, IRenderObj::kIID, IID_IUnknown}) {
        void* out = nullptr;
        EXPECT_EQ(tile->QueryInterface(iid, &out), S_OK);
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(static_cast<IRenderObj*>(tile.Get()))->Release();
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(tile->QueryInterface(IButton::kIID, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(FlatTileTest, WithoutVideoTheTileShowsNoPictureInsideTheGreyBorder)
{
    const QImage none = Drawn();
    for (QPoint edge : {QPoint(0, 146), QPoint(1, 146), QPoint(355, 146), QPoint(354, 146), QPoint(178, 0),
                        QPoint(178, 291)})
        EXPECT_EQ(none.pixel(edge), 0xFFC0C0C0u) << edge.x() << "," << edge.y();
    // A participant whose video is paused shows the same tile with a frame as without one; once the
    // video runs the picture is there.
    user->m_bVideoPaused = 1;
    user->SetChangedFlag(1);
    const QImage paused = Drawn();
    user->SetFrame(Frame(640, 360, 0).Get());
    user->SetNewFrameFlag(1);
    EXPECT_EQ(Drawn(), paused);
    user->m_bVideoPaused = 0;
    user->SetNewFrameFlag(1);
    EXPECT_NE(Drawn().pixel(178, 146), none.pixel(178, 146));
}

// A participant whose camera is there but switched off is no flat tile: the camera-off picture and
// the participant's name lie over the background inside the grey border, and another name draws
// other pixels.
TEST_F(FlatTileTest, ACameraThatIsOffShowsItsIconAndTheNameOverTheBackground)
{
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                seen.insert(image.pixel(x, y));
        return seen.size();
    };
    const auto draw = [&](const std::u16string& name) {
        user->m_DisplayName = name;
        user->m_Status.SetCameraPresent(1);
        user->SetChangedFlag(1);
        return Drawn();
    };
    const QImage bob = draw(u"Bob Smith");
    EXPECT_GT(colours(bob), 10u) << "one colour inside the border";
    EXPECT_EQ(bob.pixel(0, 146), 0xFFC0C0C0u) << "the grey border";
    const QImage carol = draw(u"Carol");
    EXPECT_NE(bob, carol) << "the name is not drawn";
    const QImage none = draw(u"");
    EXPECT_GT(colours(none), 2u) << "the camera-off picture is not drawn";
}

// The tile against ffmpeg's own cover scaling of the same picture: turned, mirrored, scaled so that it
// covers 356 x 292 and cut to the middle.
TEST_F(FlatTileTest, FramesCoverTheTileTurnedAndMirroredAsFlagged)
{
    const struct {
        const char* name;
        int width, height;
        BYTE flags;
        const char* turn; // ffmpeg's filters for the flags
    } cases[] = {
        {"wider than the tile: the sides are cut", 640, 360, 0, ""},
        {"taller than the tile: top and bottom are cut", 300, 400, 0, ""},
        {"mirrored", 640, 360, 0x08, "hflip,"},
        {"turned by 90", 640, 360, 0x10 | 2, "transpose=clock,"},
        {"turned by 270 and mirrored", 640, 360, 0x10 | 6 | 0x08, "transpose=cclock,hflip,"},
        {"turned by 180", 400, 300, 0x10 | 4, "hflip,vflip,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sideways = (c.flags & 0x10) && (c.flags & 0x06) % 4 == 2;
        const int fw = sideways ? c.height : c.width, fh = sideways ? c.width : c.height;
        const double s = std::max(356.0 / fw, 292.0 / fh);
        const int sw = std::max(356, int(std::lround(fw * s))), sh = std::max(292, int(std::lround(fh * s)));
        const std::string reference = Testsrc2(c.width, c.height,
                                               std::string(c.turn) + "scale=" + std::to_string(sw) + ":" +
                                                   std::to_string(sh) + ",crop=356:292",
                                               "bgr24");
        ASSERT_EQ(reference.size(), size_t(356 * 292 * 3));
        user->SetFrame(Frame(c.width, c.height, c.flags).Get());
        user->SetNewFrameFlag(1);
        const QImage image = Drawn();
        // The inside, away from the border.
        std::string inner;
        for (int y = 4; y < 288; ++y)
            inner += reference.substr((size_t(y) * 356 + 4) * 3, 348 * 3);
        const double psnr = Psnr(image.copy(4, 4, 348, 284), inner, 348, 284);
        EXPECT_GT(psnr, 20.0);
        // The same picture unturned or unmirrored matches far worse.
        if (c.flags) {
            const std::string plain = Testsrc2(c.width, c.height, "scale=" + std::to_string(sw) + ":" +
                                                                      std::to_string(sh) + ",crop=356:292", "bgr24");
            std::string plainInner;
            for (int y = 4; y < 288; ++y)
                plainInner += plain.substr((size_t(y) * 356 + 4) * 3, 348 * 3);
            EXPECT_LT(Psnr(image.copy(4, 4, 348, 284), plainInner, 348, 284), psnr - 6.0);
        }
        EXPECT_EQ(image.pixel(0, 100), 0xFFC0C0C0u) << "the border lies over the picture";
    }
}

// The fourth byte of a 32-bit frame is not alpha: a frame whose fourth bytes are 0 (as many capture
// and decoder paths leave them) shows the same opaque picture as one whose fourth bytes are 255.
TEST_F(FlatTileTest, TheFourthByteOfA32BitFrameIsNotTransparency)
{
    user->SetFrame(Frame(640, 360, 0x10 | 2).Get());
    user->SetNewFrameFlag(1);
    const QImage opaque = Drawn();
    CObjPtr<CVideoFrame> cleared = Frame(640, 360, 0x10 | 2);
    for (DWORD i = 3; i < cleared->m_dwSize; i += 4)
        cleared->m_pData[i] = 0;
    user->SetFrame(cleared.Get());
    user->SetNewFrameFlag(1);
    EXPECT_EQ(Drawn(), opaque);
}

// Only the part of a frame that covers the tile is read: a 24-bit frame (rows padded to four bytes)
// shows exactly the picture of its 32-bit form, a YUV frame the same picture after its conversion,
// and a frame shorter than its size promises no picture at all.
TEST_F(FlatTileTest, EveryPixelTypeShowsThePictureOfItsRgb32Form)
{
    const int w = 638, h = 360; // 24-bit rows of 1,914 bytes, padded to 1,916
    const BYTE flags = 0x10 | 2 | 0x08;
    user->SetFrame(Frame(w, h, flags).Get());
    user->SetNewFrameFlag(1);
    const QImage rgb32 = Drawn();
    const auto make = [&](int type, const std::string& bytes) {
        CObjPtr<CVideoFrame> frame(new CVideoFrame);
        frame->m_nType = type;
        frame->m_nWidth = w;
        frame->m_nHeight = h;
        frame->m_bFlags = flags;
        frame->m_dwSize = 0;
        frame->Append(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        return frame;
    };
    const std::string bgr = Testsrc2(w, h, "vflip", "bgr24");
    std::string padded;
    for (int y = 0; y < h; ++y)
        padded += bgr.substr(size_t(y) * w * 3, size_t(w) * 3) + std::string(2, '\0');
    user->SetFrame(make(enVC_RGB24, padded).Get());
    user->SetNewFrameFlag(1);
    EXPECT_EQ(Drawn(), rgb32);

    user->SetFrame(make(enVC_I420, Testsrc2(w, h, "", "yuv420p")).Get());
    user->SetNewFrameFlag(1);
    const QImage yuv = Drawn();
    std::string expected;
    for (int y = 4; y < 288; ++y)
        for (int x = 4; x < 352; ++x) {
            const QRgb p = rgb32.pixel(x, y);
            expected += {char(qBlue(p)), char(qGreen(p)), char(qRed(p))};
        }
    EXPECT_GT(Psnr(yuv.copy(4, 4, 348, 284), expected, 348, 284), 30.0);

    user->SetFrame(make(enVC_RGB24, padded.substr(0, padded.size() - 1)).Get());
    user->SetNewFrameFlag(1);
    EXPECT_EQ(Drawn().pixel(178, 146), qRgb(10, 20, 30)) << "the background, nothing read past the bytes";
}

TEST_F(FlatTileTest, RepaintsOnlyForANewFrameAChangeOrADirtyButton)
{
    ComPtr<IRenderObj> menu(new CImplRenderObj(u"menu"));
    tile->AddChild(menu.Get());
    user->SetFrame(Frame(640, 360, 0).Get());
    user->SetNewFrameFlag(1);
    const QImage first = Drawn();
    EXPECT_EQ(tile->GetPaints(), 1);
    menu->SetDirty(false);
    // Nothing new: the cached surface is copied again, unchanged.
    EXPECT_EQ(Drawn(), first);
    EXPECT_EQ(tile->GetPaints(), 1);
    EXPECT_EQ(user->TakeNewFrameFlag(), 0u);

    const struct {
        const char* name;
        std::function<void()> raise;
    } causes[] = {
        {"a new frame", [&] { user->SetNewFrameFlag(1); }},
        {"a changed participant", [&] { user->SetChangedFlag(1); }},
        {"the tile dirty", [&] { tile->SetDirty(true); }},
        {"the menu button dirty", [&] { menu->SetDirty(true); }},
    };
    int paints = 1;
    for (const auto& c : causes) {
        SCOPED_TRACE(c.name);
        c.raise();
        Drawn();
        EXPECT_EQ(tile->GetPaints(), ++paints);
        EXPECT_FALSE(tile->IsDirty());
        menu->SetDirty(false);
        Drawn();
        EXPECT_EQ(tile->GetPaints(), paints) << "both participant flags were taken";
    }
}

TEST_F(FlatTileTest, ButtonsGetTheOpacityAgainOnEveryPlacement)
{
    EXPECT_FLOAT_EQ(tile->GetButtonsAlpha(), 1.0f);
    tile->SetButtonsAlpha(0.25f); // no buttons yet: only stored
    EXPECT_FLOAT_EQ(tile->GetButtonsAlpha(), 0.25f);

    ComPtr<CImpl2DButton> menu(new CImpl2DButton(u"menu", nullptr));
    ComPtr<CImpl2DButton> minimize(new CImpl2DButton(u"minimize", nullptr));
    tile->AddChild(static_cast<IRenderObj*>(menu.Get()));
    tile->AddChild(static_cast<IRenderObj*>(minimize.Get()));
    tile->SetButtonsAlpha(0.5f);
    EXPECT_FLOAT_EQ(menu->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(minimize->GetAlpha(), 0.5f);
    menu->SetAlpha(1.0f);
    minimize->SetAlpha(0.75f);
    tile->Place(ObjPlacement::FromRect(10, 20, 356, 292));
    EXPECT_FLOAT_EQ(menu->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(minimize->GetAlpha(), 0.5f);
    EXPECT_EQ(tile->GetCachedRect().left, 10);
    EXPECT_EQ(tile->GetCachedRect().bottom, 312);
}

// The buttons painted into the tile at their opacity: each pixel of the strip's normal frame blended
// over the tile at the strip's alpha times the buttons' opacity. A new opacity alone repaints the
// tile, once.
TEST_F(FlatTileTest, ButtonsArePaintedOverTheTileAtTheirOpacity)
{
    const QImage under = Drawn();
    CSystemButton strip(nullptr, 10109, false); // the generated skin's five cells of 32 x 16
    ASSERT_EQ(strip.GetWidth(), 32);
    ComPtr<CImpl2DButton> menu(new CImpl2DButton(u"menu", &strip));
    ComPtr<CImpl2DButton> minimize(new CImpl2DButton(u"minimize", &strip));
    tile->AddChild(static_cast<IRenderObj*>(menu.Get()));
    tile->AddChild(static_cast<IRenderObj*>(minimize.Get()));
    tile->Place(ObjPlacement::FromRect(0, 0, 356, 292));
    const QImage cell = strip.GetPicture()->GetImage().copy(0, 0, 32, 16).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            opaque += qAlpha(cell.pixel(x, y)) == 255;
    ASSERT_GT(opaque, 0) << "the strip has opaque pixels that a half opacity must blend";

    int paints = tile->GetPaints();
    for (float alpha : {0.5f, 1.0f, 0.0f, 0.25f}) {
        SCOPED_TRACE(alpha);
        tile->SetButtonsAlpha(alpha);
        const QImage drawn = Drawn();
        EXPECT_EQ(tile->GetPaints(), ++paints);
        Drawn();
        EXPECT_EQ(tile->GetPaints(), paints) << "the buttons were drawn and are clean again";
        int off = 0;
        for (const QPoint at : {QPoint(6, 5), QPoint(356 - 32 - 6, 5)})
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x) {
                    const QRgb s = cell.pixel(x, y), u = under.pixel(at.x() + x, at.y() + y),
                               d = drawn.pixel(at.x() + x, at.y() + y);
                    const double a = qAlpha(s) / 255.0 * alpha;
                    const auto mix = [&](int sc, int uc) { return sc * a + uc * (1.0 - a); };
                    if (std::abs(qRed(d) - mix(qRed(s), qRed(u))) > 2.5 ||
                        std::abs(qGreen(d) - mix(qGreen(s), qGreen(u))) > 2.5 ||
                        std::abs(qBlue(d) - mix(qBlue(s), qBlue(u))) > 2.5)
                        ++off;
                }
        EXPECT_EQ(off, 0) << "pixels of the two buttons away from the blend";
        EXPECT_EQ(drawn.pixel(178, 146), under.pixel(178, 146)) << "nothing else changed";
    }
}

TEST_F(FlatTileTest, DeviceObjectsAreDroppedAndMadeAgainAndOnlyA2DDeviceDraws)
{
    user->SetFrame(Frame(640, 360, 0).Get());
    user->SetNewFrameFlag(1);
    const QImage first = Drawn();
    ASSERT_TRUE(tile->GetTileSurface() && tile->GetFrameSurface());
    EXPECT_TRUE(tile->DeleteDeviceObjects(device.Get()));
    EXPECT_FALSE(tile->GetTileSurface());
    EXPECT_FALSE(tile->GetFrameSurface());
    // A device that is not 2D: nothing drawn and the tile stays dirty for the next tick.
    tile->SetDirty(true);
    EXPECT_FALSE(tile->Render(nullptr));
    EXPECT_TRUE(tile->IsDirty());
    user->SetNewFrameFlag(1);
    EXPECT_EQ(Drawn(), first);
    EXPECT_EQ(tile->GetTileSurface()->GetSize().cx, 356);

    // A hidden tile draws nothing and is still a success.
    tile->SetVisible(false);
    device->Clear(255, 0, 255, 0);
    EXPECT_TRUE(tile->Render(device.Get()));
    EXPECT_EQ(device->GetBackBuffer()->m_bitmap->Image().pixel(178, 146), qRgb(0, 255, 0));
}

// A lost surface marks the owning engine's device lost; any failure makes the draw fail and keeps a
// dirty tile dirty, so that it is painted again at the next tick.
TEST_F(FlatTileTest, AFailedPaintReportsFailureAndOnlyALostSurfaceMarksTheDeviceLost)
{
    ComPtr<TileEngine> engine(new TileEngine);
    engine->CreateLayers();
    engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
    VideoFailingDevice failing(device.Get());
    using Failure = VideoFailingDevice::Failure;
    const struct {
        const char* name;
        Failure failure;
        HRESULT code;
        bool drawn, lost;
    } cases[] = {
        {"drawn", Failure::None, S_OK, true, false},
        {"surface lost", Failure::Code, static_cast<HRESULT>(0x887601C2), false, true},
        {"another device error", Failure::Code, E_FAIL, false, false},
        {"not a runtime error", Failure::Other, S_OK, false, false},
    };
    user->SetFrame(Frame(64, 48, 0).Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->SetDeviceLost(false);
        failing.failure = c.failure;
        failing.code = c.code;
        tile->SetDirty(true);
        EXPECT_EQ(tile->Render(&failing), c.drawn);
        EXPECT_EQ(tile->IsDirty(), !c.drawn);
        EXPECT_EQ(engine->IsDeviceLost(), c.lost);
    }
    engine->GetVideoGroup()->RemoveAllChildren();
}

} // namespace

} // namespace flat_video_object_tests
