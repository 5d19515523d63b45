// The render object model: everything an engine draws is a tree of render objects with the engine as
// its root. Each node answers IRenderObj (one shared, virtually inherited sub-object per object);
// CImplRenderObjBase is the common implementation of names, flags, links, placement, children,
// effects, timeouts, UI action and tooltip, and of the order in which a tree is animated, drawn,
// initialised on a device and offered mouse input. Trees live on the render manager's thread; the
// engine's re-entrant lock guards the child arrays and the visibility flags.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"

#include <atomic>
#include <string>
#include <vector>

namespace RenderEngine {

struct IRenderEngine;
struct IDevice;

// Four corner points in pixels relative to the first corner of the parent's placement: top-left,
// top-right, bottom-left, bottom-right, x then y each.
struct ObjPlacement {
    LONG pt[8] = {};

    // The corners of the rectangle (x, y, width, height).
    static ObjPlacement FromRect(LONG x, LONG y, LONG width, LONG height)
    {
        return ObjPlacement{{x, y, x + width, y, x, y + height, x + width, y + height}};
    }
    // Left/top from the first corner, right/bottom from the fourth.
    RECT Bounds() const { return RECT{pt[0], pt[1], pt[6], pt[7]}; }
    friend bool operator==(const ObjPlacement&, const ObjPlacement&) = default;
};

// The next number of the one process-wide counter that numbers render objects and timeout handles.
int NextRenderObjectNumber();

struct IRenderObj : IUnknown {
    static constexpr IID kIID = MakeGuid("F08085F6-A748-4BB7-A73E-306D3EC01E2D");

    // What runs when an object is activated (a button's click). The owner is not counted.
    struct IUIAction : IUnknown {
        static constexpr IID kIID = MakeGuid("BF5F0DE2-9B5B-4805-A9EA-280477F070DF");
        virtual void Execute() = 0;
        virtual void SetOwner(IRenderObj* owner) = 0;
        virtual IRenderObj* GetOwner() = 0;
    };
    // An animation of an object, stepped with the seconds since the previous tick. The target is not
    // counted.
    struct IEffect : IUnknown {
        static constexpr IID kIID = MakeGuid("747B63CE-161C-47A3-A8FA-B2CFA7F397BF");
        virtual void Step(float elapsed) = 0;
        virtual void Finish() = 0;
        virtual bool IsFinished() = 0;
        virtual void SetTarget(IRenderObj* target) = 0;
        virtual IRenderObj* GetTarget() = 0;
    };
    // An effect that an object keeps in its timeout list under a handle.
    struct ITimeout : IEffect {
        static constexpr IID kIID = MakeGuid("8A0CB2C8-CB87-4EA0-B47E-6431C36B8882");
        virtual void SetHandle(int handle) = 0;
        virtual int GetHandle() = 0;
    };

    using Children = std::vector<ComPtr<IRenderObj>>;

