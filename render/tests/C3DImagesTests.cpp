// The pictures on a real (llvmpipe) device: the image crops or fits its picture with the hand-worked
// texture coordinates and edges, shows it upright, keeps its texture for a picture of the same size
// and puts the engine's vertex format and stream back; logo and phones background are made at device
// set-up, stretched over their placement with their vertex colours, and a new logo reaches the screen
// only at the next set-up.
#include "render/C3DImages.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace c3d_images_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

// A picture of `width` x `height`: its top half `top`, its bottom half `bottom`.
std::unique_ptr<BitmapCore> TwoBands(int width, int height, QRgb top, QRgb bottom)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y < height / 2 ? top : bottom);
    auto core = std::make_unique<BitmapCore>();
    EXPECT_TRUE(core->CreateFromImage(image));
    return core;
}

std::vector<ScreenQuadVertex> Quad(VB& vb)
{
    VB::Lock lock(vb, 0, kScreenQuadBytes);
    if (!lock.m_data)
        return {};
    const auto* v = static_cast<const ScreenQuadVertex*>(lock.m_data);
    return std::vector<ScreenQuadVertex>(v, v + 4);
}

class C3DImagesTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        C3DEngineTest::SetUp();
        Start();
    }
    void Draw()
    {
        engine->SetDirtyEx(true, false);
        Tick();
    }
};

TEST_F(C3DImagesTest, ImageCropsOrFitsWithTheHandWorkedEdges)
{
    ComPtr<CImpl3DImage> image(new CImpl3DImage(u"background"));
    EXPECT_TRUE(QueryRenderInterface<IImage>(static_cast<IRenderObj*>(image.Get())));
    EXPECT_FALSE(QueryRenderInterface<ILinkObject>(static_cast<IRenderObj*>(image.Get())));
    EXPECT_TRUE(image->IsCropToFill());
    engine->AddChild(image.Get());
    image->Place(ObjPlacement::FromRect(0, 0, 200, 200));
    Draw();
    EXPECT_FALSE(image->GetTexture().m_texture) << "nothing without a picture";

    auto picture = TwoBands(400, 300, qRgb(200, 0, 0), qRgb(0, 0, 200));
    image->SetImage(picture.get());
    EXPECT_TRUE(image->IsDirty());
    Draw();
    EXPECT_FALSE(image->IsDirty());
    D3DSURFACE_DESC desc{};
    ASSERT_GE(image->GetTexture().m_texture->GetLevelDesc(0, &desc), 0);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    // Crop to fill: the middle 300 x 300 of the picture over the whole placement.
    auto q = Quad(image->GetVB());
    ASSERT_EQ(q.size(), 4u);
    const float umin = 0.25f * 0.78125f * 0.5f, uright = 0.78125f - umin, vmax = 300.0f / 512.0f;
    EXPECT_NEAR(umin, 0.0977f, 1e-4);
    EXPECT_NEAR(uright, 0.6836f, 1e-4);
    const float want[4][4] = {{-0.5f, 199.5f, umin, 0}, {-0.5f, 0.5f, umin, vmax}, {200.5f, 0.5f, uright, vmax},
                              {200.5f, 199.5f, uright, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, want[i][1]) << i;
        EXPECT_NEAR(q[i].u, want[i][2], 1e-6) << i;
        EXPECT_NEAR(q[i].v, want[i][3], 1e-6) << i;
        EXPECT_EQ(q[i].z, 0.0f);
        EXPECT_EQ(q[i].rhw, 1.0f);
        EXPECT_EQ(q[i].color, 0xFF000000u);
    }

    // Fit: the whole picture, centred, (0, 25)-(200, 175).
    image->SetCropToFill(false);
    EXPECT_TRUE(image->IsDirty());
    Draw();
    q = Quad(image->GetVB());
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[0].x, -0.5f);
    EXPECT_FLOAT_EQ(q[0].y, 174.5f);
    EXPECT_FLOAT_EQ(q[1].y, 25.5f);
    EXPECT_FLOAT_EQ(q[2].x, 200.5f);
    EXPECT_NEAR(q[2].u, 0.78125f, 1e-6);
    EXPECT_NEAR(q[2].v, vmax, 1e-6);
    EXPECT_EQ(q[0].u, 0.0f);
    ExpectProbe(Frame(), 100, 20, RgbOf(0xFF000000), "image_fit_above");
    ExpectProbe(Frame(), 100, 40, qRgb(200, 0, 0), "image_fit_top");
    ExpectProbe(Frame(), 100, 160, qRgb(0, 0, 200), "image_fit_bottom");

    // The same crop setting again marks nothing.
    image->SetDirty(false);
    image->SetCropToFill(false);
    EXPECT_FALSE(image->IsDirty());
}

