// The status renders: made by the engines' factory with their bitmap, painted only when the render or
// the participant changed, the texture made by the first paint that drew, drawn with alpha over the
// video on Mesa's llvmpipe; the full-screen status picture region by region, in its bitmap and as
// read back from the device.
#include "render/C3DStatusRenders.h"

#include "render/C3DFrameRenders.h"
#include "guiutils/ShRsrc.h"
#include "render/RenderMgr.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace c3d_status_renders_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

// A status render that counts its paints and can be told to draw nothing.
class CountingStatusRender final : public CImplStatusRenderBase {
public:
    CountingStatusRender(CVCUser* user) : CImplStatusRenderBase(u"status_render", user, 0, 0) { CreateBitmap(); }
    bool DrawPictureLayer(Gdiplus::Graphics& g) override
    {
        ++paints;
        return drawing && CImplStatusRenderBase::DrawPictureLayer(g);
    }
    bool DrawOverlayLayer(Gdiplus::Graphics& g) override { return drawing && CImplStatusRenderBase::DrawOverlayLayer(g); }
    int paints = 0;
    bool drawing = true;

private:
    ~CountingStatusRender() override = default;
};

using StatusRenderTest = C3DEngineTest;

// A render drawn flat into `placement` over blue video, read back.
QImage DrawOverVideo(IDirect3DDevice9* dev, IDevice* device, I3DVideoObject* render, const ObjPlacement& placement)
{
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000C0, 1.0f, 0);
    EXPECT_EQ(dev->BeginScene(), S_OK);
    render->RenderFlat(device, placement, true);
    dev->EndScene();
    return ReadTarget(dev, kWidth, kHeight);
}

