// Whether this machine can run the Direct3D engines, asked before any engine exists. Each probe makes
// and releases its own Direct3D objects on the caller's thread.
#pragma once

namespace RenderEngine {

// True when adapter 0's hardware device runs pixel shader 2.0 or higher (the profile of the video
// conversion shader); false when Direct3D is missing or the adapter cannot be asked.
bool CheckPixelShader2Support();

} // namespace RenderEngine
