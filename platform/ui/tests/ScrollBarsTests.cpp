// The scroll-bar function table over a window's own scroll state, window properties, subclass
// procedures and the frame recalculation they drive.
#include "platform/ui/ScrollBars.h"

#include <gtest/gtest.h>

namespace scroll_bars_tests {

using namespace win::ui;

namespace {

class PlainWnd : public Window {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnValue(WPARAM w, LPARAM) { return static_cast<LRESULT>(w) * 2; }
};

BEGIN_MESSAGE_MAP(PlainWnd, Window)
ON_MESSAGE(WM_APP + 7, &PlainWnd::OnValue)
END_MESSAGE_MAP()

TEST(ScrollBarTable, OwnFunctionsKeepTheWindowsState)
{
    PlainWnd w;
    const HWND h = w.GetSafeHwnd();
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 49;
    si.nPage = 80; // larger than the range: cut to it
    si.nPos = 70;  // beyond the range: cut to it
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, FALSE), 49);
    SCROLLINFO out;
    out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &out));
    EXPECT_EQ(out.nMax, 49);
    EXPECT_EQ(out.nPage, 50u);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), w.GetScrollPos(SB_VERT));
    EXPECT_EQ(SetScrollPos(h, SB_VERT, 3, FALSE), 49);
    int lo = -1, hi = -1;
    EXPECT_TRUE(GetScrollRange(h, SB_VERT, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_FALSE(GetScrollInfo(h, SB_CTL, &out));
    EXPECT_FALSE(GetScrollInfo(nullptr, SB_VERT, &out));
    EXPECT_TRUE(ShowScrollBar(h, SB_BOTH, TRUE));
    EXPECT_EQ(w.GetStyle() & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
    EXPECT_TRUE(ShowScrollBar(h, SB_HORZ, FALSE));
    EXPECT_EQ(w.GetStyle() & (WS_HSCROLL | WS_VSCROLL), WS_VSCROLL);
}

TEST(ScrollBarTable, ReplacedEntriesAreCalledAndRestorable)
{
    PlainWnd w;
    const ScrollBarFunctions saved = ScrollBarTable();
    ScrollBarTable().GetScrollPos = [](HWND, int) { return 1234; };
    EXPECT_EQ(GetScrollPos(w.GetSafeHwnd(), SB_HORZ), 1234);
    ScrollBarTable() = saved;
    EXPECT_EQ(GetScrollPos(w.GetSafeHwnd(), SB_HORZ), 0);
}

TEST(WindowProperties, KeptPerWindowAndName)
{
    int a = 0, b = 0;
    {
        PlainWnd w1, w2;
        EXPECT_TRUE(SetPropW(w1.GetSafeHwnd(), u"P", &a));
        EXPECT_TRUE(SetPropW(w2.GetSafeHwnd(), u"P", &b));
        EXPECT_EQ(GetPropW(w1.GetSafeHwnd(), u"P"), &a);
        EXPECT_EQ(GetPropW(w2.GetSafeHwnd(), u"P"), &b);
        EXPECT_EQ(GetPropW(w1.GetSafeHwnd(), u"Q"), nullptr);
        EXPECT_EQ(RemovePropW(w1.GetSafeHwnd(), u"P"), &a);
        EXPECT_EQ(GetPropW(w1.GetSafeHwnd(), u"P"), nullptr);
        EXPECT_FALSE(SetPropW(nullptr, u"P", &a));
    }
    PlainWnd later; // a gone window's property never shows on another
    EXPECT_EQ(GetPropW(later.GetSafeHwnd(), u"P"), nullptr);
}

// A subclass procedure that doubles the answers of WM_APP + 7 and takes WM_NCCALCSIZE to leave a
// 4-pixel frame at the right.
WNDPROC g_previous = nullptr;
LRESULT Subclass(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCALCSIZE) {
        reinterpret_cast<RECT*>(lParam)->right -= 4;
        return 0;
    }
    const LRESULT r = CallWindowProcW(g_previous, h, message, wParam, lParam);
    return message == WM_APP + 7 ? r * 2 : r;
}

TEST(WindowSubclass, SeesMessagesFirstAndDrivesTheFrame)
{
    PlainWnd w;
    w.resize(50, 30);
    EXPECT_EQ(w.SendMessage(WM_APP + 7, 5), 10);
    g_previous = w.SetSubclassProc(Subclass);
    EXPECT_EQ(g_previous, nullptr);
    EXPECT_EQ(w.SendMessage(WM_APP + 7, 5), 20);
    EXPECT_TRUE(RecalcFrame(w.GetSafeHwnd()));
    EXPECT_EQ(w.NonClientInsets(), QMargins(0, 0, 4, 0));
    EXPECT_EQ(w.GetClientRect().right, 46);
    EXPECT_EQ(w.SetSubclassProc(nullptr), &Subclass);
    RecalcFrame(w.GetSafeHwnd());
    EXPECT_EQ(w.NonClientInsets(), QMargins());
    EXPECT_EQ(w.SendMessage(WM_APP + 7, 5), 10);
}

} // namespace

} // namespace scroll_bars_tests
