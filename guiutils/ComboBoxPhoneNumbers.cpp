#include "guiutils/ComboBoxPhoneNumbers.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/VCard.h"

using namespace win::ui;

std::u16string GetPhoneKindName(int kind)
{
    switch (kind) {
    case PHONE_MOBILE:
        return i18n::Locale::Translate(u"Mobile");
    case PHONE_HOME:
        return i18n::Locale::Translate(u"Home");
    case PHONE_OFFICE:
        return i18n::Locale::Translate(u"Office");
    default:
        return {};
    }
}

namespace {

constexpr DWORD kStyles = WS_CHILD | WS_TABSTOP | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_DROPDOWNLIST;
constexpr UINT kPhoneNumbersTextFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_NOPREFIX;

void DrawPhoneText(HDC dc, const std::u16string& text, const RECT& rect, COLORREF colour)
{
    GdiTFont font(u"Tahoma", 11, 0);
    CDCEx(dc).DrawText(text, font, rect, kPhoneNumbersTextFormat, colour, CLR_INVALID, true);
}

// The white list item, highlighted on the rounded gradient; false when it is no item.
bool DrawListItemBack(const DRAWITEMSTRUCT& draw)
{
    CDCEx(draw.hDC).FillSolidRect(CComboBoxPhoneNumbers::kListBack, draw.rcItem);
    if (draw.itemState & ODS_FOCUS)
        comboskin::DrawHighlight(draw.hDC, draw.rcItem);
    return static_cast<int>(draw.itemID) >= 0;
}

} // namespace

// ---- CComboBoxPhoneNumbers ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CComboBoxPhoneNumbers, CComboBoxSkin)
ON_WM_PAINT()
END_MESSAGE_MAP()

CComboBoxPhoneNumbers::CComboBoxPhoneNumbers(int mode) : CComboBoxSkin(kStyles, true), m_nMode(mode)
{
    const bool dialPad = mode == 2;
    comboskin::LoadPicture(m_KindPictures, dialPad ? kDialKindPicture : kKindPicture);
    comboskin::LoadPicture(m_ListKindPictures, kDialListKindPicture);
    comboskin::LoadPicture(m_Arrow, dialPad ? kDialArrowPicture : kArrowPicture);
    SetPaintsBox(true);
}

void CComboBoxPhoneNumbers::Place(const RECT& cell, int textWidth)
{
    int width = textWidth + RectWidth(cell);
    if (m_nMode == 1 || m_nMode == 2) {
        COMBOBOXINFO info;
        if (GetComboBoxInfo(&info))
            PostMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                        MAKELPARAM(static_cast<WORD>(info.rcButton.left + 1), static_cast<WORD>(info.rcButton.top + 1)));
        width = textWidth + 40;
    }
    SetDroppedWidth(width);
    setGeometry(cell.left, cell.top, RectWidth(cell), RectHeight(cell));
    Invalidate();
}

