// Standard check boxes with the client's fonts and a hover tool tip: CCheckBoxEx ("Tahoma", right to
// left under a right-to-left UI unless its owner sets the no-right-to-left flag) and CCheckBoxCtrl
// ("Arial" once SetDefaultFont ran; right to left whenever the UI language reads so).
#pragma once

#include "guiutils/GdiWrappers.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/ToolTip.h"

#include <memory>
#include <string>

class CCheckBoxEx : public win::ui::CheckBox {
public:
    CCheckBoxEx();
    // Creates the tool tip when needed, activates it and keeps the text.
    void SetToolTipText(const std::u16string& text);
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }
    HFONT GetFont() const { return m_font.GetSafeHandle(); }

    bool m_bNoRtl = false;

    DECLARE_MESSAGE_MAP()

protected:
    void PreSubclassWindow() override;
    LRESULT OnCtlColor(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnMouseLeave(WPARAM, LPARAM);

    GdiTFont m_font;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
};

class CCheckBoxCtrl : public win::ui::CheckBox {
public:
    // "Arial" -11, normal, ClearType, in place of the old font; set on the window.
    void SetDefaultFont();
    void SetToolTipText(const std::u16string& text) { m_strToolTip = text; }
    // Created by the owner when it wants a tool tip.
    win::ui::ToolTipCtrl& GetToolTip() { return m_ToolTip; }

    DECLARE_MESSAGE_MAP()

protected:
    void PreSubclassWindow() override;
    void OnMouseMove(UINT flags, POINT pt);
    LRESULT OnMouseLeave(WPARAM, LPARAM);

    std::unique_ptr<GdiTFont> m_font;
    std::u16string m_strToolTip;
    win::ui::ToolTipCtrl m_ToolTip;
};
