#include "guiutils/ComboBoxLogin.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxLogin, CComboBoxSkin)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
constexpr UINT kLoginTextFormat = DT_SINGLELINE | DT_END_ELLIPSIS;
}

CComboBoxLogin::CComboBoxLogin()
    : CComboBoxSkin(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_CHILD | WS_TABSTOP, true)
{
    comboskin::LoadPicture(m_Button, kButtonPicture);
    SetPaintsBox(true);
}

void CComboBoxLogin::SetCueText(const std::u16string& text)
{
    m_strCueText = text;
    RepaintBox();
}

void CComboBoxLogin::PaintField(HDC target)
{
    CDCEx dc(target);
    const RECT client = GetClientRect();
    dc.FillSolidRect(kBack, client);
    COMBOBOXINFO info;
    if (!GetComboBoxInfo(&info))
        return;
    if (HasFocus()) {
        dc.FillSolidRect(kFocusBack, client);
        GdiTPen outline(kBack, 1);
        dc.RoundFrame(outline, RECT{client.left - 1, client.top - 1, client.right + 1, client.bottom + 1}, POINT{7, 7});
    }
    const int sel = GetCurSel();
    const std::u16string text = sel >= 0 ? GetLBText(sel) : m_strCueText;
    const COLORREF colour = !isEnabled() ? kDisabledText : sel < 0 ? kCueText : kText;
    GdiTFont font(u"Arial", 13, 0);
    dc.DrawText(text, font, RECT{client.left + 4, client.top + 3, client.right, client.bottom}, kLoginTextFormat, colour);
    const int cell = (info.stateButton & STATE_SYSTEM_PRESSED) ? 2 : 0;
    comboskin::DrawCell(m_Button, kButtonCells, cell, target, info.rcButton.left,
                        (RectHeight(client) - m_Button.GetHeight()) / 2);
}

void CComboBoxLogin::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    PaintField(dc);
    EndPaint(GetSafeHwnd(), &ps);
}

void CComboBoxLogin::DrawItem(const DRAWITEMSTRUCT& draw)
{
    if (draw.itemState & ODS_COMBOBOXEDIT) {
        PaintField(draw.hDC);
        return;
    }
    CDCEx dc(draw.hDC);
    const RECT r = draw.rcItem;
    dc.FillSolidRect(kBack, r);
    const bool highlighted = (draw.itemState & (ODS_SELECTED | ODS_FOCUS)) != 0;
    if (highlighted)
        comboskin::DrawHighlight(draw.hDC, r);
    const int index = static_cast<int>(draw.itemID);
    if (index < 0)
        return;
    GdiTFont font(u"Tahoma", 11, 0);
    dc.DrawText(GetLBText(index), font, RECT{r.left + 4, r.top + 1, r.right, r.bottom}, kLoginTextFormat,
                highlighted ? kHighlightText : kItemText);
}

BOOL CComboBoxLogin::EraseBackground(HDC dc) { return EraseOnce(dc, kBack); }
