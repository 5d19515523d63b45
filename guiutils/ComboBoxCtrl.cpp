#include "guiutils/ComboBoxCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxCtrl, CComboBoxSkin)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
constexpr UINT kComboTextFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;
}

CComboBoxCtrl::CComboBoxCtrl()
    : CComboBoxSkin(WS_CHILD | WS_TABSTOP | CBS_HASSTRINGS | CBS_OWNERDRAWVARIABLE | CBS_OWNERDRAWFIXED |
                        CBS_DROPDOWNLIST,
                    true)
{
    comboskin::LoadPicture(m_Arrow, kArrowPicture);
    SetPaintsBox(true);
}

int CComboBoxCtrl::SetImages(UINT backgroundId, UINT arrowId, int x, int y)
{
    comboskin::LoadPicture(m_Background, backgroundId);
    comboskin::LoadPicture(m_Arrow, arrowId);
    m_rcImage = RECT{x, y, x + m_Background.GetWidth(), y + m_Background.GetHeight()};
    m_bHasBackground = true;
    RepaintBox();
    return y;
}

void CComboBoxCtrl::PaintBox(HDC target)
{
    COMBOBOXINFO info;
    if (!GetComboBoxInfo(&info))
        return;
    CDCEx dc(target);
    const RECT client = GetClientRect();
    dc.FillSolidRect(m_crBox, client);
    if (m_bHasBackground && !m_Background.IsEmpty()) {
        m_Background.DrawAt(target, 0, 0);
    } else if (HasFocus()) {
        const RECT field{client.left, client.top, info.rcButton.right, client.bottom};
        dc.FillSolidRect(kFocusBack, field);
        GdiTPen outline(kFocusOutline, 1);
        dc.RoundFrame(outline, RECT{field.left - 1, field.top - 1, field.right + 1, field.bottom + 1}, POINT{7, 7});
    }
    const int sel = GetCurSel();
    const std::u16string text = sel >= 0 ? GetLBText(sel) : m_strEmptyText;
    const COLORREF colour = !isEnabled() ? kDisabledText : sel < 0 ? kEmptyText : m_crText;
    // The text band is as high as the image rectangle (none without SetImages).
    const int bandHeight = RectHeight(m_rcImage);
    GdiTFont font(m_BoxFont.face, m_BoxFont.height, m_BoxFont.style);
    dc.DrawText(text, font, RECT{client.left + 4, client.top, client.right, client.top + bandHeight}, kComboTextFormat,
                colour);
    const int cell = (info.stateButton & STATE_SYSTEM_PRESSED) ? 2 : 0;
    comboskin::DrawCell(m_Arrow, kArrowCells, cell, target, info.rcButton.left, (bandHeight - m_Arrow.GetHeight()) / 2);
}

void CComboBoxCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    PaintBox(dc);
    EndPaint(GetSafeHwnd(), &ps);
}

void CComboBoxCtrl::DrawItem(const DRAWITEMSTRUCT& draw)
{
    if (draw.itemState & ODS_COMBOBOXEDIT) {
        PaintBox(draw.hDC);
        return;
    }
    CDCEx dc(draw.hDC);
    const RECT& r = draw.rcItem;
    dc.FillSolidRect(m_crList, r);
    const bool highlighted = (draw.itemState & (ODS_SELECTED | ODS_FOCUS)) != 0;
    if (highlighted)
        dc.FillRoundRectAA(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, SIZE{5, 5}, m_crHighlight);
    const int index = static_cast<int>(draw.itemID);
    if (index < 0)
        return;
    GdiTFont font(m_ListFont.face, m_ListFont.height, m_ListFont.style);
    dc.DrawText(GetLBText(index), font, RECT{r.left + 4, r.top, r.right, r.bottom}, kComboTextFormat,
                highlighted ? m_crHighlightText : m_crListText);
}