TEST_F(C3DImagesTest, ImageShowsItsPictureUprightAndPutsTheStreamBack)
{
    ComPtr<CImpl3DLinkImage> image(new CImpl3DLinkImage(u"background", u"https://example.com/"));
    ComPtr<ILinkObject> link = QueryRenderInterface<ILinkObject>(static_cast<IRenderObj*>(image.Get()));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetLink(), u"https://example.com/");
    link->SetLink(u"other");
    EXPECT_EQ(image->GetLink(), u"other");
    EXPECT_TRUE(QueryRenderInterface<IImage>(static_cast<IRenderObj*>(image.Get())));

    engine->AddChild(image.Get());
    image->Place(ObjPlacement::FromRect(20, 20, 100, 100));
    auto picture = TwoBands(100, 100, qRgb(200, 0, 0), qRgb(0, 180, 0));
    image->SetImage(picture.get());
    Draw();
    ExpectProbe(Frame(), 70, 40, qRgb(200, 0, 0), "image_upright_top");
    ExpectProbe(Frame(), 70, 100, qRgb(0, 180, 0), "image_upright_bottom");
    ExpectProbe(Frame(), 70, 10, RgbOf(0xFF000000), "image_upright_outside");
    DWORD fvf = 0;
    ComPtr<IDirect3DVertexBuffer9> stream;
    UINT offset = 9, stride = 0;
    ASSERT_GE(D3D()->GetFVF(&fvf), 0);
    ASSERT_GE(D3D()->GetStreamSource(0, &stream, &offset, &stride), 0);
    EXPECT_EQ(fvf, kSceneFvf);
    EXPECT_EQ(stream.Get(), engine->m_vertexBuffer.Get());
    EXPECT_EQ(stride, 44u);
    EXPECT_EQ(offset, 0u);

    // A picture of the same size keeps the texture and is copied again; another size makes a new one.
    IDirect3DTexture9* texture = image->GetTexture().m_texture.Get();
    auto swapped = TwoBands(100, 100, qRgb(0, 180, 0), qRgb(200, 0, 0));
    image->SetImage(swapped.get());
    Draw();
    EXPECT_EQ(image->GetTexture().m_texture.Get(), texture);
    ExpectProbe(Frame(), 70, 40, qRgb(0, 180, 0), "image_recopied_top");
    auto larger = TwoBands(300, 100, qRgb(0, 0, 200), qRgb(0, 0, 200));
    image->SetImage(larger.get());
    Draw();
    EXPECT_EQ(image->GetTexture().m_width, 300);
    ExpectProbe(Frame(), 70, 40, qRgb(0, 0, 200), "image_new_size");

    // No picture: nothing drawn; the device objects go with the device.
    image->SetImage(nullptr);
    EXPECT_TRUE(image->GetImage()->IsEmpty());
    Draw();
    ExpectProbe(Frame(), 70, 40, RgbOf(0xFF000000), "image_cleared");
    image->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(image->GetTexture().m_texture);
    EXPECT_FALSE(image->GetVB().m_buffer);
}

