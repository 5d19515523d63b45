// Render buttons: small clickable pictures in the render tree ("cancel", "close", "menu",
// "minimize", "drop", "list_up", "list_down", the full-screen pin). A button takes its looks from an
// image strip, follows the mouse through a small state machine and runs its UI action on a click. It
// does not draw itself during the render walk: its parent draws it (Draw / DrawToDC) while painting.
// Also the UI actions buttons carry: call operations on a participant, the pin toggle and the phone
// list's scrolling.
#pragma once

#include "render/RenderObj.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/ObjPtr.h"

class CSystemButton;
class CVCUser;
namespace Gdiplus {
class Graphics;
}

namespace RenderEngine {

struct IButton : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("5C7C6859-39B4-46FA-971F-FDA23E529E97");

    // Stores the state; nothing is redrawn.
    virtual void SetState(int16_t state) = 0;
    virtual int16_t GetState() = 0;
    // Where the button reacts to the mouse, in window pixels.
    virtual void SetScreenRect(int left, int top, int right, int bottom) = 0;
    virtual RECT GetScreenRect() = 0;
    // The factor of a scaling transform the parent draws the button under.
    virtual void SetScale(float scale) = 0;
    virtual float GetScale() = 0;
    // One frame's size, unscaled; (0, 0) without a strip.
    virtual SIZE GetImageSize() = 0;
    virtual void UpdateScreenRect() = 0;
    // The opacity the tile that owns the button asks for (1.0 opaque, 0 invisible), by which Draw
    // multiplies the strip's own alpha; a change marks the button dirty so that its tile is painted
    // again.
    virtual void SetAlpha(float alpha) = 0;
    virtual float GetAlpha() = 0;
    virtual bool Draw(Gdiplus::Graphics& graphics) = 0;
    virtual bool DrawToDC(HDC dc) = 0;

protected:
    ~IButton() = default;
};

// The phone list of a side bar: lays out its rows and scrolls them one row at a time.
struct IPhoneList : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("3039E9FE-16EE-4D62-BE72-9DFEF17E5FDE");

    virtual void Arrange(bool instant) = 0;
    virtual void Scroll(bool up) = 0;

protected:
    ~IPhoneList() = default;
};

// States of a plain button (5-frame strip) and of a two-state button (8-frame strip).
enum ButtonState : int16_t {
    kBtnNormal = 0,
    kBtnHover = 1,
    kBtnPressed = 2,
    kBtnDisabled = 3,
    kBtnOff = 0,
    kBtnOffHover = 1,
    kBtnOn = 2,
    kBtnOnHover = 3,
    kBtnPressedOff = 4,
    kBtnPressedOn = 5,
    kBtnTwoStateDisabled = 6,
};

class CImplButtonBase : public CImplRenderObjBase, public virtual IButton {
public:
    // `strip` is borrowed: its owner keeps it alive as long as the button.
    CImplButtonBase(const std::u16string& name, CSystemButton* strip);

    void* FindInterface(REFIID iid) override;

    void SetState(int16_t state) override { m_state = state; }
    int16_t GetState() override { return m_state; }
    void SetScreenRect(int left, int top, int right, int bottom) override { m_screen = RECT{left, top, right, bottom}; }
    RECT GetScreenRect() override { return m_screen; }
    void SetScale(float scale) override;
    float GetScale() override { return m_scale; }
    void SetAlpha(float alpha) override;
    float GetAlpha() override { return m_alpha; }
    SIZE GetImageSize() override;
    void UpdateScreenRect() override;
    bool Draw(Gdiplus::Graphics& graphics) override;
    bool DrawToDC(HDC dc) override;
    // The window point lies in the screen rectangle (right and bottom edges excluded).
    virtual bool HitTest(int x, int y);

    bool Render(IDevice*) override { return true; }
    void UpdateLayout() override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonDown(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;

    bool IsTwoState() const;
    bool GetHover() const { return m_hover; }

protected:
    ~CImplButtonBase() override = default;

private:
    // Disabled (3 plain, 6 two-state), hidden or not shown.
    bool IsInactive();
    // Marks the parent dirty, or the button when it has none.
    void MarkOwnerDirty();

    int16_t m_state = 0;
    CSystemButton* m_strip;
    bool m_hover = false;
    float m_scale = 1.0f;
    float m_alpha = 1.0f;
    RECT m_screen{};
};

class CImpl2DButton final : public CImplButtonBase {
public:
    CImpl2DButton(const std::u16string& name, CSystemButton* strip) : CImplButtonBase(name, strip) {}

private:
    ~CImpl2DButton() override = default;
};

// The common part of UI actions: the owner (not counted, empty until SetOwner) and the count.
class CImplUIActionBase : public IRenderObj::IUIAction {
public:
    CImplUIActionBase(const CImplUIActionBase&) = delete;
    CImplUIActionBase& operator=(const CImplUIActionBase&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override;
    void SetOwner(IRenderObj* owner) override { m_owner = owner; }
    IRenderObj* GetOwner() override { return m_owner; }

protected:
    CImplUIActionBase() = default;
    virtual ~CImplUIActionBase() = default;

    IRenderObj* m_owner = nullptr;

private:
    std::atomic<ULONG> m_refs{0};
};

// Call operations on a participant run from a button: 0 drop (the button disables itself first),
// 1 participant menu, 2 minimize, 3 restore, 4 nothing, 5 toggle the full-screen pin.
class CImplStdButtonAction final : public CImplUIActionBase {
public:
    enum Kind : int32_t { kDrop = 0, kMenu = 1, kMinimize = 2, kRestore = 3, kNone = 4, kPin = 5 };

    CImplStdButtonAction(int32_t kind, CVCUser* user, int16_t menuCode);
    void Execute() override;

private:
    ~CImplStdButtonAction() override;

    CObjPtr<CVCUser> m_user;
    int32_t m_kind;
    int16_t m_menuCode;
};

// Scrolls the phone list one row: direction 1 up, 0 down. The list owns the button that owns the
// action, so the target is not counted.
class CImplUpDownAction final : public CImplUIActionBase {
public:
    CImplUpDownAction(int32_t direction, IPhoneList* target) : m_direction(direction), m_target(target) {}
    void Execute() override;

private:
    ~CImplUpDownAction() override = default;

    int32_t m_direction;
    IPhoneList* m_target;
};

} // namespace RenderEngine
