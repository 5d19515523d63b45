#include "guiutils/ComboBoxExt.h"

#include "model/Languages.h"
#include "platform/ui/CheckBox.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxExt, ComboBox)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CComboBoxExt::OnCtlColor)
END_MESSAGE_MAP()

CComboBoxExt::CComboBoxExt(DWORD style) : ComboBox(style), m_Font(u"Tahoma", 11, 0) {}

void CComboBoxExt::PreSubclassWindow()
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), TRUE);
    if (i18n::IsRightToLeft() && !m_bNoRightToLeft)
        ModifyStyleEx(0, WS_EX_RTLREADING);
}

LRESULT CComboBoxExt::OnCtlColor(WPARAM wParam, LPARAM lParam)
{
    if (lParam != CTLCOLOR_BTN)
        return DefWindowProc(WM_CTLCOLOR_REFLECT, wParam, lParam);
    // Taken: the button's text in the box's font, nothing filled.
    SelectObject(reinterpret_cast<HDC>(wParam), m_Font);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}
