#include "guiutils/SliderEx.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/ValidatePaint.h"
#include "guiutils/SkinPictures.h"

#include <QPainter>

#include <algorithm>

BEGIN_MESSAGE_MAP(CSliderEx, win::ui::Trackbar)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_KEYDOWN, &CSliderEx::OnKeyDown)
ON_MESSAGE(WM_MOUSEWHEEL, &CSliderEx::OnMouseWheel)
ON_MESSAGE(WM_MOVE, &CSliderEx::OnMove)
ON_MESSAGE(WM_MOUSELEAVE, &CSliderEx::OnMouseLeave)
END_MESSAGE_MAP()

CSliderEx::CSliderEx()
{
    EnsureSkinPictures();
    m_Thumb.LoadPngResource(nullptr, 2333);
    m_ThumbDisabled.LoadPngResource(nullptr, 2334);
    m_nThumbWidth = m_Thumb.GetWidth();
    m_nThumbHeight = m_Thumb.GetHeight();
}

RECT CSliderEx::GetThumbRect()
{
    RECT r{};
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    return RECT{cx - m_nThumbWidth / 2, cy - m_nThumbHeight / 2, cx - m_nThumbWidth / 2 + m_nThumbWidth,
                cy - m_nThumbHeight / 2 + m_nThumbHeight};
}

int CSliderEx::PosFromX(int x)
{
    const int minPos = GetRangeMin();
    const int maxPos = GetRangeMax();
    const RECT channel = GetChannelRect();
    const int w = RectWidth(channel);
    if (w <= 0 || maxPos <= minPos)
        return minPos;
    const int clientWidth = RectWidth(GetClientRect());
    const double offset = static_cast<double>(x - (clientWidth - w) / 2) * (maxPos - minPos) / w;
    // The offset counts from the range's minimum.
    const long long pos = static_cast<long long>(minPos) + static_cast<long long>(offset);
    return static_cast<int>(std::clamp<long long>(pos, minPos, maxPos));
}

void CSliderEx::SetPosFromPoint(POINT pt)
{
    const int pos = PosFromX(pt.x);
    SendMessage(TBM_SETPOS, TRUE, pos);
    Invalidate();
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(pos)),
                            reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void CSliderEx::SetPos(int pos)
{
    SendMessage(TBM_SETPOS, TRUE, pos);
    Invalidate();
}

void CSliderEx::SetToolTipText(const std::u16string& text)
{
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    // Activated on hover.
    m_ToolTip.Activate(false);
    m_strToolTip = text;
}

