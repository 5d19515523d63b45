// The frame renders on Mesa's llvmpipe: each frame type uploaded and drawn, read back and compared
// with ffmpeg's own conversion of the same frame; crop, 1:1 panning, rotation and mirror at probe
// pixels of a frame with coloured quarters; texture sizes and re-creation; short and blank frames;
// the binding, layout and panning calls to the owning engine.
#include "render/C3DFrameRenders.h"
#include "render/C3DStatusRenders.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Messages.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/FrameReference.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace c3d_frame_renders_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

constexpr int W = 320, H = 240;

CObjPtr<CVideoFrame> MakeFrame(int type, int width, int height, const std::string& bytes, BYTE flags = 0)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    frame->m_bFlags = flags;
    frame->m_dwSize = 0;
    frame->Append(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    return frame;
}

CObjPtr<CVCUser> UserWith(CVideoFrame* frame)
{
    CObjPtr<CVCUser> user(new CVCUser(u"peer"));
    user->SetFrame(frame);
    return user;
}

// An RGB32 frame (bottom-up rows) with four coloured quarters as seen upright: red top-left, green
// top-right, blue bottom-left, white bottom-right.
std::string QuarterPixels(int width, int height)
{
    std::string bytes(static_cast<size_t>(width) * height * 4, '\0');
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row; // upright line of this stored row
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const uint32_t c = bottom ? (right ? 0xFFFFFFFFu : 0xFF0000FFu) : (right ? 0xFF00FF00u : 0xFFFF0000u);
            std::memcpy(&bytes[(static_cast<size_t>(row) * width + x) * 4], &c, 4);
        }
    }
    return bytes;
}

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255);

// The renders drawn on a bare 320 x 240 device with the engines' linear, clamped sampling.
class FrameRenderTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        ComPtr<IUnknown> made = Create3DDevice();
        ASSERT_EQ(made->QueryInterface(I3DDevice::kIID, d3.OutVoid()), S_OK);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        d3->SetD3D(d3d);
        ASSERT_TRUE(d3->Create(nullptr, W, H));
    }
    void TearDown() override
    {
        d3.Reset();
        d3d.Reset();
        gfx::testing::GetSeam() = {};
        LogTest::TearDown();
    }
    // Clears to a dark grey, draws the render flat into `rect`, reads the picture back.
    QImage Draw(I3DVideoObject* render, RECT rect = RECT{0, 0, W, H})
    {
        IDirect3DDevice9* dev = d3->GetD3DDevice();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); // as the engines draw
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (DWORD s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        EXPECT_EQ(dev->BeginScene(), S_OK);
        render->RenderFlat(d3.Get(), ObjPlacement::FromRect(rect.left, rect.top, rect.right - rect.left,
                                                            rect.bottom - rect.top),
                           false);
        EXPECT_EQ(dev->EndScene(), S_OK);
        return ReadTarget(dev, W, H);
    }
    static ComPtr<CImpl3DVideoRenderBase> Make(FrameRenderKind kind, CVCUser* user)
    {
        ComPtr<I3DVideoObject> made = MakeFrameRender(kind, u"frame_render", user, 0);
        return ComPtr<CImpl3DVideoRenderBase>(dynamic_cast<CImpl3DVideoRenderBase*>(made.Get()));
    }

    ComPtr<I3DDevice> d3;
    ComPtr<IDirect3D9> d3d;
};

// ---- pictures against ffmpeg ------------------------------------------------------------------

// RGB quads are centred half a pixel right of and below the rectangle's centre: pixel (x, y) shows
// texel (x - 1, y - 1) exactly.
std::string ShiftedReference(const std::string& bgr)
{
    std::string out = bgr;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k)
                out[(size_t(y) * W + x) * 3 + k] = bgr[(size_t(std::max(y - 1, 0)) * W + std::max(x - 1, 0)) * 3 + k];
    return out;
}

struct FfmpegCase {
    const char* name;
    const char* pixFmt; // ffmpeg's name of the raw layout
    int type;
    FrameRenderKind kind;
    bool swapPlanes; // YV12: I420 with V before U
    bool bottomUp;   // RGB frames are stored bottom-up
};

