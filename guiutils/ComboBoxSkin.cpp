#include "guiutils/ComboBoxSkin.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxSkin, ComboBox)
ON_MESSAGE(OCM_DRAWITEM, &CComboBoxSkin::OnDrawItemMsg)
ON_MESSAGE(OCM_MEASUREITEM, &CComboBoxSkin::OnMeasureItemMsg)
ON_MESSAGE(WM_ERASEBKGND, &CComboBoxSkin::OnEraseBkgndMsg)
ON_MESSAGE(OCM_COMMAND, &CComboBoxSkin::OnReflectedCommand)
ON_MESSAGE(WM_SETFOCUS, &CComboBoxSkin::OnSetFocusMsg)
ON_MESSAGE(WM_KILLFOCUS, &CComboBoxSkin::OnKillFocusMsg)
END_MESSAGE_MAP()

CComboBoxSkin::CComboBoxSkin(DWORD styles, bool enterClosesUp)
    : ComboBox(styles), m_addStyles(styles), m_enterClosesUp(enterClosesUp)
{
    SetClassBackground(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void CComboBoxSkin::PreCreateWindow(DWORD& style, DWORD& exStyle)
{
    style |= m_addStyles;
    exStyle |= WS_EX_NOPARENTNOTIFY;
}

void CComboBoxSkin::PreSubclassWindow() { ModifyStyle(0, m_addStyles); }

BOOL CComboBoxSkin::PreTranslateMessage(MSG* msg)
{
    if (m_enterClosesUp && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        SendCloseUp();
        return TRUE;
    }
    return ComboBox::PreTranslateMessage(msg);
}

BOOL CComboBoxSkin::EraseBackground(HDC dc) { return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)); }

void CComboBoxSkin::SendCloseUp()
{
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_COMBO_CLOSEUP, 0, 0);
}

LRESULT CComboBoxSkin::OnDrawItemMsg(WPARAM, LPARAM lParam)
{
    DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
}

LRESULT CComboBoxSkin::OnMeasureItemMsg(WPARAM, LPARAM lParam)
{
    MeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
}

LRESULT CComboBoxSkin::OnEraseBkgndMsg(WPARAM wParam, LPARAM) { return EraseBackground(reinterpret_cast<HDC>(wParam)); }

LRESULT CComboBoxSkin::OnReflectedCommand(WPARAM wParam, LPARAM)
{
    if (HIWORD(wParam) != CBN_CLOSEUP)
        return 0;
    // The parent hears the close-up as WM_COMBO_CLOSEUP only.
    OnCloseUp();
    return TRUE;
}

BOOL CComboBoxSkin::EraseOnce(HDC dc, COLORREF colour)
{
    if (!m_brErase) {
        m_brErase = std::make_unique<GdiTBrush>(colour);
        const RECT client = GetClientRect();
        FillRect(dc, &client, *m_brErase);
    }
    return TRUE;
}

// The closed box shows the focus.
LRESULT CComboBoxSkin::OnSetFocusMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = DefWindowProc(WM_SETFOCUS, wParam, lParam);
    RepaintBox();
    return r;
}

LRESULT CComboBoxSkin::OnKillFocusMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = DefWindowProc(WM_KILLFOCUS, wParam, lParam);
    RepaintBox();
    return r;
}

namespace comboskin {

void DrawHighlight(HDC dc, const RECT& item)
{
    const RECT inset{item.left + 1, item.top + 1, item.right - 1, item.bottom - 1};
    CDCEx drawer(dc);
    drawer.FillRoundRectGradient(inset, SIZE{7, 7}, kHighlightTop, kHighlightBottom);
    GdiTPen outline(kHighlightOutline, 1);
    drawer.RoundFrame(outline, inset, POINT{7, 7});
}

void DrawCell(const BitmapCore& strip, int cells, int cell, HDC dc, int x, int y)
{
    const int width = CellWidth(strip, cells);
    if (strip.IsEmpty() || width <= 0 || cell < 0 || cell >= cells)
        return;
    strip.DrawPart(dc, x, y, width, strip.GetHeight(), cell * width, 0, width, strip.GetHeight());
}

bool LoadPicture(BitmapCore& picture, UINT id)
{
    EnsureSkinPictures();
    return picture.LoadPngResource(nullptr, id);
}

} // namespace comboskin
