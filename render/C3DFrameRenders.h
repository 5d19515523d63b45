// The frame renders of the Direct3D engines: the render object that turns a participant's latest
// decoded frame into textures and draws it, in the 3D room (its quad in the engine's scene buffer) or
// over a screen rectangle (full screen, desktop view) where it crops to the rectangle's proportions
// or shows the picture 1:1 with mouse panning, and turns and mirrors it as the frame says. YUV frames
// are not converted on the CPU: luma goes into an 8-bit texture, chroma into a two-channel one, and
// the device's YUV shader combines them; RGB frames are copied into a 32-bit texture. Render
// manager's thread only.
#pragma once

#include "render/C3DRenderEngBase.h"

class CVideoFrame;

namespace RenderEngine {

// The texture-coordinate window of the shown part of a frame: left, right, top, bottom.
struct TexWindow {
    float uLeft, uRight, vTop, vBottom;
};

// What a 2D quad of a frame is computed from.
struct FrameQuadInput {
    RECT rect;          // the placement's bounding rectangle
    float frameW, frameH; // the frame size (the texture's asked size)
    float uMax, vMax;   // how much of the texture the frame covers
    int rotation;       // 0, 90, 180, 270
    bool mirror;
    bool fit;           // crop to the rectangle's proportions; false: 1:1 at the pan position
    int panX, panY;     // already limited (LimitPan)
};

// The corners of a frame quad, top-left, bottom-left, bottom-right, top-right.
struct QuadCorners {
    float x[4], y[4];
};

// Limits a pan offset to 0 .. frame - area: raised to 0 first, then lowered to the bound (which may
// be negative when the frame is smaller than the area).
int LimitPan(int pan, int frame, int area);
// The texture window of a frame quad for a texture whose frame part spans `uMax` x `vMax`.
TexWindow FrameTexWindow(const FrameQuadInput& in, float uMax, float vMax);
// The screen corners: the unit square scaled to the rectangle (turned sides when rotated by 90 or
// 270), rotated, mirrored, moved to `centre`.
QuadCorners FrameQuadCorners(const FrameQuadInput& in, float centreX, float centreY);

// The base of the frame renders: the 2D vertex buffer, view mode, panning and orientation.
class CImpl3DVideoRenderBase : public CImpl3DVideoObjectBase, public virtual I3DVideoRender {
public:
    CImpl3DVideoRenderBase(const std::u16string& name, CVCUser* user, int32_t index);

    void* FindInterface(REFIID iid) override;

    // I3DVideoRender
    void SetViewMode(bool fit, int panX, int panY) override;

    // IRenderObj
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonDown(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;
    void UpdateLayout() override {}

    bool IsFitMode() const { return m_fit; }
    POINT GetPan() const { return POINT{m_panX, m_panY}; }
    int GetRotation() const { return m_rotation; }
    bool IsMirrored() const { return m_mirror; }

protected:
    ~CImpl3DVideoRenderBase() override;

    // The textures were (re)made: the owning engine binds them to the video quad's vertices.
    virtual void OnTexturesChanged() = 0;
    virtual void ReleaseTextures() = 0;
    // Stores the frame's orientation; true (logged, the owner re-lays its participants out) when it
    // changed.
    bool TakeOrientation(const CVideoFrame& frame);
    // Common first steps of a draw: false when there is nothing to draw with.
    bool BeginDraw(IDevice* device, IDirect3DDevice9*& dev, CObjPtr<CVCUser>& user);
    // Draws the frame over the placement's rectangle: the 2D buffer made when missing and refilled
    // when the picture, the view or the placement changed; nothing drawn before the textures exist.
    // Failures inside are logged; the children draw after.
    bool Render2D(IDevice* device, const ObjPlacement& placement);
    // The texture whose asked size is the frame size, once every texture of the render exists.
    virtual const Texture* MainTexture() const = 0;
    // The 2D quad of the class: buffer bytes and format, what a failed buffer answers, the vertices,
    // the draw, the class name of the failure log.
    virtual UINT QuadBytes() const = 0;
    virtual DWORD QuadFvf() const = 0;
    virtual bool OnBufferFailed() { return false; }
    virtual void FillQuad(void* vertices, const FrameQuadInput& in) = 0;
    virtual void DrawQuad(IDevice* device, IDirect3DDevice9* dev) = 0;
    virtual const char16_t* ClassName() const = 0;
    // The quad input for a texture pair; limits and stores the pan position.
    FrameQuadInput QuadInput(const ObjPlacement& placement, const Texture& texture);

    VB m_vb2d;

private:
    ObjPlacement m_lastPlacement;
    bool m_fit = true;
    int m_panX = 0, m_panY = 0;
    bool m_verticesDirty = false;
    bool m_dragging = false;
    int m_lastX = 0, m_lastY = 0;
    int m_rotation = 0;
    bool m_mirror = false;
};

// The YUV renders: luma and chroma textures combined by the device's YUV shader.
class CImplYUVVideoRenderBase : public CImpl3DVideoRenderBase {
public:
    using CImpl3DVideoRenderBase::CImpl3DVideoRenderBase;