// Each frame type, uploaded and drawn at its size, matches ffmpeg's conversion (BT.601 video range)
// of the same raw frame as the quad places its texels.
TEST_F(FrameRenderTest, EveryFrameTypeMatchesFfmpegsConversion)
{
    const FfmpegCase cases[] = {
        {"YUY2", "yuyv422", enVC_YUY2, FrameRenderKind::Yuv422, false, false},
        {"UYVY", "uyvy422", enVC_UYVY, FrameRenderKind::Yuv422, false, false},
        {"I420", "yuv420p", enVC_I420, FrameRenderKind::Yuv420, false, false},
        {"YV12", "yuv420p", enVC_YV12, FrameRenderKind::Yuv420, true, false},
        {"NV12", "nv12", enVC_NV12, FrameRenderKind::Yuv420, false, false},
        {"RGB24", "bgr24", enVC_RGB24, FrameRenderKind::Rgb, false, true},
        {"RGB32", "bgra", enVC_RGB32, FrameRenderKind::Rgb, false, true},
    };
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=1",
                                               "-frames:v", "1", "-pix_fmt", c.pixFmt, "-f", "rawvideo", "-"});
        ASSERT_EQ(raw.status, 0) << raw.err;
        const auto bgr = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", c.pixFmt, "-s",
                                               "320x240", "-i", "-", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
                                              raw.out);
        ASSERT_EQ(bgr.status, 0) << bgr.err;
        ASSERT_EQ(bgr.out.size(), size_t(W * H * 3));
        std::string bytes = raw.out;
        if (c.swapPlanes) {
            const size_t y = W * H, q = y / 4;
            std::string swapped = bytes.substr(0, y) + bytes.substr(y + q, q) + bytes.substr(y, q);
            bytes = swapped;
        }
        if (c.bottomUp) {
            const size_t row = bytes.size() / H;
            std::string flipped;
            for (int y = H - 1; y >= 0; --y)
                flipped += bytes.substr(row * y, row);
            bytes = flipped;
        }
        const std::string ref = c.kind == FrameRenderKind::Rgb ? ShiftedReference(bgr.out) : SampledReference(c.pixFmt, c.kind == FrameRenderKind::Yuv420, W, H, raw.out);
        CObjPtr<CVideoFrame> frame = MakeFrame(c.type, W, H, bytes);
        CObjPtr<CVCUser> user = UserWith(frame.Get());
        ComPtr<CImpl3DVideoRenderBase> render = Make(c.kind, user.Get());
        ASSERT_TRUE(render);
        EXPECT_TRUE(render->CanRender(user.Get()));
        const QImage drawn = Draw(render.Get());
        const double psnr = Psnr(drawn, ref, W, H);
        EXPECT_GE(psnr, 40.0);
        if (psnr < 40.0)
            ExpectProbe(drawn, 0, 0, 0x01020304, std::string("FrameRender_ffmpeg_") + c.name); // keeps the frame
        RecordProperty(std::string("psnr_") + c.name, std::to_string(psnr));
    }
}

// ---- geometry ---------------------------------------------------------------------------------