TEST_F(StatusRenderTest, TheFactoryMakesTheNormalRenderWithItsBitmap)
{
    Start();
    CObjPtr<CVCUser> user = FrameParticipant(u"peer", 1, enVC_I420);
    ComPtr<I3DVideoObject> made = engine->CreateStatusRender(u"status_render", user.Get(), 12, 16);
    auto* render = dynamic_cast<CImplNormalStatusRender*>(made.Get());
    ASSERT_TRUE(render);
    ASSERT_TRUE(render->GetBitmap());
    EXPECT_EQ(render->GetBitmap()->GetWidth(), UINT(kTileWidth));
    EXPECT_EQ(render->GetBitmap()->GetHeight(), UINT(kTileHeight));
    EXPECT_EQ(render->GetBitmap()->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
    EXPECT_EQ(made->GetStatusVertex(), 12);
    EXPECT_EQ(made->GetStatus2Vertex(), 16);
    EXPECT_EQ(render->GetName(), u"status_render");
}

// The picture is see-through over live video and covers it for a participant who left; the
// texture is made once, by the first paint that drew, and a paint that draws nothing makes none.
TEST_F(StatusRenderTest, PaintsUploadWithAlphaAndMakeTheTextureOnce)
{
    Start();
    CObjPtr<CVCUser> live = FrameParticipant(u"live", 1, enVC_I420);
    ComPtr<CountingStatusRender> render(new CountingStatusRender(live.Get()));
    EXPECT_TRUE(render->UpdateStatusTexture(engine->GetDevice()));
    EXPECT_FALSE(render->UpdateStatusTexture(engine->GetDevice())) << "already made";
    D3DSURFACE_DESC desc;
    ASSERT_EQ(render->GetStatusTexture().m_texture->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(render->GetStatusTexture().m_width, kTileWidth);
    const QImage& live32 = render->GetBitmap()->Image();
    EXPECT_EQ(qAlpha(live32.pixel(kTileWidth / 2, kTileHeight / 2)), 0) << "the video shows through";
    EXPECT_GT(qAlpha(live32.pixel(kTileWidth / 2, 1)), 0) << "the tile's frame";

    CObjPtr<CVCUser> left = FrameParticipant(u"left", 2, enVC_I420);
    left->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    ComPtr<CountingStatusRender> gone(new CountingStatusRender(left.Get()));
    gone->UpdateStatusTexture(engine->GetDevice());
    EXPECT_EQ(qAlpha(gone->GetBitmap()->Image().pixel(kTileWidth / 2, kTileHeight / 2)), 255)
        << "the picture covers the video";

    ComPtr<CountingStatusRender> blank(new CountingStatusRender(live.Get()));
    blank->drawing = false;
    EXPECT_FALSE(blank->UpdateStatusTexture(engine->GetDevice()));
    EXPECT_FALSE(blank->GetStatusTexture().m_texture) << "nothing drawn, no texture";
    ComPtr<CountingStatusRender> nobody(new CountingStatusRender(nullptr));
    EXPECT_FALSE(nobody->UpdateStatusTexture(engine->GetDevice()));
    EXPECT_EQ(nobody->paints, 0);
    EXPECT_FALSE(nobody->GetStatusTexture().m_texture);
}

// Repainted when the render or the participant changed, each change once; drawn see-through over
// what lies under it.
TEST_F(StatusRenderTest, RepaintsOncePerChangeAndDrawsSeeThrough)
{
    Start();
    CObjPtr<CVCUser> user = FrameParticipant(u"peer", 1, enVC_I420);
    ComPtr<CountingStatusRender> render(new CountingStatusRender(user.Get()));
    IDirect3DDevice9* dev = D3D();
    const ObjPlacement placement = ObjPlacement::FromRect(0, 0, kWidth, kHeight);
    auto draw = [&] { return DrawOverVideo(dev, engine->GetDevice(), render.Get(), placement); };
    render->SetDirty(true);
    const QImage first = draw();
    EXPECT_EQ(render->paints, 1);
    EXPECT_EQ(user->TakeChangedFlag(), 0u) << "taken by the draw";
    ExpectProbe(first, kWidth / 2, kHeight / 2, qRgb(0, 0, 0xC0), "StatusRender_seeThrough");
    const QRgb edge = first.pixel(kWidth / 2, 1);
    EXPECT_GT(qRed(edge), 0x40) << "the silver frame over the blue: " << std::hex << edge;
    draw();
    EXPECT_EQ(render->paints, 1) << "nothing changed";
    user->SetChangedFlag(1);
    draw();
    draw();
    EXPECT_EQ(render->paints, 2) << "the participant's change, once";
    render->SetDirty(true);
    draw();
    EXPECT_EQ(render->paints, 3) << "the render's own change";
    // A lost device drops the texture; the next device marks the render changed and paints anew.
    render->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(render->GetStatusTexture().m_texture);
    render->InitDeviceObjects(engine->GetDevice());
    draw();
    EXPECT_EQ(render->paints, 4);
    EXPECT_TRUE(render->GetStatusTexture().m_texture);
}

// In the room both renders draw their quad from the engine's scene buffer: the frame through the YUV
// shader, the status picture blended over it by its alpha.
TEST_F(StatusRenderTest, InTheRoomTheStatusIsBlendedOverTheFrame)
{
    Start();
    IDirect3DDevice9* dev = D3D();
    // One quad over the whole target (identity transforms), its status coordinates over the tile
    // picture's part of the texture, its frame coordinates inside the frame.
    const float us = float(kTileWidth) / 512, vs = float(kTileHeight) / 512;
    const SceneVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0},
                                 {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, vs, 0, 0.1f},
                                 {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, us, vs, 0.1f, 0.1f},
                                 {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, us, 0, 0.1f, 0}};
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_GE(dev->CreateVertexBuffer(sizeof quad, 0, kSceneFvf, D3DPOOL_MANAGED, &vb, nullptr), 0);
    void* data = nullptr;
    ASSERT_GE(vb->Lock(0, 0, &data, 0), 0);
    std::memcpy(data, quad, sizeof quad);
    vb->Unlock();
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1;
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        dev->SetTransform(t, &identity);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetStreamSource(0, vb.Get(), 0, sizeof(SceneVertex));
    dev->SetFVF(kSceneFvf);

    // A red I420 frame (BT.601 video range: Y 81, U 90, V 240).
    CObjPtr<CVCUser> user(new CVCUser(u"peer"));
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_I420;
    frame->m_nWidth = 64;
    frame->m_nHeight = 48;
    std::string bytes(64 * 48, char(81));
    bytes += std::string(32 * 24, char(90)) + std::string(32 * 24, char(240));
    frame->Append(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    user->SetFrame(frame.Get());
    ComPtr<I3DVideoObject> video = MakeFrameRender(FrameRenderKind::Yuv420, u"frame_render", user.Get(), 0);
    ComPtr<I3DVideoObject> status = MakeStatusRender(u"status_render", user.Get(), 0, 0);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_TRUE(video->Render(engine->GetDevice()));
    EXPECT_TRUE(status->Render(engine->GetDevice()));
    dev->EndScene();
    const QImage seen = ReadTarget(dev, kWidth, kHeight);
    const QRgb centre = seen.pixel(kWidth / 2, kHeight / 2), edge = seen.pixel(kWidth / 2, 1);
    EXPECT_GT(qRed(centre), 230) << std::hex << centre;
    EXPECT_LT(qGreen(centre) + qBlue(centre), 30) << "the video through the see-through status: " << std::hex << centre;
    EXPECT_GT(qGreen(edge), 0x40) << "the silver frame over the red: " << std::hex << edge;
    if (qGreen(edge) <= 0x40 || qRed(centre) <= 230)
        ExpectProbe(seen, 0, 0, 0x01020304, "StatusRender_room"); // keeps the picture
}

// ---- full screen ------------------------------------------------------------------------------

// A Direct3D engine that answers the full-screen controls as the full-screen engine does.
using FullScreenEngine = WithFullScreenControls<Test3DEngine>;

class FullScreenStatusTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        engine = nullptr;
        engine = ComPtr<Test3DEngine>(fullScreen = new FullScreenEngine);
        C3DEngineTest::SetUp();
    }
    // The full-screen status render of a participant, as the engine's factory makes it.
    ComPtr<CImplFullScreenStatusRender> Make(CVCUser* user)
    {
        ComPtr<I3DVideoObject> made = MakeFullScreenStatusRender(u"status_render", user, 0, 0);
        ComPtr<CImplFullScreenStatusRender> render(dynamic_cast<CImplFullScreenStatusRender*>(made.Get()));
        if (render)
            render->SetEngine(engine.Get());
        return render;
    }

    FullScreenEngine* fullScreen = nullptr;
};

