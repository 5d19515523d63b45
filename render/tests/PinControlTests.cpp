// The full-screen view's pin panel: its button's place before and after layouts, the panel it paints,
// and the panel drawn upright at its placement on a real (llvmpipe) device.
#include "render/PinControl.h"

#include "render/RenderButtons.h"
#include "render/tests/C3DEngineSupport.h"

#include <gtest/gtest.h>

namespace pin_control_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

POINT Origin(IRenderObj* object) { return POINT{object->GetPlacement()->pt[0], object->GetPlacement()->pt[1]}; }

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kFrame = qRgb(0x66, 0x66, 0x66);

class PinControlTest : public C3DEngineTest {
protected:
    void SetUp() override
    {
        C3DEngineTest::SetUp();
        Start(RGB(250, 250, 250));
    }
    void Draw()
    {
        engine->SetDirtyEx(true, false);
        Tick();
    }
};

} // namespace

TEST_F(PinControlTest, TheButtonSitsAtTheRightEndBeforeAndAfterLayouts)
{
    ComPtr<CImplPinControl> pin(new CImplPinControl);
    EXPECT_EQ(pin->GetName(), u"PIN");
    EXPECT_EQ(pin->GetPanel().GetWidth(), 134);
    EXPECT_EQ(pin->GetPanel().GetHeight(), 28);
    ComPtr<IRenderObj> button = pin->FindChild(u"pin");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->GetTooltip(), u"Pin/UnPin Video panel");
    ASSERT_TRUE(button->GetUIAction());
    EXPECT_TRUE(button->IsVisible());
    EXPECT_EQ(Origin(button.Get()).x, 106) << "130 less the strip's 24-pixel frame";
    EXPECT_EQ(Origin(button.Get()).y, 3);

    pin->Place(ObjPlacement::FromRect(500, 400, 134, 28));
    EXPECT_EQ(Origin(button.Get()).x, 110);
    EXPECT_EQ(Origin(button.Get()).y, 3);
    pin->PaintPanel();
    EXPECT_EQ(pin->GetPanel().GetWidth(), 134) << "the panel keeps its first size";

    pin->Place(ObjPlacement::FromRect(10, 10, 200, 40));
    EXPECT_EQ(Origin(button.Get()).x, 176);
    EXPECT_EQ(Origin(button.Get()).y, 9);
    pin->PaintPanel();
    EXPECT_EQ(pin->GetPanel().GetWidth(), 200);
    EXPECT_EQ(pin->GetPanel().GetHeight(), 40);
    const QImage& panel = pin->GetPanel().GetBitmap();
    EXPECT_EQ(panel.pixel(100, 0), kFrame);
    EXPECT_EQ(panel.pixel(0, 20), kFrame);
    EXPECT_EQ(panel.pixel(199, 5), kFrame) << "above the button, which covers the edge";
    EXPECT_EQ(panel.pixel(100, 39), kFrame);
    EXPECT_EQ(panel.pixel(100, 20), kBlack);
    EXPECT_NE(panel.pixel(176 + 12, 9 + 11), kBlack) << "the button is painted in";

    // Without its button the panel is black in its grey frame.
    pin->RemoveChild(u"pin");
    pin->PaintPanel();
    for (int x : {1, 100, 188, 198})
        for (int y : {1, 20, 38})
            EXPECT_EQ(pin->GetPanel().GetBitmap().pixel(x, y), kBlack) << x << ", " << y;
}

// Drawn on the device the panel shows upright at its placement, pixel for pixel as painted; hidden or
// not shown it is not drawn.
TEST_F(PinControlTest, ThePanelIsDrawnUprightAtItsPlacement)
{
    ComPtr<CImplPinControl> pin(new CImplPinControl);
    engine->AddChild(pin.Get());
    ASSERT_TRUE(pin->InitDeviceObjects(engine->GetDevice()));
    ASSERT_TRUE(pin->GetTexture().m_texture);
    ScreenQuadVertex quad[4];
    ASSERT_TRUE(pin->BuildQuad(quad));
    EXPECT_FLOAT_EQ(quad[0].v, 0.0f) << "the texture holds the panel's bottom row first";
    EXPECT_FLOAT_EQ(quad[2].u, 134.0f / 256);
    EXPECT_FLOAT_EQ(quad[2].v, 28.0f / 32);

    pin->Place(ObjPlacement::FromRect(100, 50, 134, 28));
    Draw();
    const QImage drawn = Frame();
    const QImage& panel = pin->GetPanel().GetBitmap();
    int differing = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 134; ++x) {
            const QRgb want = panel.pixel(x, y), got = drawn.pixel(100 + x, 50 + y);
            if (std::abs(qRed(want) - qRed(got)) > 3 || std::abs(qGreen(want) - qGreen(got)) > 3 ||
                std::abs(qBlue(want) - qBlue(got)) > 3)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    const QRgb ground = drawn.pixel(10, 10);
    EXPECT_EQ(drawn.pixel(99, 60), ground);
    EXPECT_EQ(drawn.pixel(100 + 134, 60), ground);
    EXPECT_EQ(drawn.pixel(150, 49), ground);

    pin->SetShown(false);
    Draw();
    EXPECT_EQ(Frame().pixel(150, 60), ground) << "not shown: not drawn";
    pin->SetShown(true);
    pin->SetVisible(false);
    Draw();
    EXPECT_EQ(Frame().pixel(150, 60), ground) << "hidden: not drawn";
}

} // namespace pin_control_tests