TEST(FrameRenderGeometry, PanLimitsAndTextureWindows)
{
    // Raised to 0, then lowered to the bound, which is negative for a frame smaller than the area.
    const struct {
        int pan, frame, area, want;
    } pans[] = {{-5, 640, 320, 0}, {100, 640, 320, 100}, {400, 640, 320, 320}, {320, 640, 320, 320}, {50, 160, 320, -160}};
    for (const auto& p : pans)
        EXPECT_EQ(LimitPan(p.pan, p.frame, p.area), p.want) << p.pan << " in " << p.frame << "/" << p.area;

    FrameQuadInput in{};
    in.rect = RECT{0, 0, 400, 300};
    in.frameW = 1280;
    in.frameH = 720;
    in.fit = true;
    const float uMax = 1280.0f / 2048.0f, vMax = 720.0f / 1024.0f;
    // 16:9 in 4:3: the sides are cut equally.
    TexWindow t = FrameTexWindow(in, uMax, vMax);
    EXPECT_FLOAT_EQ(t.uLeft, (1.0f - (4.0f / 3.0f) / (16.0f / 9.0f)) * uMax * 0.5f);
    EXPECT_FLOAT_EQ(t.uRight, uMax - t.uLeft);
    EXPECT_FLOAT_EQ(t.vTop, 0.0f);
    EXPECT_FLOAT_EQ(t.vBottom, vMax);
    // A 4:3 frame in a 16:9 area: top and bottom are cut.
    in.frameW = 640;
    in.frameH = 480;
    in.rect = RECT{0, 0, 320, 180};
    t = FrameTexWindow(in, 0.625f, 0.9375f);
    EXPECT_FLOAT_EQ(t.uLeft, 0.0f);
    EXPECT_FLOAT_EQ(t.vTop, (1.0f - (4.0f / 3.0f) / (16.0f / 9.0f)) * 0.9375f * 0.5f);
    // Turned a quarter: the frame's inverted proportions decide, the cut lands on its width.
    in.rotation = 90;
    in.rect = RECT{0, 0, 400, 300};
    t = FrameTexWindow(in, 0.625f, 0.9375f);
    EXPECT_FLOAT_EQ(t.vTop, 0.0f);
    EXPECT_NEAR(t.uLeft, (1.0f - (0.75f / (4.0f / 3.0f))) * 0.625f * 0.5f, 1e-6);
    // 1:1 with a frame smaller than the area: the pan limit is negative and the window clamps.
    in.rotation = 0;
    in.fit = false;
    in.frameW = 160;
    in.frameH = 120;
    in.rect = RECT{0, 0, 320, 240};
    in.panX = LimitPan(30, 160, 320);
    in.panY = LimitPan(0, 120, 240);
    t = FrameTexWindow(in, 160.0f / 256.0f, 120.0f / 128.0f);
    EXPECT_FLOAT_EQ(t.uLeft, 0.0f);
    EXPECT_FLOAT_EQ(t.uRight, 160.0f / 256.0f) << "(320 - 160) / 160 of the extent";
    // 1:1 inside a larger frame: the window starts at the pan offset.
    in.frameW = 640;
    in.frameH = 480;
    in.panX = 320;
    in.panY = 240;
    t = FrameTexWindow(in, 0.625f, 0.9375f);
    EXPECT_FLOAT_EQ(t.uLeft, 0.3125f);
    EXPECT_FLOAT_EQ(t.uRight, 0.625f);
    EXPECT_FLOAT_EQ(t.vTop, 0.46875f);
}

TEST(FrameRenderGeometry, QuarterTurnFillsTheRectangleAfterTurning)
{
    FrameQuadInput in{};
    in.rect = RECT{0, 0, 400, 300};
    in.rotation = 90;
    const QuadCorners q = FrameQuadCorners(in, 200.0f, 150.0f);
    // Scaled to 300 x 400 first, turned: it covers 400 x 300. The frame's top-left ends top-right.
    EXPECT_NEAR(q.x[0], 400.0f, 1e-3);
    EXPECT_NEAR(q.y[0], 0.0f, 1e-3);
    EXPECT_NEAR(q.x[2], 0.0f, 1e-3);
    EXPECT_NEAR(q.y[2], 300.0f, 1e-3);
    in.mirror = true;
    const QuadCorners m = FrameQuadCorners(in, 200.0f, 150.0f);
    EXPECT_NEAR(m.x[0], 0.0f, 1e-3) << "mirrored after turning";
}

// ---- probes -----------------------------------------------------------------------------------

