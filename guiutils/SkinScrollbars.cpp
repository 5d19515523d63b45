#include "guiutils/SkinScrollbars.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "platform/ui/gdi/FrameControl.h"
#include "runtime/ImportHooks.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstdint>

using namespace win::ui;

namespace {

constexpr COLORREF kTrack = 0x424242, kVertThumbFace = 0x6D6D6D, kCorner = 0x5E5E5E, kCornerInset = 0x434343,
                   kHorzThumbTopLine = 0x4C4C4C, kHorzThumbOuter = 0x5E5E5E;
// The system's scroll-bar colour (COLOR_SCROLLBAR) of the default scheme.
constexpr COLORREF kScrollBarSystemColour = 0xC8C8C8;
constexpr int kArrowFrame = 15;
constexpr int kGripWidth = 12;
constexpr int kDragSideways = 24, kDragEnds = 48;
constexpr UINT kRepeatFirstMs = 300, kRepeatMs = 55, kHoverMs = 20;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

struct ThumbLook {
    int grip;
    COLORREF frame, upperFill, lightLine, lowerFill, darkLine;
};
constexpr ThumbLook kThumbLooks[3] = {
    {0, 0x434343, 0xA5A5A5, 0x929292, 0x676767, 0x2A2A2A}, // normal
    {1, 0x6C6C6C, 0xD3D3D3, 0xBFBFBF, 0x919191, 0x505050}, // hot
    {2, 0x444444, 0x848484, 0x757575, 0x525252, 0x2A2A2A}, // pressed
};
enum BarLook { kNormal = 0, kHot = 1, kPressed = 2 };

// a * b / c rounded, as the window system's MulDiv; a zero divisor gives 0 here (the thumb then sits
// at the start) rather than a fault from a foreign range.
int MulDivSafe(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    int64_t p = a * b;
    const int64_t half = (c < 0 ? -c : c) / 2;
    p += ((p < 0) != (c < 0)) ? -half : half;
    return static_cast<int>(p / c);
}

int Pixels(int encoded) { return encoded < 0 ? -encoded * 10 : encoded; }

RECT Swap(const RECT& r) { return RECT{r.top, r.left, r.bottom, r.right}; }

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool CanScroll(const SCROLLINFO& si)
{
    return si.nMax >= static_cast<int>(si.nPage) && !(si.nMax == 0 && si.nPage == 0) && si.nMin < si.nMax;
}

bool BarActive(const SkinScrollBar& sb)
{
    return (sb.flags & 3) != 3 && (CanScroll(sb.info) || (sb.flags & SkinScrollBar::kAlwaysThumb));
}

// The functions the replacements stand in front of; the layer's own until the hooks are installed.
ScrollBarFunctions g_saved = SystemScrollBarFunctions();
bool g_hooked = false;
std::array<ApiHook, 8> g_records{};

const ScrollBarFunctions& RealScrollBars() { return g_hooked ? g_saved : SystemScrollBarFunctions(); }

SkinScrollBar* BarOf(SkinScrollState* s, int bar)
{
    if (!s)
        return nullptr;
    return bar == SB_HORZ ? &s->horz : bar == SB_VERT ? &s->vert : nullptr;
}

POINT ToWindow(Window* w, POINT screen)
{
    const RECT r = w->GetWindowRect();
    return POINT{screen.x - r.left, screen.y - r.top};
}

POINT CursorInWindow(Window* w) { return ToWindow(w, Window::GetCursorPos()); }

void RepaintNonClient(HWND hwnd) { SendMessageW(hwnd, WM_NCPAINT, 1, 0); }

// The bar's rectangle along x, and the point along x.
RECT AlongX(const SkinScrollBar& sb, const RECT& r) { return sb.kind == 1 ? Swap(r) : r; }
POINT AlongX(const SkinScrollBar& sb, POINT p) { return sb.kind == 1 ? POINT{p.y, p.x} : p; }

class BarPainter {
public:
    BarPainter(SkinScrollState& s, Window* w, HDC dc) : m_s(s), m_w(w), m_dc(dc), m_cdc(dc) {}

    void Fill(const SkinScrollBar& sb, RECT along, COLORREF colour)
    {
        if (along.right > along.left && along.bottom > along.top)
            m_cdc.FillSolidRect(colour, sb.kind == 1 ? Swap(along) : along);
    }