TEST_F(C3DImagesTest, LogoIsMadeAtSetUpAndStretchedOverItsPlacement)
{
    ComPtr<CImpl3DLogo> logo(new CImpl3DLogo);
    EXPECT_EQ(logo->GetName(), u"LOGO");
    EXPECT_EQ(*logo->GetPlacement(), ObjPlacement::FromRect(0, 0, 80, 28));
    ComPtr<ILogo> asLogo = QueryRenderInterface<ILogo>(static_cast<IRenderObj*>(logo.Get()));
    ASSERT_TRUE(asLogo);
    EXPECT_FALSE(QueryRenderInterface<IImage>(static_cast<IRenderObj*>(logo.Get())));
    const QRgb middle = logo->GetPicture().bitmap->Image().pixel(40, 14);

    engine->AddChild(logo.Get());
    Draw();
    EXPECT_FALSE(logo->GetTexture().m_texture) << "made at device set-up only";
    ASSERT_TRUE(logo->InitDeviceObjects(engine->GetDevice()));
    logo->Place(ObjPlacement::FromRect(100, 100, 160, 56));
    Draw();
    auto q = Quad(logo->GetVB());
    ASSERT_EQ(q.size(), 4u);
    const D3DCOLOR colors[4] = {0xFFB23456, 0xFF823456, 0xFF423456, 0xFF123456};
    const float want[4][4] = {{99.5f, 155.5f, 0, 0}, {99.5f, 99.5f, 0, 28.0f / 32}, {259.5f, 99.5f, 80.0f / 128, 28.0f / 32},
                              {259.5f, 155.5f, 80.0f / 128, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].color, colors[i]);
        EXPECT_FLOAT_EQ(q[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(q[i].v, want[i][3]) << i;
    }
    ExpectProbe(Frame(), 180, 128, middle, "logo_stretched");
    DWORD fvf = 0;
    ASSERT_GE(D3D()->GetFVF(&fvf), 0);
    EXPECT_EQ(fvf, kScreenQuadFvf) << "the logo leaves its own format set";

    // A new logo is held at once but drawn only after the next set-up; null is ignored.
    auto other = TwoBands(80, 28, qRgb(0, 0, 220), qRgb(0, 0, 220));
    asLogo->SetImage(other.get());
    asLogo->SetImage(nullptr);
    EXPECT_EQ(logo->GetPicture().core.GetWidth(), 80);
    Draw();
    ExpectProbe(Frame(), 180, 128, middle, "logo_not_yet_new");
    ASSERT_TRUE(logo->InitDeviceObjects(engine->GetDevice()));
    Draw();
    ExpectProbe(Frame(), 180, 128, qRgb(0, 0, 220), "logo_new");

    logo->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(logo->GetTexture().m_texture);
    EXPECT_FALSE(logo->GetVB().m_buffer);
    EXPECT_FALSE(logo->InitDeviceObjects(nullptr));
}

TEST_F(C3DImagesTest, PhonesBackgroundRepeatsItsStripAndDrawsIt)
{
    ComPtr<CImpl3DPhonesBg> panel(new CImpl3DPhonesBg);
    EXPECT_EQ(panel->GetName(), u"PHONES_BG");
    EXPECT_EQ(*panel->GetPlacement(), ObjPlacement::FromRect(0, 0, 64, 48));
    BitmapCore strip;
    ASSERT_TRUE(strip.LoadPngResource(nullptr, 10103));
    std::unique_ptr<Gdiplus::Bitmap> stripBitmap;
    ASSERT_EQ(strip.ToGdiplusBitmap(stripBitmap), Gdiplus::Ok);
    const QImage& made = panel->GetPicture().bitmap->Image();
    ASSERT_EQ(made.width(), 64);
    ASSERT_EQ(made.height(), 48);
    for (int y : {0, 1, 24, 47})
        for (int x : {0, 31, 63})
            EXPECT_EQ(made.pixel(x, y), stripBitmap->Image().pixel(0, y)) << x << ", " << y;

    engine->AddChild(panel.Get());
    ASSERT_TRUE(panel->InitDeviceObjects(engine->GetDevice()));
    panel->Place(ObjPlacement::FromRect(0, 100, 320, 96));
    Draw();
    // The strip's colour at half alpha over black.
    const QRgb c = qUnpremultiply(stripBitmap->Image().pixel(0, 24));
    const QRgb got = Frame().pixel(160, 148);
    EXPECT_NEAR(qRed(got), qRed(c) * qAlpha(c) / 255, 2);
    EXPECT_NEAR(qGreen(got), qGreen(c) * qAlpha(c) / 255, 2);
    EXPECT_NEAR(qBlue(got), qBlue(c) * qAlpha(c) / 255, 2);
    ExpectProbe(Frame(), 160, 90, RgbOf(0xFF000000), "phones_bg_above");
    auto q = Quad(panel->GetVB());
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[2].x, 319.5f);
    EXPECT_FLOAT_EQ(q[0].y, 195.5f);
    EXPECT_FLOAT_EQ(q[2].u, 1.0f);
    EXPECT_FLOAT_EQ(q[2].v, 48.0f / 64);
}

} // namespace

} // namespace c3d_images_tests