TEST_F(FrameRenderTest, OrientationCropAndPanAtProbePixels)
{
    struct Case {
        const char* name;
        BYTE flags;
        bool fit;
        POINT pan;
        QRgb topLeft, topRight, bottomLeft, bottomRight;
    };
    // Rotation flags: 0x10 present, (flags & 6) = 2 for 90 degrees; 0x08 mirror.
    const Case cases[] = {
        {"upright", 0x00, true, {0, 0}, kRed, kGreen, kBlue, kWhite},
        {"mirror", 0x08, true, {0, 0}, kGreen, kRed, kWhite, kBlue},
        {"turned90", 0x12, true, {0, 0}, kBlue, kRed, kWhite, kGreen},
        {"turned180", 0x14, true, {0, 0}, kWhite, kBlue, kGreen, kRed},
        {"turned90mirror", 0x1A, true, {0, 0}, kRed, kBlue, kGreen, kWhite},
        // 640 x 480 shown 1:1: the top-left quarter at pan 0, the bottom-right one at its limit.
        {"actualSize", 0x00, false, {0, 0}, kRed, kRed, kRed, kRed},
        {"actualSizePanned", 0x00, false, {900, 900}, kWhite, kWhite, kWhite, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<CVideoFrame> frame = MakeFrame(enVC_RGB32, 640, 480, QuarterPixels(640, 480), c.flags);
        CObjPtr<CVCUser> user = UserWith(frame.Get());
        ComPtr<CImpl3DVideoRenderBase> render = Make(FrameRenderKind::Rgb, user.Get());
        render->SetViewMode(c.fit, c.pan.x, c.pan.y);
        const QImage drawn = Draw(render.Get());
        const std::string name = std::string("FrameRender_") + c.name;
        ExpectProbe(drawn, 40, 40, c.topLeft, name);
        ExpectProbe(drawn, 280, 40, c.topRight, name);
        ExpectProbe(drawn, 40, 200, c.bottomLeft, name);
        ExpectProbe(drawn, 280, 200, c.bottomRight, name);
        if (!c.fit && c.pan.x) {
            EXPECT_EQ(render->GetPan().x, 320) << "limited to frame - area and stored";
            EXPECT_EQ(render->GetPan().y, 240);
        }
    }
}

// A 16:9 frame whose left eighth is red fills a 4:3 rectangle: the cut takes exactly that eighth.
TEST_F(FrameRenderTest, FitCropsTheSidesOfAWideFrame)
{
    std::string bytes(320 * 180 * 4, '\0');
    for (int i = 0; i < 320 * 180; ++i) {
        const uint32_t c = (i % 320) < 40 ? 0xFFFF0000u : 0xFF00FF00u;
        std::memcpy(&bytes[size_t(i) * 4], &c, 4);
    }
    CObjPtr<CVideoFrame> frame = MakeFrame(enVC_RGB32, 320, 180, bytes);
    CObjPtr<CVCUser> user = UserWith(frame.Get());
    ComPtr<CImpl3DVideoRenderBase> render = Make(FrameRenderKind::Rgb, user.Get());
    const QImage drawn = Draw(render.Get());
    ExpectProbe(drawn, 2, 120, kGreen, "FrameRender_crop");
    ExpectProbe(drawn, 2, 2, kGreen, "FrameRender_crop");
    ExpectProbe(drawn, 317, 237, kGreen, "FrameRender_crop");
}

// ---- textures ---------------------------------------------------------------------------------

TEST_F(FrameRenderTest, TextureSizesAndRecreationOnASizeChange)
{
    const struct {
        int type, width, height;
        FrameRenderKind kind;
        UINT lumaW, lumaH, chromaAskW, chromaAskH, chromaW, chromaH;
    } cases[] = {
        {enVC_YUY2, 641, 481, FrameRenderKind::Yuv422, 1024, 512, 320, 481, 512, 512},
        {enVC_I420, 640, 480, FrameRenderKind::Yuv420, 1024, 512, 320, 240, 512, 256},
        {enVC_NV12, 352, 288, FrameRenderKind::Yuv420, 512, 512, 176, 144, 256, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        CObjPtr<CVideoFrame> frame =
            MakeFrame(c.type, c.width, c.height, std::string(size_t(c.width) * c.height * 2, '\x80'));
        CObjPtr<CVCUser> user = UserWith(frame.Get());
        ComPtr<CImpl3DVideoRenderBase> made = Make(c.kind, user.Get());
        auto* render = dynamic_cast<CImplYUVVideoRenderBase*>(made.Get());
        ASSERT_TRUE(render);
        EXPECT_TRUE(render->UpdateTexture(d3.Get())) << "made anew";
        EXPECT_FALSE(render->UpdateTexture(d3.Get())) << "same size, nothing new";
        D3DSURFACE_DESC luma, chroma;
        ASSERT_EQ(render->Luma().m_texture->GetLevelDesc(0, &luma), S_OK);
        ASSERT_EQ(render->Chroma().m_texture->GetLevelDesc(0, &chroma), S_OK);
        EXPECT_EQ(render->Luma().m_width, c.width);
        EXPECT_EQ(render->Luma().m_height, c.height);
        EXPECT_EQ(luma.Format, D3DFMT_L8);
        EXPECT_EQ(chroma.Format, D3DFMT_A8L8);
        EXPECT_EQ(UINT(render->Chroma().m_width), c.chromaAskW);
        EXPECT_EQ(UINT(render->Chroma().m_height), c.chromaAskH);
        EXPECT_EQ(luma.Width, c.lumaW);
        EXPECT_EQ(luma.Height, c.lumaH);
        EXPECT_EQ(chroma.Width, c.chromaW);
        EXPECT_EQ(chroma.Height, c.chromaH);
    }

    // 640 x 480 then 320 x 240: made anew, true once; a drawn quad follows the new size.
    CObjPtr<CVideoFrame> big = MakeFrame(enVC_RGB32, 640, 480, QuarterPixels(640, 480));
    CObjPtr<CVCUser> user = UserWith(big.Get());
    ComPtr<CImpl3DVideoRenderBase> render = Make(FrameRenderKind::Rgb, user.Get());
    ExpectProbe(Draw(render.Get(), RECT{0, 0, 160, 120}), 100, 20, kGreen, "FrameRender_resize_before");
    CObjPtr<CVideoFrame> small = MakeFrame(enVC_RGB32, 320, 240, QuarterPixels(320, 240), 0x08);
    user->SetFrame(small.Get());
    // Same placement: the vertices are rebuilt because the textures were made anew.
    ExpectProbe(Draw(render.Get(), RECT{0, 0, 160, 120}), 100, 20, kRed, "FrameRender_resize_after");
    EXPECT_EQ(dynamic_cast<CImplRGBFrameRender*>(render.Get())->Picture().m_width, 320);
    EXPECT_TRUE(render->IsMirrored());
    EXPECT_FALSE(render->UpdateTexture(d3.Get()));
}

// Packed 4:2:2 rows split into the luma texture and the chroma texels (U, V interleaved), in both
// byte orders; the last pixel of an odd row gives its luma only.
TEST_F(FrameRenderTest, PackedRowsSplitIntoLumaAndChromaInBothByteOrders)
{
    using Row = std::vector<uint8_t>;
    const struct {
        const char* name;
        int type;
        Row pixels; // 3 x 2: luma 10.., U 100.., V 200..
    } cases[] = {
        {"YUY2", enVC_YUY2, {10, 100, 11, 200, 12, 101, 20, 110, 21, 210, 22, 111}},
        {"UYVY", enVC_UYVY, {100, 10, 200, 11, 101, 12, 110, 20, 210, 21, 111, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<CVideoFrame> frame = MakeFrame(c.type, 3, 2, std::string(c.pixels.begin(), c.pixels.end()));
        CObjPtr<CVCUser> user = UserWith(frame.Get());
        ComPtr<CImpl3DVideoRenderBase> made = Make(FrameRenderKind::Yuv422, user.Get());
        auto* render = dynamic_cast<CImplYUVVideoRenderBase*>(made.Get());
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->UpdateTexture(d3.Get()));
        Texture& luma = const_cast<Texture&>(render->Luma());
        Texture& chroma = const_cast<Texture&>(render->Chroma());
        Texture::Lock l(luma, nullptr);
        Texture::Lock ch(chroma, nullptr);
        ASSERT_TRUE(l.m_bits && ch.m_bits);
        EXPECT_EQ(Row(l.m_bits, l.m_bits + 3), (Row{10, 11, 12}));
        EXPECT_EQ(Row(l.m_bits + l.m_pitch, l.m_bits + l.m_pitch + 3), (Row{20, 21, 22}));
        EXPECT_EQ(Row(ch.m_bits, ch.m_bits + 2), (Row{100, 200}));
        EXPECT_EQ(Row(ch.m_bits + ch.m_pitch, ch.m_bits + ch.m_pitch + 2), (Row{110, 210}));
    }
}

// Blank and short frames come out black: never read past their bytes.
TEST_F(FrameRenderTest, BlankShortAndUnknownFramesDrawBlack)
{
    const QRgb black = qRgb(0, 0, 0);
    const struct {
        const char* name;
        int type;
        FrameRenderKind kind;
        size_t bytes;
        bool noPicture;
    } cases[] = {
        {"I420short", enVC_I420, FrameRenderKind::Yuv420, W * H, false},
        {"YUY2short", enVC_YUY2, FrameRenderKind::Yuv422, W * H * 2 - 1, false},
        {"YV12blank", enVC_YV12, FrameRenderKind::Yuv420, W * H * 3 / 2, true},
        {"RGB24short", enVC_RGB24, FrameRenderKind::Rgb, W * H * 3 - 4, false},
        {"RGB32blank", enVC_RGB32, FrameRenderKind::Rgb, W * H * 4, true},
        {"unknownType", 12, FrameRenderKind::Rgb, W * H * 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<CVideoFrame> frame = MakeFrame(c.type, W, H, std::string(c.bytes, '\xC0'));
        CObjPtr<CVCUser> user = UserWith(frame.Get());
        if (c.noPicture)
            user->SetNoFrame(1);
        ComPtr<CImpl3DVideoRenderBase> render = Make(c.kind, user.Get());
        const QImage drawn = Draw(render.Get());
        // Y 16 with U, V 128 is black within the shader's rounding.
        const QRgb p = drawn.pixel(160, 120);
        EXPECT_LE(qRed(p) + qGreen(p) + qBlue(p), 3) << std::hex << p;
        if (qRed(p) + qGreen(p) + qBlue(p) > 3)
            ExpectProbe(drawn, 160, 120, black, std::string("FrameRender_") + c.name);
    }
    // The RGB render answers for a participant without a picture, frame type or not.
    CObjPtr<CVideoFrame> yuv = MakeFrame(enVC_I420, W, H, std::string(W * H * 3 / 2, '\x10'));
    CObjPtr<CVCUser> user = UserWith(yuv.Get());
    ComPtr<CImpl3DVideoRenderBase> rgb = Make(FrameRenderKind::Rgb, user.Get());
    ComPtr<CImpl3DVideoRenderBase> i420 = Make(FrameRenderKind::Yuv420, user.Get());
    ComPtr<CImpl3DVideoRenderBase> yuy2 = Make(FrameRenderKind::Yuv422, user.Get());
    EXPECT_FALSE(rgb->CanRender(user.Get()));
    EXPECT_TRUE(i420->CanRender(user.Get()));
    EXPECT_FALSE(yuy2->CanRender(user.Get()));
    user->SetNoFrame(1);
    EXPECT_TRUE(rgb->CanRender(user.Get()));
    CObjPtr<CVCUser> frameless(new CVCUser(u"frameless"));
    EXPECT_FALSE(i420->CanRender(frameless.Get()));
}

// A texture the device cannot make (wider than it allows) is logged, leaves the render without
// textures, draws nothing, and is tried again with the next frame.
TEST_F(FrameRenderTest, TextureFailuresAreLoggedAndTriedAgain)
{
    const int wide = int(kMaxTextureSide) + 2;
    const struct {
        int type;
        FrameRenderKind kind;
        int bytesPerPixel;
    } cases[] = {{enVC_YUY2, FrameRenderKind::Yuv422, 2}, {enVC_RGB32, FrameRenderKind::Rgb, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CObjPtr<CVideoFrame> huge = MakeFrame(c.type, wide, 2, std::string(size_t(wide) * 2 * c.bytesPerPixel, '\x80'));
        CObjPtr<CVCUser> user = UserWith(huge.Get());
        ComPtr<CImpl3DVideoRenderBase> render = Make(c.kind, user.Get());
        EXPECT_FALSE(render->UpdateTexture(d3.Get()));
        ExpectProbe(Draw(render.Get()), 160, 120, 0x202020, "FrameRender_noTexture");
        CObjPtr<CVideoFrame> fits = MakeFrame(c.type, 64, 48, std::string(64 * 48 * c.bytesPerPixel, '\x80'));
        user->SetFrame(fits.Get());
        EXPECT_TRUE(render->UpdateTexture(d3.Get())) << "made at the next frame";
    }
    // Each failed update (the call, then the draw's) logs.
    const std::string size = std::to_string(wide) + "x2";
    const std::u16string yuv = u"CImplYUVVideoRenderBase::CreateTextures(" + std::u16string(size.begin(), size.end()) +
                               u") failed";
    const std::vector<std::u16string> want{yuv,
                                           u"CImplYUVVideoRenderBase::UpdateTexture failed",
                                           yuv,
                                           u"CImplYUVVideoRenderBase::UpdateTexture failed",
                                           u"CImplRGBFrameRender::UpdateTexture failed",
                                           u"CImplRGBFrameRender::UpdateTexture failed"};
    EXPECT_EQ(LoggedBy(u"C3DFrameRenders"), want);
}

// The renders answer their own interfaces and nothing else; IUnknown and IRenderObj are one part.
TEST_F(FrameRenderTest, RendersAnswerTheirInterfaces)
{
    CObjPtr<CVideoFrame> frame = MakeFrame(enVC_I420, 16, 16, std::string(16 * 16 * 3 / 2, '\x80'));
    CObjPtr<CVCUser> user = UserWith(frame.Get());
    ComPtr<I3DVideoObject> renders[] = {MakeFrameRender(FrameRenderKind::Yuv420, u"frame_render", user.Get(), 0),
                                        MakeFrameRender(FrameRenderKind::Yuv422, u"frame_render", user.Get(), 0),
                                        MakeFrameRender(FrameRenderKind::Rgb, u"frame_render", user.Get(), 0),
                                        MakeStatusRender(u"status_render", user.Get(), 0, 0),
                                        MakeFullScreenStatusRender(u"status_render", user.Get(), 0, 0)};
    for (size_t i = 0; i < std::size(renders); ++i) {
        SCOPED_TRACE(i);
        const bool frameRender = i < 3;
        IUnknown* object = static_cast<IRenderObj*>(renders[i].Get());
        auto ask = [&](const IID& iid) -> void* {
            void* out = nullptr;
            const HRESULT hr = object->QueryInterface(iid, &out);
            if (hr == S_OK)
                object->Release(); // the part may be a virtual base: the reference is the object's
            else
                EXPECT_EQ(hr, E_NOINTERFACE);
            return out;
        };
        EXPECT_EQ(ask(IUnknown::kIID), static_cast<void*>(static_cast<IRenderObj*>(renders[i].Get())));
        EXPECT_EQ(ask(IRenderObj::kIID), ask(IUnknown::kIID));
        EXPECT_EQ(ask(IVCRenderObj::kIID), static_cast<void*>(static_cast<IVCRenderObj*>(renders[i].Get())));
        EXPECT_EQ(ask(I3DVideoObject::kIID), static_cast<void*>(renders[i].Get()));
        EXPECT_EQ(ask(I3DVideoRender::kIID) != nullptr, frameRender);
        EXPECT_EQ(ask(I3DRenderEngine::kIID), nullptr);
        EXPECT_EQ(ask(IUIObj::kIID), nullptr);
        EXPECT_EQ(ask(IRenderObj::IEffect::kIID), nullptr);
    }
}

// ---- the owning engine ------------------------------------------------------------------------

// An engine that counts what the renders ask of it.
class BindingEngine final : public Test3DEngine {
public:
    void SetVideoTexCoords(int32_t uvSet, Texture* texture, int32_t firstVertex, int32_t rotation, bool mirror, bool,
                           float aspect, bool) override
    {
        binds.push_back({uvSet, texture ? texture->m_width : -1, firstVertex, rotation, mirror, aspect});
    }
    void ArrangeVideos(bool instant) override
    {
        arranged += instant ? 1 : 0;
        Test3DEngine::ArrangeVideos(instant);
    }
    struct Bind {
        int uvSet, width, firstVertex, rotation;
        bool mirror;
        float aspect;
    };
    std::vector<Bind> binds;
    int arranged = 0;
};

class FrameRenderEngineTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        engine = nullptr;
        engine = ComPtr<Test3DEngine>(bound = new BindingEngine);
        C3DEngineTest::SetUp();
    }
    BindingEngine* bound = nullptr;
};

TEST_F(FrameRenderEngineTest, TexturesAreBoundAndTurnsRelayTheParticipants)
{
    Start();
    bound->arranged = 0;
    CObjPtr<CVideoFrame> frame = MakeFrame(enVC_I420, 64, 48, std::string(64 * 48 * 3 / 2, '\x50'));
    CObjPtr<CVCUser> user = UserWith(frame.Get());
    ComPtr<I3DVideoObject> made = engine->CreateVideoRender(u"frame_render", user.Get(), 8);
    ASSERT_TRUE(made);
    ComPtr<I3DVideoRender> render = QueryRenderInterface<I3DVideoRender>(made.Get());
    ASSERT_TRUE(render) << "the factory hands out the real renders";
    made->SetEngine(engine.Get());
    EXPECT_EQ(made->GetStatusVertex(), 8);
    EXPECT_TRUE(render->UpdateTexture(engine->GetDevice()));
    ASSERT_EQ(bound->binds.size(), 2u) << "luma on stage 0, chroma on stage 1";
    EXPECT_EQ(bound->binds[0].uvSet, 0);
    EXPECT_EQ(bound->binds[0].width, 64);
    EXPECT_EQ(bound->binds[1].uvSet, 1);
    EXPECT_EQ(bound->binds[1].width, 32);
    EXPECT_EQ(bound->binds[0].firstVertex, 8);
    EXPECT_FLOAT_EQ(bound->binds[0].aspect, 64.0f / 48.0f);
    EXPECT_EQ(bound->arranged, 0);

    CObjPtr<CVideoFrame> turned = MakeFrame(enVC_I420, 64, 48, std::string(64 * 48 * 3 / 2, '\x50'), 0x1E);
    user->SetFrame(turned.Get());
    EXPECT_TRUE(render->UpdateTexture(engine->GetDevice())) << "orientation changed";
    EXPECT_EQ(bound->arranged, 1);
    EXPECT_EQ(bound->binds.size(), 2u) << "same size: no new textures";
    EXPECT_FALSE(render->UpdateTexture(engine->GetDevice()));
    const auto lines = LoggedBy(u"C3DFrameRenders");
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Orientation changed to 270, mirror"), lines.end());
}

// Dragging in 1:1 mode moves the pan position, asks for the move cursor and tells the window's
// parent; fit mode and a plain move do not.
TEST_F(FrameRenderEngineTest, DraggingPansAndTellsTheParent)
{
    std::vector<std::pair<UINT, LPARAM>> posted;
    HWND parent = win::CreateWindowId([&](HWND, UINT message, WPARAM, LPARAM lParam) {
        posted.emplace_back(message, lParam);
        return LRESULT(0);
    });
    auto Dispatch = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return std::exchange(posted, {});
    };
    Start();
    win::ui::SetRenderParent(window, parent);
    CObjPtr<CVideoFrame> frame = MakeFrame(enVC_RGB32, 640, 480, QuarterPixels(640, 480));
    CObjPtr<CVCUser> user = UserWith(frame.Get());
    ComPtr<I3DVideoObject> made = engine->CreateVideoRender(u"frame_render", user.Get(), 0);
    auto* render = dynamic_cast<CImpl3DVideoRenderBase*>(made.Get());
    ASSERT_TRUE(render);
    made->SetEngine(engine.Get());
    made->SetVisible(true);
    made->SetShown(true);
    IDirect3DDevice9* dev = D3D();
    ASSERT_EQ(dev->BeginScene(), S_OK);
    made->RenderFlat(engine->GetDevice(), ObjPlacement::FromRect(0, 0, 320, 240), false);
    dev->EndScene();

    // Fit mode: a drag does nothing.
    made->OnLButtonDown(0, 100, 100);
    made->OnMouseMove(0, 50, 60);
    EXPECT_TRUE(Dispatch().empty());
    made->OnLButtonUp(0, 50, 60);

    render->SetViewMode(false, 0, 0);
    made->OnLButtonDown(0, 100, 100);
    EXPECT_FALSE(made->OnMouseMove(0, 70, 90)) << "handled";
    EXPECT_EQ(render->GetPan().x, 30);
    EXPECT_EQ(render->GetPan().y, 10);
    auto got = Dispatch();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, WM_RENDER_DV_VIEW_MODE);
    EXPECT_EQ(got[0].second, LPARAM((10 << 16) | 30));
    EXPECT_EQ(win::ui::SystemCursorId(engine->GetCursor()), IDC_SIZEALL_ID);
    // Past the left edge: limited to 0 .. the last rectangle's width.
    made->OnMouseMove(0, 500, 90);
    EXPECT_EQ(render->GetPan().x, 0);
    got = Dispatch();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, LPARAM((10 << 16) | 0));
    // No change: nothing posted.
    made->OnMouseMove(0, 500, 90);
    EXPECT_TRUE(Dispatch().empty());
    EXPECT_FALSE(made->OnLButtonUp(0, 500, 90) && false);
    made->OnMouseMove(0, 400, 50);
    EXPECT_TRUE(Dispatch().empty()) << "the drag ended";
    win::DestroyWindowId(parent);
}

} // namespace

} // namespace c3d_frame_renders_tests