    // One bar; `pressed` the portion drawn pressed; `dragThumb` a thumb position to draw instead of
    // the computed one (-1: none).
    void DrawBar(SkinScrollBar& sb, int pressed, int dragThumb = -1)
    {
        const RECT real = SkinScrollbars_BarRect(m_s, m_w, sb.kind);
        if (real.right <= real.left || real.bottom <= real.top)
            return;
        const RECT bar = AlongX(sb, real);
        const int length = bar.right - bar.left;
        int b = Pixels(sb.arrowLength);
        const bool canScroll = CanScroll(sb.info);
        const bool bothOff = !canScroll && !(sb.flags & SkinScrollBar::kAlwaysThumb);
        const bool firstInactive = (sb.flags & SkinScrollBar::kDisableLtUp) || bothOff;
        const bool secondInactive = (sb.flags & SkinScrollBar::kDisableRtDn) || bothOff;
        const bool hovered = sb.style == 2 && m_s.hoverBar == sb.kind;
        auto arrowLook = [&](int portion, bool inactive) {
            if (pressed == portion)
                return kPressed;
            return hovered && m_s.hoverPortion == portion && !inactive ? kHot : kNormal;
        };
        if (2 * b >= length) {
            const int half = length / 2;
            DrawArrow(sb, RECT{bar.left, bar.top, bar.left + half, bar.bottom}, arrowLook(0, firstInactive), firstInactive,
                      true);
            DrawArrow(sb, RECT{bar.right - half, bar.top, bar.right, bar.bottom}, arrowLook(1, secondInactive),
                      secondInactive, false);
            Fill(sb, RECT{bar.left + half, bar.top, bar.right - half, bar.bottom}, kTrack);
            return;
        }
        DrawArrow(sb, RECT{bar.left, bar.top, bar.left + b, bar.bottom}, arrowLook(0, firstInactive), firstInactive, true);
        DrawArrow(sb, RECT{bar.right - b, bar.top, bar.right, bar.bottom}, arrowLook(1, secondInactive), secondInactive,
                  false);
        const int start = bar.left + b, end = bar.right - b;
        int size = 0, pos = 0;
        SkinScrollbars_CalcThumb(sb, bar, &size, &pos);
        if (dragThumb >= 0)
            pos = dragThumb;
        if (size > 0 && size <= end - start && canScroll && (sb.flags & 3) != 3) {
            Fill(sb, RECT{start, bar.top, pos, bar.bottom}, kTrack);
            Fill(sb, RECT{pos + size, bar.top, end, bar.bottom}, kTrack);
            BarLook look = kNormal;
            if (sb.style != 0) {
                if (pressed == kPortionThumb)
                    look = kPressed;
                else if (hovered && m_s.hoverPortion == kPortionThumb)
                    look = kHot;
            }
            DrawThumb(sb, RECT{pos, bar.top, pos + size, bar.bottom}, look);
            return;
        }
        Fill(sb, RECT{start, bar.top, end, bar.bottom}, kTrack);
        if (!canScroll && (sb.flags & SkinScrollBar::kAlwaysThumb) && sb.minThumbSize < end - start) {
            DrawThumb(sb, RECT{start, bar.top, end - 1, bar.bottom}, kNormal);
            Fill(sb, RECT{end - 1, bar.top, end, bar.bottom}, kScrollBarSystemColour);
        }
    }

    void DrawCorner()
    {
        const RECT h = SkinScrollbars_BarRect(m_s, m_w, SB_HORZ), v = SkinScrollbars_BarRect(m_s, m_w, SB_VERT);
        const RECT corner{v.left, h.top, v.right, h.bottom};
        m_cdc.FillSolidRect(kCorner, corner);
        m_cdc.FillSolidRect(kCornerInset, RECT{corner.left + 1, corner.top + 1, corner.right - 1, corner.bottom - 1});
    }

private:

    // `first`: the left/up arrow.
    void DrawArrow(const SkinScrollBar& sb, const RECT& along, BarLook look, bool inactive, bool first)
    {
        const RECT box = sb.kind == 1 ? Swap(along) : along;
        m_cdc.FrameRect(GdiTPen(kTrack, 1), box);
        if (sb.style == 0) {
            using namespace win::gdi;
            UINT state = sb.kind == 1 ? (first ? DFCS_SCROLLUP : DFCS_SCROLLDOWN)
                                      : (first ? DFCS_SCROLLLEFT : DFCS_SCROLLRIGHT);
            if (inactive)
                state |= DFCS_INACTIVE;
            if (look == kPressed)
                state |= DFCS_FLAT | DFCS_PUSHED;
            DrawFrameControl(m_dc, &box, DFC_SCROLL, state);
            return;
        }
        if (sb.kind == 1) {
            const int w = std::min<int>(kArrowFrame, box.right - box.left);
            const int h = std::min<int>(kArrowFrame, box.bottom - box.top);
            m_cdc.FillSolidRect(kTrack, RECT{box.left, box.top, box.left + w, box.top + h});
            return;
        }
        const BitmapCore& strip = box.left < m_s.leftArrow.GetWidth() + m_s.leftEdge ? m_s.leftArrow : m_s.rightArrow;
        DrawFrame(strip, kArrowFrame, look, box.left + 1, box.top + 1, box);
    }