void CComboBoxPhoneNumbers::PaintBox(HDC target)
{
    CDCEx dc(target);
    const RECT r = GetClientRect();
    const int sel = GetCurSel();
    const int kind = sel >= 0 ? static_cast<int>(GetItemData(sel)) : -1;
    switch (m_nMode) {
    case 0: {
        dc.FillSolidRect(kBack0, r);
        GdiTPen frame(kFrame0, 1);
        dc.FrameRect(frame, r);
        if (sel >= 0) {
            // The owner adds the kinds in kind order: the selection's index is its kind's cell.
            comboskin::DrawCell(m_KindPictures, kKindCells, sel, target, r.left + 5, r.top + 4);
            DrawPhoneText(target, GetPhoneKindName(kind), RECT{r.left + 28, r.top + 6, r.right, r.bottom}, kBoxText);
        }
        break;
    }
    case 1: {
        dc.FillSolidRect(kBack1, r);
        // A three-step bevel, dark outside and lighter inwards; the horizontal lines run the whole width.
        const struct {
            COLORREF colour;
            int step; // rows and columns in from the edges
            int inset; // where the right line starts and ends
        } bevel[] = {{kBevel1Outer, 0, 0}, {kBevel1Middle, 1, 2}, {kBevel1Inner, 2, 3}};
        for (const auto& b : bevel) {
            GdiTPen pen(b.colour, 1);
            dc.DrawLine(pen, POINT{r.left, r.top + b.step}, POINT{r.right, r.top + b.step});
            dc.DrawLine(pen, POINT{r.left, r.bottom - 2 - b.step}, POINT{r.right, r.bottom - 2 - b.step});
            if (b.step == 0)
                dc.DrawLine(pen, POINT{r.left, r.bottom - 1}, POINT{r.right, r.bottom - 1});
            dc.DrawLine(pen, POINT{r.right - 1 - b.step, r.top + b.inset}, POINT{r.right - 1 - b.step, r.bottom - b.inset});
        }
        if (sel >= 0) {
            comboskin::DrawCell(m_KindPictures, kKindCells, kind, target, r.left - 1, r.top + 2);
            DrawPhoneText(target, GetPhoneKindName(kind), RECT{r.left + 25, r.top + 5, r.right, r.bottom}, kBoxText);
        }
        break;
    }
    default: {
        dc.FillSolidRect(kBack2, r);
        GdiTPen frame(kFrame2, 1);
        dc.FrameRect(frame, r);
        if (sel >= 0) {
            comboskin::DrawCell(m_KindPictures, kKindCells, kind, target, r.left + 2, r.top + 2);
            DrawPhoneText(target, GetLBText(sel), RECT{r.left + 23, r.top + 5, r.right, r.bottom}, kBoxText);
        }
        break;
    }
    }
    COMBOBOXINFO info;
    if (!GetComboBoxInfo(&info))
        return;
    const int cell = (info.stateButton & STATE_SYSTEM_PRESSED) ? 2 : 0;
    comboskin::DrawCell(m_Arrow, kArrowCells, cell, target, info.rcButton.left, (RectHeight(r) - m_Arrow.GetHeight()) / 2);
}

void CComboBoxPhoneNumbers::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    PaintBox(dc);
    EndPaint(GetSafeHwnd(), &ps);
}

void CComboBoxPhoneNumbers::DrawItem(const DRAWITEMSTRUCT& draw)
{
    if (draw.itemState & ODS_COMBOBOXEDIT) {
        PaintBox(draw.hDC);
        return;
    }
    if (!DrawListItemBack(draw))
        return;
    const RECT& r = draw.rcItem;
    const int kind = static_cast<int>(draw.itemData);
    if (m_nMode == 2)
        comboskin::DrawCell(m_ListKindPictures, kKindCells, kind, draw.hDC, r.left + 4, r.top + 1);
    else
        comboskin::DrawCell(m_KindPictures, kKindCells, kind, draw.hDC, r.left + 4, r.top + 3);
    const std::u16string text = m_nMode == 0 ? GetPhoneKindName(kind) : GetLBText(static_cast<int>(draw.itemID));
    DrawPhoneText(draw.hDC, text, RECT{r.left + 27, r.top + 4, r.right, r.bottom}, kListText);
}

// ---- CComboBoxNewNumber ------------------------------------------------------------------------------

CComboBoxNewNumber::CComboBoxNewNumber() : CComboBoxSkin(kStyles, true)
{
    comboskin::LoadPicture(m_KindPictures, CComboBoxPhoneNumbers::kKindPicture);
}

void CComboBoxNewNumber::DrawItem(const DRAWITEMSTRUCT& draw)
{
    // The closed box shows no kind.
    if ((draw.itemState & ODS_COMBOBOXEDIT) || !DrawListItemBack(draw))
        return;
    const RECT& r = draw.rcItem;
    const int kind = static_cast<int>(draw.itemData);
    comboskin::DrawCell(m_KindPictures, CComboBoxPhoneNumbers::kKindCells, kind, draw.hDC, r.left + 4, r.top);
    DrawPhoneText(draw.hDC, GetPhoneKindName(kind), RECT{r.left + 27, r.top + 2, r.right, r.bottom}, CComboBoxPhoneNumbers::kListText);
}
