// The Direct3D 9 face the Direct3D render engines draw through, on OpenGL 4.5 core through Mesa's
// EGL (surfaceless: no window system is needed to draw). This part holds the entry point, which
// answers none when no GL context can be made on this machine (Direct3D 9 is "missing" then), and
// the adapter's capabilities. A test seam makes the entry point fail and sets the reported shader
// version.
#pragma once

#include "platform/win/WinTypes.h"

#include <optional>

inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : int32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };

constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | (major << 8) | minor; }

inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

// Texture filter capability bits.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x00000100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x00000200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x00000400;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x01000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x02000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000;

// The capabilities the engines read.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    UINT AdapterOrdinal = 0;
    DWORD TextureFilterCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxAnisotropy = 0;
    DWORD VertexShaderVersion = 0;
    DWORD PixelShaderVersion = 0;
};

struct IDirect3D9 : IUnknown {
    static constexpr IID kIID = MakeGuid("81BDCBCA-64D4-426D-AE8D-AD0147F4275C");
    // Adapter 0 is the only adapter; the hardware device type the only one answered.
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;

protected:
    ~IDirect3D9() = default;
};

// The Direct3D object with one reference for the caller, or null when the SDK version is not 32 or
// no OpenGL 4.5 core context can be made.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace gfx::testing {

// What the Direct3D face answers in tests instead of what the machine has; reset between tests.
struct Seam {
    bool noContext = false;                  // Direct3DCreate9 answers none
    std::optional<DWORD> pixelShaderVersion; // GetDeviceCaps reports this version
};
Seam& GetSeam();

} // namespace gfx::testing
