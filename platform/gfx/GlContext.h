// One OpenGL 4.5 core context on Mesa's surfaceless EGL platform: no window system, the device draws
// into framebuffer objects of its own. Used only inside the Direct3D face.
#pragma once

#include <EGL/egl.h>

namespace gfx {

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // False when EGL, the surfaceless platform or a 4.5 core context is not there.
    bool Open();
    // Makes the context current on the calling thread unless it already is.
    bool MakeCurrent();
    // Leaves the calling thread without a context when this one is current there.
    void Release();

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

} // namespace gfx
