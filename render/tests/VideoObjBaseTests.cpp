// The participant tile base: the video rectangle, the buttons' places, click routing, the frame and
// the status overlay drawn offscreen, and the frame conversion against ffmpeg.
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "guiutils/SystemButton.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/tests/TileEngineSupport.h"
#include "testing/RealSkin.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <QPainter>

namespace video_obj_base_tests {

namespace {

using namespace render_test;

ComPtr<TestVideoTile> Tile(CVCUser* user) { return ComPtr<TestVideoTile>(new TestVideoTile(user)); }

class TileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = new TileEngine;
        engine->CreateLayers();
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // A tile of `user` in the engine's video group.
    ComPtr<TestVideoTile> Added(CVCUser* user)
    {
        ComPtr<TestVideoTile> tile = Tile(user);
        engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
        return tile;
    }
    ComPtr<TileEngine> engine;
};

TEST_F(TileTest, VideoRectangleIsLargeOnlyForTheMainUserInModeOne)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 12);
    ComPtr<TestVideoTile> loose = Tile(a.Get());
    EXPECT_EQ(loose->GetVideoRect(), (RECT{4, 4, 352, 288})) << "no engine";
    ComPtr<TestEngine> plain(new TestEngine);
    plain->AddChild(static_cast<IRenderObj*>(loose.Get()));
    EXPECT_EQ(loose->GetVideoRect(), (RECT{4, 4, 352, 288})) << "not a video-call engine";
    plain->RemoveAllChildren();

    ComPtr<TestVideoTile> ta = Added(a.Get()), tb = Added(b.Get());
    engine->SetMainUser(a.Get());
    EXPECT_EQ(ta->GetVideoRect(), (RECT{4, 4, 352, 288})) << "mode 0";
    engine->SetRenderMode(1);
    EXPECT_EQ(ta->GetVideoRect(), (RECT{4, 4, 640, 480}));
    EXPECT_EQ(tb->GetVideoRect(), (RECT{4, 4, 352, 288})) << "not the main user";
    EXPECT_EQ(ta->GetSize(), (SIZE{356, 292}));
}

TEST_F(TileTest, ButtonsArePlacedInTheTopCorners)
{
    CSystemButton strip(nullptr, 10109, false);
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    for (CVCUser* user : {a.Get(), static_cast<CVCUser*>(nullptr)}) {
        ComPtr<TestVideoTile> tile = Added(user);
        ComPtr<IRenderObj> menu = tile->CreateButton(u"menu", &strip), minimize = tile->CreateButton(u"minimize", &strip);
        tile->AddChild(menu.Get());
        tile->AddChild(minimize.Get());
        tile->Place(ObjPlacement::FromRect(10, 10, 356, 292));
        if (user) {
            EXPECT_EQ(menu->GetPlacement()->Bounds(), (RECT{6, 5, 38, 21}));
            EXPECT_EQ(minimize->GetPlacement()->Bounds(), (RECT{318, 5, 350, 21}));
            ComPtr<IButton> button = QueryRenderInterface<IButton>(minimize.Get());
            EXPECT_EQ(button->GetScreenRect(), (RECT{328, 15, 360, 31})) << "in window pixels";
        } else {
            EXPECT_EQ(menu->GetPlacement()->Bounds(), (RECT{0, 0, 0, 0})) << "no participant: not laid out";
        }
    }
}

TEST_F(TileTest, ClicksInTheHotRectangleAskForTheMenuZoomOrFullScreen)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    ComPtr<TestVideoTile> tile = Added(a.Get());
    std::vector<std::string> journal;
    ComPtr<TestObj> child = MakeObj(u"child", &journal);
    tile->AddChild(child.Get());
    EXPECT_EQ(tile->GetHotRect(), (RECT{-1, -1, -1, -1}));
    EXPECT_TRUE(tile->OnRButtonUp(0, -1, -1)) << "a fresh tile handles nothing";
    EXPECT_TRUE(tile->OnLButtonUp(0, 0, 0));
    tile->SetHotRect(RECT{10, 10, 100, 100});
    EXPECT_FALSE(tile->OnRButtonUp(0, 50, 50));
    EXPECT_TRUE(tile->OnRButtonUp(0, 100, 50)) << "the right edge is outside";
    EXPECT_FALSE(tile->OnLButtonUp(0, 10, 10));
    child->handles = true;
    EXPECT_FALSE(tile->OnLButtonDown(0, 500, 500)) << "outside, the children get the click";
    EXPECT_EQ(journal.size(), 1u);
    tile->SetShown(false);
    EXPECT_TRUE(tile->OnRButtonUp(0, 50, 50)) << "a tile that is not shown does not handle it";
    EXPECT_EQ(engine->menus, (std::vector<std::string>{"a 0"}));
}

