// The Direct3D drawing device of the Direct3D engines: it holds the engine's Direct3D object, makes
// (or resets) the device of one window, makes textures at power-of-two sizes and sets the renderer's
// one pixel shader, which turns planar YUV video into RGB on the graphics card. Texture and VB are
// the wrappers every 3D object keeps its Direct3D resources in, each with a scoped lock. Render
// manager's thread only (the 3D support probe uses its own device on the asking thread).
#pragma once

#include "platform/gfx/D3D9.h"
#include "render/RenderEngine.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"

namespace Gdiplus {
class Bitmap;
}

namespace RenderEngine {

// A texture that remembers the size asked for (the texture itself has power-of-two sides).
struct Texture {
    // Level 0 locked for the life of the lock; bits stay null when the lock failed (logged) or the
    // texture is missing, so callers skip their copy.
    struct Lock {
        Lock(Texture& owner, const RECT* rect);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        int32_t m_pitch = 0;
        uint8_t* m_bits = nullptr;
        Texture& m_owner;
    };

    // Level 0's description with the asked size; a failure raises SYSUtilsException.
    void GetDesc(D3DSURFACE_DESC& desc) const;
    // Copies 32-bit pixels rows `sourcePitch` bytes apart (negative: bottom-up) into the rectangle
    // (the asked size for null), clipped to the asked size.
    void CopyFrom(const uint8_t* source, int32_t sourcePitch, const RECT* rect);
    // Copies the bitmap as 32-bit ARGB into the top-left corner, cut to both sizes; upside down puts
    // the bitmap's last row first.
    void CopyFromBitmap(Gdiplus::Bitmap* bitmap, bool upsideDown);
    // Unlocks level 0; a failure is logged.
    void Unlock();

    ComPtr<IDirect3DTexture9> m_texture;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// A vertex buffer.
struct VB {
    // Bytes [offset, offset + size) locked for the life of the lock; data stays null when the lock
    // failed (logged; a range past the buffer fails) or the buffer is missing.
    struct Lock {
        Lock(VB& owner, uint32_t offset, uint32_t size);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        uint32_t m_offset;
        uint32_t m_size;
        void* m_data = nullptr;
        VB& m_owner;
    };
    // Unlocks the buffer; a failure is logged.
    void Unlock();

    ComPtr<IDirect3DVertexBuffer9> m_buffer;
};

struct I3DDevice : IDevice {
    static constexpr IID kIID = MakeGuid("E82D04DE-E572-4F56-A609-8318CCAC7864");

    // The device without a reference; null before the first successful Create.
    virtual IDirect3DDevice9* GetD3DDevice() = 0;
    virtual void SetD3D(IDirect3D9* d3d) = 0;
    virtual IDirect3D9* GetD3D() = 0;
    // Kind 1 sets the YUV conversion shader (compiled once per device); any other kind the
    // fixed-function stages. E_FAIL when compiling, making or setting the shader fails.
    virtual HRESULT SetPixelShader(int kind) = 0;
    // Makes the texture at the sizes rounded up to powers of two; the wrapper keeps the asked sizes.
    // A side of 0 or above 8192 is refused with D3DERR_INVALIDCALL.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool,
                                  Texture& texture, HANDLE* shared) = 0;

protected:
    ~I3DDevice() = default;
};

class CImplC3DDevice final : public SYSUtils::CImplObj<I3DDevice> {
public:
    CImplC3DDevice() = default;

    void* FindInterface(REFIID iid) override;

    // IDevice
    bool Create(HWND window, int32_t width, int32_t height) override;
    void SetWindow(HWND window) override { m_window = window; }
    HWND GetWindow() override { return m_window; }
    HRESULT GetLastResult() override { return m_lastResult; }

    // I3DDevice
    IDirect3DDevice9* GetD3DDevice() override { return m_device.Get(); }
    void SetD3D(IDirect3D9* d3d) override;
    IDirect3D9* GetD3D() override { return m_d3d.Get(); }
    HRESULT SetPixelShader(int kind) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool,
                          Texture& texture, HANDLE* shared) override;

    // The side a texture gets for an asked side: the next power of two (0 stays 0).
    static UINT RoundUpToPowerOfTwo(UINT side);

private:
    ~CImplC3DDevice() override;

    ComPtr<IDirect3DDevice9> m_device;
    ComPtr<IDirect3D9> m_d3d;
    ComPtr<IDirect3DPixelShader9> m_yuvShader;
    HWND m_window = nullptr;
    D3DPRESENT_PARAMETERS m_parameters{};
    HRESULT m_lastResult = S_OK;
};

// Largest texture side CreateTexture makes.
inline constexpr UINT kMaxTextureSide = 8192;

// The process's Direct3D entry point, looked up once whichever thread asks first (the face it
// lives in stays loaded until the process ends).
using Direct3DCreate9Fn = IDirect3D9* (*)(UINT sdkVersion);
Direct3DCreate9Fn LoadDirect3D9();

// Stage 0 passes the texture's colour and alpha as they are, stage 1 is off; the first failure.
HRESULT SelectTextureStages(IDirect3DDevice9* device);

// A new Direct3D device without Direct3D object or device.
ComPtr<IUnknown> Create3DDevice();

} // namespace RenderEngine
