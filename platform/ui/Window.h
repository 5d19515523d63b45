// Windows of the toolkit: a QWidget with a window id (platform/threads) whose Qt events arrive as the
// window messages the system handles, through message maps in the MFC manner. Paint comes as
// WM_ERASEBKGND (wParam the paint DC) then WM_PAINT (BeginPaint hands out the same DC); mouse, keys,
// size, move, show, enable, focus, close and activation as their messages. Timers are per window and
// id on the process's GUI loop. Skinned top-level windows are frameless: they declare non-client
// insets, answer WM_NCHITTEST, and a press on the caption or the frame moves or resizes the window.
// A window keeps its picture: paints draw into it and it is shown from there, so a DC taken outside
// a paint (GetDC) draws onto it and the drawing shows with the next update and stays until the window
// is invalidated (Invalidate, InvalidateRect), shown again or resized; QWidget::update alone does not
// repaint such an area. GUI thread only, except posting and sending by id.
#pragma once

#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"

#include <QImage>
#include <QMargins>
#include <QRegion>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>
#include <string>

class QEventLoop;

namespace win::ui {

class Window;

// A window procedure put in front of a window's own (subclassing).
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A message handler of a message map: the window, wParam, lParam.
using MessageThunk = LRESULT (*)(Window*, WPARAM, LPARAM);

struct MessageMapEntry {
    UINT message = 0; // 0 ends the table
    UINT code = 0;    // WM_COMMAND: the notification code (high word of wParam)
    UINT firstId = 0; // WM_COMMAND: the control ids (low word of wParam), 0 and 0 for any
    UINT lastId = 0;
    MessageThunk thunk = nullptr;
};

struct MessageMap {
    const MessageMap* (*base)();
    const MessageMapEntry* entries;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

inline constexpr int IDOK = 1;
// The notification code of a WM_COMMAND that a keyboard accelerator made (lParam 0): message maps
// route it as a menu command.
inline constexpr UINT kAcceleratorCode = 1;
inline constexpr int IDCANCEL = 2;

class Window : public QWidget {
public:
    explicit Window(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND GetSafeHwnd() const { return m_hwnd; }
    // The window of an id on this thread, null for none.
    static Window* FromHandle(HWND hwnd);

    // Child controls are found by their numeric ids.
    int GetDlgCtrlID() const { return m_ctrlId; }
    void SetDlgCtrlID(int id) { m_ctrlId = id; }
    Window* GetDlgItem(int id) const;
    Window* GetParentWindow() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // WM_COMMAND to the parent: this control's id and `code`, lParam this window.
    LRESULT NotifyParent(UINT code);

    // Arms timer `id` (again: replaces it); WM_TIMER with wParam = id arrives every `elapse` ms.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    BOOL KillTimer(UINT_PTR id);

    // The client area: the widget minus the non-client insets, in client coordinates.
    RECT GetClientRect() const;
    RECT GetWindowRect() const; // screen coordinates
    // The area (client coordinates; null: the whole window, frame included) is painted again with
    // the next update, also where a DC taken outside a paint drew.
    void InvalidateRect(const RECT* rect);
    void Invalidate() { InvalidateRect(nullptr); }

    // A DC on the window's picture: the client area (GetDC) or the whole window with its non-client
    // frame (GetWindowDC), in their own coordinates. Inside a paint it draws as part of the paint, in
    // the painted area; outside it draws onto the picture, which shows what was drawn with the next
    // update. It can also be read (BitBlt from it). Give it back with ReleaseDC; the window deletes
    // DCs still out when it goes.
    HDC GetDC() { return AcquireDc(false); }
    HDC GetWindowDC() { return AcquireDc(true); }
    // 1 when `dc` was one of this window's, 0 otherwise.
    int ReleaseDC(HDC dc);
    POINT ClientToScreen(POINT client) const;
    POINT ScreenToClient(POINT screen) const;

    // The window text (the title of a top-level window).
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;

    // Styles (WS_*, BS_* ...) as given at creation or changed since; WS_VISIBLE, WS_DISABLED,
    // WS_MINIMIZE and WS_MAXIMIZE answer the window's state. WS_EX_TOPMOST is the stay-on-top flag.
    DWORD GetStyle() const;
    void ModifyStyle(DWORD remove, DWORD add);
    DWORD GetExStyle() const;
    void ModifyStyleEx(DWORD remove, DWORD add);

    // Mouse capture: the capturing window gets the mouse messages, in its client coordinates, wherever
    // the pointer is, until released.
    void SetCapture();
    static Window* GetCapture();
    static void ReleaseCapture();
    // The innermost window of this thread under a screen point, null for none.
    static Window* WindowFromPoint(POINT screen);
    // Where the pointer was last seen by a window of this thread, in screen coordinates.
    static POINT GetCursorPos();

    // Scroll state of SB_HORZ or SB_VERT, kept for the window's own scrolling and its scroll bars.
    void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw);
    void GetScrollRange(int bar, int* minPos, int* maxPos) const;
    int SetScrollPos(int bar, int pos, BOOL redraw); // the previous position
    int GetScrollPos(int bar) const;
    void SetScrollPage(int bar, UINT page);
    UINT GetScrollPage(int bar) const;
    // Scrolls the client content: every child window moves by (dx, dy) and the window repaints.
    void ScrollWindow(int dx, int dy);