// The tile drawn into an ARGB picture on black.
QImage Paint(TestVideoTile& tile, bool frame, bool status, bool* answer = nullptr)
{
    Gdiplus::Bitmap target(kTileWidth, kTileHeight, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&target);
        g.Clear(Gdiplus::Color(0xFF000000));
        if (frame)
            tile.DrawFrame(g);
        if (status) {
            const bool drawn = tile.DrawStatus(g);
            if (answer)
                *answer = drawn;
        }
    }
    return target.Image().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(TileTest, TheFrameDropsTheMenuForGoodOnceTheEngineIsInactive)
{
    CSystemButton strip(nullptr, 10109, false);
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    ComPtr<TestVideoTile> tile = Added(a.Get());
    tile->AddChild(tile->CreateButton(u"menu", &strip).Get());
    tile->UpdateLayout();
    QImage drawn = Paint(*tile, true, false);
    EXPECT_GT(qGray(drawn.pixel(3, 146)), 150) << "the silver edge";
    EXPECT_LT(qGray(drawn.pixel(0, 146)), qGray(drawn.pixel(3, 146))) << "fading towards the outline";
    EXPECT_EQ(qGray(drawn.pixel(8, 146)), 0) << "inside the four-unit pen nothing is drawn";
    EXPECT_EQ(drawn.pixel(22, 13), strip.GetPicture()->GetImage().pixel(16, 8) | 0xFF000000u) << "the menu is drawn";
    engine->SetActive(false);
    Paint(*tile, true, false);
    EXPECT_FALSE(tile->FindChild(u"menu"));
    engine->SetActive(true);
    Paint(*tile, true, false);
    EXPECT_FALSE(tile->FindChild(u"menu")) << "for good";
}

// Whether the skin picture shows at (x, y): a probe pixel of the picture, opaque there, at its size.
bool Shows(const QImage& canvas, UINT png, int x, int y)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const ShRsrcImage* image = skin->GetPicture(png);
    const QImage& pic = image->GetBitmap();
    for (int py = pic.height() / 2; py < pic.height(); ++py)
        for (int px = pic.width() / 2; px < pic.width(); ++px)
            if (qAlpha(pic.pixel(px, py)) == 255) {
                const QRgb want = pic.pixel(px, py), got = canvas.pixel(x + px, y + py);
                return std::abs(qRed(want) - qRed(got)) < 8 && std::abs(qGreen(want) - qGreen(got)) < 8 &&
                       std::abs(qBlue(want) - qBlue(got)) < 8;
            }
    return false;
}