    void DrawFrame(const BitmapCore& strip, int frameWidth, int frame, int x, int y, const RECT& clip)
    {
        QPainter* p = win::gdi::PreparePainter(m_dc);
        if (!p || strip.IsEmpty())
            return;
        p->save();
        p->setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top), Qt::IntersectClip);
        strip.DrawPart(*p, QRect(x, y, frameWidth, strip.GetHeight()), QRect(frame * frameWidth, 0, frameWidth, strip.GetHeight()));
        p->restore();
    }

    void Frame(COLORREF colour, const RECT& r) { m_cdc.FrameRect(GdiTPen(colour, 1), r); }
    void HLine(COLORREF colour, int left, int right, int y) { m_cdc.FillSolidRect(colour, RECT{left, y, right, y + 1}); }

    void DrawThumb(const SkinScrollBar& sb, const RECT& along, BarLook look)
    {
        const RECT t = sb.kind == 1 ? Swap(along) : along;
        if (sb.kind == 1) {
            m_cdc.FillSolidRect(kTrack, t);
            m_cdc.FillSolidRect(kVertThumbFace, RECT{t.left + 1, t.top + 1, t.right - 1, t.bottom - 1});
            return;
        }
        const ThumbLook& c = kThumbLooks[look];
        Frame(kTrack, t);
        Frame(kTrack, RECT{t.left + 1, t.top + 1, t.right - 1, t.bottom - 1});
        HLine(kHorzThumbTopLine, t.left + 2, t.right - 2, t.top + 2);
        const RECT outer{t.left + 1, t.top + 2, t.right - 1, t.bottom - 1};
        Frame(kHorzThumbOuter, outer);
        Frame(c.frame, RECT{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1});
        m_cdc.FillSolidRect(c.upperFill, RECT{t.left + 3, t.top + 4, t.right - 3, t.bottom - 7});
        HLine(c.lightLine, t.left + 3, t.right - 3, t.bottom - 7);
        m_cdc.FillSolidRect(c.lowerFill, RECT{t.left + 3, t.top + 11, t.right - 3, t.bottom - 3});
        HLine(c.darkLine, t.left + 3, t.right - 3, t.bottom - 3);
        const int gripX = t.left + (t.right - t.left - kGripWidth) / 2;
        DrawFrame(m_s.grip, kGripWidth, c.grip, gripX, t.top + 1, t);
    }

    SkinScrollState& m_s;
    Window* m_w;
    HDC m_dc;
    CDCEx m_cdc;
};

// Draws both bars (and the corner) on `dc`, or on the window DC when `dc` is null.
void PaintBars(SkinScrollState& s, Window* w, HDC dc, int dragThumb = -1)
{
    HDC own = dc ? nullptr : w->GetWindowDC();
    HDC target = dc ? dc : own;
    if (!target)
        return;
    BarPainter painter(s, w, target);
    for (SkinScrollBar* sb : {&s.horz, &s.vert}) {
        if (!sb->shown)
            continue;
        const bool clicked = s.clickedBar == sb->kind;
        painter.DrawBar(*sb, clicked ? s.pressedPortion : kPortionNone,
                        clicked && s.thumbDragging ? dragThumb : -1);
    }
    if (s.horz.shown && s.vert.shown)
        painter.DrawCorner();
    if (own)
        w->ReleaseDC(own);
    w->update();
}

void SendScroll(SkinScrollState& s, WPARAM wParam) { SendMessageW(s.window, s.scrollMessage, wParam, 0); }

int ThumbTrackStep(SkinScrollState& s, Window* w)
{
    SkinScrollBar& sb = s.clickedBar == SB_HORZ ? s.horz : s.vert;
    const POINT p = AlongX(sb, CursorInWindow(w));
    const RECT& bar = s.dragBar;
    const int b = Pixels(sb.arrowLength);
    const int start = bar.left + b, track = bar.right - bar.left - 2 * b;
    const RECT grown{bar.left - kDragEnds, bar.top - kDragSideways, bar.right + kDragEnds, bar.bottom + kDragSideways};
    int thumb = s.dragStartThumbPos;
    if (Inside(grown, p))
        thumb = std::clamp(static_cast<int>(p.x - s.dragMouseOffset), start, std::max(start, start + track - s.dragThumbSize));
    s.dragThumbPos = thumb;
    PaintBars(s, w, nullptr, thumb);
    int pos = thumb - start;
    const int range = sb.info.nMax - sb.info.nMin;
    if (range > 0)
        pos = MulDivSafe(pos, range - static_cast<int>(sb.info.nPage) + 1, track - s.dragThumbSize);
    if (pos != s.dragLastPos) {
        sb.info.nTrackPos = pos;
        s.dragLastPos = pos;
        SendScroll(s, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(pos)));
    }
    return pos;
}

