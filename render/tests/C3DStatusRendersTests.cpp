// The status renders: made by the engines' factory with their bitmap, painted only when the render or
// the participant changed, the texture made by the first paint that drew, drawn with alpha over the
// video on Mesa's llvmpipe.
#include "render/C3DStatusRenders.h"

#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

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
    auto draw = [&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000C0, 1.0f, 0);
        EXPECT_EQ(dev->BeginScene(), S_OK);
        render->RenderFlat(engine->GetDevice(), placement, true);
        dev->EndScene();
        return ReadTarget(dev, kWidth, kHeight);
    };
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

} // namespace
