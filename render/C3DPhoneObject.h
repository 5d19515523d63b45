// The phone tile of the 3D room: audio-only and telephone participants and the own small self view.
// The tile image of the phone base goes into a texture drawn as a screen quad over the tile's
// placement; for the own participant the self video is drawn first, into the same rectangle, by a
// frame render the tile keeps for itself (not a child). Render manager's thread only.
#pragma once

#include "render/C3DVideoObject.h"
#include "render/PhoneObjectBase.h"

namespace RenderEngine {

class CImpl3DPhoneObject final : public CImplPhoneObjectBase {
public:
    CImpl3DPhoneObject(const std::u16string& name, CVCUser* user);

    // IVCRenderObj: the video fills the whole tile image.
    RECT GetVideoRect() override;

    // The phone base's operations.
    // Draws the self video (when any) and then the tile texture over the tile's own placement (the
    // argument is not used); true only when the self video was drawn.
    bool PresentTile(IDevice* device, ObjPlacement placement) override;
    void UpdateTileImage(IDevice* device) override;
    void UpdateVideo(IDevice* device) override;
    void ComposeTile(IDevice*) override {}

    // IRenderObj
    bool Render(IDevice* device) override { return RenderTile(device); }
    bool DeleteDeviceObjects(IDevice* device) override;

    Texture& GetTileTexture() { return m_texture; }
    I3DVideoObject* GetFrameRender() { return m_frameRender.Get(); }

private:
    ~CImpl3DPhoneObject() override;

    // The self view: the own participant with live video, not a telephone one.
    bool ShowsVideo() override;

    Texture m_texture;
    ComPtr<I3DVideoObject> m_frameRender;
};

} // namespace RenderEngine