    virtual void SetName(const std::u16string& name) = 0;
    virtual std::u16string GetName() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetShown(bool shown) = 0;
    virtual bool IsShown() = 0;
    virtual void SetDirty(bool dirty) = 0;
    virtual bool IsDirty() = 0;
    virtual void SetParent(IRenderObj* parent) = 0;
    virtual IRenderObj* GetParent() = 0;
    virtual void SetEngine(IRenderEngine* engine) = 0;
    virtual IRenderEngine* GetEngine() = 0;
    virtual void SetUIAction(IUIAction* action) = 0;
    virtual IUIAction* GetUIAction() = 0;
    virtual void SetEffect(IEffect* effect) = 0;
    virtual IEffect* GetEffect() = 0;
    virtual void SetPlacement(const ObjPlacement& placement) = 0;
    virtual const ObjPlacement* GetPlacement() = 0;
    virtual void SetTooltip(const std::u16string& text) = 0;
    virtual std::u16string GetTooltip() = 0;
    virtual void SetId(int id) = 0;
    virtual int GetId() = 0;
    virtual const Children& GetChildren() = 0;
    virtual void AddChild(IRenderObj* child) = 0;
    virtual void InsertChild(IRenderObj* child, int index) = 0;
    virtual void SetChildAt(int index, IRenderObj* child) = 0;
    virtual void ReplaceChild(IRenderObj* oldChild, IRenderObj* newChild) = 0;
    // Depth first, exact (case-sensitive) names; a null name raises E_FAIL once a child is examined.
    virtual ComPtr<IRenderObj> FindChild(const WCHAR* name) = 0;
    virtual ComPtr<IRenderObj> GetChild(int index) = 0;
    virtual void RemoveChild(const WCHAR* name) = 0;
    virtual void RemoveChildAt(int index) = 0;
    virtual void RemoveAllChildren() = 0;
    virtual int GetChildCount() = 0;
    virtual void SetDirtyEx(bool dirty, bool recurse) = 0;
    virtual void StopEffects() = 0;
    virtual void ReplaceEffect(IEffect* effect) = 0;
    virtual void AddTimeout(ITimeout* timeout) = 0;
    virtual void RemoveTimeout(int handle) = 0;
    virtual void ClearTimeouts() = 0;
    virtual void FinishTimeouts() = 0;
    virtual void RunUIAction() = 0;
    // False while a main effect runs somewhere in the subtree.
    virtual bool Animate(IDevice* device, float elapsed) = 0;
    virtual void PreRender(IDevice* device) = 0;
    virtual bool Render(IDevice* device) = 0;
    virtual bool RenderObj(IDevice* device) = 0;
    virtual bool InitDeviceObjects(IDevice* device) = 0;
    virtual bool DeleteDeviceObjects(IDevice* device) = 0;
    virtual void Place(const ObjPlacement& placement) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void SetRect(int x, int y, int width, int height) = 0;
    virtual void UpdateLayout() = 0;
    virtual void SetOrigin(int x, int y) = 0;
    virtual POINT ToAbsolute(int x, int y) = 0;
    // Mouse input in window pixels: false when handled (the dispatch stops), true when not.
    virtual bool OnMouseMove(UINT flags, int x, int y) = 0;
    virtual bool OnLButtonDown(UINT flags, int x, int y) = 0;
    virtual bool OnLButtonUp(UINT flags, int x, int y) = 0;
    virtual bool OnLButtonDblClk(UINT flags, int x, int y) = 0;
    virtual bool OnRButtonDown(UINT flags, int x, int y) = 0;
    virtual bool OnRButtonUp(UINT flags, int x, int y) = 0;

protected:
    ~IRenderObj() = default;
};

// The common implementation. Reference counting and QueryInterface (IUnknown, IRenderObj and what
// FindInterface of a derived class adds) live here; a new object has a count of 0.
class CImplRenderObjBase : public virtual IRenderObj {
public:
    explicit CImplRenderObjBase(const std::u16string& name = {});
    CImplRenderObjBase(const CImplRenderObjBase&) = delete;
    CImplRenderObjBase& operator=(const CImplRenderObjBase&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // The interface `iid` of this object without a reference added, or null.
    virtual void* FindInterface(REFIID iid);

    void SetName(const std::u16string& name) override { m_name = name; }
    std::u16string GetName() override { return m_name; }
    void SetVisible(bool visible) override;
    bool IsVisible() override { return m_visible.load(std::memory_order_relaxed); }
    void SetShown(bool shown) override;
    bool IsShown() override { return m_shown.load(std::memory_order_relaxed); }
    void SetDirty(bool dirty) override { SetDirtyEx(dirty, true); }
    bool IsDirty() override { return m_dirty; }
    void SetParent(IRenderObj* parent) override;
    IRenderObj* GetParent() override { return m_parent; }
    void SetEngine(IRenderEngine* engine) override;
    IRenderEngine* GetEngine() override { return m_engine; }
    void SetUIAction(IUIAction* action) override;
    IUIAction* GetUIAction() override { return m_action.Get(); }
    void SetEffect(IEffect* effect) override;
    IEffect* GetEffect() override { return m_effect.Get(); }
    void SetPlacement(const ObjPlacement& placement) override { m_placement = placement; }
    const ObjPlacement* GetPlacement() override { return &m_placement; }
    void SetTooltip(const std::u16string& text) override { m_tooltip = text; }
    std::u16string GetTooltip() override { return m_tooltip; }
    void SetId(int id) override { m_id = id; }
    int GetId() override { return m_id; }
    const Children& GetChildren() override { return m_children; }
    void AddChild(IRenderObj* child) override;
    void InsertChild(IRenderObj* child, int index) override;
    void SetChildAt(int index, IRenderObj* child) override;
    void ReplaceChild(IRenderObj* oldChild, IRenderObj* newChild) override;
    ComPtr<IRenderObj> FindChild(const WCHAR* name) override;
    ComPtr<IRenderObj> GetChild(int index) override;
    void RemoveChild(const WCHAR* name) override;
    void RemoveChildAt(int index) override;
    void RemoveAllChildren() override;
    int GetChildCount() override;
    void SetDirtyEx(bool dirty, bool recurse) override;
    void StopEffects() override;
    void ReplaceEffect(IEffect* effect) override;
    void AddTimeout(ITimeout* timeout) override;
    void RemoveTimeout(int handle) override;
    void ClearTimeouts() override;
    void FinishTimeouts() override;
    void RunUIAction() override;
    bool Animate(IDevice* device, float elapsed) override;
    void PreRender(IDevice*) override {}
    bool Render(IDevice*) override { return true; }
    bool RenderObj(IDevice* device) override;
    bool InitDeviceObjects(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    void Place(const ObjPlacement& placement) override;
    void MoveTo(int x, int y) override;
    void SetRect(int x, int y, int width, int height) override;
    void UpdateLayout() override;
    void SetOrigin(int x, int y) override;
    POINT ToAbsolute(int x, int y) override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonDown(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;
    bool OnLButtonDblClk(UINT flags, int x, int y) override;
    bool OnRButtonDown(UINT flags, int x, int y) override;
    bool OnRButtonUp(UINT flags, int x, int y) override;

    // The timeouts running now.
    size_t GetTimeoutCount() const { return m_timeouts.size(); }

protected:
    virtual ~CImplRenderObjBase();

    // Runs `work` holding the engine's lock (and a reference to the engine); without an engine the
    // work runs unlocked.
    template <class Work>
    auto UnderLock(Work&& work)
    {
        LockGuard guard(m_engine, m_ownEngine);
        return work();
    }
    // Draws every child in index order (their RenderObj).
    void RenderChildren(IDevice* device);
    // Offers a mouse event to the children in index order; false at the first that handles it.
    bool DispatchMouse(bool (IRenderObj::*handler)(UINT, int, int), UINT flags, int x, int y);
    // A root engine is its own engine: it links itself (no reference is taken around its own lock,
    // so this works while it is built) and unlinks itself first when it is destroyed.
    void SetOwnEngine(IRenderEngine* engine)
    {
        m_engine = engine;
        m_ownEngine = engine != nullptr;
    }
    // Sets only this object's first visibility flag.
    void StoreVisible(bool visible) { m_visible.store(visible, std::memory_order_relaxed); }
    // Sets only this object's second visibility flag.
    void StoreShown(bool shown) { m_shown.store(shown, std::memory_order_relaxed); }

private:
    struct LockGuard {
        LockGuard(IRenderEngine* engine, bool own);
        ~LockGuard();
        IRenderEngine* engine;
        bool own;
    };
    // Drops a child's links to this object when it is taken out of the tree.
    void Unlink(IRenderObj* child);

    std::u16string m_name;
    int m_id;
    std::atomic<bool> m_visible{true};
    std::atomic<bool> m_shown{true};
    bool m_dirty = false;
    IRenderObj* m_parent = nullptr;
    IRenderEngine* m_engine = nullptr;
    bool m_ownEngine = false;
    ComPtr<IUIAction> m_action;
    ComPtr<IEffect> m_effect;
    Children m_children;
    ObjPlacement m_placement;
    std::u16string m_tooltip;
    std::vector<ComPtr<ITimeout>> m_timeouts;
    std::atomic<ULONG> m_refs{0};
};

// Maps a rectangle given for a frame of size `from` onto a frame of size `to`.
RECT ScaleRect(const RECT& in, const SIZE& from, const SIZE& to);

} // namespace RenderEngine
