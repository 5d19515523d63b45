#include "render/RenderEffects.h"

#include "render/RenderEngine.h"

#include <cmath>

namespace RenderEngine {


void CImplTimeoutBase::Step(float elapsed)
{
    m_elapsed += elapsed;
    if (m_duration <= m_elapsed)
        Finish();
}

CImplDelayAction::CImplDelayAction(float duration, IRenderObj::IUIAction* action) : CImplTimeoutBase(duration), m_action(action) {}

void CImplDelayAction::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    ComPtr<IRenderObj::IUIAction> action = m_action;
    if (!action || !m_target || !m_target->GetEngine())
        return;
    action->SetOwner(m_target);
    action->Execute();
}

CImpl2DMoveEffectBase::CImpl2DMoveEffectBase(IRenderObj* target, const RECT& destination, IRenderObj::IUIAction* endAction)
    : m_destination(PlacementOfRect(destination)), m_endAction(endAction)
{
    m_target = target;
    if (target)
        m_start = *target->GetPlacement();
}

void CImpl2DMoveEffectBase::Step(float elapsed) { MoveStep(elapsed); }

void CImpl2DMoveEffectBase::MoveStep(float elapsed)
{
    m_elapsed += elapsed;
    if (m_duration <= m_elapsed || m_finished) {
        Finish();
        return;
    }
    if (!m_target)
        return;
    const double f = SineStep(m_elapsed, m_duration);
    ObjPlacement now;
    for (int i = 0; i < 8; ++i)
        now.pt[i] = static_cast<LONG>(m_start.pt[i] + (m_destination.pt[i] - m_start.pt[i]) * f);
    m_target->Place(now);
}

void CImpl2DMoveEffectBase::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_target)
        m_target->Place(m_destination);
    if (ComPtr<IRenderObj::IUIAction> action = m_endAction)
        action->Execute();
}

CImpl2DMoveEffect::CImpl2DMoveEffect(IRenderObj* target, const RECT& destination)
    : CImpl2DMoveEffectBase(target, destination, nullptr)
{
}

CImpl2DHideEffect::CImpl2DHideEffect(IRenderObj* target, IRenderObj::IUIAction* endAction, const RECT& destination)
    : CImpl2DMoveEffectBase(target, destination, endAction)
{
}

void CImpl2DHideEffect::Step(float elapsed)
{
    if (elapsed == 0.0f) {
        if (m_target)
            m_start = *m_target->GetPlacement();
        return;
    }
    MoveStep(elapsed);
}

void CImpl2DHideEffect::Finish()
{
    if (m_finished)
        return;
    CImpl2DMoveEffectBase::Finish();
    if (m_target)
        m_target->SetVisible(false);
}

CImpl2DShowEffect::CImpl2DShowEffect(IRenderObj* target, bool growFromCentre, IRenderObj::IUIAction* endAction,
                                     const RECT& destination)
    : CImpl2DMoveEffectBase(target, destination, endAction), m_growFromCentre(growFromCentre)
{
}

void CImpl2DShowEffect::Step(float elapsed)
{
    if (elapsed != 0.0f) {
        MoveStep(elapsed);
        return;
    }
    if (!m_target)
        return;
    if (m_growFromCentre) {
        const LONG left = m_destination.pt[0] + (m_destination.pt[6] - m_destination.pt[0]) / 2 - 2;
        const LONG top = m_destination.pt[1] + (m_destination.pt[7] - m_destination.pt[1]) / 2 - 2;
        m_start = ObjPlacement::FromRect(left, top, 4, 4);
    }
    m_target->SetVisible(true);
    m_target->SetShown(true);
    m_target->SetDirty(true);
}

void StartEffect(IRenderObj* target, IRenderObj::IEffect* effect)
{
    if (!target || !effect)
        return;
    ComPtr<IRenderObj::IEffect> keep(effect);
    target->SetEffect(effect);
    effect->Step(0);
}

void MoveOrShow2D(IRenderObj* object, const RECT& target, bool move)
{
    const RECT now = object->GetPlacement()->Bounds();
    ComPtr<IRenderObj::IEffect> effect;
    if (move && now.right - now.left > 2)
        effect = new CImpl2DMoveEffect(object, target);
    else
        effect = new CImpl2DShowEffect(object, true, nullptr, target);
    StartEffect(object, effect.Get());
}

} // namespace RenderEngine
