#include "render/D3DProbes.h"

#include "platform/gfx/D3D9.h"
#include "platform/ui/Screen.h"
#include "render/C3DObjs.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtilsException.h"

namespace RenderEngine {

int Check3DSupport()
{
    int result = kDirect3DMissing;
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(LoadDirect3D9()(D3D_SDK_VERSION));
    if (!d3d)
        return result;
    try {
        const RECT work = win::ui::GetWorkArea();
        ComPtr<IUnknown> made = Create3DDevice();
        ComPtr<I3DDevice> device;
        if (!made || made->QueryInterface(I3DDevice::kIID, device.OutVoid()) < 0 || !device)
            return result;
        device->SetD3D(d3d);
        if (device->Create(nullptr, work.right - work.left, work.bottom - work.top))
            result = kDirect3DWorks;
        else
            result = device->GetLastResult() == D3DERR_NOTAVAILABLE ? kDirect3DMissing : kDirect3DFails;
    } catch (const SYSUtils::SYSUtilsException&) {
    }
    return result;
}

void LoadDirect3DDriver()
{
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(LoadDirect3D9()(D3D_SDK_VERSION));
}

bool CheckPixelShader2Support()
{
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(LoadDirect3D9()(D3D_SDK_VERSION));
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
