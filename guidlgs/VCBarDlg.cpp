#include "guidlgs/VCBarDlg.h"

#include "platform/ui/AppBar.h"
#include "platform/ui/Messages.h"
#include "runtime/RegSettings.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CVCBarDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_DESTROY, &CVCBarDlg::OnDestroyMsg)
ON_MESSAGE(WM_ACTIVATE, &CVCBarDlg::OnActivateMsg)
ON_MESSAGE(WM_WINDOWPOSCHANGED, &CVCBarDlg::OnWindowPosChangedMsg)
ON_MESSAGE(WM_DISPLAYCHANGE, &CVCBarDlg::OnDisplayChangeMsg)
ON_MESSAGE(WM_APPBAR_NOTIFY, &CVCBarDlg::OnAppBarNotify)
ON_MESSAGE(WM_NCLBUTTONDOWN, &CVCBarDlg::OnNcLButtonDownMsg)
ON_MESSAGE(WM_ERASEBKGND, &CVCBarDlg::OnEraseBkgndMsg)
END_MESSAGE_MAP()

CVCBarDlg::CVCBarDlg(UINT templateId, Window* parent) : CVelmoBaseDlg(templateId, parent)
{
    // A bar shown on top never takes the focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

CVCBarDlg::~CVCBarDlg()
{
    if (!IsDestroyed())
        DestroyWindow();
}

UINT CVCBarDlg::EdgeCode() const
{
    switch (m_nEdge) {
    case 0: return ABE_LEFT;
    case 1: return ABE_TOP;
    case 3: return ABE_BOTTOM;
    default: return ABE_RIGHT;
    }
}

UINT_PTR CVCBarDlg::Tell(DWORD message)
{
    APPBARDATA data;
    data.hWnd = this;
    data.uCallbackMessage = WM_APPBAR_NOTIFY;
    data.uEdge = EdgeCode();
    return SHAppBarMessage(message, &data);
}

bool CVCBarDlg::RegisterAppBar()
{
    m_bRegistered = Tell(ABM_NEW) != 0;
    return m_bRegistered || IsEmbeddedWindows();
}

void CVCBarDlg::UnregisterAppBar()
{
    Tell(ABM_REMOVE);
    m_bRegistered = false;
}

bool CVCBarDlg::IsVisible() const { return !IsDestroyed() && isVisible(); }

void CVCBarDlg::SetAppBarPos()
{
    const SIZE screen = AppBarScreenSize();
    const int t = m_nThickness;
    APPBARDATA data;
    data.hWnd = this;
    data.uCallbackMessage = WM_APPBAR_NOTIFY;
    data.uEdge = EdgeCode();
    switch (data.uEdge) {
    case ABE_LEFT: data.rc = RECT{0, 0, t, screen.cy}; break;
    case ABE_TOP: data.rc = RECT{0, 0, screen.cx, t}; break;
    case ABE_BOTTOM: data.rc = RECT{0, screen.cy - t, screen.cx, screen.cy}; break;
    default: data.rc = RECT{screen.cx - t, 0, screen.cx, screen.cy}; break;
    }
    SHAppBarMessage(ABM_QUERYPOS, &data);
    // The desktop may have moved the strip beside another panel: the thickness counts from the side
    // it kept.
    switch (data.uEdge) {
    case ABE_LEFT: data.rc.right = data.rc.left + t; break;
    case ABE_TOP: data.rc.bottom = data.rc.top + t; break;
    case ABE_BOTTOM: data.rc.top = data.rc.bottom - t; break;
    default: data.rc.left = data.rc.right - t; break;
    }
    SHAppBarMessage(ABM_SETPOS, &data);
    setGeometry(data.rc.left, data.rc.top, RectWidth(data.rc), RectHeight(data.rc));
    show();
    raise();
}

LRESULT CVCBarDlg::OnAppBarNotify(WPARAM code, LPARAM)
{
    switch (code) {
    case ABN_STATECHANGE: {
        const bool onTop = Tell(ABM_GETSTATE) == ABS_ALWAYSONTOP;
        if (onTop != ((GetExStyle() & WS_EX_TOPMOST) != 0))
            ModifyStyleEx(onTop ? 0 : WS_EX_TOPMOST, onTop ? WS_EX_TOPMOST : 0);
        raise();
        break;
    }
    case ABN_POSCHANGED:
        SetAppBarPos();
        break;
    case ABN_FULLSCREENAPP:
        Tell(ABM_GETSTATE);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CVCBarDlg::OnActivateMsg(WPARAM state, LPARAM lParam)
{
    const LRESULT result = OnActivate(state, lParam);
    Tell(ABM_ACTIVATE);
    return result;
}

LRESULT CVCBarDlg::OnWindowPosChangedMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_WINDOWPOSCHANGED, wParam, lParam);
    Tell(ABM_WINDOWPOSCHANGED);
    return result;
}

LRESULT CVCBarDlg::OnDisplayChangeMsg(WPARAM, LPARAM)
{
    if (IsVisible())
        SetAppBarPos();
    return 0;
}

LRESULT CVCBarDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    // Registered or not: the desktop forgets the bar with its window.
    UnregisterAppBar();
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}