// The colour a plain skin picture is filled with (inside its half-transparent edge).
QRgb SkinColour(UINT png)
{
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const QImage& picture = skin->GetPicture(png)->GetBitmap();
    return picture.pixel(picture.width() / 2, picture.height() / 2) | 0xFF000000u;
}

// The bounding box of the pixels inside `within` that pass `wanted` (null when there are none).
template <class Wanted>
QRect BoxWhere(const QImage& image, Wanted wanted, QRect within = QRect())
{
    if (within.isNull())
        within = image.rect();
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (wanted(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The box of the opaque pixels of one colour.
QRect BoxOf(const QImage& image, QRgb colour, QRect within = QRect())
{
    return BoxWhere(image, [colour](QRgb p) { return p == (colour | 0xFF000000u); }, within);
}

// The box of the white text: near-white pixels (the glyphs' edges blend).
QRect TextBox(const QImage& image, QRect within)
{
    return BoxWhere(image, [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }, within);
}

// Whether a picture drawn into the box `want` shows there: its colour fills the box up to the
// blended edge (a pixel's play for the scaled pictures).
bool ShowsAt(const QImage& image, QRgb colour, QRect want)
{
    const QRect box = BoxOf(image, colour);
    return !box.isNull() && std::abs(box.left() - want.left()) <= 2 && std::abs(box.top() - want.top()) <= 2 &&
           std::abs(box.right() - want.right()) <= 2 && std::abs(box.bottom() - want.bottom()) <= 2;
}

// The status picture as a user sees it over black video.
QImage OverBlack(const QImage& status)
{
    QImage out(status.size(), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.drawImage(0, 0, status);
    return out;
}

// Each state of the participant paints its regions of the 1024 x 853 picture: the picture framed in
// white, the banners with their texts, the camera and microphone icons where they belong, the name
// only while the engine shows its controls.
TEST_F(FullScreenStatusTest, EachStatePaintsItsRegions)
{
    Start();
    constexpr int W = CImplFullScreenStatusRender::kWidth, H = CImplFullScreenStatusRender::kHeight;
    CObjPtr<ShRsrc> skin = ShRsrc::Instance();
    const QSize banner(skin->GetPicture(10044)->GetWidth(), skin->GetPicture(10044)->GetHeight());
    const int bannerLeft = (W - banner.width()) / 2;
    const QRgb picture = SkinColour(17033), bannerColour = SkinColour(10044), camera = SkinColour(10057),
               mic = SkinColour(10056), notice = SkinColour(10058), white = qRgb(255, 255, 255);
    const QRect first(6, 6, 38, 38), second(50, 6, 38, 38);
    const QRect stoppedBanner(bannerLeft + 1, H - banner.height() - 15 + 1, banner.width() - 2, banner.height() - 2);
    const QRect leftBanner(bannerLeft + 1, H - banner.height() - 55 + 1, banner.width() - 2, banner.height() - 2);
    auto cameraOff = [](CVCUser& u) {
        u.m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
        u.m_Status.SetCameraPresent(1);
        u.m_Status.SetCameraState(0);
    };
    auto micOff = [](CVCUser& u) {
        u.m_Status.SetMicPresent(1);
        u.m_Status.SetMicState(0);
    };
    struct Case {
        const char* name;
        bool local, controls;
        std::function<void(CVCUser&)> set;
        bool framedPicture;
        QRect cameraAt, micAt, bannerAt;
    } cases[] = {
        {"live video", false, false, [](CVCUser&) {}, false, {}, {}, {}},
        {"live video with the controls shown", false, true, [](CVCUser&) {}, false, {}, {}, {}},
        {"left the call", true, false,
         [&](CVCUser& u) {
             cameraOff(u);
             micOff(u);
             u.m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
         },
         true, {}, {}, leftBanner},
        {"camera off", false, false, cameraOff, true, first, {}, {}},
        {"video stopped", false, false, [](CVCUser& u) { u.m_bVideoSuspended = 1; }, true, {}, {}, stoppedBanner},
        {"local microphone off", true, false, micOff, false, {}, first, {}},
        {"local camera and microphone off", true, false,
         [&](CVCUser& u) {
             cameraOff(u);
             micOff(u);
         },
         true, first, second, {}},
        {"remote microphone off", false, false, micOff, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjPtr<CVCUser> user = FrameParticipant(u"peer", 1, enVC_I420);
        user->m_bSelf = c.local ? 1 : 0;
        user->m_DisplayName = u"Ann";
        c.set(*user);
        fullScreen->controls = c.controls;
        ComPtr<CImplFullScreenStatusRender> render = Make(user.Get());
        ASSERT_TRUE(render);
        ASSERT_EQ(render->GetBitmap()->GetWidth(), UINT(W));
        ASSERT_EQ(render->GetBitmap()->GetHeight(), UINT(H));
        EXPECT_TRUE(render->UpdateStatusTexture(engine->GetDevice())) << "the picture always counts as drawn";
        EXPECT_EQ(render->GetStatusTexture().m_width, W);
        const QImage status = render->GetBitmap()->Image().convertToFormat(QImage::Format_ARGB32);
        const QImage seen = OverBlack(status);

        // The participant's picture inside a white two-pixel frame, the picture's outline in grey.
        if (c.framedPicture) {
            EXPECT_EQ(seen.pixel(W / 2, H / 2), picture);
            EXPECT_EQ(seen.pixel(50, H / 2), white);
            EXPECT_EQ(seen.pixel(51, H / 2), white);
            EXPECT_EQ(seen.pixel(53, H / 2), picture);
            EXPECT_EQ(seen.pixel(0, H / 2), qRgb(0x66, 0x66, 0x66));
        } else {
            EXPECT_EQ(qAlpha(status.pixel(W / 2, H / 2)), 0) << "the video shows through";
            EXPECT_EQ(qAlpha(status.pixel(0, H / 2)), 0);
        }
        if (c.cameraAt.isNull())
            EXPECT_TRUE(BoxOf(seen, camera).isNull());
        else
            EXPECT_TRUE(ShowsAt(seen, camera, c.cameraAt)) << "camera icon at " << BoxOf(seen, camera).x();
        if (c.micAt.isNull())
            EXPECT_TRUE(BoxOf(seen, mic).isNull());
        else
            EXPECT_TRUE(ShowsAt(seen, mic, c.micAt)) << "microphone icon at " << BoxOf(seen, mic).x();
        if (c.bannerAt.isNull()) {
            EXPECT_TRUE(BoxOf(seen, bannerColour).isNull());
        } else {
            EXPECT_EQ(BoxOf(seen, bannerColour), c.bannerAt);
            // The white text in the banner: "left the call" centred, "Video cannot be viewed" after
            // the notice icon.
            const QRect text = TextBox(seen, c.bannerAt);
            ASSERT_FALSE(text.isNull());
            EXPECT_NEAR(text.center().y(), c.bannerAt.center().y(), 6);
            if (c.bannerAt == leftBanner) {
                EXPECT_NEAR(text.center().x(), c.bannerAt.center().x(), 4);
                EXPECT_TRUE(BoxOf(seen, notice).isNull());
            } else {
                EXPECT_NEAR(text.left(), bannerLeft + 58, 4);
                EXPECT_TRUE(ShowsAt(seen, notice, QRect(bannerLeft + 7, c.bannerAt.top() - 1 + 12, 38, 38)));
            }
        }
        // The name: a white path with a dark outline, centred in the top band, only with the controls.
        // (Above the picture's frame, which starts at y 50.)
        const QRect band(4, 0, W - 10, 48);
        const QRect name = TextBox(seen, band);
        if (c.controls) {
            ASSERT_FALSE(name.isNull());
            EXPECT_NEAR(name.center().x(), band.center().x(), 4);
            EXPECT_NEAR(name.center().y(), 26, 5);
            EXPECT_LT(name.width(), 60) << "one short name";
        } else {
            EXPECT_TRUE(name.isNull());
        }
    }
    // Without a participant nothing is painted and no texture is made.
    ComPtr<CImplFullScreenStatusRender> nobody = Make(nullptr);
    EXPECT_FALSE(nobody->UpdateStatusTexture(engine->GetDevice()));
    EXPECT_FALSE(nobody->GetStatusTexture().m_texture);
}

// Over the video on the device: see-through while the video is live; a state change shows only
// once the participant says it changed, and then covers the video with the framed picture and the
// camera icon in its corner.
TEST_F(FullScreenStatusTest, ReadBackShowsTheStateOnceTheParticipantChanged)
{
    Start();
    CObjPtr<CVCUser> user = FrameParticipant(u"peer", 1, enVC_I420);
    ComPtr<CImplFullScreenStatusRender> render = Make(user.Get());
    IDirect3DDevice9* dev = D3D();
    // The picture 1:1 from the target's top-left corner: the window shows its first 320 x 240 pixels.
    const ObjPlacement placement = ObjPlacement::FromRect(0, 0, CImplFullScreenStatusRender::kWidth,
                                                          CImplFullScreenStatusRender::kHeight);
    auto draw = [&] { return DrawOverVideo(dev, engine->GetDevice(), render.Get(), placement); };
    const QRgb video = qRgb(0, 0, 0xC0);
    QImage seen = draw();
    ExpectProbe(seen, 25, 25, video, "FullScreenStatus_live");
    ExpectProbe(seen, 160, 120, video, "FullScreenStatus_live");
    EXPECT_TRUE(render->GetStatusTexture().m_texture) << "painted for the participant's first change";

    user->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
    user->m_Status.SetCameraPresent(1);
    user->m_Status.SetCameraState(0);
    seen = draw();
    ExpectProbe(seen, 25, 25, video, "FullScreenStatus_unchanged");
    user->SetChangedFlag(1);
    seen = draw();
    ExpectProbe(seen, 25, 25, SkinColour(10057) & 0xFFFFFF, "FullScreenStatus_cameraOff");
    ExpectProbe(seen, 160, 120, SkinColour(17033) & 0xFFFFFF, "FullScreenStatus_cameraOff");
    ExpectProbe(seen, 0, 120, qRgb(0x66, 0x66, 0x66), "FullScreenStatus_cameraOff");
    ExpectProbe(seen, 30, 120, video, "FullScreenStatus_cameraOff");
}

} // namespace

} // namespace c3d_status_renders_tests
