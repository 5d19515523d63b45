// The UI actions of the full-screen view: hiding the overlay when its delay runs out, and setting a
// tile's display mode when the effect that moves it ends.
#pragma once

#include "render/RenderButtons.h"

namespace RenderEngine {

// Hides the overlay of the full-screen engine it runs on (its owner, set by the delay action).
class CImplHideControlsAction final : public CImplUIActionBase {
public:
    CImplHideControlsAction() = default;
    void Execute() override;

private:
    ~CImplHideControlsAction() override = default;
};

// Gives a tile a display mode (2: the big display). The effect that carries the action is attached
// to the tile, so the tile outlives it and is not counted.
class CImplSetBigDisplayAction final : public CImplUIActionBase {
public:
    CImplSetBigDisplayAction(IRenderObj* tile, int mode) : m_mode(mode) { m_owner = tile; }
    void Execute() override;

private:
    ~CImplSetBigDisplayAction() override = default;
    int m_mode;
};

} // namespace RenderEngine