LRESULT CSliderEx::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    // 1. The background.
    if (m_pBackPicture && !m_pBackPicture->IsEmpty()) {
        HBITMAP bitmap = win::gdi::CreateBitmapFromImage(m_pBackPicture->GetImage(), true);
        GdiTBrush pattern(bitmap);
        SetBrushOrgEx(mem, 0, 0, nullptr);
        const RECT area{client.left, client.top, client.right + 1, client.top + m_pBackPicture->GetHeight() + 1};
        FillRect(mem, &area, pattern);
        DeleteObject(bitmap);
    } else if (m_bDarkStyle) {
        dc.GradientFillV(client, 0x272727, 0x2E2E2E);
    } else if (m_bLightStyle) {
        dc.GradientFillV(client, 0x5D5D5D, 0x454545);
    } else {
        dc.FillSolidRect(m_crBack, client);
    }
    // 2. The channel, split at the thumb's centre.
    const bool enabled = isEnabled() || m_bReadOnly;
    const RECT channel = GetChannelRect();
    const RECT thumb = GetThumbRect();
    const int centre = (thumb.left + thumb.right) / 2;
    const int mid = RectHeight(client) / 2;
    const int l = channel.left + 1;
    const int r = channel.right - 2;
    GdiTPen outline(0x434343, 1);
    GdiTPen upperBefore(enabled ? 0x03F13A : 0x5E5E5E, 1);
    GdiTPen lowerBefore(enabled ? 0x207735 : 0x404040, 1);
    GdiTPen upperAfter(enabled ? m_crTrack : 0x5E5E5E, 1);
    GdiTPen lowerAfter(enabled ? (m_crTrack == 0 ? 0x202020 : m_crTrack) : 0x404040, 1);
    // 3. The lines.
    dc.DrawLine(outline, POINT{l, mid - 2}, POINT{r, mid - 2});
    dc.DrawLine(outline, POINT{l, mid + 1}, POINT{r, mid + 1});
    dc.DrawLine(upperBefore, POINT{l, mid - 1}, POINT{centre, mid - 1});
    dc.DrawLine(lowerBefore, POINT{l, mid}, POINT{centre, mid});
    dc.DrawLine(upperAfter, POINT{centre, mid - 1}, POINT{r, mid - 1});
    dc.DrawLine(lowerAfter, POINT{centre, mid}, POINT{r, mid});
    dc.DrawLine(outline, POINT{l, mid - 2}, POINT{l, mid + 2});
    dc.DrawLine(outline, POINT{r, mid - 2}, POINT{r, mid + 2});
    // 4. The thumb.
    if (HasThumb()) {
        const BitmapCore& picture = enabled ? m_Thumb : m_ThumbDisabled;
        if (QPainter* painter = win::gdi::PreparePainter(mem); painter && !picture.IsEmpty())
            picture.Draw(*painter, QRect(thumb.left, (RectHeight(client) - m_nThumbHeight) / 2, picture.GetWidth(),
                                         picture.GetHeight()));
    }
    return TRUE;
}

void CSliderEx::OnPaint()
{ ValidatePaint(this); }

void CSliderEx::OnLButtonDown(UINT flags, POINT pt)
{
    if (m_bMouseOff || m_bReadOnly)
        return;
    if (HasThumb()) {
        const RECT thumb = GetThumbRect();
        if (PtInRect(&thumb, pt.x, pt.y)) {
            m_bDragging = true;
            SetCapture();
            return;
        }
    }
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

void CSliderEx::OnMouseMove(UINT flags, POINT pt)
{
    if (m_ToolTip.IsCreated()) {
        const RECT client = GetClientRect();
        if (PtInRect(&client, pt.x, pt.y))
            m_ToolTip.HoverTool(this, client, m_strToolTip, pt);
        else
            m_ToolTip.LeaveTool();
    }
    if (HasThumb()) {
        if (m_bReadOnly) {
            Invalidate();
            return;
        }
        if (m_bDragging) {
            SetPosFromPoint(pt);
            return;
        }
    }
    if (!m_bReadOnly)
        DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    Invalidate();
}

void CSliderEx::OnLButtonUp(UINT flags, POINT pt)
{
    if (m_bReadOnly)
        return;
    RECT grown = GetClientRect();
    InflateRect(&grown, 2, 2);
    if (m_bDragging) {
        m_bDragging = false;
        ReleaseCapture();
        SetPosFromPoint(pt);
        if (win::ui::Window* parent = GetParentWindow())
            parent->SendMessage(WM_HSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(GetSafeHwnd()));
        return;
    }
    if (PtInRect(&grown, pt.x, pt.y)) {
        SetPosFromPoint(pt);
        ReleaseCapture();
        if (win::ui::Window* parent = GetParentWindow())
            parent->setFocus();
    }
    DefWindowProc(WM_LBUTTONUP, flags, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LRESULT CSliderEx::OnKeyDown(WPARAM wParam, LPARAM lParam)
{
    if (!HasThumb())
        return 0;
    return DefWindowProc(WM_KEYDOWN, wParam, lParam);
}

LRESULT CSliderEx::OnMove(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_MOVE, wParam, lParam);
    Invalidate();
    return 0;
}

LRESULT CSliderEx::OnMouseLeave(WPARAM, LPARAM)
{
    m_ToolTip.LeaveTool();
    return 0;
}