// The mouse step of an arrow or page click: pressed while over the clicked portion.
void ClickMoveStep(SkinScrollState& s, Window* w)
{
    SkinScrollBar& sb = s.clickedBar == SB_HORZ ? s.horz : s.vert;
    const RECT bar = AlongX(sb, SkinScrollbars_BarRect(s, w, sb.kind));
    const POINT p = AlongX(sb, CursorInWindow(w));
    const int portion = SkinScrollbars_HitPortion(sb, bar, p.x, p.y);
    const int pressed = portion == s.clickedPortion ? s.clickedPortion : kPortionNone;
    if (pressed != s.pressedPortion) {
        s.pressedPortion = pressed;
        PaintBars(s, w, nullptr);
    }
}

LRESULT Previous(SkinScrollState* s, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcW(s->previousProc, hwnd, message, wParam, lParam);
}

LRESULT OnNcCalcSize(SkinScrollState* s, Window* w, WPARAM wParam, LPARAM lParam)
{
    auto* r = reinterpret_cast<RECT*>(lParam);
    const RECT before = *r;
    const DWORD bars = w->GetStyle() & (WS_HSCROLL | WS_VSCROLL);
    LRESULT result = 0;
    if (bars) {
        // The window's own calculation must not make room for bars the program draws itself.
        s->keepStyle = 1;
        w->ModifyStyle(bars, 0);
        result = Previous(s, w->GetSafeHwnd(), WM_NCCALCSIZE, wParam, lParam);
        w->ModifyStyle(0, bars);
        s->keepStyle = 0;
    } else {
        result = Previous(s, w->GetSafeHwnd(), WM_NCCALCSIZE, wParam, lParam);
    }
    s->leftEdge = r->left - before.left;
    s->topEdge = r->top - before.top;
    s->rightEdge = before.right - r->right;
    s->bottomEdge = before.bottom - r->bottom;
    const int ht = Pixels(s->horz.thickness), vt = Pixels(s->vert.thickness);
    s->horz.shown = (s->horz.flags & SkinScrollBar::kWanted) && ht < r->bottom - r->top;
    if (s->horz.shown)
        r->bottom -= ht;
    s->vert.shown = (s->vert.flags & SkinScrollBar::kWanted) && r->right - r->left >= vt;
    if (s->vert.shown) {
        if (s->leftScrollBar)
            r->left += vt;
        else
            r->right -= vt;
    }
    return result;
}

void StartClick(SkinScrollState* s, Window* w, int bar, POINT screen)
{
    SkinScrollBar& sb = bar == SB_HORZ ? s->horz : s->vert;
    s->clickedBar = bar;
    s->scrollMessage = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    s->window = w->GetSafeHwnd();
    const RECT along = AlongX(sb, SkinScrollbars_BarRect(*s, w, bar));
    const POINT p = AlongX(sb, ToWindow(w, screen));
    const int portion = SkinScrollbars_HitPortion(sb, along, p.x, p.y);
    s->clickedPortion = portion;
    if (portion >= kPortionLineUp && portion <= kPortionPageDown) {
        if ((portion == kPortionLineUp && (sb.flags & SkinScrollBar::kDisableLtUp)) ||
            (portion == kPortionLineDown && (sb.flags & SkinScrollBar::kDisableRtDn))) {
            s->clickedBar = -1;
            s->clickedPortion = kPortionNone;
            return;
        }
        if (BarActive(sb)) {
            SendScroll(*s, static_cast<WPARAM>(portion));
            s->pressedPortion = portion;
            PaintBars(*s, w, nullptr);
            s->repeatTimerId = kRepeatFirstTimer;
            w->SetTimer(kRepeatFirstTimer, kRepeatFirstMs);
        }
        w->SetCapture();
        return;
    }
    if (portion == kPortionThumb && BarActive(sb)) {
        s->thumbDragging = 1;
        sb.info.nTrackPos = sb.info.nPos;
        s->dragBar = along;
        SkinScrollbars_CalcThumb(sb, along, &s->dragThumbSize, &s->dragThumbPos);
        s->dragStartThumbPos = s->dragThumbPos;
        s->dragMouseOffset = p.x - s->dragThumbPos;
        s->dragLastPos = -sb.info.nPos;
        s->pressedPortion = kPortionThumb;
        ThumbTrackStep(*s, w);
        w->SetCapture();
        return;
    }
    s->clickedBar = -1;
    s->clickedPortion = kPortionNone;
}

void EndClick(SkinScrollState* s, Window* w)
{
    Window::ReleaseCapture();
    if (s->clickedPortion >= kPortionLineUp && s->clickedPortion <= kPortionPageDown) {
        w->KillTimer(kRepeatFirstTimer);
        w->KillTimer(kRepeatTimer);
    }
    if (s->thumbDragging) {
        SendScroll(*s, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->dragLastPos)));
        s->thumbDragging = 0;
    }
    SendScroll(*s, SB_ENDSCROLL);
    s->clickedBar = -1;
    s->clickedPortion = kPortionNone;
    s->pressedPortion = kPortionNone;
    s->repeatTimerId = 0;
    s->scrollMessage = 0;
    PaintBars(*s, w, nullptr);
}

