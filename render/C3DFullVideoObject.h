// The participant tile of the full-screen view: either the one large main view of the screen or a
// small thumbnail in the column of participant tiles. It draws the participant's live video through
// its "frame_render" child and over it an overlay painted with GDI+ (name, state icons, the picture
// when there is no video, notices and, in thumbnails, the animated "Left the call" marker). A click
// on a thumbnail makes its participant the shown one; a double click on the main view toggles full
// screen. Render manager's thread only; the participant is written by call control under its lock.
#pragma once

#include "render/PhoneObjectBase.h"

#include <memory>

namespace RenderEngine {

// The "Left the call" marker: ten 44 x 44 frames of picture 10022 at about 15 frames a second,
// looping. Without its picture it draws nothing and never moves on.
class AnimDrawer {
public:
    AnimDrawer();
    virtual ~AnimDrawer() = default;

    // Moves on by `seconds`; true when the current frame changed.
    bool Advance(float seconds);
    void Draw(Gdiplus::Graphics& graphics, int x, int y) const;

    bool HasStrip() const { return static_cast<bool>(m_strip); }
    int GetFrameWidth() const { return m_frameWidth; }
    int GetFrameHeight() const { return m_frameHeight; }
    int GetCurrentFrame() const { return m_current; }

private:
    std::shared_ptr<Gdiplus::Bitmap> m_strip;
    float m_elapsed = 0;
    int m_frameCount = 10;
    int m_current = 0;
    bool m_loop = true;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

class CImpl3DFullVideoObject final : public CImpl3DFlatPhoneObjectBase {
public:
    // The tile's surface in the main view and as a thumbnail.
    static constexpr SIZE kMainSize{1024, 853};
    static constexpr SIZE kThumbSize{130, 106};

    CImpl3DFullVideoObject(const std::u16string& name, CVCUser* user) : CImpl3DFlatPhoneObjectBase(name, user) {}

    // IVCRenderObj
    SIZE GetSize() override { return GetSizeMode() == 2 ? kMainSize : kThumbSize; }
    // The whole surface.
    RECT GetVideoRect() override;

    // IPhoneObj: only stores the mode.
    void SetSizeMode(int mode) override { m_mode = mode; }
    int GetSizeMode() override { return m_mode; }

    // Paints the overlay for the participant's state at the tile's surface size (the phone base's
    // tile image).
    void DrawTile() override;
    // Video (when active) and overlay into the placement; false when drawing raised.
    bool PresentTile(IDevice* device, ObjPlacement placement) override;

    // IRenderObj
    // The phone base's marking, then the marker moves on (a new frame marks the tile dirty).
    bool Animate(IDevice* device, float elapsed) override;
    // Peeks at the participant's flags (they stay set for the column tile of the same participant),
    // repaints and uploads the overlay when the participant or the tile changed, renews the frame
    // render on a new frame, then draws.
    bool Render(IDevice* device) override;
    bool RenderObj(IDevice* device) override { return Render(device); }
    void UpdateLayout() override;
    // A thumbnail hit makes its participant the engine's shown one and tells the manager; false then.
    bool OnLButtonUp(UINT flags, int x, int y) override;
    // A main-view hit toggles full screen through the manager; false then.
    bool OnLButtonDblClk(UINT flags, int x, int y) override;

    // A thumbnail whose participant the engine's main view shows.
    bool IsShownInMainView();

    const AnimDrawer* GetMarker() const { return m_marker.get(); }
    const RECT& GetHitRect() const { return m_hit; }

private:
    ~CImpl3DFullVideoObject() override = default;

    // What the overlay is painted from, read under the participant's lock.
    struct OverlayState {
        int width = 0, height = 0;
        bool left = false, active = false, watch = false, cameraOff = false, micOff = false;
    };
    bool Hit(int x, int y);
    void PaintThumbnail(Gdiplus::Graphics& g, CVCUser& user, const std::u16string& name, const OverlayState& state);
    void PaintMainView(Gdiplus::Graphics& g, CVCUser& user, const std::u16string& name, const OverlayState& state);

    int m_mode = 2;
    RECT m_hit{};
    std::shared_ptr<AnimDrawer> m_marker;
};

} // namespace RenderEngine
