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

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float vx, float vy, float vz) : D3DVECTOR{vx, vy, vz} {}
};
struct D3DXQUATERNION {
    float x = 0, y = 0, z = 0, w = 1;
};
struct D3DXMATRIX : D3DMATRIX {};

// Each helper writes its result to `out` (which may be one of the inputs) and returns it.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2); // m1 × m2
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// Depth 0 at the near plane, 1 at the far one.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
// Scaling about a centre along a rotated frame, rotation about a centre, then translation; any
// argument may be null (no centre, no scaling rotation, unit scale, no rotation, no translation).
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation);
// (x, y, z, 1) × m divided by its w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// The point through world, view and projection (null: identity) onto the viewport's pixels and depth.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

namespace gfx {
// The YUV conversion shader's source that the compiler knows, byte for byte.
extern const std::string kYuvShaderSource;
} // namespace gfx
