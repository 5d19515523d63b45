#include "platform/gfx/D3D9.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <atomic>
#include <cstring>

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif

namespace {

// An OpenGL 4.5 core context on Mesa's surfaceless platform, made and released on the caller's
// thread; it reads what the adapter can do while it is current.
class CGlAdapter {
public:
    bool Open()
    {
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay)
            return false;
        m_display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) {
            m_display = EGL_NO_DISPLAY;
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(m_display, configAttributes, &config, 1, &count) || count < 1)
            config = nullptr; // surfaceless contexts may go without a config
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            EGL_NONE};
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
        if (m_context == EGL_NO_CONTEXT)
            return false;
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            return false;
        ReadCaps();
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        return true;
    }
    ~CGlAdapter()
    {
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        // The display stays initialised: EGL displays are process-wide and other users may share it.
    }

    D3DCAPS9 caps;

private:
    void ReadCaps()
    {
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(size);
        caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                 D3DPTFILTERCAPS_MAGFLINEAR;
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
    }
    static bool HasExtension(const char* name)
    {
        using GetStringi = const GLubyte* (*)(GLenum, GLuint);
        auto getStringi = reinterpret_cast<GetStringi>(eglGetProcAddress("glGetStringi"));
        if (!getStringi)
            return false;
        GLint count = 0;
        glGetIntegerv(0x821D /* GL_NUM_EXTENSIONS */, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* ext = getStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (ext && std::strcmp(reinterpret_cast<const char*>(ext), name) == 0)
                return true;
        }
        return false;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

class CDirect3D9 final : public IDirect3D9 {
public:
    explicit CDirect3D9(const D3DCAPS9& caps) : m_caps(caps) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = (iid == IUnknown::kIID || iid == IDirect3D9::kIID) ? static_cast<IDirect3D9*>(this) : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (!caps)
            return D3DERR_INVALIDCALL;
        if (adapter != D3DADAPTER_DEFAULT)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        *caps = m_caps;
        if (const auto& version = gfx::testing::GetSeam().pixelShaderVersion)
            caps->PixelShaderVersion = *version;
        return S_OK;
    }

private:
    ~CDirect3D9() = default;
    std::atomic<ULONG> m_refs{1};
    D3DCAPS9 m_caps;
};

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || gfx::testing::GetSeam().noContext)
        return nullptr;
    CGlAdapter adapter;
    if (!adapter.Open())
        return nullptr;
    return new CDirect3D9(adapter.caps);
}

namespace gfx::testing {

Seam& GetSeam()
{
    static Seam seam;
    return seam;
}

} // namespace gfx::testing
