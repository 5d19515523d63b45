// The small top-level window that shows one service page: the survey after a call, purchase and
// information pages, and the marketing tips after sign-in (tips mode, with a check box that turns the
// tips off). Its owner is the desktop. It shows only once its page has loaded (a request to show it
// before that is kept until then); a page that fails closes the window 1.5 seconds later without it
// ever showing. Only http and https pages are loaded. A modeless window tells the main window when
// it goes. GUI thread only.
#pragma once

#include "guidlgs/EventBrowser.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/VelmoBaseDlg.h"

#include <QSize>

#include <memory>
#include <string>

class CVCSurvey : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 9218;
    static constexpr UINT IDC_CLOSE = 9219, IDC_NO_TIPS = 9397, IDC_PAGE = 9236;
    // Posted to itself when the page completed: the window shows.
    static constexpr UINT WM_SURVEY_SHOW = 4147;
    static constexpr UINT_PTR kTimerClose = 1;
    static constexpr UINT kCloseAfterErrorMs = 1500;
    // The layout: the page ends this far above the client bottom, in tips mode and otherwise.
    static constexpr int kTipsBottom = 41, kPageBottom = 26;
    static constexpr UINT kCloseStrip = 2017, kCheckStrip = 6925;

    CVCSurvey(std::u16string address, win::ui::Window* owner);
    ~CVCSurvey() override;

    // The content size of a mode: tips mode 721 x 436; 1 or -1 550 x 395; 2 455 x 276; 3 615 x 506;
    // 4 556 x 434; any other 0 x 0.
    static SIZE ContentSize(int mode, bool tipsMode);
    // Loads another address (the window shows again once it has loaded).
    void Navigate(const std::u16string& address);
    // A checked tips box turns the tips off ("ShowTips" 0); tips mode ends.
    void ApplyTipsChoice();
    // Sizes the window for the mode's content, centres it in the work area and places the close
    // button.
    void SizeForMode(int mode);
    // The close button's top-left corner in client coordinates.
    void PlaceCloseButton(int x, int y);
    void SetTipsMode(bool tips) { m_bTipsMode = tips; }
    bool IsTipsMode() const { return m_bTipsMode; }
    bool HasNavigationError() const { return m_bNavigationError; }
    bool IsPageShown() const { return m_bPageShown; }
    const std::u16string& GetAddress() const { return m_sAddress; }
    CEventBrowser* GetPage() const { return m_pPage.get(); }
    CCheckBoxMulti& TipsBox() { return m_chkNoTips; }
    CBtnEx& CloseButton() { return m_btnClose; }
    int DoModal();

    void setVisible(bool visible) override;
    void OnDraw(HDC dc) override;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override { Close(); }
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnTimerMsg(WPARAM, LPARAM);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnPageError(WPARAM, LPARAM);
    LRESULT OnShowPage(WPARAM, LPARAM);
    void OnCloseButton();
    void OnSize(UINT type, int cx, int cy);
    void Layout();
    void Close();
    void FailNavigation(int code);
    void WriteTipsOff();

private:
    std::u16string m_sAddress;
    CBtnEx m_btnClose;
    CCheckBoxMulti m_chkNoTips{kCheckStrip};
    std::unique_ptr<CEventBrowser> m_pPage;
    bool m_bNavigationError = false;
    bool m_bTipsMode = false;
    bool m_bModal = false;
    bool m_bPageShown = false;
    // The window size SizeForMode chose (empty until then).
    QSize m_target;
};