void OnHoverTimer(SkinScrollState* s, Window* w)
{
    if (s->thumbDragging)
        return;
    const POINT p = CursorInWindow(w);
    if (!Inside(s->hoverRect, p) || s->hoverBar < 0) {
        w->KillTimer(kHoverTimer);
        s->hoverTimerId = 0;
        s->hoverBar = s->hoverPortion = s->lastHoverPortion = kPortionNone;
        RepaintNonClient(w->GetSafeHwnd());
        return;
    }
    SkinScrollBar& sb = s->hoverBar == SB_HORZ ? s->horz : s->vert;
    const POINT along = AlongX(sb, p);
    const int portion = SkinScrollbars_HitPortion(sb, AlongX(sb, s->hoverRect), along.x, along.y);
    s->hoverPortion = portion;
    const SCROLLINFO& si = sb.info;
    if (portion != s->lastHoverPortion && si.nMax >= static_cast<int>(si.nPage) && si.nMin < si.nMax && si.nMax != 0)
        PaintBars(*s, w, nullptr);
    s->lastHoverPortion = portion;
}

} // namespace

SkinScrollState::SkinScrollState() = default;

SkinScrollState::~SkinScrollState()
{
    // A state that goes before its window unhooks it, so the window never reaches freed state.
    if (window && GetPropW(window, kSkinScrollProperty) == this) {
        if (Window* w = Window::FromHandle(window); w && w->GetSubclassProc() == &SkinScrollbars_WndProc)
            w->SetSubclassProc(previousProc);
        RemovePropW(window, kSkinScrollProperty);
    }
    for (BitmapCore* b : {&upArrow, &downArrow, &leftArrow, &rightArrow, &grip})
        b->Destroy();
}

SkinScrollState* SkinScrollbars_StateOf(HWND hwnd) { return static_cast<SkinScrollState*>(GetPropW(hwnd, kSkinScrollProperty)); }

void SkinScrollbars_CalcThumb(const SkinScrollBar& sb, const RECT& bar, int* size, int* pos)
{
    const int b = Pixels(sb.arrowLength);
    const int width = bar.right - bar.left - 2 * b;
    const int start = bar.left + b;
    const int64_t range = static_cast<int64_t>(sb.info.nMax) - sb.info.nMin;
    int thumb = 0;
    if (sb.info.nPage == 0) {
        thumb = b;
    } else if (range < 0) {
        *size = 0;
        *pos = start;
        return;
    } else {
        thumb = std::max(MulDivSafe(sb.info.nPage, width, range + 1), sb.minThumbSize);
    }
    const int64_t denominator = range - std::max<int64_t>(sb.info.nPage, 1) + 1;
    int at = MulDivSafe(static_cast<int64_t>(sb.info.nPos) - sb.info.nMin, width - thumb, denominator);
    at = std::max(0, std::min(at, width - thumb));
    *size = thumb;
    *pos = at + start;
}

int SkinScrollbars_HitPortion(const SkinScrollBar& sb, const RECT& bar, int x, int y)
{
    if (y < bar.top || y >= bar.bottom)
        return kPortionNone;
    const int length = bar.right - bar.left;
    int b = Pixels(sb.arrowLength);
    if (2 * b >= length)
        b = length / 2;
    if (x < bar.left + b)
        return kPortionLineUp;
    if (x >= bar.right - b)
        return kPortionLineDown;
    int size = 0, pos = 0;
    SkinScrollbars_CalcThumb(sb, bar, &size, &pos);
    if (size >= length - 2 * b)
        return kPortionNone;
    if (x >= pos && x < pos + size)
        return kPortionThumb;
    return x < pos ? kPortionPageUp : kPortionPageDown;
}

RECT SkinScrollbars_BarRect(const SkinScrollState& s, Window* w, int bar)
{
    const RECT win{0, 0, w->width(), w->height()};
    const int ht = s.horz.shown ? Pixels(s.horz.thickness) : 0;
    const int vt = s.vert.shown ? Pixels(s.vert.thickness) : 0;
    if (bar == SB_HORZ) {
        RECT r{win.left + s.leftEdge, 0, win.right - s.rightEdge, win.bottom - s.bottomEdge};
        r.top = r.bottom - ht;
        if (s.leftScrollBar)
            r.left += vt;
        else
            r.right -= vt;
        return r;
    }
    RECT r{0, win.top + s.topEdge, 0, win.bottom - s.bottomEdge - ht};
    if (s.leftScrollBar) {
        r.left = win.left + s.leftEdge;
        r.right = r.left + vt;
    } else {
        r.right = win.right - s.rightEdge;
        r.left = r.right - vt;
    }
    return r;
}

// ---- Skinned operations -----------------------------------------------------------------------

