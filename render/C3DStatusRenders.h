// The status renders of the Direct3D engines: the render object that paints a participant's status
// picture (frame, name, state icons, no-video and left-the-call pictures) with GDI+ into a 32-bit
// bitmap, uploads it into a texture with alpha only when the render or the participant changed, and
// draws it over the participant's video, in the 3D room or over a screen rectangle. Render manager's
// thread only.
#pragma once

#include "render/C3DRenderEngBase.h"

#include <memory>

namespace RenderEngine {

class CImplStatusRenderBase : public CImpl3DVideoObjectBase {
public:
    CImplStatusRenderBase(const std::u16string& name, CVCUser* user, int32_t index, int32_t value);

    // Makes the drawing bitmap at the tile size, then the tile's post-creation hook.
    void CreateBitmap();
    // Repaints the bitmap (cleared to transparent) with the picture and overlay layers and uploads it;
    // the texture is made by the first paint that drew. True when the texture was made.
    bool UpdateStatusTexture(IDevice* device);

    // IRenderObj
    bool Render(IDevice* device) override;
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    void UpdateLayout() override {}
    // I3DVideoObject
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override;

    Gdiplus::Bitmap* GetBitmap() const { return m_bitmap.get(); }
    const Texture& GetStatusTexture() const { return m_texture; }

protected:
    ~CImplStatusRenderBase() override;

    // The painting layers; the base ones are the tile's own.
    virtual bool DrawPictureLayer(Gdiplus::Graphics& graphics) { return DrawFrame(graphics); }
    virtual bool DrawOverlayLayer(Gdiplus::Graphics& graphics) { return DrawStatus(graphics); }
    // The owning engine binds the status texture to the status quad.
    virtual void OnTexturesChanged();

private:
    // Steps shared by both draws: false when there is nothing to draw with.
    bool Refresh(IDevice* device, bool takeParticipantFlag);

    Texture m_texture;
    std::unique_ptr<Gdiplus::Bitmap> m_bitmap;
};

// The status render of the tiles of the 3D room and the side bar, at the tile size.
class CImplNormalStatusRender final : public CImplStatusRenderBase {
public:
    CImplNormalStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value);

private:
    ~CImplNormalStatusRender() override = default;
};

// The status render of the full-screen engine: a fixed 1024 x 853 picture of its own. While the
// participant's video is not live it shows the participant's picture framed in white, with the
// "video cannot be viewed" or "left the call" banner and the camera-off icon; the local user's
// microphone-off icon; the participant's name at the top while the engine shows its controls.
class CImplFullScreenStatusRender final : public CImplStatusRenderBase {
public:
    static constexpr LONG kWidth = 1024;
    static constexpr LONG kHeight = 853;

    CImplFullScreenStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value);

    SIZE GetSize() override { return SIZE{kWidth, kHeight}; }
    // No picture layer: everything is painted by the overlay.
    bool DrawFrame(Gdiplus::Graphics&) override { return false; }
    bool DrawStatus(Gdiplus::Graphics& graphics) override;

private:
    ~CImplFullScreenStatusRender() override = default;
    // Whether the owning engine shows its controls (and with them the names).
    bool ControlsShown();
};

// The status renders as the engines' factories make them, with their bitmap made: the normal one
// and the full-screen engine's.
ComPtr<I3DVideoObject> MakeStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value);
ComPtr<I3DVideoObject> MakeFullScreenStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                  int32_t value);

} // namespace RenderEngine
