// The effects that exchange two participant tiles of the full-screen view (the main view and the
// thumbnail that becomes the main one) in one second: both tiles fold up, trade places at half time
// and unfold into their final rectangles. The rotate look turns each tile like a card about a
// horizontal or vertical axis, the zoom look shrinks it to a point and grows it again. The effect is
// attached to the first tile, whose Animate steps it; the second tile is not counted (the engine keeps
// both alive while it runs). Render manager's thread only.
#pragma once

#include "render/RenderEffects.h"

namespace RenderEngine {

class CImplSwapEffectBase : public CImpl2DMoveEffectBase {
public:
    static constexpr float kSwapDuration = 1.0f;

    // On the first step past half time the tiles trade places and both actions run; the interpolation
    // eases on a half sine within each half.
    void Step(float elapsed) override;
    // Lands both tiles on their final rectangles and runs the first, then the second action; once.
    void Finish() override;

    // The folded form of a tile whose rectangle is `r`.
    virtual ObjPlacement MidPlacement(const RECT& r, bool variant, bool horizontalAxis) const = 0;
    // The exchange at half time.
    virtual void SwapAtMidpoint() = 0;

    IRenderObj* GetSecondTile() const { return m_second; }
    const ObjPlacement& GetStart(int tile) const { return tile == 1 ? m_start : m_start2; }
    const ObjPlacement& GetEnd(int tile) const { return tile == 1 ? m_end1 : m_end2; }
    bool IsSwapped() const { return m_swapped; }

protected:
    // `first` may be null: the second tile then plays both roles and lands on `final2`. `aroundOwn`:
    // each tile folds around its own rectangle instead of the other's final one. A missing second
    // tile makes an effect that finishes at its first step.
    CImplSwapEffectBase(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant, bool horizontalAxis,
                        IRenderObj::IUIAction* firstAction, IRenderObj::IUIAction* secondAction, const RECT& final1,
                        const RECT& final2);
    ~CImplSwapEffectBase() override = default;

    // The start and the folded end of each tile for the first half.
    void Prepare();
    // The exchange of both looks; `turnOver` (the rotate look) shows the tiles' back sides.
    void Exchange(bool turnOver);
    void RunActions();

    IRenderObj* m_second = nullptr;
    ObjPlacement m_end1;
    ObjPlacement m_start2;
    ObjPlacement m_end2;
    RECT m_final1{};
    RECT m_final2{};
    bool m_aroundOwn;
    bool m_variant;
    bool m_horizontalAxis;
    bool m_swapped = false;
    ComPtr<IRenderObj::IUIAction> m_secondAction;
};

// The card look.
class CImpl3DRotateSwapEffect final : public CImplSwapEffectBase {
public:
    CImpl3DRotateSwapEffect(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant, bool horizontalAxis,
                            IRenderObj::IUIAction* firstAction, IRenderObj::IUIAction* secondAction, const RECT& final1,
                            const RECT& final2);

    // Folded to the middle line, one edge a tenth of the other side wider on each end and the other
    // as much narrower (`variant` chooses which).
    ObjPlacement MidPlacement(const RECT& r, bool variant, bool horizontalAxis) const override;
    void SwapAtMidpoint() override { Exchange(true); }

private:
    ~CImpl3DRotateSwapEffect() override = default;
};

// The zoom look.
class CImpl3DZoomSwapEffect final : public CImplSwapEffectBase {
public:
    CImpl3DZoomSwapEffect(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant, bool horizontalAxis,
                          IRenderObj::IUIAction* firstAction, IRenderObj::IUIAction* secondAction, const RECT& final1,
                          const RECT& final2);

    // The 2 x 2 square at the rectangle's (truncated) centre.
    ObjPlacement MidPlacement(const RECT& r, bool variant, bool horizontalAxis) const override;
    void SwapAtMidpoint() override { Exchange(false); }

private:
    ~CImpl3DZoomSwapEffect() override = default;
};

} // namespace RenderEngine
