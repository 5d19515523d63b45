#include "platform/gfx/D3D9.h"

#include "platform/gfx/ComObject.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/GlContext.h"
#include "platform/ui/gdi/Gdi.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstring>

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace {

bool HasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* ext = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (ext && std::strcmp(reinterpret_cast<const char*>(ext), name) == 0)
            return true;
    }
    return false;
}

// What the adapter can do, read while a context is current.
D3DCAPS9 ReadCaps(GLint& maxSamples)
{
    D3DCAPS9 caps;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(size);
    caps.TextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat most = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
        caps.MaxAnisotropy = static_cast<DWORD>(most);
        caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    } else {
        caps.MaxAnisotropy = 1;
    }
    // GL 4.5 core runs every fixed-function and shader program the engines ask for.
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    return caps;
}

class CDirect3D9 final : public gfx::ComObject<IDirect3D9> {
public:
    CDirect3D9(const D3DCAPS9& caps, GLint maxSamples) : m_caps(caps), m_maxSamples(maxSamples) {}

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (!caps || adapter != D3DADAPTER_DEFAULT)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        if (const HRESULT forced = gfx::testing::GetSeam().deviceCaps; forced < 0)
            return forced;
        *caps = m_caps;
        if (const auto& version = gfx::testing::GetSeam().pixelShaderVersion)
            caps->PixelShaderVersion = *version;
        return S_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (!mode || adapter != D3DADAPTER_DEFAULT)
            return D3DERR_INVALIDCALL;
        mode->Width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        mode->Height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
        mode->RefreshRate = 60;
        mode->Format = D3DFMT_X8R8G8B8;
        return S_OK;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE samples,
                                       DWORD* qualityLevels) override
    {
        if (adapter != D3DADAPTER_DEFAULT || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || static_cast<GLint>(samples) > m_maxSamples)
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels)
            *qualityLevels = 1;
        return S_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override
    {
        if (!device || !parameters || adapter != D3DADAPTER_DEFAULT)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        if (const HRESULT forced = gfx::testing::GetSeam().createDevice; forced < 0)
            return forced;
        return gfx::CreateGlDevice(focusWindow, *parameters, m_caps, device);
    }

private:
    D3DCAPS9 m_caps;
    GLint m_maxSamples;
};

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || gfx::testing::GetSeam().noContext)
        return nullptr;
    gfx::GlContext context;
    if (!context.Open())
        return nullptr;
    GLint maxSamples = 0;
    const D3DCAPS9 caps = ReadCaps(maxSamples);
    return new CDirect3D9(caps, maxSamples);
}

namespace gfx::testing {

Seam& GetSeam()
{
    static Seam seam;
    return seam;
}

} // namespace gfx::testing