    // Frameless skinned windows: the caption and frame widths around the client area. A top-level
    // window with insets becomes frameless; the layer paints the insets with WM_NCPAINT.
    void SetNonClientInsets(const QMargins& insets);
    QMargins NonClientInsets() const { return m_insets; }
    // The frame width within which a press resizes (0: the window is not sizeable).
    void SetSizingBorder(int width) { m_sizingBorder = width; }

    // WM_DESTROY, the id forgotten, timers killed, then PostNcDestroy (a window that owns itself
    // deletes itself there, with deleteLater so the current event ends first).
    void DestroyWindow();
    bool IsDestroyed() const { return m_hwnd == nullptr; }

    // The painting DC while a paint is delivered, null otherwise.
    HDC PaintDC() const { return m_paintDc; }

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Subclassing: every message the window gets (sent, posted, from its events and timers) goes to
    // `proc` first, which passes on what it does not take with CallWindowProcW and the procedure this
    // answers (null: the window's own). Null removes it.
    WNDPROC SetSubclassProc(WNDPROC proc);
    WNDPROC GetSubclassProc() const { return m_subclass; }
    // A message as the window gets it: through its subclass procedure, else WindowProc.
    LRESULT CallProc(UINT message, WPARAM wParam, LPARAM lParam);
    // What a message without a handler does: WM_NCHITTEST answers from the insets, a press on the
    // caption or the sizing frame (WM_NCLBUTTONDOWN) asks the window system to move or resize the
    // window, WM_SYSCOMMAND minimizes, maximizes, restores, closes, moves or sizes, WM_CLOSE destroys
    // the window, the rest answers 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

protected:
    virtual void PostNcDestroy() {}

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    // Enter or Escape in a child control that does not want all keys (WM_GETDLGCODE) goes to the
    // nearest dialog holding it; true when a dialog took it.
    bool GiveKeyToDialog(QKeyEvent* e);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LPARAM ClientPoint(const QPointF& widgetPos) const;
    WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const;
    LRESULT HitTest(QPoint widgetPos);
    HDC AcquireDc(bool whole);
    // The painter on the window's picture (made at the widget's size, the old picture kept), shared
    // by the paint and every DC out; null while the window has no area.
    QPainter* PicturePainter();
    void EndPicturePainter();
    // A painter DC on the picture kept to `area` (device coordinates), its origin at `origin`.
    HDC PictureDc(QPainter* painter, const QRegion& area, QPoint origin);
    // Non-client mouse messages go by hit test unless this window holds the capture.
    bool NonClientAt(const QPointF& globalPos, LRESULT& hit);
    enum class MouseKind { Press, Release, DoubleClick, Move };
    Window* MouseTarget(const QPointF& globalPos);
    void RouteMouse(MouseKind kind, QMouseEvent* e);
    void DeliverMouse(MouseKind kind, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
                      const QPointF& globalPos);
    void NoteCursor(const QPointF& globalPos);

