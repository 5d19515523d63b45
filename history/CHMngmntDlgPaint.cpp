// The chat history window's body and its paging links.
#include "history/CHMngmntDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "platform/win/Format.h"

#include <algorithm>

using namespace win::ui;

namespace {
constexpr COLORREF kBodyBack = 0xF1F1F1;     // RGB(241,241,241)
constexpr COLORREF kFrameLine = 0xD3C2A9;    // RGB(169,194,211)
constexpr COLORREF kStripBand = 0xF2ECE7;    // RGB(231,236,242)
constexpr COLORREF kStripBack = 0xD6D6D6;    // RGB(214,214,214)
constexpr COLORREF kNotFoundText = 0x00009B; // RGB(155,0,0)
constexpr int kArrowSize = 16;
constexpr int kLinkGap = 3;
constexpr int kLinkHeight = 15;
// A link's repaint reaches this far beside its arrow (its text).
constexpr int kLinkBand = 200;
constexpr UINT kLineFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT;
} // namespace

RECT CCHMngmntDlg::GetLinkArrowRect(bool next) const
{
    RECT b{};
    GetBodyRect(&b);
    return next ? RECT{b.right - 36, b.top + 338, b.right - 36 + kArrowSize, b.top + 338 + kArrowSize}
                : RECT{b.left + 20, b.top + 338, b.left + 20 + kArrowSize, b.top + 338 + kArrowSize};
}

RECT CCHMngmntDlg::GetLinkTextRect(bool next) const { return next ? m_rcNextText : m_rcBackText; }

void CCHMngmntDlg::ComputeLinkRects()
{
    GdiTFont font(u"Tahoma", 11, 1 | 4);
    CClientDC dc(this);
    CDCEx out(dc);
    const std::u16string back = Tr(u"Back"), next = Tr(u"Next");
    const SIZE backSize = out.MeasureText(back.c_str(), static_cast<int>(back.size()), font);
    const SIZE nextSize = out.MeasureText(next.c_str(), static_cast<int>(next.size()), font);
    const RECT backArrow = GetLinkArrowRect(false), nextArrow = GetLinkArrowRect(true);
    m_rcBackText = RECT{backArrow.right + kLinkGap, backArrow.top, backArrow.right + kLinkGap + backSize.cx,
                        backArrow.top + kLinkHeight};
    m_rcNextText = RECT{nextArrow.left - kLinkGap - nextSize.cx, nextArrow.top, nextArrow.left - kLinkGap,
                        nextArrow.top + kLinkHeight};
}

std::u16string CCHMngmntDlg::GetStripMarkup() const
{
    if (m_nTotal <= 0)
        return {};
    return win::FormatW(Tr(u"<B>%d</B>-<B>%d</B> of total <B>%d</B> messages").c_str(), m_nFirst,
                        std::min(m_nFirst + kPageRows - 1, m_nTotal), m_nTotal);
}

std::u16string CCHMngmntDlg::GetStripText() const
{
    if (m_nTotal <= 0)
        return {};
    return win::FormatW(Tr(u"%d-%d of total %d messages").c_str(), m_nFirst, std::min(m_nFirst + kPageRows - 1, m_nTotal),
                        m_nTotal);
}

void CCHMngmntDlg::RepaintStrip()
{
    RECT b{};
    GetBodyRect(&b);
    const RECT strip{b.left + 13, b.top + 337, b.right - 13, b.top + 359};
    InvalidateRect(&strip);
}

void CCHMngmntDlg::RepaintLink(bool next)
{
    const RECT arrow = GetLinkArrowRect(next);
    const RECT band = next ? RECT{arrow.left - kLinkBand, arrow.top, arrow.right, arrow.bottom}
                           : RECT{arrow.left, arrow.top, arrow.right + kLinkBand, arrow.bottom};
    InvalidateRect(&band);
}

