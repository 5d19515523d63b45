// The screen-sharing side bar: while the user shares the desktop, or chooses the side bar as the call's
// view, the call leaves the call window for this narrow bar docked at the right (or left) edge of the
// screen, 174 pixels wide, which other programs' windows leave free. The call window makes it and
// hides itself while the bar is shown; the bar's "Return to standard view" button brings the call
// window back. Esc does not close it.
//
// The bar shows the call's participants in its own render window (the side-bar engine: Direct3D, or
// 2D where that cannot be made), the toolbar block at its bottom, a push-to-talk strip above it while
// watch together is enabled, and at its top two menu buttons (the call menu, or the sharing menu
// while the local user shares; the second one alone while another participant shares) and the
// standard-view button. Most of its commands hand the work to the call window. Contacts dropped on it
// are called, and its add-contacts and moderator panels dock beside it.
//
// While the whole desktop is shared the bar leaves its edge; then Esc, pressed in any program, brings
// the sharing back to the side bar (the key still reaches that program), and the tray icon's balloon
// says so once when the desktop's work area grows. GUI thread only.
#pragma once

#include "guidlgs/VCBarDlg.h"
#include "guiutils/BtnEx.h"
#include "guiutils/DropTarget.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/MenuBtn.h"
#include "platform/ui/EscapeWatch.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Observer.h"
#include "vcall/ui/RenderWnd.h"

#include <memory>

class CMessageBoxDlg;
class CTrayIcon;
class BitmapCore;

class CVCallDlg;
class DeviceMgr;

namespace VelmoUI {
class AlertsMgr;
class ControllerSidebar;
class PushToTalk;
class RecordingMgr;
class WatchTogetherMgr;
} // namespace VelmoUI