    struct ScrollState {
        int minPos = 0, maxPos = 0, pos = 0;
        UINT page = 0;
    };

    HWND m_hwnd = nullptr;
    WNDPROC m_subclass = nullptr;
    DWORD m_style = 0;
    ScrollState m_scroll[2];
    uintptr_t m_wakeTarget = 0;
    int m_ctrlId = 0;
    QMargins m_insets;
    int m_sizingBorder = 0;
    HDC m_paintDc = nullptr;
    bool m_tracking = false;
    QImage m_picture;
    std::unique_ptr<QPainter> m_picturePainter;
    bool m_painting = false;
    QRegion m_paintRegion;   // what the current paint repaints
    QRegion m_kept;          // drawn outside a paint: shown, not repainted, until invalidated
    struct OutDc {
        HDC dc;
        bool whole;
    };
    std::vector<OutDc> m_dcs; // DCs handed out and not yet released
};

// Modal dialogs: DoModal shows the window and runs a nested loop until EndDialog. WM_INITDIALOG
// comes first; Enter and Escape are the IDOK and IDCANCEL commands, which end the dialog unless the
// dialog handles them.
class Dialog : public Window {
public:
    explicit Dialog(QWidget* parent = nullptr);
    // WM_CREATE (an answer of -1 ends with -1), WM_INITDIALOG, then the nested loop.
    int DoModal();
    // A modeless dialog: WM_CREATE and WM_INITDIALOG; false when WM_CREATE answered -1. Not shown.
    BOOL CreateModeless();
    void EndDialog(int result);
    bool IsModalRunning() const { return m_loop != nullptr; }
    // Enter (IDOK) or Escape (IDCANCEL) pressed in the dialog or in a control that leaves them to it:
    // the command goes to the dialog of the top-level window, so that a dialog shown inside another
    // (a page of a window) passes them on; a dialog that is a window of its own takes them itself.
    void DialogKey(int command);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void keyPressEvent(QKeyEvent* e) override;

private:
    QEventLoop* m_loop = nullptr;
    bool m_ended = false;
    int m_result = 0;
};

// Passes a message on to the procedure a subclass procedure replaced (null: the window's own).
LRESULT CallWindowProcW(WNDPROC previous, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The DC of a window's paint, for WM_PAINT handlers; EndPaint ends nothing more.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Window::GetDC and GetWindowDC by handle. A null handle gives a DC of the screen, which measures
// text and makes compatible DCs and bitmaps but draws nowhere. Null for a window of another thread
// or none.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
// Gives back a DC of GetDC or GetWindowDC: 1 when it was one, 0 otherwise.
int ReleaseDC(HWND hwnd, HDC dc);
// A window's DC for a scope: taken when made, given back when the scope ends. CClientDC holds the
// client area, CWindowDC the whole window; with no window, the screen DC.
class ScopedWindowDc {
public:
    ScopedWindowDc(const ScopedWindowDc&) = delete;
    ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

protected:
    ScopedWindowDc(Window* window, bool whole);
    ~ScopedWindowDc();

private:
    HWND m_hwnd;
    HDC m_hDC;
};

class CClientDC : public ScopedWindowDc {
public:
    explicit CClientDC(Window* window) : ScopedWindowDc(window, false) {}
};

class CWindowDC : public ScopedWindowDc {
public:
    explicit CWindowDC(Window* window) : ScopedWindowDc(window, true) {}
};

// Window::InvalidateRect by handle; FALSE for no window of this thread.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);

} // namespace win::ui

// Message maps. In the class: DECLARE_MESSAGE_MAP(); in its source file:
//   BEGIN_MESSAGE_MAP(CMyWnd, win::ui::Window)
//       ON_MESSAGE(WM_MY_MESSAGE, &CMyWnd::OnMyMessage)   // LRESULT (WPARAM, LPARAM)
//       ON_COMMAND(IDC_BUTTON, &CMyWnd::OnButton)         // void ()
//       ON_WM_TIMER()                                     // void OnTimer(UINT_PTR)
//   END_MESSAGE_MAP()
#define DECLARE_MESSAGE_MAP()                                                                              \
public:                                                                                                    \
    static const ::win::ui::MessageMap* GetThisMessageMap();                                               \
    const ::win::ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }            \
                                                                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                             \
    const ::win::ui::MessageMap* theClass::GetThisMessageMap()                                             \
    {                                                                                                      \
        using ThisClass = theClass;                                                                        \
        using TheBaseClass = baseClass;                                                                    \
        static const ::win::ui::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                                                  \
    {0, 0, 0, 0, nullptr}                                                                                  \
    }                                                                                                      \
    ;                                                                                                      \
    static const ::win::ui::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};                  \
    return &map;                                                                                           \
    }

