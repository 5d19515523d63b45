// The add-contacts picker's phone page: the container that carries the dialer panel, centres the
// 233-pixel panel, gives it the full height while its phone book or dialled numbers are open (short
// otherwise), paints the area around it black and shows or hides it with itself. GUI thread only.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "rosterui/DialerDlg.h"
#include "rosterui/DialerPages.h"

class CDialerDlgEx : public win::ui::Dialog, public CGuiNotifier, public IPickerPhonePage {
public:
    // The panel's bottom edge while it is short, and the client height above which it may be tall.
    static constexpr int kShortBottom = 313, kTallFrom = 332;

    CDialerDlgEx();
    ~CDialerDlgEx() override;

    // IPickerPhonePage: the container as a child of `parent` (not shown), the panel inside it; FALSE
    // when the panel could not be made.
    BOOL Create(win::ui::Window* parent) override;
    win::ui::Window* GetWindow() override { return this; }
    void SetCountry(int index) override;
    void LayoutCredits() override;

    // Places the panel.
    void Layout();
    CDialerDlg& GetPanel() { return m_panel; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnShowWindow(WPARAM show, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);

private:
    CDialerDlg m_panel;
};

// Makes the phone page of every add-contacts picker a dialer container (at start-up).
void RegisterDialerPhonePage();