void CCHMngmntDlg::OnDraw(HDC dc)
{
    RECT b{};
    GetBodyRect(&b);
    const int l = b.left, t = b.top, r = b.right, bt = b.bottom;
    CDCEx out(dc);
    // 1. The body.
    out.FillSolidRect(kBodyBack, b);
    // 2. The heading and the selectors' labels.
    GdiTFont heading(u"Tahoma", 14, 0);
    GdiTFont normal(u"Tahoma", 11, 0);
    out.DrawText(Tr(u"Chat history"), heading, RECT{l + 11, t + 12, l + 451, t + 32}, kLineFormat, 0x000000);
    out.DrawText(Tr(u"Contact:"), normal, RECT{l + 11, t + 50, l + 111, t + 65}, kLineFormat, 0x000000);
    out.DrawText(Tr(u"View:"), normal, RECT{l + 430, t + 50, l + 530, t + 70}, kLineFormat, 0x000000);
    // 3. The list's frame and the band under the paging strip.
    out.FrameRect(GdiTPen(kFrameLine, 1), RECT{l + 11, t + 87, r - 11, t + 403});
    out.FillSolidRect(kStripBand, RECT{l + 13, t + 359, r - 13, t + 401});
    // 4. The preview's frames.
    const RECT preview{l + 13, bt - 90, l + 13 + 664, bt - 90 + 53};
    out.FrameRect(GdiTPen(0xFFFFFF, 1), RECT{preview.left - 1, preview.top - 1, preview.right + 1, preview.bottom + 1});
    out.FrameRect(GdiTPen(kFrameLine, 1), RECT{preview.left - 2, preview.top - 2, preview.right + 2, preview.bottom + 2});
    // 5. The magnifier's box beside the search text.
    {
        GdiTPen line(kFrameLine, 1);
        out.DrawLine(line, POINT{l + 236, bt - 162}, POINT{l + 261, bt - 162});
        out.DrawLine(line, POINT{l + 236, bt - 142}, POINT{l + 261, bt - 142});
        out.DrawLine(line, POINT{l + 260, bt - 162}, POINT{l + 260, bt - 142});
        out.FillSolidRect(0xFFFFFF, RECT{l + 236, bt - 161, l + 260, bt - 142});
        if (!m_Magnifier.IsEmpty())
            m_Magnifier.DrawAt(dc, l + 241, bt - 160);
    }
    // 6. The bottom bar.
    out.GradientFillV(RECT{l, bt - 27, r, bt - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{l, bt - 13, r, bt}, 0x525252, 0x6D6D6D);
    // 7. The search's miss.
    if (m_List.GetItemCount() > 0 && m_bNotFound) {
        if (!m_NotFoundIcon.IsEmpty())
            m_NotFoundIcon.DrawAt(dc, l + 23, bt - 140);
        out.DrawText(Tr(u"The search item was not found."), normal, RECT{l + 43, bt - 140, l + 443, bt - 125},
                     kLineFormat, kNotFoundText);
    }
    // 8. The paging strip.
    if (m_nTotal <= 0)
        return;
    out.FillSolidRect(kStripBack, RECT{l + 13, t + 337, r - 13, t + 358});
    const bool hasPrevious = m_nFirst > kPageRows, hasNext = m_nFirst + kPageRows <= m_nTotal;
    const bool hover = m_nBackState == kLinkHover || m_nNextState == kLinkHover;
    GdiTFont link(u"Tahoma", 11, hover ? (1 | 4) : 1);
    if (hasPrevious) {
        const RECT arrow = GetLinkArrowRect(false);
        m_BackArrow.SetState(m_nBackState);
        m_BackArrow.Draw(dc, false, arrow.left, arrow.top);
        out.DrawText(Tr(u"Back"), link, m_rcBackText, kLineFormat, kLinkColour);
    }
    if (hasNext) {
        const RECT arrow = GetLinkArrowRect(true);
        m_NextArrow.SetState(m_nNextState);
        m_NextArrow.Draw(dc, false, arrow.left, arrow.top);
        out.DrawText(Tr(u"Next"), link, m_rcNextText, kLineFormat, kLinkColour);
    }
    const std::u16string plain = GetStripText();
    const SIZE size = out.MeasureText(plain.c_str(), static_cast<int>(plain.size()), normal);
    const int x = l + (r - l - size.cx) / 2;
    out.DrawText(GetStripMarkup(), normal, RECT{x, t + 338, r - 13, t + 338 + kLinkHeight}, kLineFormat, 0x000000);
}

// ---- the links -----------------------------------------------------------------------------------

bool CCHMngmntDlg::OverLink(bool next, POINT point) const
{
    const RECT arrow = GetLinkArrowRect(next), text = GetLinkTextRect(next);
    return PtInRect(&arrow, point.x, point.y) || PtInRect(&text, point.x, point.y);
}

void CCHMngmntDlg::OnMouseMoveLinks(POINT point)
{
    const int next = HasNextLink() && OverLink(true, point) ? kLinkHover : kLinkNormal;
    const int back = m_nTotal > 0 && m_nFirst >= 2 && OverLink(false, point) ? kLinkHover : kLinkNormal;
    if (next == kLinkHover || back == kLinkHover) {
        if (GetCapture() != this)
            SetCapture();
    } else if (GetCapture() == this) {
        ReleaseCapture();
    }
    // A pressed arrow keeps its look while the pointer stays over it.
    const int newNext = next == kLinkHover && m_nNextState == kLinkPressed ? kLinkPressed : next;
    const int newBack = back == kLinkHover && m_nBackState == kLinkPressed ? kLinkPressed : back;
    if (newNext != m_nNextState) {
        m_nNextState = newNext;
        RepaintLink(true);
    }
    if (newBack != m_nBackState) {
        m_nBackState = newBack;
        RepaintLink(false);
    }
}

bool CCHMngmntDlg::OnLButtonDownLinks(POINT point)
{
    const RECT nextArrow = GetLinkArrowRect(true), backArrow = GetLinkArrowRect(false);
    if (HasNextLink() && PtInRect(&nextArrow, point.x, point.y)) {
        m_nNextState = kLinkPressed;
        RepaintLink(true);
        return true;
    }
    if (HasBackLink() && PtInRect(&backArrow, point.x, point.y)) {
        m_nBackState = kLinkPressed;
        RepaintLink(false);
        return true;
    }
    return false;
}

bool CCHMngmntDlg::OnLButtonUpLinks(POINT point)
{
    const bool onNext = HasNextLink() && OverLink(true, point);
    const bool onBack = HasBackLink() && OverLink(false, point);
    if (!onNext && !onBack)
        return false;
    if (m_nNextState == kLinkPressed || m_nBackState == kLinkPressed) {
        m_nNextState = m_nNextState == kLinkPressed ? kLinkHover : m_nNextState;
        m_nBackState = m_nBackState == kLinkPressed ? kLinkHover : m_nBackState;
        RepaintLink(true);
        RepaintLink(false);
    }
    if (m_bPagingBusy)
        return true;
    const int rows = m_List.GetItemCount();
    if (rows == 0)
        return true;
    if (onNext) {
        const CObjPtr<CHistoryListItem> last = m_List.GetItem(rows - 1);
        m_bNextPending = true;
        SetBusy();
        m_nPageDirection = 1;
        RequestPage(last ? last->GetKey() : 0, true, false);
    } else {
        const CObjPtr<CHistoryListItem> first = m_List.GetItem(0);
        m_bBackPending = true;
        SetBusy();
        m_nPageDirection = 0;
        RequestPage(first ? first->GetKey() : 0, false, false);
    }
    m_bPagingBusy = true;
    return true;
}