BOOL SkinScrollbars_GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    SkinScrollBar* sb = BarOf(SkinScrollbars_StateOf(hwnd), bar);
    if (!sb || !info)
        return RealScrollBars().GetScrollInfo(hwnd, bar, info);
    bool copied = false;
    if (info->fMask & SIF_PAGE) {
        info->nPage = sb->info.nPage;
        copied = true;
    }
    if (info->fMask & SIF_POS) {
        info->nPos = sb->info.nPos;
        copied = true;
    }
    if (info->fMask & SIF_TRACKPOS) {
        info->nTrackPos = sb->info.nTrackPos;
        copied = true;
    }
    if (info->fMask & SIF_RANGE) {
        info->nMin = sb->info.nMin;
        info->nMax = sb->info.nMax;
        return TRUE;
    }
    return copied ? TRUE : FALSE;
}

int SkinScrollbars_GetScrollPos(HWND hwnd, int bar)
{
    SkinScrollBar* sb = BarOf(SkinScrollbars_StateOf(hwnd), bar);
    return sb ? sb->info.nPos : RealScrollBars().GetScrollPos(hwnd, bar);
}

BOOL SkinScrollbars_GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SkinScrollBar* sb = BarOf(SkinScrollbars_StateOf(hwnd), bar);
    if (!sb)
        return RealScrollBars().GetScrollRange(hwnd, bar, minPos, maxPos);
    if (!minPos || !maxPos)
        return FALSE;
    *minPos = sb->info.nMin;
    *maxPos = sb->info.nMax;
    return TRUE;
}

namespace {
void ClampPos(SkinScrollBar& sb, int pos)
{
    pos = std::max(pos, sb.info.nMin);
    const int64_t top = static_cast<int64_t>(sb.info.nMax) - sb.info.nPage + 1;
    sb.info.nPos = static_cast<int>(std::min<int64_t>(pos, top));
}
} // namespace

int SkinScrollbars_SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    SkinScrollBar* sb = BarOf(s, bar);
    if (!sb || !info)
        return RealScrollBars().SetScrollInfo(hwnd, bar, info, redraw);
    SCROLLINFO& si = sb->info;
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        si.nPage = static_cast<UINT>(std::min<int64_t>(info->nPage, static_cast<int64_t>(si.nMax) - si.nMin + 1));
    if (info->fMask & SIF_POS)
        ClampPos(*sb, info->nPos);
    const bool show = (info->fMask & SIF_DISABLENOSCROLL) || (sb->flags & SkinScrollBar::kAlwaysThumb) || CanScroll(si);
    const bool changed = show != static_cast<bool>(sb->shown);
    if (changed)
        SkinScrollbars_ShowScrollBar(hwnd, bar, show);
    if (redraw && !s->thumbDragging) {
        if (changed)
            RecalcFrame(hwnd);
        else
            RepaintNonClient(hwnd);
    }
    return si.nPos;
}

int SkinScrollbars_SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    SkinScrollBar* sb = BarOf(s, bar);
    if (!sb)
        return RealScrollBars().SetScrollPos(hwnd, bar, pos, redraw);
    const int previous = sb->info.nPos;
    ClampPos(*sb, pos);
    if (redraw && !s->thumbDragging)
        RepaintNonClient(hwnd);
    return previous;
}

BOOL SkinScrollbars_SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    SkinScrollBar* sb = BarOf(s, bar);
    if (!sb)
        return RealScrollBars().SetScrollRange(hwnd, bar, minPos, maxPos, redraw);
    if (s->thumbDragging)
        return sb->info.nPos;
    sb->info.nMin = minPos;
    sb->info.nMax = maxPos;
    if (redraw)
        RepaintNonClient(hwnd);
    return TRUE;
}

BOOL SkinScrollbars_EnableScrollBar(HWND hwnd, UINT which, UINT arrows)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    if (!s || which > static_cast<UINT>(SB_BOTH) || which == static_cast<UINT>(SB_CTL))
        return RealScrollBars().EnableScrollBar(hwnd, which, arrows);
    auto apply = [arrows](SkinScrollBar& sb) {
        const UINT before = sb.flags;
        sb.flags = (sb.flags & ~3u) | (arrows & 3u);
        return before != sb.flags;
    };
    bool horz = true, vert = true;
    if (which == static_cast<UINT>(SB_HORZ) || which == static_cast<UINT>(SB_BOTH))
        horz = apply(s->horz);
    if (which == static_cast<UINT>(SB_VERT) || which == static_cast<UINT>(SB_BOTH))
        vert = apply(s->vert);
    if (which == static_cast<UINT>(SB_BOTH))
        return horz && vert ? TRUE : FALSE;
    return (which == static_cast<UINT>(SB_HORZ) ? horz : vert) ? TRUE : FALSE;
}

