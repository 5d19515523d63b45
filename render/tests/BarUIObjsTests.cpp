// The side bar's call-status objects: their text and button layout by type, telephone status and the
// bar's layout mode, the cancel button that follows the mode with one shared action, what each status
// paints, the phones-bar gate, the telephone status over the phone strip, and the Direct3D picture
// drawn upright on llvmpipe.
#include "render/BarUIObjs.h"

#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/BarRenderEng.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

namespace bar_ui_objs_tests {

namespace {

using namespace render_test;

std::string RectOf(const float* r)
{
    return std::to_string(int(r[0])) + "," + std::to_string(int(r[1])) + "," + std::to_string(int(r[2])) + "," +
           std::to_string(int(r[3]));
}

QImage CanvasOf(CImplBarUIObjBase* ui)
{
    Gdiplus::Bitmap* canvas = ui->GetCanvas();
    return canvas ? canvas->Image().convertToFormat(QImage::Format_ARGB32) : QImage();
}

bool IsWhite(QRgb p) { return qAlpha(p) > 200 && std::min({qRed(p), qGreen(p), qBlue(p)}) > 180; }
bool IsGold(QRgb p) { return qAlpha(p) > 200 && qRed(p) > 150 && qGreen(p) > 110 && qBlue(p) < 110; }


// A status in a 2D bar of 160 pixels' width whose height picks the layout mode for one status tile:
// 300 mode 2, 100 mode 1, 70 mode 0.
class BarStatusTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        if (engine)
            engine->RemoveAllChildren();
        engine = new CImplBarRenderEng;
        ASSERT_TRUE(engine->CreateLayers());
        caller = Participant(u"me", 1, true);
        caller->m_DisplayName = u"Ann";
        contact = Participant(u"bob", 2);
        contact->m_DisplayName = u"Bob";
        telephone = Participant(u"+15550100", 3, false, true);
        telephone->m_DisplayName = u"+1 555 0100";
    }
    void TearDown() override
    {
        if (engine)
            engine->RemoveAllChildren();
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    CImplBarUIObjBase* Add(int type, CVCUser* called)
    {
        ComPtr<IRenderObj> added = engine->AddUI(UIRecord{caller, CObjPtr<CVCUser>(called), type, -1.0f});
        auto* ui = dynamic_cast<CImplBarUIObjBase*>(added.Get());
        EXPECT_TRUE(ui);
        return ui;
    }
    void Layout(int cy)
    {
        engine->SetSize(160, cy, false);
        engine->LayoutScene(true);
    }
    ComPtr<IButton> Cancel(IRenderObj* ui) { return QueryRenderInterface<IButton>(ui->FindChild(u"cancel").Get()); }

    ComPtr<CImplBarRenderEng> engine;
    CObjPtr<CVCUser> caller, contact, telephone;
};

TEST_F(BarStatusTest, TextsAndButtonAreLaidOutByTypeAndMode)
{
    const struct {
        const char* name;
        int type;
        bool phone;
        int cy;
        int mode;
        SIZE size;
        const char* first;
        const char* second; // "" unchanged
        POINT button;       // {-1, -1}: none placed
        SIZE buttonSize;
    } cases[] = {
        {"calling a contact, large", 2, false, 300, 2, {146, 120}, "2,26,142,28", "2,54,142,12", {33, 71}, {80, 22}},
        {"calling a contact, medium", 2, false, 100, 1, {96, 79}, "2,9,92,28", "2,37,92,12", {16, 54}, {64, 16}},
        {"calling a contact, small", 2, false, 70, 0, {74, 61}, "0,16,74,13", "", {21, 32}, {32, 16}},
        {"calling a number", 10, true, 300, 2, {158, 41}, "2,7,119,12", "2,21,119,12", {121, 12}, {32, 16}},
        {"cancelled, large", 0, false, 300, 2, {146, 120}, "2,40,142,26", "2,68,142,12", {-1, -1}, {80, 22}},
        {"cancelled, small", 0, false, 70, 0, {74, 61}, "0,25,74,11", "", {-1, -1}, {32, 16}},
        {"no response, small", 5, false, 70, 0, {74, 61}, "0,19,74,22", "", {-1, -1}, {32, 16}},
        {"busy, small", 9, false, 70, 0, {74, 61}, "0,25,74,11", "", {-1, -1}, {32, 16}},
        {"busy, medium", 9, false, 100, 1, {96, 79}, "2,26,92,14", "2,40,92,12", {-1, -1}, {64, 16}},
        {"busy number", 9, true, 300, 2, {158, 41}, "2,7,158,12", "2,21,158,12", {-1, -1}, {32, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CImplBarUIObjBase* ui = Add(c.type, c.phone ? telephone.Get() : contact.Get());
        Layout(c.cy);
        ASSERT_EQ(engine->GetLayoutMode(), c.mode);
        const float untouched[4] = {ui->GetText(2).rect[0], ui->GetText(2).rect[1], ui->GetText(2).rect[2],
                                    ui->GetText(2).rect[3]};
        ui->PaintContent();
        EXPECT_EQ(ui->GetSizeMode(), c.mode);
        EXPECT_EQ(ui->GetObjectSize().cx, c.size.cx);
        EXPECT_EQ(ui->GetObjectSize().cy, c.size.cy);
        EXPECT_EQ(RectOf(ui->GetText(1).rect), c.first);
        EXPECT_EQ(RectOf(ui->GetText(2).rect), *c.second ? std::string(c.second) : RectOf(untouched));
        ComPtr<IButton> cancel = Cancel(ui);
        ASSERT_TRUE(cancel) << "every bar status has its cancel child";
        EXPECT_EQ(cancel->GetImageSize().cx, c.buttonSize.cx);
        EXPECT_EQ(cancel->GetImageSize().cy, c.buttonSize.cy);
        if (c.button.x >= 0) {
            EXPECT_EQ(cancel->GetPlacement()->pt[0], c.button.x);
            EXPECT_EQ(cancel->GetPlacement()->pt[1], c.button.y);
            EXPECT_EQ(cancel->GetPlacement()->pt[6] - cancel->GetPlacement()->pt[0], c.buttonSize.cx);
        } else {
            EXPECT_EQ(cancel->GetPlacement()->pt[6], 0) << "not placed";
        }
        TearDown();
    }
}

TEST_F(BarStatusTest, TheTextsOfEachStatusAreTranslatedAndShortenedForSmallTiles)
{
    const struct {
        int type;
        bool phone;
        int cy;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {0, false, 300, u"Canceled\ncalling", u"Bob"}, {0, false, 70, u"Canceled", u"Bob"},
        {2, false, 300, u"%s\ncalling", u"Bob"},       {2, false, 70, u"Calling", u"Bob"},
        {5, false, 300, u"No response", u"Bob"},       {5, false, 70, u"No\nresponse", u"Bob"},
        {5, true, 300, u"+1 555 0100", u"No response"}, {9, true, 300, u"+1 555 0100", u"Busy"},
        {9, false, 70, u"Busy", u"Bob"},                {10, true, 300, u"Calling", u"+1 555 0100"},
    };
    for (const auto& c : cases) {
        SetUp();
        CImplBarUIObjBase* ui = Add(c.type, c.phone ? telephone.Get() : contact.Get());
        Layout(c.cy);
        ui->PaintContent();
        EXPECT_EQ(ui->GetText(1).text, c.first) << c.type << " " << c.cy;
        EXPECT_EQ(ui->GetText(2).text, c.second) << c.type << " " << c.cy;
        EXPECT_EQ(ui->GetText(1).font->GetSize(), c.phone || c.cy == 70 ? 11.0f : 12.0f);
        TearDown();
    }
}

TEST_F(BarStatusTest, AModeChangeSwapsTheCancelButtonAndKeepsItsAction)
{
    CImplBarUIObjBase* ui = Add(IUIObj::uiMyCall, contact.Get());
    ui->Init(UIRecord{caller, contact, IUIObj::uiMyCall, -1.0f});
    IRenderObj::IUIAction* action = Cancel(ui)->GetUIAction();
    ASSERT_TRUE(action) << "the cancel action of the call";
    Layout(300);
    ui->PaintContent();
    EXPECT_EQ(Cancel(ui)->GetImageSize().cx, 80);
    Layout(100);
    ui->PaintContent();
    ComPtr<IButton> medium = Cancel(ui);
    EXPECT_EQ(medium->GetImageSize().cx, 64);
    EXPECT_EQ(medium->GetUIAction(), action) << "whichever button shows runs the same action";
    EXPECT_EQ(ui->GetChildCount(), 1) << "one cancel child at a time";
    EXPECT_EQ(ui->GetObjectSize().cx, 96);
    EXPECT_EQ(CanvasOf(ui).width(), 96) << "the picture follows the tile's size";
    Layout(70);
    ui->PaintContent();
    EXPECT_EQ(Cancel(ui)->GetImageSize().cx, 32);
    EXPECT_EQ(ui->GetText(1).text, u"Calling");
}

TEST_F(BarStatusTest, EachStatusPaintsItsBoxTextsAndButton)
{
    // Calling a contact, large: the caller's name and "calling" in white, the called name in gold, the
    // button in its place.
    CImplBarUIObjBase* ui = Add(IUIObj::uiMyCall, contact.Get());
    Layout(300);
    ui->PaintContent();
    QImage image = CanvasOf(ui);
    ASSERT_EQ(image.size(), QSize(146, 120));
    EXPECT_EQ(image.pixel(0, 60), 0xFFC0C0C0u) << "the grey border";
    EXPECT_EQ(image.pixel(145, 60), 0xFFC0C0C0u);
    EXPECT_EQ(image.pixel(6, 100), 0xFF000000u) << "the black box";
    EXPECT_GT(CountPixels(image, QRect(2, 26, 142, 28), IsWhite), 30);
    EXPECT_EQ(CountPixels(image, QRect(2, 26, 142, 28), IsGold), 0);
    EXPECT_GT(CountPixels(image, QRect(2, 54, 142, 12), IsGold), 10);
    EXPECT_NE(image.pixel(33 + 40, 71 + 11), 0xFF000000u) << "the cancel button";

    // The same call in mode 0: "Calling" only, the called name not drawn.
    Layout(70);
    ui->PaintContent();
    image = CanvasOf(ui);
    EXPECT_GT(CountPixels(image, QRect(0, 16, 74, 13), IsWhite), 10);
    EXPECT_EQ(CountPixels(image, QRect(1, 1, 72, 59), IsGold), 0);

    // A busy telephone call: the name in white, "Busy" in gold, no button.
    TearDown();
    SetUp();
    ui = Add(IUIObj::uiBusy, telephone.Get());
    Layout(300);
    ui->PaintContent();
    image = CanvasOf(ui);
    ASSERT_EQ(image.size(), QSize(158, 41));
    EXPECT_GT(CountPixels(image, QRect(2, 7, 150, 12), IsWhite), 10);
    EXPECT_GT(CountPixels(image, QRect(2, 21, 150, 12), IsGold), 10);
    EXPECT_EQ(image.pixel(140, 20), 0xFF000000u) << "no button";

    // A cancelled call to a telephone number: only the box.
    TearDown();
    SetUp();
    ui = Add(IUIObj::uiCallCanceled, telephone.Get());
    Layout(300);
    ui->PaintContent();
    image = CanvasOf(ui);
    EXPECT_EQ(CountPixels(image, QRect(1, 1, 156, 39), [](QRgb p) { return p != 0xFF000000u; }), 0);
    EXPECT_EQ(image.pixel(0, 20), 0xFFC0C0C0u);
}

TEST_F(BarStatusTest, TelephoneStatusesLieOverThePhoneStripAndPaintOnlyWhileThePhonesBarIsOn)
{
    WindowDevice2D flat;
    ASSERT_TRUE(flat.device->Create(flat.window, 160, 300));
    CImplBarUIObjBase* phone = Add(IUIObj::uiMyCallPhone, telephone.Get());
    CImplBarUIObjBase* other = Add(IUIObj::uiMyCall, contact.Get());
    Layout(300);
    IRenderObj* list = engine->FindChild(u"Phone List").Get();
    EXPECT_EQ(*list->GetPlacement(), ObjPlacement::FromRect(0, 300 - 42, 159, 41));
    EXPECT_EQ(*phone->GetPlacement(), ObjPlacement::FromRect(0, 300 - 42, 158, 41));
    EXPECT_NE(phone->GetPlacement()->pt[1], other->GetPlacement()->pt[1]);

    engine->SetPhonesBarEnabled(false);
    EXPECT_TRUE(phone->Render(flat.device.Get()));
    EXPECT_TRUE(other->Render(flat.device.Get()));
    EXPECT_EQ(phone->GetCanvas(), nullptr) << "not painted";
    ASSERT_NE(other->GetCanvas(), nullptr) << "a contact's status paints";
    engine->SetPhonesBarEnabled(true);
    flat.device->Clear(255, 0, 255, 0);
    EXPECT_TRUE(phone->Render(flat.device.Get()));
    ASSERT_NE(phone->GetCanvas(), nullptr);
    const QImage back = flat.device->GetBackBuffer()->m_bitmap->Image();
    EXPECT_EQ(back.pixel(0, 260) | 0xFF000000u, 0xFFC0C0C0u) << "drawn at its place on the device";
    EXPECT_EQ(back.pixel(80, 250) | 0xFF000000u, 0xFF00FF00u) << "and nowhere else";
}

// ---- Direct3D ----------------------------------------------------------------------------------

class BarStatus3DTest : public C3DEngineFixture<CImplBar3DRenderEng> {};

TEST_F(BarStatus3DTest, ThePictureGoesIntoATextureDrawnUpright)
{
    Start();
    CObjPtr<CVCUser> caller = Participant(u"me", 1, true), contact = Participant(u"bob", 2);
    contact->m_DisplayName = u"Bob";
    ComPtr<IRenderObj> added = engine->AddUI(UIRecord{caller, contact, IUIObj::uiMyCall, -1.0f});
    auto* ui = dynamic_cast<CImpl3DBarUIObj*>(added.Get());
    ASSERT_TRUE(ui);
    engine->LayoutScene(true);
    engine->Animate(nullptr, 1.0f);
    const RECT r = ui->GetPlacement()->Bounds();
    ASSERT_EQ(r.right - r.left, 146) << "240 pixels high: mode 2";

    IDirect3DDevice9* dev = D3D();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF205020, 1.0f, 0);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_TRUE(ui->Render(engine->GetDevice()));
    dev->EndScene();
    const QImage drawn = ReadTarget(dev, kWidth, kHeight);
    ExpectTextureLevel(ui->GetTexture(), 146, 120, 256, 128);
    EXPECT_FALSE(ui->IsDirty());

    // Pixel for pixel where the picture is opaque, its top row at the placement's top.
    const QImage picture = CanvasOf(ui);
    int differing = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 146; ++x) {
            const QRgb a = drawn.pixel(r.left + x, r.top + y), b = picture.pixel(x, y);
            if (qAlpha(b) < 255)
                continue; // the border's smoothed corners blend with the ground
            differing += std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3 ||
                         std::abs(qBlue(a) - qBlue(b)) > 3;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(drawn.pixel(r.left + 10, r.top - 2) | 0xFF000000u, 0xFF205020u) << "nothing above it";

    // A texture of another format is dropped and the object is not drawn in that frame; the next
    // draw makes one again.
    ui->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(ui->GetTexture().m_texture);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_TRUE(ui->Render(engine->GetDevice()));
    dev->EndScene();
    EXPECT_TRUE(ui->GetTexture().m_texture);
}

} // namespace

} // namespace bar_ui_objs_tests
