// The engine creators and the render-mode switch: which engine a window gets for a render mode, and
// how a call window's engine is replaced at run time (falling back from the 3D room to the flat grid
// when Direct3D cannot be used).
#pragma once

#include "render/RenderMgr.h"
#include "render/VCRenEng.h"

#include <functional>

class CVCUser;

namespace RenderEngine {

class CImplRenderMgr;

// The creators make their engines through these slots: the flat grid, the full screen and the two
// desktop views unless another maker is set (an empty maker brings the default back).
enum class EngineKind { Flat, FullScreen, DesktopView3D, DesktopView2D };
using EngineMaker = std::function<ComPtr<CImplRenderEngineBase>()>;
void SetEngineMaker(EngineKind kind, EngineMaker maker);

// Each creator answers the new engine's IUnknown (none when it cannot be made); the engine's own
// engine link points at itself and its window is cleared.
ComPtr<IUnknown> Create3DRoomEngine();
ComPtr<IUnknown> CreateFlatEngine();
ComPtr<IUnknown> CreateFullScreenEngine();
ComPtr<IUnknown> CreateDesktopView3DEngine();
ComPtr<IUnknown> CreateDesktopView2DEngine();
// The same engines as IVCRenEng; an engine that does not answer it is released and none is answered.
ComPtr<IVCRenEng> Create3DRoomEngineVC();
ComPtr<IVCRenEng> CreateFlatEngineVC();
ComPtr<IVCRenEng> CreateFullScreenEngineVC();

// Replaces or keeps the engine of `window` for render `mode` on the render thread and reports the
// outcome to the installed RenderEvents sink. `state` (may be null) is the call state a full-screen
// start hands over; without it the old engine's or a new one is used.
void SwitchRenderMode(CImplRenderMgr& mgr, HWND window, int32_t mode, CVCUser* user, bool flag,
                      CVideoCallState* state = nullptr);

// Attaches an engine to a window the way the side bar and the desktop view do: the first maker's
// engine, and only when it cannot be made or registered the second's; the registered engine is then
// resumed. False when neither could be registered.
bool AttachWithFallback(IRenderMgr& mgr, HWND window, bool flag, const std::function<ComPtr<IUnknown>()>& first,
                        const std::function<ComPtr<IUnknown>()>& second);

} // namespace RenderEngine
