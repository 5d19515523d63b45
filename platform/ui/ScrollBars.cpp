#include "platform/ui/ScrollBars.h"

#include <algorithm>
#include <map>
#include <utility>

namespace win::ui {
namespace {

bool IsWindowBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

int SysSetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !info || !IsWindowBar(bar))
        return 0;
    if (info->fMask & SIF_RANGE)
        w->SetScrollRange(bar, info->nMin, info->nMax, FALSE);
    if (info->fMask & SIF_PAGE) {
        int lo = 0, hi = 0;
        w->GetScrollRange(bar, &lo, &hi);
        w->SetScrollPage(bar, std::min<UINT>(info->nPage, static_cast<UINT>(hi - lo + 1)));
    }
    if (info->fMask & SIF_POS)
        w->SetScrollPos(bar, info->nPos, FALSE);
    if (redraw)
        w->update();
    return w->GetScrollPos(bar);
}

int SysGetScrollPos(HWND hwnd, int bar)
{
    Window* w = Window::FromHandle(hwnd);
    return w && IsWindowBar(bar) ? w->GetScrollPos(bar) : 0;
}

int SysSetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    Window* w = Window::FromHandle(hwnd);
    return w && IsWindowBar(bar) ? w->SetScrollPos(bar, pos, redraw) : 0;
}

BOOL SysSetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !IsWindowBar(bar))
        return FALSE;
    w->SetScrollRange(bar, minPos, maxPos, redraw);
    return TRUE;
}

BOOL SysEnableScrollBar(HWND hwnd, UINT, UINT) { return Window::FromHandle(hwnd) ? TRUE : FALSE; }

BOOL SysGetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !info || !IsWindowBar(bar))
        return FALSE;
    if (info->fMask & SIF_RANGE)
        w->GetScrollRange(bar, &info->nMin, &info->nMax);
    if (info->fMask & SIF_PAGE)
        info->nPage = w->GetScrollPage(bar);
    if (info->fMask & SIF_POS)
        info->nPos = w->GetScrollPos(bar);
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = w->GetScrollPos(bar);
    return TRUE;
}

BOOL SysGetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w || !IsWindowBar(bar) || !minPos || !maxPos)
        return FALSE;
    w->GetScrollRange(bar, minPos, maxPos);
    return TRUE;
}

BOOL SysShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w)
        return FALSE;
    DWORD bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH)
        bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH)
        bits |= WS_VSCROLL;
    w->ModifyStyle(show ? 0 : bits, show ? bits : 0);
    return TRUE;
}

constexpr ScrollBarFunctions kSystem{SysSetScrollInfo, SysGetScrollPos,  SysSetScrollPos,    SysSetScrollRange,
                                     SysEnableScrollBar, SysGetScrollInfo, SysGetScrollRange, SysShowScrollBar};

std::map<std::pair<HWND, std::u16string>, void*>& Props()
{
    static thread_local std::map<std::pair<HWND, std::u16string>, void*> props;
    return props;
}

// Properties of windows that are gone are dropped whenever a property is set.
void DropPropsOfGoneWindows()
{
    for (auto it = Props().begin(); it != Props().end();)
        it = Window::FromHandle(it->first.first) ? std::next(it) : Props().erase(it);
}

} // namespace

ScrollBarFunctions& ScrollBarTable()
{
    static ScrollBarFunctions table = kSystem;
    return table;
}

const ScrollBarFunctions& SystemScrollBarFunctions() { return kSystem; }

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    return ScrollBarTable().SetScrollInfo(hwnd, bar, info, redraw);
}
int GetScrollPos(HWND hwnd, int bar) { return ScrollBarTable().GetScrollPos(hwnd, bar); }
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) { return ScrollBarTable().SetScrollPos(hwnd, bar, pos, redraw); }
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    return ScrollBarTable().SetScrollRange(hwnd, bar, minPos, maxPos, redraw);
}
BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows) { return ScrollBarTable().EnableScrollBar(hwnd, which, arrows); }
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) { return ScrollBarTable().GetScrollInfo(hwnd, bar, info); }
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    return ScrollBarTable().GetScrollRange(hwnd, bar, minPos, maxPos);
}
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) { return ScrollBarTable().ShowScrollBar(hwnd, bar, show); }

BOOL SetPropW(HWND hwnd, const std::u16string& name, void* value)
{
    if (!Window::FromHandle(hwnd))
        return FALSE;
    DropPropsOfGoneWindows();
    Props()[{hwnd, name}] = value;
    return TRUE;
}

void* GetPropW(HWND hwnd, const std::u16string& name)
{
    const auto it = Props().find({hwnd, name});
    return it == Props().end() || !Window::FromHandle(hwnd) ? nullptr : it->second;
}

void* RemovePropW(HWND hwnd, const std::u16string& name)
{
    const auto it = Props().find({hwnd, name});
    if (it == Props().end())
        return nullptr;
    void* value = it->second;
    Props().erase(it);
    return value;
}

BOOL RecalcFrame(HWND hwnd)
{
    Window* w = Window::FromHandle(hwnd);
    if (!w)
        return FALSE;
    RECT r{0, 0, w->width(), w->height()};
    w->CallProc(WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    const QMargins insets(r.left, r.top, w->width() - r.right, w->height() - r.bottom);
    if (insets != w->NonClientInsets())
        w->SetNonClientInsets(insets);
    w->Invalidate();
    return TRUE;
}

} // namespace win::ui
