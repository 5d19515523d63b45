#include "render/RenderObj.h"

#include "render/RenderEngine.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"

#include <cmath>

#define RO_LOG(level) LOG_SITE_NAMED("vren", u"RenderObj", level)

namespace RenderEngine {

namespace {
std::atomic<int> g_objectNumber{0};
} // namespace

int NextRenderObjectNumber() { return g_objectNumber.fetch_add(1, std::memory_order_relaxed) + 1; }

CImplRenderObjBase::LockGuard::LockGuard(IRenderEngine* e, bool ownEngine) : engine(e), own(ownEngine)
{
    if (!engine)
        return;
    if (!own)
        engine->AddRef();
    engine->GetLock()->Enter();
}

CImplRenderObjBase::LockGuard::~LockGuard()
{
    if (!engine)
        return;
    engine->GetLock()->Leave();
    if (!own)
        engine->Release();
}

CImplRenderObjBase::CImplRenderObjBase(const std::u16string& name) : m_name(name), m_id(NextRenderObjectNumber()) {}

CImplRenderObjBase::~CImplRenderObjBase()
{
    if (m_engine)
        CImplRenderObjBase::DeleteDeviceObjects(m_engine->GetDevice());
    m_action = nullptr;
    m_effect = nullptr;
    m_engine = nullptr;
    m_ownEngine = false;
    m_timeouts.clear();
    CImplRenderObjBase::RemoveAllChildren();
}

HRESULT CImplRenderObjBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    void* p = FindInterface(iid);
    *out = p;
    if (!p)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* CImplRenderObjBase::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IRenderObj::kIID)
        return static_cast<IRenderObj*>(this);
    return nullptr;
}

ULONG CImplRenderObjBase::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CImplRenderObjBase::Release()
{
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

void CImplRenderObjBase::SetVisible(bool visible)
{
    m_visible.store(visible, std::memory_order_relaxed);
    UnderLock([&] {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i)
            if (ComPtr<IRenderObj> child = GetChild(i))
                child->SetVisible(visible);
    });
}

void CImplRenderObjBase::SetShown(bool shown)
{
    m_shown.store(shown, std::memory_order_relaxed);
    UnderLock([&] {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i)
            if (ComPtr<IRenderObj> child = GetChild(i))
                child->SetShown(shown);
    });
}

void CImplRenderObjBase::SetParent(IRenderObj* parent)
{
    m_parent = parent;
    SetEngine(parent ? parent->GetEngine() : nullptr);
}

void CImplRenderObjBase::SetEngine(IRenderEngine* engine)
{
    m_engine = engine;
    m_ownEngine = false;
    if (engine) {
        if (m_effect && engine->IsPaused())
            SetEffect(nullptr);
        if (engine->IsPaused())
            FinishTimeouts();
    }
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->SetEngine(engine);
}

void CImplRenderObjBase::SetUIAction(IUIAction* action)
{
    if (action)
        action->SetOwner(this);
    if (action != m_action.Get())
        m_action = action;
}

void CImplRenderObjBase::SetEffect(IEffect* effect)
{
    if (effect)
        effect->SetTarget(this);
    if (ComPtr<IEffect> old = m_effect; old && !old->IsFinished())
        old->Finish();
    ReplaceEffect(effect);
}

void CImplRenderObjBase::ReplaceEffect(IEffect* effect)
{
    if (effect && m_engine && m_engine->IsPaused()) {
        effect->Finish();
        return;
    }
    m_effect = effect;
}

void CImplRenderObjBase::AddChild(IRenderObj* child)
{
    if (!child || child == static_cast<IRenderObj*>(this))
        return;
    UnderLock([&] {
        m_children.emplace_back(child);
        child->SetParent(this);
        if (m_engine)
            child->SetId(m_engine->GetId());
    });
}

void CImplRenderObjBase::InsertChild(IRenderObj* child, int index)
{
    if (!child || child == static_cast<IRenderObj*>(this))
        return;
    UnderLock([&] {
        const int count = static_cast<int>(m_children.size());
        const int at = index < 0 ? 0 : (index > count ? count : index);
        m_children.emplace(m_children.begin() + at, child);
        child->SetParent(this);
    });
}

void CImplRenderObjBase::SetChildAt(int index, IRenderObj* child)
{
    if (!child)
        return;
    ComPtr<IRenderObj> old;
    UnderLock([&] {
        if (index < 0 || index >= static_cast<int>(m_children.size()))
            return;
        child->SetParent(this);
        if (m_children[index].Get() != child) {
            old = std::move(m_children[index]);
            m_children[index] = child;
        }
    });
    if (old)
        Unlink(old.Get());
}

void CImplRenderObjBase::ReplaceChild(IRenderObj* oldChild, IRenderObj* newChild)
{
    if (!oldChild || !newChild || oldChild->GetParent() != static_cast<IRenderObj*>(this))
        return;
    const int index = UnderLock([&] {
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i].Get() == oldChild)
                return static_cast<int>(i);
        return -1;
    });
    if (index >= 0)
        SetChildAt(index, newChild);
}

