// The phone tiles on the Direct3D device (Mesa's llvmpipe): the tile image as a texture over the
// tile's placement, the own self video under it through the engine's frame render, the frame render
// kept while it accepts the frame, the "drop" button over the tile, the logged drawing failure, and
// the Direct3D phone base's "frame_render" child, and the own video through the engine's real frame
// render against ffmpeg's conversion; read back from the device.
#include "render/C3DPhoneObject.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/FrameReference.h"
#include "render/tests/TileEngineSupport.h"

#include <gtest/gtest.h>

namespace c3d_phone_object_tests {

namespace {

using namespace render_test;

QRgb MiddleOf(UINT png)
{
    const QImage& image = Skin(png)->GetBitmap();
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}

bool Near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

constexpr D3DCOLOR kGround = 0xFF202020;

// A Direct3D phone base that puts its tile texture on the device and answers true.
class FlatTile final : public CImpl3DFlatPhoneObjectBase {
public:
    explicit FlatTile(CVCUser* user) : CImpl3DFlatPhoneObjectBase(u"", user) {}
    bool PresentTile(IDevice* device, ObjPlacement placement) override
    {
        return DrawTexturedQuad(device, GetTileTexture(), placement);
    }

private:
    ~FlatTile() override = default;
};

// A child that fills its place with green when it draws.
class GreenDrop final : public CImplRenderObjBase {
public:
    GreenDrop() : CImplRenderObjBase(u"drop") {}
    bool Render(IDevice* device) override
    {
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
        const POINT at = ToAbsolute(0, 0);
        const D3DRECT r{at.x, at.y, at.x + 10, at.y + 10};
        d3->GetD3DDevice()->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        return true;
    }

private:
    ~GreenDrop() override = default;
};

class PhoneTile3DTest : public C3DEngineTest {
protected:
    template <class Tile>
    ComPtr<Tile> Added(Tile* made, int x, int y, int mode = 2)
    {
        ComPtr<Tile> tile(made);
        engine->GetPhoneGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
        tile->InitPhoneTile();
        tile->SetSizeMode(mode);
        tile->Place(ObjPlacement::FromRect(x, y, 108, 88));
        return tile;
    }
    ComPtr<CImpl3DPhoneObject> Phone(CVCUser* user, int x = 20, int y = 30, int mode = 2)
    {
        return Added(new CImpl3DPhoneObject(u"", user), x, y, mode);
    }
    // Draws the objects in a scene over the dark ground and reads the target back.
    QImage Draw(std::initializer_list<IRenderObj*> objects, std::vector<bool>* answers = nullptr)
    {
        IDirect3DDevice9* dev = D3D();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGround, 1.0f, 0);
        EXPECT_EQ(dev->BeginScene(), S_OK);
        for (IRenderObj* o : objects) {
            const bool answer = o->RenderObj(engine->GetDevice());
            if (answers)
                answers->push_back(answer);
        }
        dev->EndScene();
        return ReadTarget(dev, kWidth, kHeight);
    }
    bool RenderInScene(IRenderObj* tile)
    {
        std::vector<bool> answers;
        IDirect3DDevice9* dev = D3D();
        EXPECT_EQ(dev->BeginScene(), S_OK);
        answers.push_back(tile->Render(engine->GetDevice()));
        dev->EndScene();
        return answers[0];
    }
    TestRenderMakers makers;
};

CObjPtr<CVCUser> Own(DWORD rid)
{
    CObjPtr<CVCUser> user = FrameParticipant(u"me", rid, enVC_I420);
    user->m_bSelf = 1;
    return user;
}

TEST_F(PhoneTile3DTest, ARemoteTileIsItsTextureOverThePlacementAndClearsItsNewFrames)
{
    Start();
    CObjPtr<CVCUser> remote = FrameParticipant(u"r", 1, enVC_I420);
    ComPtr<CImpl3DPhoneObject> tile = Phone(remote.Get());
    EXPECT_EQ(tile->GetVideoRect(), (RECT{0, 0, 54, 44})) << "the video would fill the tile image";
    for (int draw = 0; draw < 2; ++draw) {
        remote->SetNewFrameFlag(1);
        EXPECT_FALSE(RenderInScene(tile.Get())) << "no self view: answered false, drawn again next tick";
        EXPECT_EQ(remote->m_bNewFrame.load(), 0u) << "a new frame causes no redraw";
    }
    EXPECT_EQ(makers.framesMade, 0);
    EXPECT_FALSE(tile->GetFrameRender());

    Texture& texture = tile->GetTileTexture();
    ASSERT_TRUE(texture.m_texture);
    const D3DSURFACE_DESC level = ExpectTextureLevel(texture, 54, 44, 64, 64);
    EXPECT_FLOAT_EQ(float(texture.m_width) / float(level.Width), 0.84375f);
    EXPECT_FLOAT_EQ(float(texture.m_height) / float(level.Height), 0.6875f);

    tile->SetDirty(true);
    const QImage frame = Draw({tile.Get()});
    // The tile image scaled to 108 x 88 at (20, 30): the picture reaches the placement's right and
    // bottom edges (the texture's padding is not shown), the grey frame on them.
    EXPECT_TRUE(Near(frame.pixel(20 + 54, 30 + 44), MiddleOf(17033))) << "the picture";
    EXPECT_TRUE(Near(frame.pixel(20 + 102, 30 + 44), MiddleOf(17033))) << "the picture near the right edge";
    EXPECT_TRUE(Near(frame.pixel(20 + 54, 30 + 84), MiddleOf(17033))) << "the picture near the bottom edge";
    EXPECT_GT(qGreen(frame.pixel(20 + 107, 30 + 44)), qGreen(RgbOf(kGround)) + 40) << "the frame on the edge";
    EXPECT_EQ(frame.pixel(20 + 112, 30 + 44), RgbOf(kGround)) << "nothing beyond the placement";

    // The texture is made again only for another image size.
    IDirect3DTexture9* made = texture.m_texture.Get();
    tile->SetDirty(true);
    RenderInScene(tile.Get());
    EXPECT_EQ(tile->GetTileTexture().m_texture.Get(), made);
}

TEST_F(PhoneTile3DTest, TheOwnVideoIsDrawnUnderTheTileThroughAKeptFrameRender)
{
    Start();
    CObjPtr<CVCUser> self = Own(2);
    ComPtr<CImpl3DPhoneObject> tile = Phone(self.Get());
    EXPECT_TRUE(tile->GetVideoFlag());
    EXPECT_TRUE(RenderInScene(tile.Get())) << "the self view was drawn";
    EXPECT_FALSE(tile->IsDirty());
    ASSERT_EQ(makers.framesMade, 1);
    auto* render = dynamic_cast<SolidFrameRender*>(tile->GetFrameRender());
    ASSERT_TRUE(render);
    EXPECT_EQ(render->index, 0);
    EXPECT_EQ(render->GetName(), u"frame_render");
    EXPECT_EQ(render->GetParent(), static_cast<IRenderObj*>(tile.Get())) << "it finds the engine through the tile";
    EXPECT_EQ(render->GetEngine(), static_cast<IRenderEngine*>(engine.Get()));
    EXPECT_EQ(tile->GetChildCount(), 0) << "not a child";
    EXPECT_EQ(render->lastPlacement.Bounds(), (RECT{20, 30, 128, 118})) << "the whole tile";
    EXPECT_FALSE(render->lastFlag);
    EXPECT_EQ(self->m_bNewFrame.load(), 1u) << "raised for the frame render";

    tile->SetDirty(true);
    const QImage frame = Draw({tile.Get()});
    EXPECT_EQ(frame.pixel(20 + 54, 30 + 44), RgbOf(ParticipantColor(self.Get()))) << "the video through the tile";
    EXPECT_NE(frame.pixel(20 + 107, 30 + 44), RgbOf(ParticipantColor(self.Get()))) << "the tile's frame over it";

    // Kept while it accepts the frame, replaced when the frame's type changes.
    self->SetNewFrameFlag(1);
    RenderInScene(tile.Get());
    EXPECT_EQ(makers.framesMade, 1);
    CObjPtr<CVCUser> rgb = FrameParticipant(u"x", 2, enVC_RGB24);
    self->SetFrame(rgb->GetVideoFrame().Get());
    RenderInScene(tile.Get());
    EXPECT_EQ(makers.framesMade, 2);
    EXPECT_NE(tile->GetFrameRender(), static_cast<I3DVideoObject*>(render));

    // A lost device drops texture and frame render; the next draw makes both again.
    tile->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(tile->GetTileTexture().m_texture);
    EXPECT_FALSE(tile->GetFrameRender());
    tile->SetDirty(true);
    EXPECT_TRUE(RenderInScene(tile.Get()));
    EXPECT_TRUE(tile->GetTileTexture().m_texture);
    EXPECT_EQ(makers.framesMade, 3);

    // Without live video (stopped by the participant) there is no self view.
    self->m_bVideoPaused = 1;
    tile->SetDirty(true);
    EXPECT_FALSE(RenderInScene(tile.Get()));
    EXPECT_EQ(self->m_bNewFrame.load(), 0u);
}

TEST_F(PhoneTile3DTest, TheDropButtonIsDrawnAfterTheTile)
{
    Start();
    CObjPtr<CVCUser> phone = FrameParticipant(u"p", 3, enVC_I420);
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    ComPtr<CImpl3DPhoneObject> tile = Phone(phone.Get());
    ComPtr<GreenDrop> drop(new GreenDrop);
    tile->AddChild(drop.Get());
    tile->UpdateLayout();
    EXPECT_EQ(drop->ToAbsolute(0, 0).x, 20 + 70);
    tile->SetDirty(true);
    const QImage frame = Draw({tile.Get()});
    EXPECT_EQ(frame.pixel(20 + 75, 30 + 42), qRgb(0, 255, 0)) << "the button over the tile";
    EXPECT_NE(frame.pixel(20 + 40, 30 + 70), RgbOf(kGround)) << "the tile itself is drawn";
}

TEST_F(PhoneTile3DTest, ADrawingFailureIsLoggedAndAnsweredFalse)
{
    Start();
    CObjPtr<CVCUser> remote = FrameParticipant(u"r", 1, enVC_I420);
    ComPtr<CImpl3DPhoneObject> tile = Phone(remote.Get());
    EXPECT_FALSE(tile->Render(nullptr)) << "no device";
    ComPtr<CImpl3DPhoneObject> loose(new CImpl3DPhoneObject(u"", nullptr));
    EXPECT_TRUE(loose->Render(engine->GetDevice())) << "no participant";
    // Outside a scene the device refuses to draw.
    EXPECT_FALSE(tile->Render(engine->GetDevice()));
    EXPECT_EQ(WithoutLines(LoggedBy(u"C3DPhoneObject")),
              (std::vector<std::u16string>{u"CImpl3DPhoneObject::Render2D() failed, hr=0x8876086C"}));
}

TEST_F(PhoneTile3DTest, TheDirect3DBaseKeepsItsFrameRenderAsTheFirstChild)
{
    Start();
    CObjPtr<CVCUser> self = Own(4);
    ComPtr<FlatTile> tile = Added(new FlatTile(self.Get()), 20, 30);
    ComPtr<GreenDrop> drop(new GreenDrop);
    tile->AddChild(drop.Get());
    EXPECT_EQ(tile->GetVideoRect(), (RECT{6, 16, 61, 62}));
    EXPECT_TRUE(RenderInScene(tile.Get()));
    ASSERT_EQ(makers.framesMade, 1);
    ComPtr<IRenderObj> first = tile->GetChild(0);
    EXPECT_EQ(first->GetName(), u"frame_render");
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(tile->GetChild(1).Get(), static_cast<IRenderObj*>(drop.Get()));
    EXPECT_EQ(self->m_bNewFrame.load(), 1u);

    self->SetNewFrameFlag(1);
    RenderInScene(tile.Get());
    EXPECT_EQ(makers.framesMade, 1) << "kept";
    CObjPtr<CVCUser> rgb = FrameParticipant(u"x", 4, enVC_RGB24);
    self->SetFrame(rgb->GetVideoFrame().Get());
    RenderInScene(tile.Get());
    EXPECT_EQ(makers.framesMade, 2) << "replaced";
    EXPECT_EQ(tile->GetChildCount(), 2);
    EXPECT_EQ(tile->GetChild(0)->GetName(), u"frame_render");

    // Drawn through the tree, only the tile is drawn: its children are not.
    tile->SetDirty(true);
    const QImage frame = Draw({tile.Get()});
    EXPECT_EQ(frame.pixel(20 + 54, 30 + 44), RgbOf(kGround)) << "no picture over the own video";
    EXPECT_NE(frame.pixel(20, 30 + 44), RgbOf(kGround)) << "the tile's frame";
    EXPECT_NE(frame.pixel(20 + 2, 30 + 2), qRgb(0, 255, 0)) << "the child is not drawn";
    auto* render = dynamic_cast<SolidFrameRender*>(tile->GetChild(0).Get());
    ASSERT_TRUE(render);
    EXPECT_EQ(render->flatDraws, 0);

    tile->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(tile->GetTileTexture().m_texture);
    EXPECT_FALSE(tile->Render(nullptr));
}

TEST_F(PhoneTile3DTest, TilesMatchTheKeptPicture)
{
    Start();
    CObjPtr<CVCUser> phone = FrameParticipant(u"p", 3, enVC_I420), remote = FrameParticipant(u"r", 1, enVC_I420),
                     sharing = FrameParticipant(u"s", 5, enVC_I420), self = Own(2);
    phone->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    phone->m_DisplayName = u"Alice Smith";
    phone->m_nHasNumberType = 1;
    phone->m_nPhoneKind = 2;
    sharing->m_Status.SetSharingFlags(1);
    ComPtr<CImpl3DPhoneObject> a = Phone(phone.Get(), 0, 0), b = Phone(remote.Get(), 110, 0),
                               c = Phone(self.Get(), 0, 100), d = Phone(sharing.Get(), 110, 100, 0);
    const QImage frame = Draw({a.Get(), b.Get(), c.Get(), d.Get()});
    ExpectLikeKeptPicture(frame.copy(0, 0, 220, 190), "phone_tiles_3d");
}

// The own participant's self view through the engine's own YUV frame render (no test renders): the
// tile image's frame is blended over the video, which inside it matches ffmpeg's conversion of the
// testsrc2 frame.
TEST_F(C3DEngineTest, TheOwnSelfViewShowsItsFrameAsFfmpegConvertsIt)
{
    Start();
    // The tile's placement is the frame's size, so the video is drawn one to one.
    const int W = 108, H = 88, left = 40, top = 30;
    const auto raw = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=108x88:rate=1",
                                           "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), size_t(W * H * 3 / 2));
    CObjPtr<CVCUser> self(new CVCUser(u"me"));
    self->SetRemoteId(2);
    self->m_bSelf = 1;
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_I420;
    frame->m_nWidth = W;
    frame->m_nHeight = H;
    frame->Append(reinterpret_cast<const BYTE*>(raw.out.data()), static_cast<DWORD>(raw.out.size()));
    self->SetFrame(frame.Get());

    ComPtr<CImpl3DPhoneObject> tile(new CImpl3DPhoneObject(u"", self.Get()));
    engine->GetPhoneGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
    tile->InitPhoneTile();
    tile->Place(ObjPlacement::FromRect(left, top, W, H));

    IDirect3DDevice9* dev = D3D();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGround, 1.0f, 0);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_TRUE(tile->RenderObj(engine->GetDevice()));
    dev->EndScene();
    const QImage drawn = ReadTarget(dev, kWidth, kHeight);
    ASSERT_TRUE(tile->GetFrameRender()) << "the engine made the tile's frame render";
    EXPECT_FALSE(tile->IsDirty()) << "the self view was drawn";

    // Inside the tile's frame (two pixels wide at this scale, and the filtered edge next to it).
    const int margin = 4, w = W - 2 * margin, h = H - 2 * margin;
    const std::string reference = SampledReference("yuv420p", true, W, H, raw.out);
    std::string inner;
    for (int y = margin; y < H - margin; ++y)
        inner += reference.substr((size_t(y) * W + margin) * 3, size_t(w) * 3);
    const double psnr = Psnr(drawn, inner, w, h, left + margin, top + margin);
    EXPECT_GE(psnr, 40.0) << "the self video against ffmpeg's BT.601 conversion";
    RecordProperty("psnr", std::to_string(psnr));
    // The frame line over the video, light grey on the tile's left edge.
    EXPECT_TRUE(Near(drawn.pixel(left, top + H / 2), qRgb(0x99, 0x99, 0x99), 24)) << "the tile's frame over it";
    EXPECT_EQ(drawn.pixel(left - 2, top + H / 2), RgbOf(kGround)) << "nothing beside the tile";
}

} // namespace

} // namespace c3d_phone_object_tests
