// The pin panel of the full-screen view: a small black panel with a grey frame and the "pin" button
// at its right end, painted with GDI+ into a bitmap, uploaded upside down into a texture and drawn as
// one screen quad above the column of participant tiles. The button toggles whether the overlay stays
// shown. Render manager's thread only.
#pragma once

#include "recording/stream/ShRsrcImage.h"
#include "render/C3DImages.h"
#include "render/C3DObjs.h"

#include <memory>

class CSystemButton;

namespace RenderEngine {

class CImplPinControl final : public CImplRenderObjBase {
public:
    // The panel's first size.
    static constexpr int kWidth = 134;
    static constexpr int kHeight = 28;

    explicit CImplPinControl(const std::u16string& name = u"PIN");

    // While visible and shown on a Direct3D device: repaints and uploads the panel when dirty, then
    // draws it over the placement; always true.
    bool Render(IDevice* device) override;
    bool RenderObj(IDevice* device) override { return Render(device); }
    // The panel's texture (A8R8G8B8, managed) with the panel uploaded, then the children; false
    // without a Direct3D device or when the texture cannot be made in that format.
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    // The button moves to the right end, centred in the height.
    void UpdateLayout() override;

    // Makes the button strip (picture 10088, eight frames) and the "pin" button once.
    void CreatePinButton();
    // Paints the panel at the placement's size: black, a grey frame and the button.
    void PaintPanel();
    // The panel's quad over the placement (bottom-left, top-left, top-right, bottom-right); false when
    // the texture's description cannot be read.
    bool BuildQuad(ScreenQuadVertex out[4]);

    ShRsrcImage& GetPanel() { return m_panel; }
    Texture& GetTexture() { return m_texture; }

private:
    ~CImplPinControl() override;

    // The strip's frame height, 0 without a strip.
    int ButtonHeight() const;
    void Upload();
    // The texture at the panel's size with the panel in it; false (and none) when it cannot be made
    // in A8R8G8B8.
    bool MakeTexture(IDevice* device);

    Texture m_texture;
    ShRsrcImage m_panel;
    std::unique_ptr<CSystemButton> m_strip;
};

} // namespace RenderEngine