ComPtr<IRenderObj> CImplRenderObjBase::FindChild(const WCHAR* name)
{
    return UnderLock([&]() -> ComPtr<IRenderObj> {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i) {
            ComPtr<IRenderObj> child = GetChild(i);
            if (!child)
                continue;
            if (!name)
                SYSUtils::RaiseHResult(E_FAIL);
            if (child->GetName() == name)
                return child;
            if (ComPtr<IRenderObj> found = child->FindChild(name))
                return found;
        }
        return {};
    });
}

ComPtr<IRenderObj> CImplRenderObjBase::GetChild(int index)
{
    return UnderLock([&]() -> ComPtr<IRenderObj> {
        if (index < 0 || index >= static_cast<int>(m_children.size()))
            return {};
        return m_children[index];
    });
}

void CImplRenderObjBase::RemoveChild(const WCHAR* name)
{
    if (!name)
        SYSUtils::RaiseHResult(E_FAIL);
    UnderLock([&] {
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (m_children[i] && m_children[i]->GetName() == name) {
                RemoveChildAt(static_cast<int>(i));
                return;
            }
        }
    });
}

void CImplRenderObjBase::RemoveChildAt(int index)
{
    ComPtr<IRenderObj> removed;
    UnderLock([&] {
        if (index < 0 || index >= static_cast<int>(m_children.size()))
            return;
        removed = std::move(m_children[index]);
        m_children.erase(m_children.begin() + index);
    });
    if (removed)
        Unlink(removed.Get());
}

void CImplRenderObjBase::RemoveAllChildren()
{
    Children removed;
    UnderLock([&] { removed.swap(m_children); });
    for (auto& child : removed)
        if (child)
            Unlink(child.Get());
}

void CImplRenderObjBase::Unlink(IRenderObj* child)
{
    // A removed child must not reach this object or its engine once they are gone.
    if (child->GetParent() == static_cast<IRenderObj*>(this))
        child->SetParent(nullptr);
}

int CImplRenderObjBase::GetChildCount()
{
    return UnderLock([&] { return static_cast<int>(m_children.size()); });
}

void CImplRenderObjBase::SetDirtyEx(bool dirty, bool recurse)
{
    m_dirty = dirty;
    if (dirty && m_engine && !m_ownEngine)
        m_engine->SetDirtyEx(true, false);
    if (recurse) {
        const int count = GetChildCount();
        for (int i = 0; i < count; ++i)
            if (ComPtr<IRenderObj> child = GetChild(i))
                child->SetDirtyEx(dirty, recurse);
    }
    if (dirty)
        for (IRenderObj* p = m_parent; p; p = p->GetParent())
            p->SetDirtyEx(true, false);
}

void CImplRenderObjBase::StopEffects()
{
    SetEffect(nullptr);
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->StopEffects();
}

void CImplRenderObjBase::AddTimeout(ITimeout* timeout)
{
    if (!timeout)
        return;
    ComPtr<ITimeout> keep(timeout);
    timeout->SetTarget(this);
    if (m_engine && m_engine->IsPaused()) {
        FinishTimeouts();
        timeout->Finish();
        return;
    }
    timeout->SetHandle(NextRenderObjectNumber());
    m_timeouts.push_back(std::move(keep));
}

void CImplRenderObjBase::RemoveTimeout(int handle)
{
    for (auto it = m_timeouts.begin(); it != m_timeouts.end(); ++it) {
        if ((*it)->GetHandle() == handle) {
            ComPtr<ITimeout> removed = std::move(*it);
            m_timeouts.erase(it);
            return;
        }
    }
}

void CImplRenderObjBase::ClearTimeouts()
{
    std::vector<ComPtr<ITimeout>> removed;
    removed.swap(m_timeouts);
}

void CImplRenderObjBase::FinishTimeouts()
{
    const std::vector<ComPtr<ITimeout>> running = m_timeouts; // a finishing timeout may change the list
    for (const auto& t : running)
        t->Finish();
    ClearTimeouts();
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->FinishTimeouts();
}

void CImplRenderObjBase::RunUIAction()
{
    if (ComPtr<IUIAction> action = m_action)
        action->Execute();
}

bool CImplRenderObjBase::Animate(IDevice* device, float elapsed)
{
    bool result = true;
    if (ComPtr<IEffect> effect = m_effect) {
        if (effect->IsFinished()) {
            if (m_effect.Get() == effect.Get())
                m_effect = nullptr;
        } else {
            effect->Step(elapsed);
            result = false;
        }
    }
    {
        const std::vector<ComPtr<ITimeout>> running = m_timeouts; // a step may add or remove timeouts
        for (const auto& t : running)
            t->Step(elapsed);
        for (size_t i = m_timeouts.size(); i-- > 0;) {
            if (m_timeouts[i]->IsFinished()) {
                ComPtr<ITimeout> done = std::move(m_timeouts[i]);
                m_timeouts.erase(m_timeouts.begin() + static_cast<ptrdiff_t>(i));
            }
        }
    }
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = GetChild(i);
        if (!child || !child->Animate(device, elapsed))
            result = false;
    }
    return result;
}

