// The emoticon strip above the chat input: twelve emoticons in a row, drawn by the main window, the
// one under the pointer framed and named in a tip ("Cool 8:)"); a click tells the input pane which to
// insert, the close button hides the strip. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

class CSubject;

inline constexpr UINT IDD_CHAT_EMOTICONS = 4041;
inline constexpr UINT IDC_CHAT_EMOTICONS_CLOSE = 4042;

class CEmoticonsDlg : public win::ui::Dialog, public CGuiNotifier {
public:
    static constexpr COLORREF kFrameColour = 0x707070;
    static constexpr COLORREF kHoverColour = 0x2F2F2F;

    CEmoticonsDlg();
    ~CEmoticonsDlg() override;

    // Makes the strip a hidden child of its owner (the input pane); `subject` is the chat window's,
    // which the main window answers (it draws the pictures).
    BOOL Create(win::ui::Window* owner, CSubject* subject, const RECT& rect);

    // The emoticon a client point is on, -1 for none.
    static int HitTest(int x, int y);
    int GetHoverIndex() const { return m_nHover; }
    CBtnEx& CloseButton() { return m_Close; }
    win::ui::ToolTipCtrl& ToolTip() { return m_ToolTip; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnCloseButton();

private:
    void SetTexts();

    CBtnEx m_Close;
    win::ui::ToolTipCtrl m_ToolTip;
    win::ui::Window* m_pOwner = nullptr;
    CSubject* m_pSubject = nullptr;
    int m_nHover = -1;
};
