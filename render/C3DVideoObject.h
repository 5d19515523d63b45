// The participant quads of the Direct3D engines. I3DVideoObject is what every participant quad answers
// (the 3D tile and the frame and status renders that draw for it); the 3D tile itself draws no
// picture: it keeps the engine-made frame render ("frame_render") and status render
// ("status_render") as children, sets the blending of its opacity for them inside the 3D scene or
// places them flat in its placement, and keeps the screen rectangles by which the mouse finds it and
// its "menu" and "minimize" buttons. The 3D video group holds the tiles and brings their screen
// rectangles up to date before they draw. Render manager's thread only.
#pragma once

#include "platform/gfx/D3DX9.h"
#include "render/C3DObjs.h"
#include "render/UsersGroup.h"
#include "render/VideoObjBase.h"

namespace RenderEngine {

// A tile's place in the 3D scene: position, rotation about x, y, z in degrees, scale, opacity (0 to
// 1), and two values that are carried along (the move effect interpolates them) but not read here.
struct TileTransform {
    float x = 0, y = 0, z = 0;
    float rx = 0, ry = 0, rz = 0;
    float sx = 1, sy = 1, sz = 1;
    float opacity = 1;
    float extra1 = 0, extra2 = 0;
};

// The world matrix of a placement: its scale, then its rotations about x, y and z (degrees, in that
// order), then its position. Opacity and the two further values take no part.
D3DXMATRIX WorldMatrix(const TileTransform& t);

struct I3DVideoObject : virtual IVCRenderObj {
    static constexpr IID kIID = MakeGuid("E2578A80-AFF2-4B34-A0EE-2647B8E6A43B");

    // First vertices in the engine's vertex buffer (-1 none): the status quad, a second value the
    // status render is given, and the video quad.
    virtual void SetStatusVertex(int vertex) = 0;
    virtual int GetStatusVertex() = 0;
    virtual void SetStatus2Vertex(int vertex) = 0;
    virtual int GetStatus2Vertex() = 0;
    virtual void SetFrameVertex(int vertex) = 0;
    virtual int GetFrameVertex() = 0;
    virtual void SetTransform(TileTransform transform) = 0;
    virtual TileTransform* GetTransform(TileTransform* out) = 0;
    virtual void SetRectsDirty(bool dirty) = 0;
    virtual bool AreRectsDirty() = 0;
    virtual void SetHotRect(int left, int top, int right, int bottom) = 0;
    virtual RECT* GetHotRect(RECT* out) = 0;
    // Recomputes the screen rectangles of the object and of its buttons.
    virtual void UpdateScreenRects(IDevice* device) = 0;
    // Rewrites the object's vertices in the engine's buffer.
    virtual void UpdateVertices() = 0;
    virtual void SetVertices(int status, int status2, int frame) = 0;
    // Draws the object flat into a placement of the window.
    virtual bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) = 0;

protected:
    ~I3DVideoObject() = default;
};

// A frame render: it draws one family of frame types.
struct I3DVideoRender : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("8314C6E2-51AC-420A-9045-E79FE5E8F68F");

    // True while the participant's current frame is of a type this render draws.
    virtual bool CanRender(CVCUser* user) = 0;
    // Brings the textures up to the participant's current frame; true when they were made anew or
    // the frame's orientation changed (the caller's vertices must then be rebuilt).
    virtual bool UpdateTexture(IDevice* device) = 0;
    // Fit (crop to the area's proportions) or 1:1 at a pan position; ends a drag.
    virtual void SetViewMode(bool fit, int panX, int panY) = 0;

protected:
    ~I3DVideoRender() = default;
};

class CImpl3DVideoObjectBase : public CImplVideoObjBase, public virtual I3DVideoObject {
public:
    // No vertices, drawn flat.
    CImpl3DVideoObjectBase();
    CImpl3DVideoObjectBase(int statusVertex, int status2Vertex, bool inScene);

    void* FindInterface(REFIID iid) override;

    // I3DVideoObject
    void SetStatusVertex(int vertex) override { m_statusVertex = vertex; }
    int GetStatusVertex() override { return m_statusVertex; }
    void SetStatus2Vertex(int vertex) override { m_status2Vertex = vertex; }
    int GetStatus2Vertex() override { return m_status2Vertex; }
    void SetFrameVertex(int vertex) override { m_frameVertex = vertex; }
    int GetFrameVertex() override { return m_frameVertex; }
    void SetTransform(TileTransform transform) override { m_transform = transform; }
    TileTransform* GetTransform(TileTransform* out) override;
    void SetRectsDirty(bool dirty) override { m_rectsDirty = dirty; }
    bool AreRectsDirty() override { return m_rectsDirty; }
    using CImplVideoObjBase::GetHotRect;
    using CImplVideoObjBase::SetHotRect;
    void SetHotRect(int left, int top, int right, int bottom) override;
    RECT* GetHotRect(RECT* out) override;
    void UpdateScreenRects(IDevice* device) override;
    void UpdateVertices() override {}
    void SetVertices(int status, int status2, int frame) override;
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override;

    // IRenderObj
    void PreRender(IDevice*) override {}
    bool Render(IDevice* device) override;
    bool RenderObj(IDevice* device) override;
    bool InitDeviceObjects(IDevice* device) override;
    void UpdateLayout() override { SetRectsDirty(true); }

    // Puts a texture on the device as an upright rectangle at the placement (upright false: its first
    // row at the bottom); always true, every failure is swallowed.
    bool DrawTexturedQuad(IDevice* device, Texture* texture, bool upright, ObjPlacement placement);

    bool IsInScene() const { return m_inScene; }

    // The rectangle of the proportions of `size` that fits `bounds`, centred.
    static RECT FitRect(const RECT& bounds, SIZE size);
    // The video rectangle of an image of `image` size scaled into `placement`'s bounds.
    static RECT ScaleVideoRect(const RECT& video, SIZE image, const ObjPlacement& placement);
    // The fixed rectangles of a tile's local 3D space at z = 0: x0, y0, x1, y1.
    struct LocalRect {
        float x0, y0, x1, y1;
    };
    static constexpr LocalRect kTileRect{-9.1f, -9.3f, 9.1f, 9.3f};
    static constexpr LocalRect kMenuRect{-8.7f, 9.14f, -7.0f, 7.29f};
    static constexpr LocalRect kMinimizeRect{7.0f, 9.15f, 8.7f, 7.45f};

protected:
    ~CImpl3DVideoObjectBase() override = default;

private:
    int m_statusVertex = -1;
    int m_status2Vertex = -1;
    int m_frameVertex = -1;
    TileTransform m_transform;
    bool m_rectsDirty = false;
    bool m_inScene = false;
};

// A participant's tile in a Direct3D engine.
class CImpl3DVideoObject final : public CImpl3DVideoObjectBase {
public:
    CImpl3DVideoObject(const std::u16string& name, CVCUser* user, bool inScene);

private:
    ~CImpl3DVideoObject() override = default;
};

// The users group of the Direct3D engines: before its tiles draw, every tile whose rectangles are
// dirty gets them recomputed.
class CImpl3DVideoGroup final : public CImplVideoGroupBase {
public:
    bool Render(IDevice* device) override;

private:
    ~CImpl3DVideoGroup() override = default;
};

} // namespace RenderEngine
