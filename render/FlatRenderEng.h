// The 2D call window engine, the room the call window falls back to when Direct3D cannot be used:
// participant tiles of one common scale of 356 x 292 in the grid (among all column counts) that
// gives them the largest scale, 7 pixels apart, the last row centred; the phone strip below.
// Render manager's thread only.
#pragma once

#include "render/FlatRenderEngBase.h"

namespace RenderEngine {

class CImplFlatRenderEng : public CImplFlatDDRenderEngBase {
public:
    // The grid's constants: base tile, gap, height outside the grid, height gained without telephone
    // participants, top margin.
    static constexpr int32_t kBaseWidth = 356;
    static constexpr int32_t kBaseHeight = 292;
    static constexpr int32_t kGap = 7;
    static constexpr int32_t kOutside = 110;
    static constexpr int32_t kNoPhoneGain = 26;
    static constexpr int32_t kTop = 36;

    CImplFlatRenderEng() = default;

    int32_t GetEngineType() override { return kEngine2DRoom; }

    // IVCRenEng
    // The video group, the phone strip "PHONES_BG" and the phone group (second flag off), in this
    // order, after every earlier child is removed; then the UI layer.
    bool CreateLayers() override;
    // Places the tiles in the grid: moved or shown with an effect, or at once when `instant`.
    void ArrangeVideos(bool instant) override;

    // IRenderEngine: the tiles and phones, then the common layout (which arranges them again).
    void LayoutScene(bool instant) override;

    // Chooses the grid for the engine's size and the tiles in the video group.
    virtual void ComputeGrid();

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }

protected:
    ~CImplFlatRenderEng() override = default;

private:
    // The grid for n tiles in W x H with p telephone participants.
    void ChooseGrid(int32_t n, int32_t W, int32_t H, int32_t p);
    // The tiles that take a grid cell: flat tiles with a participant that are visible and shown.
    int32_t CountGridTiles();

    int32_t m_columns = 0;
    int32_t m_rows = 0;
};

} // namespace RenderEngine
