// Skinned scroll bars on offscreen windows: the function table and its replacements, the scroll
// state's clamping, thumb and portion geometry, the bars as painted, and clicks, drags and hover
// driven by QTest with the scroll messages recorded in order. Timers are delivered by hand (no GUI
// loop is set, so none is armed), so the repeat and hover steps run exactly when a test says.
#include "guiutils/SkinScrollbars.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QImage>

namespace skin_scrollbars_tests {

using namespace win::ui;
using skintest::FrameColour;
using skintest::Near;

namespace {

class ListWnd : public Window {
    DECLARE_MESSAGE_MAP()
public:
    LRESULT OnScroll(WPARAM w, LPARAM) { return messages.push_back(w), 0; }
    std::vector<WPARAM> messages;
};

BEGIN_MESSAGE_MAP(ListWnd, Window)
ON_MESSAGE(WM_VSCROLL, &ListWnd::OnScroll)
ON_MESSAGE(WM_HSCROLL, &ListWnd::OnScroll)
END_MESSAGE_MAP()

SCROLLINFO Info(int nMin, int nMax, UINT page, int pos)
{
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = nMin;
    si.nMax = nMax;
    si.nPage = page;
    si.nPos = pos;
    return si;
}

QColor Rgb(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

class SkinScrollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SkinScrollbars_InstallHooks(), 1);
        wnd.resize(120, 100);
        wnd.ModifyStyle(0, WS_VSCROLL | WS_HSCROLL);
        wnd.show();
    }
    void TearDown() override
    {
        if (SkinScrollbars_StateOf(hwnd()))
            SkinScrollbars_Uninstall(&wnd);
        SkinScrollbars_RemoveHooks();
    }
    HWND hwnd() { return wnd.GetSafeHwnd(); }
    void Skin(bool horz = true)
    {
        ASSERT_EQ(SkinScrollbars_Install(&state, &wnd), 1);
        state.vert.style = 2;
        SCROLLINFO v = Info(0, 99, 10, 0);
        SetScrollInfo(hwnd(), SB_VERT, &v, TRUE);
        SCROLLINFO h = Info(0, horz ? 199 : 0, horz ? 50 : 0, 0);
        SetScrollInfo(hwnd(), SB_HORZ, &h, TRUE);
    }
    QImage Grab() { return wnd.grab().toImage(); }
    void Timer(UINT_PTR id) { wnd.SendMessage(WM_TIMER, id, 0); }

    ListWnd wnd;
    SkinScrollState state;
};

TEST_F(SkinScrollTest, SetScrollInfoClampsPageAndPosition)
{
    Skin();
    SCROLLINFO si = Info(0, 99, 10, 95);
    EXPECT_EQ(SetScrollInfo(hwnd(), SB_VERT, &si, TRUE), 90);
    SCROLLINFO out;
    out.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(hwnd(), SB_VERT, &out));
    EXPECT_EQ(out.nPos, 90);
    EXPECT_EQ(out.nPage, 10u);
    si = Info(0, 99, 0, 100);
    EXPECT_EQ(SetScrollInfo(hwnd(), SB_VERT, &si, TRUE), 100);
    si = Info(0, 9, 50, 0); // a page larger than the range shrinks to it
    SetScrollInfo(hwnd(), SB_VERT, &si, FALSE);
    EXPECT_EQ(state.vert.info.nPage, 10u);

    EXPECT_EQ(SetScrollPos(hwnd(), SB_VERT, -5, TRUE), 0);
    EXPECT_EQ(GetScrollPos(hwnd(), SB_VERT), 0);
    int lo = 0, hi = 0;
    EXPECT_TRUE(GetScrollRange(hwnd(), SB_VERT, &lo, &hi));
    EXPECT_EQ(hi, 9);
    EXPECT_FALSE(GetScrollRange(hwnd(), SB_VERT, &lo, nullptr));

    // Skinned values never reach the window's own state.
    EXPECT_EQ(wnd.GetScrollPage(SB_VERT), 0u);

    // The arrows' flags: SB_BOTH answers whether both changed.
    EXPECT_TRUE(EnableScrollBar(hwnd(), SB_VERT, ESB_DISABLE_LTUP));
    EXPECT_FALSE(EnableScrollBar(hwnd(), SB_BOTH, ESB_DISABLE_LTUP));
    EXPECT_EQ(state.horz.flags & 3, ESB_DISABLE_LTUP);

    // A page as large as the range leaves nothing to scroll: the bar went.
    EXPECT_EQ(state.vert.shown, 0);
    si = Info(0, 99, 10, 0);
    SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
    EXPECT_EQ(state.vert.shown, 1);
    // Hiding a bar drops its style bit and its room.
    EXPECT_TRUE(ShowScrollBar(hwnd(), SB_HORZ, FALSE));
    EXPECT_FALSE(wnd.GetStyle() & WS_HSCROLL);
    EXPECT_EQ(state.horz.shown, 0);
    EXPECT_EQ(wnd.NonClientInsets(), QMargins(0, 0, 10, 0));
}

