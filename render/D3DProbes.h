// Whether this machine can run the Direct3D engines, asked before any engine exists. Each probe makes
// and releases its own Direct3D objects on the caller's thread.
#pragma once

namespace RenderEngine {

// Answers of Check3DSupport.
inline constexpr int kDirect3DWorks = 1;
inline constexpr int kDirect3DMissing = 2;
inline constexpr int kDirect3DFails = 3;

// Tries a Direct3D device of the work area's size without a window: 1 when it can be made, 2 when
// Direct3D is missing or not available, 3 when it fails for another reason. Off the GUI thread only
// under a win::gdi::ScreenMetricsScope: the device asks for the work area and the display mode.
int Check3DSupport();

// Loads the graphics driver on the calling thread: the first Direct3D object of a process loads it,
// tens of milliseconds that the first probe would otherwise spend there, and it stays loaded for
// every Direct3D object after. Called once at start-up, before any other part of
// the process starts a graphics driver (the toolkit's and the web view's): the driver's start-up is
// not safe to run on two threads at once (a driver preloaded beside the GUI thread read its
// configuration as the toolkit's start freed it).
void LoadDirect3DDriver();

// True when adapter 0's hardware device runs pixel shader 2.0 or higher (the profile of the video
// conversion shader); false when Direct3D is missing or the adapter cannot be asked.
bool CheckPixelShader2Support();

} // namespace RenderEngine
