// The screen-sharing side bar: while the user shares the desktop, or chooses the side bar as the call's
// view, the call leaves the call window for this narrow bar docked at the right (or left) edge of the
// screen, 174 pixels wide, which other programs' windows leave free. The call window makes it and
// hides itself while the bar is shown; the bar's "Return to standard view" button brings the call
// window back. Esc does not close it. GUI thread only.
#pragma once

#include "guidlgs/VCBarDlg.h"
#include "guiutils/BtnEx.h"

#include <memory>

class CVCallDlg;
class DeviceMgr;

namespace VelmoUI {
class AlertsMgr;
class RecordingMgr;
class WatchTogetherMgr;
} // namespace VelmoUI

class CVCAppBar : public CVCBarDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6604;
    static constexpr int kThickness = 174;
    static constexpr UINT kStandardViewId = 9422, kStandardViewStrip = 9421, kNormalId = 9420;
    static constexpr UINT kDockLeftId = 9245, kDockRightId = 9246, kCloseId = 9247;
    static constexpr UINT kRefreshTimer = 1;

    // `callDlg`: the call window that makes the bar and hears its end.
    explicit CVCAppBar(CVCallDlg* callDlg);
    ~CVCAppBar() override;

    void SetManagers(std::shared_ptr<VelmoUI::AlertsMgr> alerts, std::shared_ptr<VelmoUI::RecordingMgr> recording,
                     std::shared_ptr<DeviceMgr> devices, std::shared_ptr<VelmoUI::WatchTogetherMgr> watch);
    // Shows the bar docked at its edge (made and registered with the desktop first; false when the
    // desktop refuses it), or hides it: the desktop forgets it and the window goes.
    bool Show(bool show, bool renderFlag);

    CBtnEx& GetStandardViewButton() { return m_StandardView; }
    // -1 not recorded yet, 0 the bar was shown, 1 it was not.
    int GetVisibilityMemory() const { return m_nVisibility; }

    void OnStandardView();
    void OnDockLeft() { DockAt(0); }
    void OnDockRight() { DockAt(2); }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override {}
    void OnOK() override {}

    LRESULT OnDestroyBar(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnCloseCmd();

private:
    void DockAt(int edge);
    void UpdateTexts();

    CVCallDlg* m_pCallDlg;
    CBtnEx m_StandardView;
    std::shared_ptr<VelmoUI::AlertsMgr> m_pAlertsMgr;
    std::shared_ptr<VelmoUI::RecordingMgr> m_pRecordingMgr;
    std::shared_ptr<DeviceMgr> m_pDeviceMgr;
    std::shared_ptr<VelmoUI::WatchTogetherMgr> m_pWatchMgr;
    int m_nVisibility = -1;
    bool m_bRenderFlag = false;
    bool m_bCreated = false;
};