TEST_F(SkinScrollTest, OtherBarsAndPlainWindowsReachTheSavedFunctions)
{
    SkinScrollbars_RemoveHooks();
    // A stand-in for the layer's own GetScrollInfo, saved by the hooks: every call that is not
    // skinned must land here exactly once (never looping back through the table).
    static int calls = 0;
    calls = 0;
    ScrollBarTable().GetScrollInfo = [](HWND h, int bar, SCROLLINFO* si) -> BOOL {
        ++calls;
        return SystemScrollBarFunctions().GetScrollInfo(h, bar, si);
    };
    ASSERT_EQ(SkinScrollbars_InstallHooks(), 1);
    EXPECT_EQ(SkinScrollbars_InstallHooks(), 1); // already done
    Skin();
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    const int before = calls;
    EXPECT_FALSE(GetScrollInfo(hwnd(), SB_CTL, &si)); // no bar control here
    EXPECT_EQ(calls, before + 1);

    ListWnd plain;
    plain.SetScrollRange(SB_VERT, 0, 40, FALSE);
    plain.SetScrollPos(SB_VERT, 7, FALSE);
    ASSERT_TRUE(GetScrollInfo(plain.GetSafeHwnd(), SB_VERT, &si));
    EXPECT_EQ(calls, before + 2);
    EXPECT_EQ(si.nPos, 7);
    EXPECT_EQ(si.nMax, 40);

    SkinScrollbars_RemoveHooks();
    EXPECT_EQ(ScrollBarTable().SetScrollInfo, SystemScrollBarFunctions().SetScrollInfo);
    EXPECT_NE(ScrollBarTable().GetScrollInfo, SystemScrollBarFunctions().GetScrollInfo); // the stand-in is back
    ScrollBarTable() = SystemScrollBarFunctions();
    ASSERT_EQ(SkinScrollbars_InstallHooks(), 1);
}

TEST(SkinScrollGeometry, ThumbAndPortions)
{
    SkinScrollBar sb;
    const RECT bar{0, 0, 100, 10};
    struct Case {
        int nMin, nMax;
        UINT page;
        int pos;
        int size, at;
    };
    const Case cases[] = {
        {0, 99, 10, 0, 16, 10},   // raised to the minimum size
        {0, 99, 10, 90, 16, 74},  // at the end of the track
        {0, 99, 50, 25, 40, 30},
        {0, 99, 0, 50, 10, 45},   // no page: the arrow's size
        {0, 0, 1, 0, 80, 10},     // a zero denominator: the thumb sits at the start
        {5, 4, 1, 5, 0, 10},      // a negative range: no thumb
        {INT32_MIN, INT32_MAX, 1, 0, 16, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMax);
        sb.info = Info(c.nMin, c.nMax, c.page, c.pos);
        int size = -1, at = -1;
        SkinScrollbars_CalcThumb(sb, bar, &size, &at);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(at, c.at);
    }
    sb.info = Info(0, 99, 10, 0); // thumb 10..26
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 5, 5), 0);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 95, 5), 1);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 15, 5), 5);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 50, 5), 3);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 50, 12), -1);
    sb.info = Info(0, 99, 10, 50);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, bar, 20, 5), 2);
    // A 15-pixel bar: two arrows of 7, the middle pixel belongs to neither.
    const RECT small{0, 0, 15, 10};
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, small, 6, 5), 0);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, small, 8, 5), 1);
    EXPECT_EQ(SkinScrollbars_HitPortion(sb, small, 7, 5), -1);
}

