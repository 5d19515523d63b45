// The windows of the in-call toolkit: a plain window whose messages all go through one shared
// window procedure to the object that made it, and the window that hosts a tree of items. Each
// toolkit window class is registered by name on first use and never unregistered. GUI thread only.
#pragma once

#include "platform/ui/Window.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Item.h"

#include <QPointer>

#include <memory>
#include <string>

namespace win::ui {
class ToolTipCtrl;
}

namespace VelmoUI {

// The creation record handed to WM_NCCREATE (lParam): the object that makes the window.
struct CreateParams {
    void* lpCreateParams = nullptr;
    RECT rect{};
    DWORD style = 0;
    DWORD exStyle = 0;
};

// The window property that names the toolkit object behind a window.
inline constexpr char16_t kCreatorProp[] = u"WND_CREATOR_PROP";

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual bool NoActivate() { return false; }
    virtual bool HandleMessage(MSG* msg);
    virtual void Paint(HDC dc) = 0;
    virtual void OnSize(UINT type, int width, int height) = 0;
    virtual void OnCreate() {}

    // Registers `className` on first use (double clicks, no background), then makes the window at
    // `rect` (screen coordinates for a pop-up, the parent's client coordinates for a child) with
    // `style`; WS_POPUP windows stay on top and take no task-bar button. Hidden until shown. False
    // when the class cannot be registered or `parent` names no window.
    bool Create(const std::u16string& className, const RECT& rect, DWORD style, HWND parent, HANDLE instance);
    HWND GetHwnd() const { return m_hwnd; }
    // The platform window, null before Create and after the window was destroyed.
    win::ui::Window* GetWnd() const;
    bool IsWindowAlive() const { return GetWnd() != nullptr; }
    // Destroys the window; the object stays, without a handle.
    void DestroyWindow();

    // Shown without taking the activation, or hidden; neither moves nor resizes it.
    void ShowNoActivate();
    void HideWindow();
    bool IsShown() const;
    void MoveTo(int x, int y, int width, int height);
    // The window's shape (client coordinates); an empty region removes the shape.
    void SetRegion(const QRegion& region);
    // Window timers: WM_TIMER with wParam `id` every `elapse` ms. False without a window.
    bool SetTimer(UINT_PTR id, UINT elapse);
    bool KillTimer(UINT_PTR id);
    // Screen coordinates of a client point.
    POINT ClientToScreen(POINT client) const;

    // The shared window procedure of every toolkit window.
    static LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The tool tip whose tools live on this window: it watches the window's mouse messages.
    void SetToolTipCtrl(win::ui::ToolTipCtrl* tip) { m_tip = tip; }

protected:
    HWND m_hwnd = nullptr;

private:
    class HostWnd;
    // A child window also goes when its parent goes: the pointer then reads null.
    QPointer<win::ui::Window> m_wnd;
    void DeleteHost();
    win::ui::ToolTipCtrl* m_tip = nullptr;
};

// A window whose whole content is a tree of items under one root.
class WindowItem : public Window {
public:
    WindowItem(const std::u16string& id, Item::IEvents* events);
    ~WindowItem() override;

    bool HandleMessage(MSG* msg) override;
    void Paint(HDC dc) override;
    void OnSize(UINT type, int width, int height) override;
    void OnCreate() override;

    std::shared_ptr<Item> GetRoot() const { return m_root; }

protected:
    std::shared_ptr<Item> m_root;
};

// The system's cursor over a window: the hand or the arrow.
void SetWindowCursor(HWND hwnd, bool hand);
// The cursor's screen position as the windows of this thread last saw it.
POINT GetCursorPos();
// The width of the virtual screen (SM_CXVIRTUALSCREEN), or the width set for tests (0: none).
int VirtualScreenWidth();
void SetVirtualScreenWidthForTest(int width);

} // namespace VelmoUI
