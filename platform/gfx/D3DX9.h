// The D3DX helpers the Direct3D engines call: the shader compiler, which knows the one pixel shader
// of the renderer (planar YUV to RGB) and yields its GLSL form, and the matrix and vector helpers,
// with Direct3D's row vectors (v × M) and 0..1 depth.
#pragma once

#include "platform/gfx/D3D9.h"

#include <string>

struct ID3DXBuffer : IUnknown {
    static constexpr IID kIID = MakeGuid("8BA5FB08-5195-40E2-AC58-0D989C3A0102");
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

inline constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Compiles `source` for pixel-shader `profile` ("ps_2_0") into code for CreatePixelShader. Only the
// renderer's YUV conversion shader is known; any other text fails with an error text in `errors`.
// Macros, include handler and constant table are not supported (null).
HRESULT D3DXCompileShader(const char* source, UINT length, const void* defines, void* include, const char* function,
                          const char* profile, DWORD flags, ID3DXBuffer** code, ID3DXBuffer** errors,
                          void* constantTable);

namespace gfx {
// The YUV conversion shader's source that the compiler knows, byte for byte.
extern const std::string kYuvShaderSource;
} // namespace gfx