bool CImplRenderObjBase::RenderObj(IDevice* device)
{
    try {
        PreRender(device);
        Render(device);
        RenderChildren(device);
    } catch (...) {
        LogWrite(RO_LOG(LOG_ERROR), u"Exception in %ld %s", static_cast<long>(m_id), m_name.c_str());
    }
    return true;
}

void CImplRenderObjBase::RenderChildren(IDevice* device)
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->RenderObj(device);
}

bool CImplRenderObjBase::InitDeviceObjects(IDevice* device)
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = GetChild(i);
        if (child && !child->InitDeviceObjects(device)) {
            LogWrite(RO_LOG(LOG_ERROR), u"RE: %s:%d InitDeviceObjects failed",
                     u"RenderEngine::CImplRenderObjBase::InitDeviceObjects", __LINE__);
            return false;
        }
    }
    return true;
}

bool CImplRenderObjBase::DeleteDeviceObjects(IDevice* device)
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->DeleteDeviceObjects(device);
    return true;
}

void CImplRenderObjBase::Place(const ObjPlacement& placement)
{
    if (&placement != &m_placement)
        m_placement = placement;
    SetDirty(true);
    UpdateLayout();
}

void CImplRenderObjBase::MoveTo(int x, int y)
{
    SetOrigin(x, y);
    Place(m_placement);
}

void CImplRenderObjBase::SetRect(int x, int y, int width, int height) { Place(ObjPlacement::FromRect(x, y, width, height)); }

void CImplRenderObjBase::UpdateLayout()
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i)
        if (ComPtr<IRenderObj> child = GetChild(i))
            child->UpdateLayout();
}

void CImplRenderObjBase::SetOrigin(int x, int y)
{
    const LONG dx = x - m_placement.pt[0], dy = y - m_placement.pt[1];
    for (int i = 0; i < 8; i += 2) {
        m_placement.pt[i] += dx;
        m_placement.pt[i + 1] += dy;
    }
}

POINT CImplRenderObjBase::ToAbsolute(int x, int y)
{
    const POINT p{x + m_placement.pt[0], y + m_placement.pt[1]};
    return m_parent ? m_parent->ToAbsolute(p.x, p.y) : p;
}

bool CImplRenderObjBase::DispatchMouse(bool (IRenderObj::*handler)(UINT, int, int), UINT flags, int x, int y)
{
    if (!IsVisible() || !IsShown())
        return true;
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = GetChild(i);
        if (child && !(child.Get()->*handler)(flags, x, y))
            return false;
    }
    return true;
}

bool CImplRenderObjBase::OnMouseMove(UINT flags, int x, int y)
{
    if (IsVisible() && IsShown() && m_engine && !m_tooltip.empty()) {
        const POINT origin = ToAbsolute(0, 0);
        const LONG width = m_placement.pt[6] - m_placement.pt[0], height = m_placement.pt[7] - m_placement.pt[1];
        if (x >= origin.x && x < origin.x + width && y >= origin.y && y < origin.y + height)
            m_engine->SetTooltip(m_tooltip, m_id);
    }
    return DispatchMouse(&IRenderObj::OnMouseMove, flags, x, y);
}

bool CImplRenderObjBase::OnLButtonDown(UINT flags, int x, int y)
{
    return DispatchMouse(&IRenderObj::OnLButtonDown, flags, x, y);
}

bool CImplRenderObjBase::OnLButtonUp(UINT flags, int x, int y)
{
    return DispatchMouse(&IRenderObj::OnLButtonUp, flags, x, y);
}

bool CImplRenderObjBase::OnLButtonDblClk(UINT flags, int x, int y)
{
    return DispatchMouse(&IRenderObj::OnLButtonDblClk, flags, x, y);
}

bool CImplRenderObjBase::OnRButtonDown(UINT flags, int x, int y)
{
    return DispatchMouse(&IRenderObj::OnRButtonDown, flags, x, y);
}

bool CImplRenderObjBase::OnRButtonUp(UINT flags, int x, int y)
{
    return DispatchMouse(&IRenderObj::OnRButtonUp, flags, x, y);
}

RECT ScaleRect(const RECT& in, const SIZE& from, const SIZE& to)
{
    if (from.cx == 0 || from.cy == 0)
        return in; // no frame size to scale from
    const float sx = static_cast<float>(to.cx) / static_cast<float>(from.cx);
    const float sy = static_cast<float>(to.cy) / static_cast<float>(from.cy);
    RECT out;
    out.left = static_cast<LONG>(std::trunc(static_cast<float>(in.left) * sx));
    out.top = static_cast<LONG>(std::trunc(static_cast<float>(in.top) * sy));
    out.right = out.left + static_cast<LONG>(static_cast<float>(in.right - in.left) * sx + 0.5f);
    out.bottom = out.top + static_cast<LONG>(static_cast<float>(in.bottom - in.top) * sy + 0.5f);
    return out;
}

} // namespace RenderEngine
