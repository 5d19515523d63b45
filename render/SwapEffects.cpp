#include "render/SwapEffects.h"

#include <cmath>
#include <utility>

namespace RenderEngine {

CImplSwapEffectBase::CImplSwapEffectBase(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant,
                                         bool horizontalAxis, IRenderObj::IUIAction* firstAction,
                                         IRenderObj::IUIAction* secondAction, const RECT& final1, const RECT& final2)
    : CImpl2DMoveEffectBase(first, final1, firstAction), m_aroundOwn(aroundOwn), m_variant(variant),
      m_horizontalAxis(horizontalAxis), m_secondAction(secondAction)
{
    m_duration = kSwapDuration;
    m_final1 = final1;
    m_final2 = final2;
    m_start = {};
    if (!first && second) {
        // One tile plays both roles.
        m_final1 = final2;
        m_target = second;
        m_destination = PlacementOfRect(final2);
    }
    m_second = second;
    if (m_target)
        m_target->SetVisible(true);
    if (m_second)
        m_second->SetVisible(true);
}

void CImplSwapEffectBase::Prepare()
{
    if (m_target) {
        m_start = *m_target->GetPlacement();
        m_end1 = MidPlacement(m_aroundOwn ? m_start.Bounds() : m_final2, m_variant, m_horizontalAxis);
    }
    if (m_second) {
        m_start2 = *m_second->GetPlacement();
        m_end2 = MidPlacement(m_aroundOwn ? m_start2.Bounds() : m_final1, m_variant, m_horizontalAxis);
    }
}

void CImplSwapEffectBase::Step(float elapsed)
{
    m_elapsed += elapsed;
    // Without the second tile there is nothing to exchange: the effect ends at once.
    if (m_duration <= m_elapsed || m_finished || !m_second) {
        Finish();
        return;
    }
    if (!m_target)
        return;
    const float d = m_elapsed / m_duration;
    if (d > 0.5f && !m_swapped) {
        SwapAtMidpoint();
        m_swapped = true;
    }
    const float t = m_swapped ? d - 0.5f : d;
    const float k = std::sin(3.14f * t);
    ObjPlacement one, two;
    for (int i = 0; i < 8; ++i) {
        one.pt[i] = static_cast<LONG>(static_cast<float>(m_start.pt[i]) + k * static_cast<float>(m_end1.pt[i] - m_start.pt[i]));
        two.pt[i] = static_cast<LONG>(static_cast<float>(m_start2.pt[i]) + k * static_cast<float>(m_end2.pt[i] - m_start2.pt[i]));
    }
    m_target->SetPlacement(one);
    m_second->SetPlacement(two);
    m_target->SetDirty(true);
    m_second->SetDirty(true);
}

void CImplSwapEffectBase::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_target)
        m_target->Place(PlacementOfRect(m_final1));
    if (m_second)
        m_second->Place(PlacementOfRect(m_final2));
    RunActions();
}

void CImplSwapEffectBase::RunActions()
{
    if (ComPtr<IRenderObj::IUIAction> action = m_endAction)
        action->Execute();
    if (ComPtr<IRenderObj::IUIAction> action = m_secondAction)
        action->Execute();
}

void CImplSwapEffectBase::Exchange(bool turnOver)
{
    if (!m_target || !m_second)
        return;
    ObjPlacement a = *m_target->GetPlacement();
    ObjPlacement b = m_aroundOwn ? MidPlacement(m_final1, m_variant, m_horizontalAxis) : *m_second->GetPlacement();
    RunActions();
    if (turnOver) {
        for (ObjPlacement* p : {&a, &b}) {
            LONG* c = p->pt;
            if (m_horizontalAxis) {
                // Top corners for bottom ones.
                std::swap(c[0], c[4]), std::swap(c[1], c[5]);
                std::swap(c[2], c[6]), std::swap(c[3], c[7]);
            } else {
                // Left corners for right ones.
                std::swap(c[0], c[2]), std::swap(c[1], c[3]);
                std::swap(c[4], c[6]), std::swap(c[5], c[7]);
            }
        }
    }
    m_target->SetPlacement(b);
    m_second->SetPlacement(a);
    m_start = b;
    m_start2 = a;
    m_end1 = PlacementOfRect(m_final1);
    m_end2 = PlacementOfRect(m_final2);
}

CImpl3DRotateSwapEffect::CImpl3DRotateSwapEffect(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant,
                                                 bool horizontalAxis, IRenderObj::IUIAction* firstAction,
                                                 IRenderObj::IUIAction* secondAction, const RECT& final1,
                                                 const RECT& final2)
    : CImplSwapEffectBase(first, second, aroundOwn, variant, horizontalAxis, firstAction, secondAction, final1, final2)
{
    Prepare();
}

ObjPlacement CImpl3DRotateSwapEffect::MidPlacement(const RECT& r, bool variant, bool horizontalAxis) const
{
    const LONG L = r.left, T = r.top, R = r.right, B = r.bottom;
    if (horizontalAxis) {
        const LONG e = (R - L) / 10;
        const LONG ym = T + (B - T) / 2;
        if (variant)
            return ObjPlacement{{L - e, ym, R + e, ym, L + e, ym, R - e, ym}};
        return ObjPlacement{{L + e, ym, R - e, ym, L - e, ym, R + e, ym}};
    }
    const LONG f = (B - T) / 10;
    const LONG xm = L + (R - L) / 2;
    if (variant)
        return ObjPlacement{{xm, T - f, xm, T + f, xm, B + f, xm, B - f}};
    return ObjPlacement{{xm, T + f, xm, T - f, xm, B - f, xm, B + f}};
}

CImpl3DZoomSwapEffect::CImpl3DZoomSwapEffect(IRenderObj* first, IRenderObj* second, bool aroundOwn, bool variant,
                                             bool horizontalAxis, IRenderObj::IUIAction* firstAction,
                                             IRenderObj::IUIAction* secondAction, const RECT& final1,
                                             const RECT& final2)
    : CImplSwapEffectBase(first, second, aroundOwn, variant, horizontalAxis, firstAction, secondAction, final1, final2)
{
    Prepare();
}

ObjPlacement CImpl3DZoomSwapEffect::MidPlacement(const RECT& r, bool, bool) const
{
    const LONG xm = (r.left + r.right) / 2;
    const LONG ym = (r.top + r.bottom) / 2;
    return PlacementOfRect(RECT{xm - 1, ym - 1, xm + 1, ym + 1});
}

} // namespace RenderEngine
