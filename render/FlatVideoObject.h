// The participant tile of the 2D call grid: the participant's latest frame scaled to cover the tile
// (centre crop, turned and mirrored as the frame says), a light-grey border and the participant's
// overlay, painted into a cached tile surface only when something changed and copied onto the 2D
// device at every tick. Render manager's thread only.
#pragma once

#include "render/VideoObjBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace RenderEngine {

// A 2D grid tile: the opacity of its "menu" and "minimize" buttons.
struct IFlatVideoObject : virtual IVCRenderObj {
    static constexpr IID kIID = MakeGuid("8F64645A-020F-41E1-B712-0E17CC070571");

    // Stores the opacity and hands it to the buttons; a missing button is skipped.
    virtual void SetButtonsAlpha(float alpha) = 0;
    virtual float GetButtonsAlpha() = 0;

protected:
    ~IFlatVideoObject() = default;
};

class CImplFlatVideoObjectBase : public CImplVideoObjBase, public virtual IFlatVideoObject {
public:
    // `background` is a COLORREF (red in the low byte).
    CImplFlatVideoObjectBase(const std::u16string& name, CVCUser* user, COLORREF background);

    void* FindInterface(REFIID iid) override;

    // IFlatVideoObject
    void SetButtonsAlpha(float alpha) override;
    float GetButtonsAlpha() override { return m_buttonsAlpha; }

    // IRenderObj: a new placement gets the buttons' opacity again and lays the buttons out.
    void UpdateLayout() override;

    COLORREF GetBackground() const { return m_background; }
    // The placement's bounds as last laid out.
    const RECT& GetCachedRect() const { return m_cachedRect; }

protected:
    ~CImplFlatVideoObjectBase() override = default;

private:
    float m_buttonsAlpha = 1.0f;
    COLORREF m_background;
    RECT m_cachedRect{};
};

class CImplFlatDDVideoObjectBase : public CImplFlatVideoObjectBase {
public:
    using CImplFlatVideoObjectBase::CImplFlatVideoObjectBase;

    // IRenderObj
    // Paints the tile surface when the participant has a new frame or changed, or the tile or one
    // of its buttons is dirty, then copies it into the placement. False on a device that is not 2D or
    // when drawing failed (a lost surface also marks the engine's device lost); the tile then stays
    // dirty.
    bool Render(IDevice* device) override;
    // Drops the frame picture and the tile surface; the next paint makes them again.
    bool DeleteDeviceObjects(IDevice* device) override;

    const std::shared_ptr<IDDevice::Surface>& GetFrameSurface() const { return m_frame; }
    const std::shared_ptr<IDDevice::Surface>& GetTileSurface() const { return m_tile; }
    // How often the tile surface was painted.
    int GetPaints() const { return m_paints; }

protected:
    ~CImplFlatDDVideoObjectBase() override = default;

private:
    // The frame image is the part of the participant's frame that covers the tile, scaled to the
    // tile's size before the turn (the tile's height by its width when turned sideways); painting
    // turns it into the tile surface. Only that part of the frame is read and converted.
    void UpdateFrameImage(IDevice* device);
    bool MakeCover(IDDevice& dd, CVCUser& user, const CVideoFrame& frame);
    void PaintTile(CVCUser& user, int w, int h);

    std::shared_ptr<IDDevice::Surface> m_frame;
    std::shared_ptr<IDDevice::Surface> m_tile;
    // Whether the last update made the frame image, and the turn it was made for.
    bool m_hasCover = false;
    int m_coverRotation = 0;
    bool m_coverMirrored = false;
    // The turned picture for a tile surface of another size, kept for the next frames.
    std::vector<uint8_t> m_turned;
    int m_paints = 0;
};

// The tile the 2D engines make for a participant.
class CImplFlatVideoObject final : public CImplFlatDDVideoObjectBase {
public:
    using CImplFlatDDVideoObjectBase::CImplFlatDDVideoObjectBase;

private:
    ~CImplFlatVideoObject() override = default;
};

} // namespace RenderEngine