    bool UpdateTexture(IDevice* device) override;
    bool Render(IDevice* device) override;
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override;

    // Makes both textures for a frame size and binds them; E_UNEXPECTED (logged) when one fails.
    HRESULT CreateTextures(I3DDevice* device, int width, int height);
    virtual HRESULT CreateChromaTexture(I3DDevice* device, int width, int height) = 0;
    // Uploads a frame (black when `blank`); a frame shorter than its type and size need is black too.
    virtual void FillTextures(const CVideoFrame& frame, bool blank) = 0;

    const Texture& Luma() const { return m_luma; }
    const Texture& Chroma() const { return m_chroma; }

protected:
    ~CImplYUVVideoRenderBase() override;
    UINT QuadBytes() const override { return 128; }
    DWORD QuadFvf() const override { return D3DFVF_XYZRHW | D3DFVF_TEX2; }
    bool OnBufferFailed() override;
    void FillQuad(void* vertices, const FrameQuadInput& in) override;
    void DrawQuad(IDevice* device, IDirect3DDevice9* dev) override;
    const char16_t* ClassName() const override { return u"CImplYUVVideoRenderBase"; }
    const Texture* MainTexture() const override { return m_luma.m_texture && m_chroma.m_texture ? &m_luma : nullptr; }
    void OnTexturesChanged() override;
    void ReleaseTextures() override;
    // Sets every row of the asked size of both textures to black (Y 16, U and V 128).
    void FillBlank(Texture::Lock& luma, Texture::Lock& chroma);
    // The part of a texture a picture fills, its asked size (the texture is a power of two wide and
    // high): a frame locks, writes and so uploads that part only.
    static RECT AskedArea(const Texture& texture);

    Texture m_chroma;
    Texture m_luma;
};

// YV12, NV12 and I420: chroma at half width and half height.
class CImplYUV420FrameRender final : public CImplYUVVideoRenderBase {
public:
    CImplYUV420FrameRender(const std::u16string& name, CVCUser* user, int32_t index);

    bool CanRender(CVCUser* user) override;
    HRESULT CreateChromaTexture(I3DDevice* device, int width, int height) override;
    void FillTextures(const CVideoFrame& frame, bool blank) override;

private:
    ~CImplYUV420FrameRender() override = default;
};

// YUY2 and UYVY: chroma at half width and full height.
class CImplYUV422FrameRender final : public CImplYUVVideoRenderBase {
public:
    CImplYUV422FrameRender(const std::u16string& name, CVCUser* user, int32_t index);

    bool CanRender(CVCUser* user) override;
    HRESULT CreateChromaTexture(I3DDevice* device, int width, int height) override;
    void FillTextures(const CVideoFrame& frame, bool blank) override;

private:
    ~CImplYUV422FrameRender() override = default;
};

// RGB24, RGB32, and black for every frame type without a render of its own.
class CImplRGBFrameRender final : public CImpl3DVideoRenderBase {
public:
    CImplRGBFrameRender(const std::u16string& name, CVCUser* user, int32_t index);

    bool CanRender(CVCUser* user) override;
    bool UpdateTexture(IDevice* device) override;
    bool Render(IDevice* device) override;
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override;

    const Texture& Picture() const { return m_texture; }

private:
    ~CImplRGBFrameRender() override;
    UINT QuadBytes() const override { return 112; }
    DWORD QuadFvf() const override { return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; }
    void FillQuad(void* vertices, const FrameQuadInput& in) override;
    void DrawQuad(IDevice* device, IDirect3DDevice9* dev) override;
    const char16_t* ClassName() const override { return u"CImplRGBFrameRender"; }
    const Texture* MainTexture() const override { return m_texture.m_texture ? &m_texture : nullptr; }
    void OnTexturesChanged() override;
    void ReleaseTextures() override;
    // Copies a frame bottom-up into the locked texture (0 when `blank`, opaque black for other types).
    void FillTexture(Texture::Lock& lock, const CVideoFrame& frame, bool blank);

    Texture m_texture;
};

// The frame render of a kind, as the engines' factory makes it.
ComPtr<I3DVideoObject> MakeFrameRender(FrameRenderKind kind, const std::u16string& name, CVCUser* user, int32_t index);

} // namespace RenderEngine
