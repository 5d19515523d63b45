// The side bar's participant tiles: every participant of the call is a small tile in one of three
// sizes (74 x 61, 96 x 79, 146 x 120) with the name, the status icons and the state texts ("No video",
// "On Hold", "Left the call"); the signed-in user sharing the desktop gets a 157 x 62 strip with an
// underlined "Stop sharing" link. The Direct3D tile puts the frame render's video and then the tile
// texture on the device; the 2D tile composes video (rotated, mirrored, cut to cover), tile image and
// icons on one surface of the 2D device. Render manager's thread only.
#pragma once

#include "render/PhoneObjectBase.h"

namespace RenderEngine {

// The part both bar tiles share; `kDirect3D` picks the few places where the two differ.
template <class Base, bool kDirect3D>
class CImplBarTileBase : public Base {
public:
    // The phone base's construction, then the tile size of the current size mode (2).
    template <class... Args>
    CImplBarTileBase(const std::u16string& name, CVCUser* user, Args... args) : Base(name, user, args...)
    {
        if (this->GetUser())
            SetSizeMode(this->GetSizeMode());
    }

    // IPhoneObj: the tile size of the mode (or the sharing strip); nothing without a participant.
    void SetSizeMode(int mode) override;

    // IVCRenderObj
    RECT GetVideoRect() override { return RECT{0, 0, m_tileWidth, m_tileHeight}; }
    // No buttons are laid out in the bar.
    void LayoutButtons() override {}

    // The phone base's operations.
    ShRsrcImage* GetFrameImage() override;
    void DrawTile() override;
    bool DrawStatus(Gdiplus::Graphics& graphics) override;

    // IRenderObj
    bool Animate(IDevice* device, float elapsed) override;
    // Copies the sharing bits and makes the link active for the local, unsuppressed sharer only.
    void UpdateLayout() override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;
    bool OnLButtonDblClk(UINT flags, int x, int y) override;
    bool OnRButtonUp(UINT flags, int x, int y) override;

    const RECT& GetLinkRect() const { return m_link; }
    const RECT& GetActiveLinkRect() const { return m_activeLink; }
    bool IsLinkHover() const { return m_linkHover; }
    bool IsSharing() const { return m_sharing; }
    SIZE GetTileSize() const { return SIZE{m_tileWidth, m_tileHeight}; }

protected:
    ~CImplBarTileBase() override = default;

private:
    // The "Stop sharing" link and the sharing icon of a sharing participant.
    void DrawSharing(Gdiplus::Graphics& graphics, CVCUser& user, int width, int height);
    // The picture and the state texts of a participant without video.
    void DrawNoVideo(Gdiplus::Graphics& graphics, CVCUser& user, int width, int height, bool cameraIcon);

    RECT m_link{};
    RECT m_activeLink{};
    int32_t m_linkHover = 0;
    int32_t m_sharing = 0;
    int32_t m_sharingSuppressed = 0;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
};

// The tile of the Direct3D side bar.
class CImplBar3DVideoObject final : public CImplBarTileBase<CImpl3DFlatPhoneObjectBase, true> {
public:
    CImplBar3DVideoObject(const std::u16string& name, CVCUser* user);

    // IVCRenderObj: the tile image's size (1 x 1 without one).
    SIZE GetSize() override;

    // The frame render's video inside the tile, then the tile texture over the placement.
    bool PresentTile(IDevice* device, ObjPlacement placement) override;

private:
    ~CImplBar3DVideoObject() override = default;
};

// The tile of the 2D side bar.
class CImplBarVideoObject final : public CImplBarTileBase<CImplFlatDDPhoneObjectBase, false> {
public:
    CImplBarVideoObject(const std::u16string& name, CVCUser* user);

    // Composes video, tile image and status icons on the composed surface and draws it into the
    // placement; a lost surface marks the engine's device lost.
    bool Render(IDevice* device) override;

private:
    ~CImplBarVideoObject() override = default;

    // The participant's video under the world transform of its rotation, mirroring and cover scale.
    void DrawVideo(Gdiplus::Graphics& graphics, CVCUser& user, int width, int height);
};

} // namespace RenderEngine
