// The base of every engine that draws with Direct3D (the 3D room, the Direct3D side bar, desktop view
// and full screen): it makes the Direct3D object once per engine and the engine's device for its
// window, sets the fixed states every frame is drawn with, draws a frame (clear with a darkened
// background colour, the scene's vertex buffer, the object tree between BeginScene and EndScene) and
// presents it, waits out a lost device and rebuilds everything once it can be reset. Through
// I3DRenderEngine tiles reach the engine's frame- and status-render factory and the snapshot.
// Render manager's thread only (or the one thread that drives an engine of its own).
#pragma once

#include "platform/ui/gdi/GdiPlus.h"
#include "render/C3DVideoObject.h"
#include "render/VCRenEng.h"

#include <functional>

namespace RenderEngine {

struct I3DRenderEngine : virtual IVCRenEng {
    static constexpr IID kIID = MakeGuid("549A2954-4318-436A-BA3F-DB694BBBD024");

    // The frame render that fits the type of the participant's latest frame, named `name`; `index` is
    // the first vertex of the tile's video quad (0 for tiles without one). Null without a frame.
    virtual ComPtr<I3DVideoObject> CreateVideoRender(const std::u16string& name, CVCUser* user, int32_t index) = 0;
    // The status render of a participant with its drawing bitmap made.
    virtual ComPtr<I3DVideoObject> CreateStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                                      int32_t value) = 0;
    // The object's transform changed: the engine re-transforms its vertices.
    virtual void TransformObject(I3DVideoObject* object) = 0;
    // Writes texture-coordinate set `uvSet` of the four vertices of one video quad.
    virtual void SetVideoTexCoords(int32_t uvSet, Texture* texture, int32_t firstVertex, int32_t rotation, bool mirror,
                                   bool flip, float aspect, bool crop) = 0;

protected:
    ~I3DRenderEngine() = default;
};

// The vertex of an engine's scene buffer: position, normal, diffuse colour, two texture-coordinate
// sets (44 bytes).
struct SceneVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR diffuse;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(SceneVertex) == 44);
inline constexpr DWORD kSceneFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// The frame renders the factory picks from, by frame type: 4:2:0 (YV12, NV12, I420), 4:2:2 (YUY2,
// UYVY) and RGB (RGB24, RGB32, and every type that has no render of its own).
enum class FrameRenderKind { Yuv420, Yuv422, Rgb };
// The makers of the renders (tests put their own in; null puts the engines' own back). The status
// maker hands out the normal status render with its drawing bitmap already prepared.
using FrameRenderMaker =
    std::function<ComPtr<I3DVideoObject>(FrameRenderKind kind, const std::u16string& name, CVCUser* user, int32_t index)>;
using StatusRenderMaker =
    std::function<ComPtr<I3DVideoObject>(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)>;
void SetFrameRenderMaker(FrameRenderMaker maker);
void SetStatusRenderMaker(StatusRenderMaker maker);
// The render kind of a frame type code; `drawable` false for the types no render draws as they are.
FrameRenderKind FrameRenderKindOf(int type, bool* drawable);

// The clear colour of a background colour: each channel darkened as c * c / 255 * 4 / 10 * 4 / 10 in
// integer steps, always opaque.
D3DCOLOR DarkenedClearColor(COLORREF background);

// Reads render target 0 of a device through a system-memory surface. Failing steps raise
// SYSUtilsException; the thread's call context names the step meanwhile.
class SnapshotMan {
public:
    explicit SnapshotMan(IDirect3DDevice9* device) : m_device(device) {}
    ~SnapshotMan() { Release(); }
    SnapshotMan(const SnapshotMan&) = delete;
    SnapshotMan& operator=(const SnapshotMan&) = delete;

    // The render target and an off-screen surface of its size and format.
    void Init();
    // Drops both surfaces.
    void Release();

    // The render target copied into the off-screen surface and locked for reading while it lives.
    struct Lock {
        explicit Lock(SnapshotMan& owner);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        int32_t m_pitch = 0;
        const uint8_t* m_bits = nullptr;
        SnapshotMan& m_owner;
    };

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    IDirect3DSurface9* GetRenderTarget() const { return m_renderTarget.Get(); }

    // The picture format for a render target's format.
    static Gdiplus::PixelFormat PixelFormatOf(D3DFORMAT format);

private:
    IDirect3DDevice9* m_device;
    ComPtr<IDirect3DSurface9> m_renderTarget;
    ComPtr<IDirect3DSurface9> m_offscreen;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

class CImplC3DRenderEngBase : public CImplVCRenEngBase, public virtual I3DRenderEngine {
public:
    CImplC3DRenderEngBase() = default;

    void* FindInterface(REFIID iid) override;

    // Own operations: the scene's vertex buffer on the current device (none here), the fixed states of
    // a new device, and whether a device can be made for the window at all.
    virtual bool CreateVertexBuffer() { return true; }
    virtual void ConfigRender();
    virtual bool TestVideoMemCap(HWND window);

    // I3DRenderEngine
    ComPtr<I3DVideoObject> CreateVideoRender(const std::u16string& name, CVCUser* user, int32_t index) override;
    ComPtr<I3DVideoObject> CreateStatusRender(const std::u16string& name, CVCUser* user, int32_t index,
                                              int32_t value) override;
    void TransformObject(I3DVideoObject*) override {}
    void SetVideoTexCoords(int32_t, Texture*, int32_t, int32_t, bool, bool, float, bool) override {}

    // IRenderEngine
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag) override;
    void Shutdown() override;
    void BeginFrame() override;
    void Present() override;
    bool InitEnvironment() override;
    void ReleaseEnvironment() override;
    bool OnDeviceLost() override;
    // Draws the tree once and copies the back buffer into `out` (not presented; the tree stays dirty).
    void GetSnapShot(BitmapCore& out) override;

    // IRenderObj
    bool Render(IDevice* device) override;
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;

    IDirect3D9* GetD3D() const { return m_d3d.Get(); }

protected:
    ~CImplC3DRenderEngBase() override;

    // The Direct3D device of the engine's device object, or null.
    IDirect3DDevice9* D3DDevice();

    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DVertexBuffer9> m_vertexBuffer;
};

} // namespace RenderEngine
