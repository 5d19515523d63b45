// A plain combo box in the shared "Tahoma" font (11 pixels) that reads right to left under an Arabic or
// Hebrew UI unless told not to; the font is also given to whatever draws the box's button text (the
// reflected colour request). GUI thread only.
#pragma once

#include "guiutils/GdiWrappers.h"
#include "platform/ui/ComboBox.h"

class CComboBoxExt : public win::ui::ComboBox {
    DECLARE_MESSAGE_MAP()
public:
    explicit CComboBoxExt(DWORD style = win::ui::CBS_DROPDOWNLIST);

    HFONT GetBoxFont() const { return m_Font; }

protected:
    void PreSubclassWindow() override;
    // Set before the box is made: it never reads right to left.
    bool m_bNoRightToLeft = false;

private:
    LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);

    GdiTFont m_Font;
};
