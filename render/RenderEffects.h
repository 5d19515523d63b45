// Effects and timeouts of render objects: the common effect and timeout implementations, the delay
// action (a timeout that runs a UI action when it expires) and the 2D effects that move, show and hide
// an object by animating its placement over half a second. An effect is attached with SetEffect and
// given Step(0) by its creator; a timeout is attached with AddTimeout. The target's Animate steps both
// with the seconds since the previous tick.
#pragma once

#include "render/RenderObj.h"

#include <cmath>

namespace RenderEngine {

// The shared part of effects and timeouts: target (not counted), finished flag, seconds stepped and
// the reference count. `Interface` is IEffect or ITimeout.
template <class Interface>
class CEffectCommon : public Interface {
public:
    CEffectCommon(const CEffectCommon&) = delete;
    CEffectCommon& operator=(const CEffectCommon&) = delete;

    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::kIID || iid == IRenderObj::IEffect::kIID)
            *out = static_cast<IRenderObj::IEffect*>(this);
        else if constexpr (std::is_base_of_v<IRenderObj::ITimeout, Interface>)
            if (iid == IRenderObj::ITimeout::kIID)
                *out = static_cast<IRenderObj::ITimeout*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    bool IsFinished() override { return m_finished; }
    void SetTarget(IRenderObj* target) override { m_target = target; }
    IRenderObj* GetTarget() override { return m_target; }
    float GetElapsed() const { return m_elapsed; }

protected:
    CEffectCommon() = default;
    // Destroying an effect marks it finished and runs nothing.
    virtual ~CEffectCommon() { m_finished = true; }

    IRenderObj* m_target = nullptr;
    bool m_finished = false;
    float m_elapsed = 0;

private:
    std::atomic<ULONG> m_refs{0};
};

// The placement of the rectangle (left, top, right, bottom).
inline ObjPlacement PlacementOfRect(const RECT& r)
{
    return ObjPlacement{{r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom}};
}

// How far a move has come after `elapsed` of `duration` seconds: a quarter sine, quick at first and
// slowing to its end.
inline double SineStep(float elapsed, float duration)
{
    return std::sin(static_cast<double>(elapsed) * 1.57 / static_cast<double>(duration));
}

// An effect that counts its seconds and never finishes by itself.
class CImplEffectBase : public CEffectCommon<IRenderObj::IEffect> {
public:
    void Step(float elapsed) override { m_elapsed += elapsed; }
    void Finish() override { m_finished = true; }
};

// A timeout: finishes once its duration has passed. Its handle is -1 until it is attached.
class CImplTimeoutBase : public CEffectCommon<IRenderObj::ITimeout> {
public:
    explicit CImplTimeoutBase(float duration) : m_duration(duration) {}

    void Step(float elapsed) override;
    void Finish() override { m_finished = true; }
    void SetHandle(int handle) override { m_handle = handle; }
    int GetHandle() override { return m_handle; }
    float GetDuration() const { return m_duration; }

protected:
    int m_handle = -1;
    float m_duration;
};

// Runs a UI action once its duration has passed, owned by the target, while the target still has an
// engine; otherwise the action is dropped. The action runs at most once.
class CImplDelayAction final : public CImplTimeoutBase {
public:
    CImplDelayAction(float duration, IRenderObj::IUIAction* action);

    void Finish() override;

private:
    ~CImplDelayAction() override = default;
    ComPtr<IRenderObj::IUIAction> m_action;
};

// Moves the target from a start placement to a destination over `duration` seconds on a quarter sine
// (fast first, slow at the end); the last step lands exactly on the destination and runs the end action.
class CImpl2DMoveEffectBase : public CImplEffectBase {
public:
    // The duration of the 2D effects.
    static constexpr float kDuration = 0.5f;

    void Step(float elapsed) override;
    // Places the destination and runs the end action (its owner unchanged); once only.
    void Finish() override;

    const ObjPlacement& GetStart() const { return m_start; }
    const ObjPlacement& GetDestination() const { return m_destination; }

protected:
    // The start is the target's placement now; `destination` is (left, top, right, bottom).
    CImpl2DMoveEffectBase(IRenderObj* target, const RECT& destination, IRenderObj::IUIAction* endAction);
    void MoveStep(float elapsed);

    float m_duration = kDuration;
    ObjPlacement m_destination;
    ObjPlacement m_start;
    ComPtr<IRenderObj::IUIAction> m_endAction;
};

class CImpl2DMoveEffect final : public CImpl2DMoveEffectBase {
public:
    CImpl2DMoveEffect(IRenderObj* target, const RECT& destination);

private:
    ~CImpl2DMoveEffect() override = default;
};

// Moves the target to the destination and hides it there.
class CImpl2DHideEffect final : public CImpl2DMoveEffectBase {
public:
    CImpl2DHideEffect(IRenderObj* target, IRenderObj::IUIAction* endAction, const RECT& destination);

    // A zero step takes the target's placement at that moment as the start.
    void Step(float elapsed) override;
    void Finish() override;

private:
    ~CImpl2DHideEffect() override = default;
};

// Shows the target and moves it to the destination; growing from the centre it starts as the 4 x 4
// square in the middle of the destination.
class CImpl2DShowEffect final : public CImpl2DMoveEffectBase {
public:
    CImpl2DShowEffect(IRenderObj* target, bool growFromCentre, IRenderObj::IUIAction* endAction, const RECT& destination);

    // A zero step prepares: the start square when growing, and the target visible, shown and dirty
    // (it is not moved).
    void Step(float elapsed) override;

private:
    ~CImpl2DShowEffect() override = default;
    bool m_growFromCentre;
};

// Attaches a new effect to its target and gives it its first, zero step.
void StartEffect(IRenderObj* target, IRenderObj::IEffect* effect);
// Starts the 2D tiles' effect towards `target` (left, top, right, bottom): a move from where the
// object is when `move` is set and it is more than 2 pixels wide, else the show effect that grows it in
// from the target's centre.
void MoveOrShow2D(IRenderObj* object, const RECT& target, bool move);

} // namespace RenderEngine