TEST_F(SkinScrollTest, BarsArePaintedInTheFrame)
{
    Skin();
    QImage standard = Grab(); // the horizontal bar's arrows in the standard look (style 0)
    EXPECT_TRUE(Near(standard.pixel(3, 93), QColor(0xF0, 0xF0, 0xF0)));
    state.horz.style = 1; // skinned, not hot-tracked
    wnd.SendMessage(WM_NCPAINT, 1);
    EXPECT_EQ(wnd.NonClientInsets(), QMargins(0, 0, 10, 10));
    EXPECT_EQ(wnd.CallProc(WM_NCHITTEST, 0, MAKELPARAM(wnd.GetWindowRect().left + 115, wnd.GetWindowRect().top + 50)),
              HTVSCROLL);
    EXPECT_EQ(wnd.CallProc(WM_NCHITTEST, 0, MAKELPARAM(wnd.GetWindowRect().left + 50, wnd.GetWindowRect().top + 95)),
              HTHSCROLL);
    const QImage img = Grab();
    // Vertical bar x 110..119, y 0..89: arrows 10 pixels, the thumb (16) right after the up arrow.
    EXPECT_TRUE(Near(img.pixel(115, 15), Rgb(0x6D6D6D)));  // thumb face
    EXPECT_TRUE(Near(img.pixel(110, 15), Rgb(0x424242)));  // thumb border
    EXPECT_TRUE(Near(img.pixel(115, 60), Rgb(0x424242)));  // track
    EXPECT_TRUE(Near(img.pixel(110, 90), Rgb(0x5E5E5E)));  // corner box
    EXPECT_TRUE(Near(img.pixel(115, 95), Rgb(0x434343)));  // and its inset
    // Horizontal bar: the left arrow shows frame 0 of its strip inside its outline.
    EXPECT_TRUE(Near(img.pixel(5, 95), FrameColour(13003, 0)));
    EXPECT_TRUE(Near(img.pixel(0, 95), Rgb(0x424242)));
    // The horizontal thumb's upper fill (normal look) between the track ends.
    // The horizontal thumb (x 10..32) in its normal look: its frame colour inside the outlines, and the
    // grip's frame 0 centred at the top.
    EXPECT_TRUE(Near(img.pixel(12, 94), Rgb(0x434343)));
    EXPECT_TRUE(Near(img.pixel(20, 95), FrameColour(13005, 0)));
}

TEST_F(SkinScrollTest, FifteenPixelBarSharesItBetweenTheArrows)
{
    wnd.resize(15, 60);
    Skin();
    ShowScrollBar(hwnd(), SB_VERT, FALSE);
    state.horz.style = 1;
    wnd.SendMessage(WM_NCPAINT, 1);
    const QImage img = Grab();
    const int y = 55;
    EXPECT_TRUE(Near(img.pixel(3, y), FrameColour(13003, 0)));
    EXPECT_TRUE(Near(img.pixel(7, y), Rgb(0x424242)));
    EXPECT_TRUE(Near(img.pixel(11, y), FrameColour(13003, 0))); // both boxes lie before the strip's width
}

