// The Direct3D device on its own GL context (inside the Direct3D face only).
#pragma once

#include "platform/gfx/D3D9.h"

namespace gfx {

// S_OK with the device in `device`; D3DERR_NOTAVAILABLE when no context can be made,
// D3DERR_OUTOFVIDEOMEMORY when the back buffer cannot, D3DERR_INVALIDCALL for parameters the face
// does not serve. Fills in the back-buffer size and format chosen.
HRESULT CreateGlDevice(HWND focusWindow, D3DPRESENT_PARAMETERS& parameters, const D3DCAPS9& caps,
                       IDirect3DDevice9** device);

} // namespace gfx
