// The bases of the engines that draw without Direct3D (the 2D room grid, the 2D side bar and the 2D
// desktop view). The flat base holds what does not depend on the drawing device: the tile-grid
// geometry of the 2D layouts, the engine's start and end, the check for a missing back buffer before
// each frame and the recovery after a device loss. The 2D device base binds the engine to the 2D
// device: it makes the device, clears and presents its back buffer, takes snapshots, makes the 2D
// call messages and tiles, and answers interface queries for the concrete 2D engines.
// Render manager's thread only.
#pragma once

#include "render/VCRenEng.h"

#include <functional>

namespace RenderEngine {

// The maker of the 2D room's participant tile (name, participant, the engine's background colour);
// the grid's flat tile unless another is set, and again after an empty one is set.
using FlatVideoObjectMaker =
    std::function<ComPtr<IVCRenderObj>(const std::u16string& name, CVCUser* user, COLORREF background)>;
void SetFlatVideoObjectMaker(FlatVideoObjectMaker maker);

class CImplFlatRenderEngBase : public CImplVCRenEngBase {
public:
    CImplFlatRenderEngBase() = default;

    // IRenderEngine
    // Builds the layers first; false when that fails, else the video-call base's start.
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag) override;
    // Stops the timer, drops the tree's device resources, lets go of the layers and the children.
    void Shutdown() override;
    // Makes the device anew after a loss; true skips this frame.
    bool OnDeviceLost() override;

    // IRenderObj
    // A device without back buffer counts as lost: nothing is drawn this tick.
    bool Render(IDevice* device) override;

    // The grid: tile scale, first cell and cell size.
    float GetScale() const { return m_scale; }
    int32_t GetGridLeft() const { return m_gridLeft; }
    int32_t GetGridTop() const { return m_gridTop; }
    int32_t GetTileWidth() const { return m_tileWidth; }
    int32_t GetTileHeight() const { return m_tileHeight; }

protected:
    ~CImplFlatRenderEngBase() override = default;

    // The factor the participant tiles are drawn by (1.0: their natural size), the grid's first cell
    // and the scaled tile size.
    float m_scale = 1.0f;
    int32_t m_gridLeft = 0;
    int32_t m_gridTop = 0;
    int32_t m_tileWidth = 356;
    int32_t m_tileHeight = 292;
};

class CImplFlatDDRenderEngBase : public CImplFlatRenderEngBase {
public:
    CImplFlatDDRenderEngBase() = default;

    // IUnknown, IRenderObj, IVCRenEng and IRenderEngine, in this order; nothing else.
    void* FindInterface(REFIID iid) override;

    // IRenderEngine
    void Shutdown() override;
    // Clears the back buffer with the background colour.
    void BeginFrame() override;
    // Copies the back buffer into the window while the window has the engine's size; otherwise the
    // whole tree is drawn again at the next tick.
    void Present() override;
    // Makes the 2D device when there is none and its back buffer of the engine's size.
    bool InitEnvironment() override;
    // Drops the tree's device resources and the device.
    void ReleaseEnvironment() override;
    // Draws the whole tree into the back buffer and copies it into `out`; `out` keeps what it had
    // when nothing could be drawn.
    void GetSnapShot(BitmapCore& out) override;

    // IVCRenEng
    // No message for the recording notes (12, 13); a 2D message for any other type.
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override;
    // The 2D room's tile from its maker.
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override;
    // The 2D phone tile, set up for its participant.
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override;

protected:
    ~CImplFlatDDRenderEngBase() override = default;
};

} // namespace RenderEngine