TEST_F(SkinScrollTest, ArrowClickRepeatsOnlyOverTheArrowAndEndsWithEndScroll)
{
    Skin();
    const QPoint down(115, 85);
    skintest::Press(&wnd, down);
    ASSERT_EQ(wnd.messages, (std::vector<WPARAM>{SB_LINEDOWN}));
    Timer(kRepeatFirstTimer);
    Timer(kRepeatTimer);
    EXPECT_EQ(wnd.messages.size(), 2u);
    skintest::Move(&wnd, QPoint(50, 40)); // off the arrow: no repetition
    Timer(kRepeatTimer);
    EXPECT_EQ(wnd.messages.size(), 2u);
    skintest::Move(&wnd, down); // back on it: it resumes
    Timer(kRepeatTimer);
    EXPECT_EQ(wnd.messages.size(), 3u);
    skintest::Release(&wnd, down);
    EXPECT_EQ(wnd.messages, (std::vector<WPARAM>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(state.clickedBar, -1);
}

TEST_F(SkinScrollTest, DragSendsTrackPositionsSnapsBackSidewaysAndEndsWithThumbPosition)
{
    Skin();
    // Thumb at y 10..25 of a track 10..79 (70 long): positions scale by (99 - 10 + 1) / (70 - 16).
    skintest::Move(&wnd, QPoint(115, 12));
    skintest::Press(&wnd, QPoint(115, 12));
    skintest::Move(&wnd, QPoint(115, 39)); // 27 pixels down
    skintest::Move(&wnd, QPoint(115 - 50, 39)); // far sideways: back to the start
    skintest::Move(&wnd, QPoint(115 - 20, 39)); // within 24 pixels: follows again
    skintest::Release(&wnd, QPoint(115 - 20, 39));
    const WPARAM track = SB_THUMBTRACK;
    // The press itself sends nothing: the last position sent starts as -nPos, here 0, which the
    // thumb's place matches.
    EXPECT_EQ(wnd.messages, (std::vector<WPARAM>{MAKEWPARAM(track, 45), MAKEWPARAM(track, 0), MAKEWPARAM(track, 45),
                                                  MAKEWPARAM(SB_THUMBPOSITION, 45), SB_ENDSCROLL}));
    EXPECT_EQ(state.thumbDragging, 0);
    // The position itself is the program's to set.
    EXPECT_EQ(GetScrollPos(hwnd(), SB_VERT), 0);
    EXPECT_EQ(state.vert.info.nTrackPos, 45);
}

TEST_F(SkinScrollTest, SetScrollRangeIsIgnoredWhileDragging)
{
    Skin();
    skintest::Move(&wnd, QPoint(115, 12));
    skintest::Press(&wnd, QPoint(115, 12));
    EXPECT_EQ(state.thumbDragging, 1);
    EXPECT_EQ(SetScrollRange(hwnd(), SB_VERT, 0, 500, TRUE), 0);
    EXPECT_EQ(state.vert.info.nMax, 99);
    skintest::Release(&wnd, QPoint(115, 12));
    EXPECT_TRUE(SetScrollRange(hwnd(), SB_VERT, 0, 500, TRUE));
    EXPECT_EQ(state.vert.info.nMax, 500);
}

TEST_F(SkinScrollTest, HoverTracksThePortionAndEndsWhenThePointerLeaves)
{
    Skin();
    skintest::Move(&wnd, QPoint(115, 50));
    EXPECT_EQ(state.hoverBar, SB_VERT);
    EXPECT_EQ(state.hoverTimerId, kHoverTimer);
    Timer(kHoverTimer);
    EXPECT_EQ(state.hoverPortion, kPortionPageDown);
    skintest::Move(&wnd, QPoint(115, 5));
    Timer(kHoverTimer);
    EXPECT_EQ(state.hoverPortion, kPortionLineUp);
    skintest::Move(&wnd, QPoint(40, 40));
    Timer(kHoverTimer);
    EXPECT_EQ(state.hoverBar, -1);
    EXPECT_EQ(state.hoverPortion, -1);

    // A hot-tracked horizontal bar shows the hovered arrow's hot frame.
    state.horz.style = 2;
    skintest::Move(&wnd, QPoint(5, 95));
    EXPECT_EQ(state.hoverBar, SB_HORZ);
    Timer(kHoverTimer);
    EXPECT_EQ(state.hoverPortion, kPortionLineUp);
    EXPECT_TRUE(Near(Grab().pixel(5, 95), FrameColour(13003, 1)));
}

TEST_F(SkinScrollTest, UninstallRestoresTheWindow)
{
    Skin();
    EXPECT_EQ(wnd.GetSubclassProc(), &SkinScrollbars_WndProc);
    EXPECT_EQ(SkinScrollbars_Uninstall(&wnd), 0);
    EXPECT_EQ(wnd.GetSubclassProc(), nullptr);
    EXPECT_EQ(wnd.NonClientInsets(), QMargins());
    EXPECT_NE(SkinScrollbars_Uninstall(&wnd), 0);
    EXPECT_EQ(SkinScrollbars_Install(nullptr, &wnd), 0);
}

TEST_F(SkinScrollTest, AStateThatGoesFirstUnhooksItsWindow)
{
    SkinScrollbars_SetMinThumbSize(&wnd, 30);
    {
        SkinScrollState early;
        ASSERT_EQ(SkinScrollbars_Install(&early, &wnd), 1);
        SkinScrollbars_SetMinThumbSize(&wnd, -1);
        EXPECT_EQ(early.vert.minThumbSize, 16);
    }
    EXPECT_EQ(SkinScrollbars_StateOf(hwnd()), nullptr);
    EXPECT_EQ(wnd.GetSubclassProc(), nullptr);
    wnd.SendMessage(WM_NCPAINT, 1);
    SCROLLINFO si = Info(0, 10, 2, 3);
    EXPECT_EQ(SetScrollInfo(hwnd(), SB_VERT, &si, FALSE), 3); // the window's own state again
}

} // namespace

} // namespace skin_scrollbars_tests