#define ON_MESSAGE(message, fn)                                                                            \
    {message, 0, 0, 0,                                                                                     \
     [](::win::ui::Window* w, WPARAM wp, LPARAM lp) -> LRESULT { return (static_cast<ThisClass*>(w)->*fn)(wp, lp); }},
#define ON_CONTROL(code, id, fn)                                                                           \
    {WM_COMMAND, code, id, id, [](::win::ui::Window* w, WPARAM, LPARAM) -> LRESULT {                        \
         (static_cast<ThisClass*>(w)->*fn)();                                                              \
         return 0;                                                                                         \
     }},
#define ON_COMMAND(id, fn) ON_CONTROL(0, id, fn)
#define ON_COMMAND_RANGE(first, last, fn)                                                                  \
    {WM_COMMAND, 0, first, last, [](::win::ui::Window* w, WPARAM wp, LPARAM) -> LRESULT {                   \
         (static_cast<ThisClass*>(w)->*fn)(LOWORD(wp));                                                    \
         return 0;                                                                                         \
     }},
#define ON_WM_TIMER()                                                                                      \
    {WM_TIMER, 0, 0, 0, [](::win::ui::Window* w, WPARAM wp, LPARAM) -> LRESULT {                            \
         static_cast<ThisClass*>(w)->OnTimer(static_cast<UINT_PTR>(wp));                                   \
         return 0;                                                                                         \
     }},
#define ON_WM_PAINT()                                                                                      \
    {WM_PAINT, 0, 0, 0, [](::win::ui::Window* w, WPARAM, LPARAM) -> LRESULT {                               \
         static_cast<ThisClass*>(w)->OnPaint();                                                            \
         return 0;                                                                                         \
     }},
#define ON_WM_ERASEBKGND()                                                                                 \
    {WM_ERASEBKGND, 0, 0, 0, [](::win::ui::Window* w, WPARAM wp, LPARAM) -> LRESULT {                       \
         return static_cast<ThisClass*>(w)->OnEraseBkgnd(reinterpret_cast<HDC>(wp));                       \
     }},
#define ON_WM_SIZE()                                                                                       \
    {WM_SIZE, 0, 0, 0, [](::win::ui::Window* w, WPARAM wp, LPARAM lp) -> LRESULT {                          \
         static_cast<ThisClass*>(w)->OnSize(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));                \
         return 0;                                                                                         \
     }},
#define VELMO_ON_MOUSE(message, fn)                                                                        \
    {message, 0, 0, 0, [](::win::ui::Window* w, WPARAM wp, LPARAM lp) -> LRESULT {                          \
         static_cast<ThisClass*>(w)->fn(static_cast<UINT>(wp), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); \
         return 0;                                                                                         \
     }},
#define ON_WM_LBUTTONDOWN() VELMO_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() VELMO_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() VELMO_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONUP() VELMO_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() VELMO_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_NCHITTEST()                                                                                  \
    {WM_NCHITTEST, 0, 0, 0, [](::win::ui::Window* w, WPARAM, LPARAM lp) -> LRESULT {                        \
         return static_cast<ThisClass*>(w)->OnNcHitTest(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});         \
     }},
