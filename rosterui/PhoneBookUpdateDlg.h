// The small modeless window that shows a phone-book change on its way to the service (module 51): an
// animation with "Updating your phone book..." while the request runs, an error picture with the
// failure text and an enabled Retry once it failed, and nothing at all once the store has applied the
// answer: the window then closes itself. The main window hands it each state the store reports.
// GUI thread only.
#pragma once

#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/ExtendedRosterMgr.h"
#include "runtime/ObjPtr.h"

class CPhoneBookUpdateDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 9738;
    static constexpr UINT IDC_RETRY = 9739, IDC_ANIMATION = 9744;
    static constexpr UINT kAnimationGif = 9743, kErrorPicture = 9741, kButtonStrip = 2017;
    static constexpr int kBodyWidth = 353, kBodyHeight = 165;
    static constexpr int kPictureLeft = 95, kPictureTop = 30, kPictureWidth = 160, kPictureHeight = 50;
    static constexpr UINT kAnimationPeriodMs = 200;
    static constexpr int kModuleId = 51;

    CPhoneBookUpdateDlg();
    ~CPhoneBookUpdateDlg() override;

    // Made as a top-level window with the desktop as parent, not shown.
    BOOL CreateModeless();
    // Keeps the state and shows it: 0 the animation runs and Retry is off, 1 the error picture with
    // Retry on, 2 the window closes; any other value changes nothing.
    void SetState(CPhoneBookUIState* state);
    CPhoneBookUIState* GetState() const { return m_pState.Get(); }

    CBtnEx& GetRetry() { return m_btnRetry; }
    CAnimGifCntrl& GetAnimation() { return m_animation; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    // Tells the main window that the window goes.
    void OnDestroy();
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnOK() override {}
    void OnRetry();

private:
    void ApplyTexts();
    void Layout();
    // The body's top-left corner in window coordinates, where the children are placed.
    POINT BodyOrigin() const;

    CObjPtr<CPhoneBookUIState> m_pState;
    CBtnEx m_btnRetry;
    CAnimGifCntrl m_animation;
    BitmapCore m_error;
};