TEST_F(TileTest, StatusOverlayBranches)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const int barH = skin->GetPicture(10055)->GetHeight();
    const int leftIconH = skin->GetPicture(10096)->GetHeight();
    const int stripTop = 288 - barH - 3;
    struct Case {
        const char* name;
        bool self;
        std::function<void(CVCUser&)> set;
        UINT png;
        int x, y;
        bool shows;
        bool answer;
    } cases[] = {
        {"left the call", false, [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kLeftCall, 1); }, 10096, 25,
         288 - (barH - leftIconH) / 2 - leftIconH - 3, true, true},
        {"the local user who left", true, [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kLeftCall, 1); }, 10096, 25,
         288 - (barH - leftIconH) / 2 - leftIconH - 3, false, true},
        {"sharing over paused", false,
         [](CVCUser& u) {
             u.m_bVideoPaused = 1;
             u.m_Status.SetSharingFlags(1);
         },
         10075, 23, 239, true, true},
        {"paused: cannot-view icon", false, [](CVCUser& u) { u.m_bVideoPaused = 1; }, 10058, 6 + 21,
         stripTop + (barH - 26) / 2, true, true},
        {"sharing: no paused icon", false,
         [](CVCUser& u) {
             u.m_bVideoPaused = 1;
             u.m_Status.SetSharingFlags(1);
         },
         10058, 6 + 21, stripTop + (barH - 26) / 2, false, true},
        {"on hold", false, [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kReserved19, 1); u.m_Status.SetCameraPresent(0); u.m_bVideoSuspended = 0; u.m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1); }, 10098, 6 + 21,
         stripTop + (barH - 36) / 2, true, true},
        {"HD badge on live video", false,
         [](CVCUser& u) {
             GiveFrame(&u, 0, 0, 0);
             u.m_Status.SetVideoQuality(2);
         },
         10060, 352 - 54 - 3,
         288 - 36 - 3, true, true},
        {"no badge while paused", false,
         [](CVCUser& u) {
             u.m_Status.SetVideoQuality(2);
             u.m_bVideoPaused = 1;
         },
         10060, 352 - 54 - 3, 288 - 36 - 3, false, true},
        {"live video, nothing else", false, [](CVCUser& u) { GiveFrame(&u, 0, 0, 0); }, 10055, 6, stripTop, false, false},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> user = Participant(u"someone", 11, c.self);
        user->m_DisplayName = u"Someone";
        c.set(*user);
        ComPtr<TestVideoTile> tile = Added(user.Get());
        bool answer = false;
        const QImage drawn = Paint(*tile, false, true, &answer);
        EXPECT_EQ(Shows(drawn, c.png, c.x, c.y), c.shows) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
        engine->GetVideoGroup()->RemoveAllChildren();
    }
    ComPtr<TestVideoTile> empty = Added(nullptr);
    bool answer = true;
    Paint(*empty, true, true, &answer);
    EXPECT_FALSE(answer) << "a tile without a participant draws no status";
}

TEST_F(TileTest, ACameraThatIsOffOrWithoutAFrameShowsThePictureAndTheName)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    // The silhouette (17033) stands in for a participant without a picture of their own.
    const QImage& silhouette = skin->GetPicture(17033)->GetBitmap();
    const QRgb person = silhouette.pixel(silhouette.width() / 2, silhouette.height() / 2);
    // The camera's bytes: present (the renderers' CameraOff) and on (their CameraIconSuppressed).
    struct Case {
        const char* name;
        BYTE present, on;
        bool frame;
        bool picture, icon;
    } const cases[] = {
        {"camera off", 1, 0, false, true, true},
        {"camera off, its last frame kept", 1, 0, true, true, true},
        {"camera on, no frame yet", 1, 1, false, true, false},
        {"camera on with video", 1, 1, true, false, false},
        {"no camera", 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> user = Participant(u"someone", 11, false);
        user->m_DisplayName = u"Someone";
        user->m_Status.SetCameraPresent(c.present);
        user->m_Status.SetCameraState(c.on);
        if (c.frame)
            GiveFrame(user.Get(), 0, 0, 0);
        ComPtr<TestVideoTile> tile = Added(user.Get());
        const QImage drawn = Paint(*tile, false, true);
        const QRgb centre = drawn.pixel(kTileWidth / 2, kTileHeight / 2);
        EXPECT_EQ(std::abs(qRed(centre) - qRed(person)) < 8 && std::abs(qGreen(centre) - qGreen(person)) < 8 &&
                      std::abs(qBlue(centre) - qBlue(person)) < 8,
                  c.picture)
            << c.name;
        EXPECT_EQ(Shows(drawn, 10057, 2, 2), c.icon) << c.name;
        // The name in white, over the picture or the video.
        int white = 0;
        for (int y = 4; y < 30; ++y)
            for (int x = 45; x < 319; ++x)
                white += drawn.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_GT(white, 20) << c.name;
        engine->GetVideoGroup()->RemoveAllChildren();
    }
}

TEST_F(TileTest, ACameraThatIsOffLooksLikeItsKeptPictureInTheProgramsSkin)
{
    auto skin = testsupport::UseRealSkin();
    // The shared pictures were loaded from the probe skin by earlier tests: a new instance loads anew.
    CObjPtr<ShRsrc> pictures = ShRsrc::Instance();
    CObjPtr<CVCUser> user = Participant(u"someone", 11, false);
    user->m_DisplayName = u"Someone";
    user->m_Status.SetCameraPresent(1);
    user->m_Status.SetCameraState(0);
    ComPtr<TestVideoTile> tile = Added(user.Get());
    const QImage drawn = Paint(*tile, true, true);
    engine->GetVideoGroup()->RemoveAllChildren();
    ExpectLikeKeptPicture(drawn, "real_skin_camera_off");
}