BOOL SkinScrollbars_ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    Window* w = Window::FromHandle(hwnd);
    if (!s || !w || bar < SB_HORZ || bar > SB_BOTH || bar == SB_CTL)
        return RealScrollBars().ShowScrollBar(hwnd, bar, show);
    auto follow = [&](SkinScrollBar& sb, DWORD bit) {
        sb.flags = show ? sb.flags | SkinScrollBar::kWanted : sb.flags & ~static_cast<UINT>(SkinScrollBar::kWanted);
        s->keepStyle = 1;
        w->ModifyStyle(show ? 0 : bit, show ? bit : 0);
        s->keepStyle = 0;
    };
    if (bar == SB_HORZ || bar == SB_BOTH)
        follow(s->horz, WS_HSCROLL);
    if (bar == SB_VERT || bar == SB_BOTH)
        follow(s->vert, WS_VSCROLL);
    RecalcFrame(hwnd);
    return TRUE;
}

// ---- Hooks --------------------------------------------------------------------------------------

int SkinScrollbars_InstallHooks()
{
    if (g_hooked)
        return 1;
    // Not Windows 9x: the replacements always go in.
    static const char* const kNames[8] = {"SetScrollInfo",   "GetScrollPos",  "SetScrollPos",   "SetScrollRange",
                                          "EnableScrollBar", "GetScrollInfo", "GetScrollRange", "ShowScrollBar"};
    ScrollBarFunctions& table = ScrollBarTable();
    g_saved = table;
    const ScrollBarFunctions skinned{SkinScrollbars_SetScrollInfo,   SkinScrollbars_GetScrollPos,
                                     SkinScrollbars_SetScrollPos,    SkinScrollbars_SetScrollRange,
                                     SkinScrollbars_EnableScrollBar, SkinScrollbars_GetScrollInfo,
                                     SkinScrollbars_GetScrollRange,  SkinScrollbars_ShowScrollBar};
    const void* replacements[8] = {
        reinterpret_cast<const void*>(skinned.SetScrollInfo),   reinterpret_cast<const void*>(skinned.GetScrollPos),
        reinterpret_cast<const void*>(skinned.SetScrollPos),    reinterpret_cast<const void*>(skinned.SetScrollRange),
        reinterpret_cast<const void*>(skinned.EnableScrollBar), reinterpret_cast<const void*>(skinned.GetScrollInfo),
        reinterpret_cast<const void*>(skinned.GetScrollRange),  reinterpret_cast<const void*>(skinned.ShowScrollBar)};
    for (size_t n = 0; n < g_records.size(); ++n)
        ApiHookAdd(&g_records[n], "user32.dll", kNames[n], const_cast<void*>(replacements[n]));
    table = skinned;
    g_hooked = true;
    return 1;
}

int SkinScrollbars_RemoveHooks()
{
    if (!g_hooked)
        return 0;
    ScrollBarTable() = g_saved;
    for (ApiHook& record : g_records)
        ApiHookRemove(&record);
    g_hooked = false;
    return 1;
}

bool SkinScrollbars_HooksInstalled() { return g_hooked; }

// ---- Install --------------------------------------------------------------------------------------

int SkinScrollbars_Install(SkinScrollState* state, Window* window)
{
    if (!state || !window || SkinScrollbars_StateOf(window->GetSafeHwnd()))
        return 0;
    const HWND hwnd = window->GetSafeHwnd();
    for (SkinScrollBar* sb : {&state->horz, &state->vert}) {
        sb->info = SCROLLINFO{};
        sb->info.fMask = SIF_ALL;
        RealScrollBars().GetScrollInfo(hwnd, sb == &state->horz ? SB_HORZ : SB_VERT, &sb->info);
    }
    state->leftScrollBar = (window->GetExStyle() & WS_EX_LEFTSCROLLBAR) ? 1 : 0;
    SetPropW(hwnd, kSkinScrollProperty, state);
    const DWORD style = window->GetStyle();
    state->horz.flags = (style & WS_HSCROLL) ? static_cast<UINT>(SkinScrollBar::kWanted) : 0u;
    state->vert.flags = (style & WS_VSCROLL) ? static_cast<UINT>(SkinScrollBar::kWanted) : 0u;
    state->horz.kind = 0;
    state->vert.kind = 1;
    for (SkinScrollBar* sb : {&state->horz, &state->vert}) {
        sb->style = 0;
        sb->arrowLength = -1;
        sb->thickness = -1;
        sb->minThumbSize = 16;
    }
    state->previousProc = window->SetSubclassProc(SkinScrollbars_WndProc);
    state->clickedBar = -1;
    state->clickedPortion = state->pressedPortion = kPortionNone;
    state->hoverBar = state->hoverPortion = state->lastHoverPortion = kPortionNone;
    state->thumbDragging = 0;
    state->window = hwnd;
    EnsureSkinPictures();
    state->upArrow.LoadPngResource(nullptr, 13001);
    state->downArrow.LoadPngResource(nullptr, 13000);
    state->leftArrow.LoadPngResource(nullptr, 13003);
    state->rightArrow.LoadPngResource(nullptr, 13004);
    state->grip.LoadPngResource(nullptr, 13005);
    RecalcFrame(hwnd);
    return 1;
}

