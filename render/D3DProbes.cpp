#include "render/D3DProbes.h"

#include "platform/gfx/D3D9.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtilsException.h"

namespace RenderEngine {

bool CheckPixelShader2Support()
{
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!d3d)
        return false;
    try {
        D3DCAPS9 caps;
        SYSUtils::ThrowIfFailed(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps));
        return (caps.PixelShaderVersion & 0xFFFFu) >= 0x0200u;
    } catch (const SYSUtils::SYSUtilsException&) {
        return false;
    }
}

} // namespace RenderEngine
