// The curtain notice: a dialog that has just done its job lays the translucent curtain over itself,
// shows a short message with a title on it and takes it away after a second. DoModal returns when
// the curtain has ended itself. GUI thread only.
#pragma once

#include "guidlgs/CurtainBaseDlg.h"

#include <memory>
#include <string>

class CCurtainWMDlg : public CCurtainBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    // Posted to itself once set up: the box goes up and the delay starts.
    static constexpr UINT WM_CURTAIN_SHOW_BOX = 0xFC3;
    static constexpr UINT_PTR kEndTimer = 33;
    static constexpr UINT kDelayMs = 1000;

    // `rect` is the parent's window rectangle, which the curtain covers.
    CCurtainWMDlg(win::ui::Window* parent, const RECT& rect, std::u16string message, std::u16string title);
    ~CCurtainWMDlg() override;

    // The box on the curtain while it exists.
    CCurtainMessageBoxDlg* GetBox() const { return m_pBox.get(); }

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);

private:
    LRESULT OnShowBox(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void DestroyBox();

    std::u16string m_strMessage;
    std::u16string m_strTitle;
    std::unique_ptr<CCurtainMessageBoxDlg> m_pBox;
};