HRESULT SkinScrollbars_Uninstall(Window* window)
{
    SkinScrollState* s = window ? SkinScrollbars_StateOf(window->GetSafeHwnd()) : nullptr;
    if (!s)
        return kFail;
    window->SetSubclassProc(s->previousProc);
    RemovePropW(window->GetSafeHwnd(), kSkinScrollProperty);
    RecalcFrame(window->GetSafeHwnd());
    return 0;
}

void SkinScrollbars_SetMinThumbSize(Window* window, int size)
{
    if (SkinScrollState* s = window ? SkinScrollbars_StateOf(window->GetSafeHwnd()) : nullptr)
        s->horz.minThumbSize = s->vert.minThumbSize = size == -1 ? 16 : size;
}

// ---- The window procedure ---------------------------------------------------------------------

LRESULT SkinScrollbars_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    SkinScrollState* s = SkinScrollbars_StateOf(hwnd);
    Window* w = Window::FromHandle(hwnd);
    if (!s || !w)
        return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
    const bool onBar = wParam == static_cast<WPARAM>(HTHSCROLL) || wParam == static_cast<WPARAM>(HTVSCROLL);
    switch (message) {
    case WM_NCCALCSIZE:
        return OnNcCalcSize(s, w, wParam, lParam);
    case WM_NCHITTEST: {
        const POINT p = ToWindow(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (s->horz.shown && Inside(SkinScrollbars_BarRect(*s, w, SB_HORZ), p))
            return HTHSCROLL;
        if (s->vert.shown && Inside(SkinScrollbars_BarRect(*s, w, SB_VERT), p))
            return HTVSCROLL;
        return Previous(s, hwnd, message, wParam, lParam);
    }
    case WM_NCPAINT:
        // wParam is the paint's DC, or 1 for the window's own DC.
        PaintBars(*s, w, wParam == 1 ? nullptr : reinterpret_cast<HDC>(wParam),
                  s->thumbDragging ? s->dragThumbPos : -1);
        return 0;
    case WM_STYLECHANGED:
        if (s->keepStyle)
            return 0;
        if (static_cast<int>(wParam) == GWL_EXSTYLE)
            s->leftScrollBar = (w->GetExStyle() & WS_EX_LEFTSCROLLBAR) ? 1 : 0;
        return Previous(s, hwnd, message, wParam, lParam);
    case WM_NCDESTROY: {
        const WNDPROC previous = s->previousProc;
        SkinScrollbars_Uninstall(w);
        return CallWindowProcW(previous, hwnd, message, wParam, lParam);
    }
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
        if (onBar)
            return 0;
        return Previous(s, hwnd, message, wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
        if (!onBar)
            return Previous(s, hwnd, message, wParam, lParam);
        StartClick(s, w, wParam == static_cast<WPARAM>(HTHSCROLL) ? SB_HORZ : SB_VERT,
                   POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        if (s->clickedBar < 0)
            return Previous(s, hwnd, message, wParam, lParam);
        EndClick(s, w);
        return 0;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        if (s->clickedBar >= 0) {
            if (s->thumbDragging)
                ThumbTrackStep(*s, w);
            else
                ClickMoveStep(*s, w);
            return 0;
        }
        if (message == WM_NCMOUSEMOVE && ((wParam == static_cast<WPARAM>(HTHSCROLL) && s->hoverBar != SB_HORZ) ||
                                          (wParam == static_cast<WPARAM>(HTVSCROLL) && s->hoverBar != SB_VERT))) {
            const int bar = wParam == static_cast<WPARAM>(HTHSCROLL) ? SB_HORZ : SB_VERT;
            s->hoverPortion = s->lastHoverPortion = kPortionNone;
            s->hoverRect = SkinScrollbars_BarRect(*s, w, bar);
            s->hoverBar = bar;
            s->hoverTimerId = kHoverTimer;
            w->SetTimer(kHoverTimer, kHoverMs);
            RepaintNonClient(hwnd);
        }
        return Previous(s, hwnd, message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kRepeatFirstTimer) {
            w->KillTimer(kRepeatFirstTimer);
            s->repeatTimerId = kRepeatTimer;
            w->SetTimer(kRepeatTimer, kRepeatMs);
            return 0;
        }
        if (wParam == kRepeatTimer) {
            if (s->clickedBar >= 0)
                ClickMoveStep(*s, w);
            if (s->pressedPortion != kPortionNone)
                SendScroll(*s, static_cast<WPARAM>(s->pressedPortion));
            return 0;
        }
        if (wParam == kHoverTimer) {
            OnHoverTimer(s, w);
            return 0;
        }
        return Previous(s, hwnd, message, wParam, lParam);
    default:
        return Previous(s, hwnd, message, wParam, lParam);
    }
}
