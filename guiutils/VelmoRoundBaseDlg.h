// The rounded dialog base of the friend-finder and invitation windows: rounded corners, a dark
// 7-pixel frame, a 46-pixel header with a picture, the title and a close button, and the hooks a
// derived window fills (controls, texts, data, the close button, the body's drawing). It follows the
// UI language through the GUI notifier.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SystemButton.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"

class CVelmoRoundBaseDlg : public win::ui::Dialog, public CGuiNotifier {
public:
    static constexpr int kHeader = 46;
    static constexpr int kFrame = 7;

    CVelmoRoundBaseDlg(UINT templateId, win::ui::Window* parent);
    ~CVelmoRoundBaseDlg() override;

    virtual void ArrangeControls() {}
    virtual void UpdateTexts() {}
    virtual void InitControls() {}
    virtual void InitData() {}
    virtual void OnCloseButton() { OnCancel(); }
    virtual void OnDraw(HDC dc) = 0;

    void OnLangChanged() override;

    // 20 on the close button, 1 in the client area, 18 elsewhere in the window, else 0.
    int HitTestClose(POINT client) const;
    // The region the window keeps (window coordinates, right and bottom edges outside it).
    RECT GetRegionRect() const;
    void PaintFrame();
    // The sizing zone of a window point: 1 left, 2 right, 3 top, 6 bottom, summed at the corners;
    // 0 above the client area (the header).
    int SizingZone(POINT screen) const;
    CSystemButton& GetCloseStrip() { return *m_pCloseStrip; }
    // The title's font height as last drawn (17, or 14 for a title that wraps).
    int GetTitleFontHeight() const { return m_nTitleFontHeight; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnNcPaint(WPARAM dc, LPARAM);
    LRESULT OnNcActivate(WPARAM, LPARAM);
    LRESULT OnNcHitTest(POINT screen);
    LRESULT OnNcLButtonDown(WPARAM hit, LPARAM screen);
    LRESULT OnNcLButtonUp(WPARAM hit, LPARAM screen);
    LRESULT OnNcMouseMove(WPARAM hit, LPARAM screen);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

    DWORD m_dwCreationStyle = 0;
    BitmapCore m_Header;
    std::unique_ptr<CSystemButton> m_pCloseStrip;
    int m_nTitleFontHeight = 17;

private:
    void SetZoneCursor(int zone);
};

// The base of the add-friends windows: a rounded dialog with an optional "Close" button of its own in
// the bottom-right corner of the client area, which does what the caption close button does. The
// button window always exists; a derived constructor sets m_bShowCloseBtn to show it. Derived windows
// that override InitControls or ArrangeControls call this class's version first.
class CAddFriendsBaseDlg : public CVelmoRoundBaseDlg {
public:
    static constexpr UINT IDC_ADDF_CLOSE = 14502;
    static constexpr UINT kCloseStrip = 17046;
    // The button's top-left corner from the client area's bottom-right corner.
    static constexpr int kCloseRight = 96, kCloseBottom = 39;

    CAddFriendsBaseDlg(UINT templateId, win::ui::Window* parent);
    ~CAddFriendsBaseDlg() override;

    void InitControls() override;
    void ArrangeControls() override;

    CBtnEx& GetCloseBtn() { return m_btnClose; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnCloseBtnClicked() { OnCloseButton(); }

    CBtnEx m_btnClose;
    BOOL m_bShowCloseBtn = FALSE;
};