class CVCAppBar : public CVCBarDlg,
                  public CDropTargetBinder,
                  public CGuiNotifier,
                  public CObserver,
                  public IAddContactsDockSide {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6604;
    static constexpr int kThickness = 174;
    static constexpr UINT kStandardViewId = 9422, kStandardViewStrip = 9421, kNormalId = 9420;
    static constexpr UINT kDockLeftId = 9245, kDockRightId = 9246, kCloseId = 9247;
    static constexpr UINT kRefreshTimer = 1;
    static constexpr UINT kRenderWndId = 1;
    static constexpr UINT kMenuBtnId = 9417, kMenuBtnStrip = 9317, kMenuBtn2Id = 9437, kMenuBtn2Strip = 9436;
    // The call menu and the sharing menu (the local user shares) of the menu buttons.
    static constexpr UINT kCallMenu = 9320, kSharingMenu = 9318;
    static constexpr UINT kTrayIconId = 9345, kTrayPicture = 9312, kStopSharingId = 9419;
    // The tray icon's balloon was clicked.
    static constexpr LPARAM kBalloonClick = 1029;
    // The caption's icon, where a press opens the bar menu and a double click closes the bar.
    static constexpr RECT kCaptionIcon{7, 4, 23, 20};
    static constexpr UINT kMenuTextColour = 0xFFFFFF, kMenuTextColour2 = 0x8D8A89;
    static constexpr int kMenuWidth = 137, kPttHeight = 70;
    static constexpr UINT kCmdContacts = 9398, kCmdPhone = 9399, kCmdLink = 9400, kCmdFullScreen = 9404,
                          kCmdChat = 9406, kCmdRecord = 9407, kCmdShare = 9408, kCmdSnapshot = 9409,
                          kCmdDial = 9410, kCmdLow = 9411, kCmdStandard = 9412, kCmdHigh = 9413, kCmdHd = 9414,
                          kCmdBuyCredits = 9415, kCmdBroadcast = 9454, kCmdModerator = 9455;
    static constexpr UINT kShareFullDesktopId = 9418;
    static constexpr UINT kFullDesktopBalloonMs = 30000;

    // `callDlg`: the call window that makes the bar and hears its end.
    explicit CVCAppBar(CVCallDlg* callDlg);
    ~CVCAppBar() override;

    void SetManagers(std::shared_ptr<VelmoUI::AlertsMgr> alerts, std::shared_ptr<VelmoUI::RecordingMgr> recording,
                     std::shared_ptr<DeviceMgr> devices, std::shared_ptr<VelmoUI::WatchTogetherMgr> watch);
    // Shows the bar docked at its edge (made and registered with the desktop first; false when the
    // desktop refuses it), or hides it: the desktop forgets it and the window goes.
    bool Show(bool show, bool renderFlag);

    // The controls as the call window copies its own into them: the device buttons' enabled state (and
    // their look, whether the device is on or off), the buttons that a desktop sharer leaves, and the
    // push-to-talk strip's state when `withPushToTalk`. Returns 0.
    int InitializeCntrls(bool withPushToTalk);
    // Adds the tray icon (with the tip "Screen Sharing") when there is none, or takes it away.
    void SetTrayIcon(bool on);
    CTrayIcon* GetTrayIcon() const { return m_pTrayIcon.get(); }
    // The bar menu at a client point: align left or right (each greyed at its own edge) and close.
    void ShowBarMenu(POINT client);
    // Pauses or resumes the bar's render window.
    void Pause(bool paused);
    // The toolbar's microphone and speaker: their volumes kept while the call goes to full screen,
    // and their device state read again when it comes back.
    void SaveAudioButtonVolumes();
    void RefreshAudioButtons();

    CBtnEx& GetStandardViewButton() { return m_StandardView; }
    CMenuBtn& GetMenuButton() { return m_MenuBtn; }
    CMenuBtn& GetSecondMenuButton() { return m_MenuBtn2; }
    VelmoUI::CRenderWnd& RenderWnd() { return m_RenderWnd; }
    VelmoUI::ControllerSidebar* GetToolbar() const { return m_pToolbar.get(); }
    VelmoUI::PushToTalk* GetPushToTalk() const { return m_pPushToTalk.get(); }
    // -1 not recorded yet, 0 the bar was shown, 1 it was not.
    int GetVisibilityMemory() const { return m_nVisibility; }
    void SetVisibilityMemory(int value) { m_nVisibility = value; }
    // Records, when nothing is recorded yet, whether the bar is shown now (0) or not (1): a sharing
    // that starts while the bar is not shown closes it again when it ends.
    void RememberVisibility();

    // The add-contacts panel docked beside the bar on a page (1 contacts, 2 phone, 4 call-me link),
    // replacing an open one.
    void ShowAddContacts(WORD page);
    // The call-me link and its enabled flag (1 enabled) for the open panel's link page.
    void SetAddContactsLink(const std::u16string& text, int enabled);
    // Closes the panel when it shows its phone page; the bar forgets it in any case.
    void CloseAddContactsPhonePage();
    win::ui::Window* GetAddContactsPanel() const { return m_pAddContactsDlg; }
    win::ui::Window* GetModeratorPanel() const { return m_pModeratorDlg; }
    // The screen edge the bar is docked at (0 left, 2 right), where its panels dock too.
    int DockingEdge() override { return m_nEdge; }
    // Whether Esc on the desktop is being watched (the whole desktop is shared).
    bool IsWatchingEscape() const { return m_EscWatch.IsRunning(); }

    void OnStandardView();
    void OnDockLeft() { DockAt(0); }
    void OnDockRight() { DockAt(2); }
    // "Share full desktop": to the whole desktop, or back to the side bar when it is shared already.
    void OnShareFullDesktop();

    // The watch-together manager's events: the push-to-talk strip follows them.
    void OnNotify(CEvtBase* event) override;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override {}
    void OnOK() override {}
    void OnLangChanged() override;

    LRESULT OnDestroyBar(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnCloseCmd();
    LRESULT OnEndCall(WPARAM, LPARAM);
    // What the toolbar and the add-to-call panel tell the bar goes on to the call window.
    LRESULT Relay(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnItemEvent(WPARAM wParam, LPARAM lParam);
    LRESULT OnCameraSettings(WPARAM, LPARAM);
    LRESULT OnMicAutoAdjust(WPARAM, LPARAM);
    LRESULT OnAddUsers(WPARAM wParam, LPARAM lParam);
    LRESULT OnPushToTalkMsg(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnMenuButtonPressed(WPARAM, LPARAM);
    LRESULT OnTrayNotify(WPARAM, LPARAM);
    LRESULT OnAddContactsClosed(WPARAM, LPARAM);
    LRESULT OnModeratorClosed(WPARAM, LPARAM);
    LRESULT OnDropUsers(WPARAM, LPARAM);
    // The desktop's work area changed (the bar gave up or took its strip).
    LRESULT OnWorkAreaChange(WPARAM, LPARAM);
    void OnLButtonDown(UINT flags, POINT pt);
    void OnLButtonDblClk(UINT flags, POINT pt);
    void OnStopSharing();
    void OnCommandRange(UINT id);

private:
    void DockAt(int edge);
    void UpdateTexts();
    // Where the menu buttons open their menus: below the first one, from the body's left.
    void PlaceMenus();
    void PlacePushToTalk();
    // Another participant than the local user shares a desktop.
    bool OtherSharing() const;
    void ShowSharerButtons(bool otherSharing);
    // The push-to-talk strip follows a watch-together event while the bar shows.
    void FollowWatchTogether(CEvtBase* event);
    void OnVideoHigh(bool hd);
    void OnRecord();
    void OnShare();
    void OnSnapshot();
    void OnBuyCredits();
    void OpenModeratorPanel();
    void CloseAddContacts(bool post);

    CVCallDlg* m_pCallDlg;
    VelmoUI::CRenderWnd m_RenderWnd;
    CMenuBtn m_MenuBtn;
    CMenuBtn m_MenuBtn2;
    CBtnEx m_StandardView;
    std::shared_ptr<VelmoUI::PushToTalk> m_pPushToTalk;
    std::shared_ptr<VelmoUI::ControllerSidebar> m_pToolbar;
    std::unique_ptr<CTrayIcon> m_pTrayIcon;
    std::unique_ptr<BitmapCore> m_pTrayPicture;
    // The open "stop the screen sharing?" box, so that a second balloon click opens none.
    CMessageBoxDlg* m_pStopBox = nullptr;
    CAddContactsDlg* m_pAddContactsDlg = nullptr;
    win::ui::Window* m_pModeratorDlg = nullptr;
    // Esc anywhere while the whole desktop is shared: back to the side bar.
    win::ui::EscapeWatch m_EscWatch;
    // The balloon about the whole desktop is due at the next work-area change.
    bool m_bFullDesktopNotice = false;
    std::shared_ptr<VelmoUI::AlertsMgr> m_pAlertsMgr;
    std::shared_ptr<VelmoUI::RecordingMgr> m_pRecordingMgr;
    std::shared_ptr<DeviceMgr> m_pDeviceMgr;
    std::shared_ptr<VelmoUI::WatchTogetherMgr> m_pWatchMgr;
    int m_nVisibility = -1;
    bool m_bRenderFlag = false;
    bool m_bCreated = false;
};