// ffmpeg's picture of testsrc2 in a raw pixel format.
std::string Ffmpeg(const std::vector<std::string>& tail)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    const testsupport::ToolRun run = testsupport::RunTool(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

double Psnr(const BYTE* a, const BYTE* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

CObjPtr<CVideoFrame> Frame(int type, int w, int h, const std::string& bytes, BYTE flags = 0)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = w;
    frame->m_nHeight = h;
    frame->m_dwSize = 0;
    if (!bytes.empty())
        frame->Append(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    frame->m_bFlags = flags;
    return frame;
}

TEST_F(TileTest, FramesConvertToBottomUpRgbLikeFfmpeg)
{
    const int w = 320, h = 240;
    const std::string oracle =
        Ffmpeg({"-vf", "scale=in_color_matrix=bt601:in_range=tv,vflip", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
    ASSERT_EQ(oracle.size(), size_t(w * h * 3));
    struct Case {
        const char* pixFmt;
        int type;
    } cases[] = {{"yuv420p", enVC_I420}, {"nv12", enVC_NV12}, {"yuyv422", enVC_YUY2}, {"uyvy422", enVC_UYVY}};
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    ComPtr<TestVideoTile> tile = Added(a.Get());
    for (const Case& c : cases) {
        const std::string raw = Ffmpeg({"-pix_fmt", c.pixFmt, "-f", "rawvideo", "-"});
        CObjPtr<CVideoFrame> frame = Frame(c.type, w, h, raw, FF_KEY_FRAME | 0x08);
        tile->ConvertFrameToRgb24(frame.Get());
        EXPECT_EQ(frame->m_nType, enVC_RGB24) << c.pixFmt;
        EXPECT_EQ(frame->m_bFlags, FF_KEY_FRAME | 0x08) << c.pixFmt;
        ASSERT_EQ(frame->m_dwSize, oracle.size()) << c.pixFmt;
        EXPECT_GE(Psnr(frame->m_pData, reinterpret_cast<const BYTE*>(oracle.data()), oracle.size()), 40.0) << c.pixFmt;
    }
    EXPECT_EQ(tile->GetConversionTargetInits(), 1) << "one size, one target";

    // YV12 is I420 with the chroma planes swapped.
    std::string yv12 = Ffmpeg({"-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    const size_t y = size_t(w) * h, q = y / 4;
    std::swap_ranges(yv12.begin() + static_cast<long>(y), yv12.begin() + static_cast<long>(y + q),
                     yv12.begin() + static_cast<long>(y + q));
    CObjPtr<CVideoFrame> frame = Frame(enVC_YV12, w, h, yv12);
    tile->ConvertFrameToRgb24(frame.Get());
    EXPECT_GE(Psnr(frame->m_pData, reinterpret_cast<const BYTE*>(oracle.data()), oracle.size()), 40.0) << "yv12";
}

TEST_F(TileTest, FramesThatDoNotFitTheirTypeStayAsTheyAre)
{
    CObjPtr<CVCUser> a = Participant(u"a", 11);
    ComPtr<TestVideoTile> tile = Added(a.Get());
    struct Case {
        const char* name;
        int type, w, h;
        size_t bytes;
        bool converts;
    } cases[] = {
        {"odd I420 rounded up", enVC_I420, 5, 3, 15 + 2 * 3 * 2, true},
        {"I420 one byte short", enVC_I420, 6, 4, 24 + 12 - 1, false},
        {"YUY2 two bytes a pixel", enVC_YUY2, 4, 2, 16, true},
        {"RGB32 four bytes", enVC_RGB32, 4, 2, 32, true},
        {"zero width", enVC_I420, 0, 4, 8, false},
        {"negative height", enVC_I420, 4, -4, 24, false},
        {"no data", enVC_I420, 4, 4, 0, false},
        {"coded frame", enVC_VP8, 4, 4, 24, false},
        {"already RGB24", enVC_RGB24, 2, 2, 12, false},
    };
    for (const Case& c : cases) {
        CObjPtr<CVideoFrame> frame = Frame(c.type, c.w, c.h, std::string(c.bytes, '\x40'));
        tile->ConvertFrameToRgb24(frame.Get());
        if (c.converts) {
            EXPECT_EQ(frame->m_nType, enVC_RGB24) << c.name;
            EXPECT_EQ(frame->m_dwSize, RgbRowBytes(c.w, 24) * DWORD(c.h)) << c.name << ": rows padded to four bytes";
        } else {
            EXPECT_EQ(frame->m_nType, c.type) << c.name;
            EXPECT_EQ(frame->m_dwSize, c.bytes) << c.name;
        }
    }
    EXPECT_EQ(tile->GetConversionTargetInits(), 2) << "a new target for 5 x 3 and for 4 x 2 only";
}

// The overlays of typical participants against the kept pictures (VELMO_UPDATE_GOLDEN=1 writes them
// anew). A picture that differs is kept beside the test log.
TEST_F(TileTest, OverlaysMatchTheKeptPictures)
{
    struct Case {
        const char* name;
        bool self;
        std::function<void(CVCUser&)> set;
    } cases[] = {
        {"left_call", false, [](CVCUser& u) { u.m_Status.SetByte(CVCUserStatus::kLeftCall, 1); }},
        {"sharing", true,
         [](CVCUser& u) {
             u.m_Status.SetSharingFlags(1);
             u.m_Status.SetMicPresent(1);
             u.m_Status.SetMicState(0);
         }},
        {"paused_camera_off", false,
         [](CVCUser& u) {
             u.m_bVideoPaused = 1;
             u.m_Status.SetCameraPresent(1);
             u.m_Status.SetCameraState(0);
         }},
        {"live_hd", false,
         [](CVCUser& u) {
             GiveFrame(&u, 0, 0, 0);
             u.m_Status.SetVideoQuality(2);
         }},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> user = Participant(u"someone", 11, c.self);
        user->m_DisplayName = u"Someone Long Enough To Be Cut Short";
        c.set(*user);
        ComPtr<TestVideoTile> tile = Added(user.Get());
        const QImage drawn = Paint(*tile, true, true);
        engine->GetVideoGroup()->RemoveAllChildren();
        ExpectLikeKeptPicture(drawn, std::string("overlay_") + c.name);
    }
}

// The GDI overlay drawn into a device context over mid grey.
QImage PaintGdi(TestVideoTile& tile, bool* answer)
{
    QImage canvas(kTileWidth, kTileHeight, QImage::Format_ARGB32);
    canvas.fill(QColor(128, 128, 128));
    {
        QPainter painter(&canvas);
        HDC dc = win::gdi::CreatePainterDC(&painter, kTileWidth, kTileHeight);
        *answer = tile.DrawStatusGdi(dc);
        DeleteDC(dc);
    }
    return canvas;
}

TEST_F(TileTest, GdiOverlayDarkensOnlyARemoteParticipantWhoLeft)
{
#if defined(__SANITIZE_THREAD__)
    // One thread only; the picture's halftone stretch reads pixels Qt's pool converted, and the
    // suppressed report of each pixel takes minutes.
    GTEST_SKIP() << "single-threaded drawing; too slow under ThreadSanitizer";
#endif
    struct Case {
        const char* name;
        bool self;
        BYTE left, sharing;
        int gray;
        bool screenIcon;
    } cases[] = {
        {"remote left", false, 1, 0, 88, false},
        {"local left", true, 1, 0, 128, false},
        {"sharing", false, 0, 1, 128, true},
    };
    for (const Case& c : cases) {
        CObjPtr<CVCUser> user = Participant(u"someone", 11, c.self);
        user->m_Status.SetByte(CVCUserStatus::kLeftCall, c.left);
        user->m_Status.SetSharingFlags(c.sharing);
        ComPtr<TestVideoTile> tile = Added(user.Get());
        bool answer = false;
        const QImage drawn = PaintGdi(*tile, &answer);
        EXPECT_TRUE(answer) << c.name;
        EXPECT_NEAR(qGray(drawn.pixel(10, 100)), c.gray, 3) << c.name << ": beside the picture, inside the video";
        EXPECT_EQ(Shows(drawn, 10075, 23, 239), c.screenIcon) << c.name;
        engine->GetVideoGroup()->RemoveAllChildren();
    }
    ComPtr<TestVideoTile> empty = Added(nullptr);
    bool answer = true;
    PaintGdi(*empty, &answer);
    EXPECT_FALSE(answer);
}

} // namespace

} // namespace video_obj_base_tests
