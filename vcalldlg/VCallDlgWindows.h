// The call window's half of call control's windows host: the operations on the call window answer
// through the open call window while its window exists, and do nothing without one. The main window's
// registration derives from it and adds its own half (the main window's messages and settings).
#pragma once

#include "vcall/CallHosts.h"

class CVCallDlg;

struct CVCallDlgWindows : IVCallWindows {
    // The open call window whose window exists, or null.
    static CVCallDlg* Call();

    bool HasCallWindow() override;
    void RestoreCallWindow() override;
    bool PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam) override;
    void RefreshCaption() override;
    void AddCallDevices(IAVDeviceControl* control) override;
    void RefreshDevice(const std::u16string& name) override;
    void SetDeviceOff(const std::u16string& name) override;
    bool HasCameraDevice() override;
    void SetCallAlert(int alert, bool on) override;
    void MarkRenderModeEntry(int mode) override;
    // Call control's items and commands run the window's command entry; its buttons are the window's
    // device alerts.
    void SetCallWindowState(int item, LONG value) override;
    void CallWindowCommand(int code, LONG value) override;
    void SetCallWindowButton(int item, bool enabled) override;
    bool CallWindowAllowsMicrophone() override;
    void SetFullScreen(bool on, CVCUser* user, bool endCall) override;
    void RefreshParticipants() override;
    // The pre-roll video or an in-call ad window is up; a modal box or dialog of the window is open;
    // the window's view draws the call (the own participant among its tiles); its side bar's window
    // exists, shown or not.
    bool CallWindowShowsAdvert() override;
    bool BlockingChildShown() override;
    bool ParticipantViewActive() override;
    bool CallWindowChildAlive() override;
    // The watch-together tile leaves the view with its player.
    void CloseWatchTogetherView() override;
    // The pop-up's window, found by its handle: gone or hidden, it is not shown.
    bool IncomingPopupVisible(WPARAM popup) override;
    // A notice joins the open call window's alerts (10: the desktop sharing stalled).
    void ShowNotice(int notice) override;
    // Sent to the pop-up's window by its handle; a window gone takes nothing.
    void SendToPopup(WPARAM popup, UINT message, const std::u16string& text, LPARAM kind, DWORD timeoutMs) override;
    // Desktop capture: the monitor chooser's names and count, and a restart of the share in capture
    // mode 1 (whole area) or 0 (beside the side bar).
    std::u16string MonitorName(int monitor) override;
    int ActiveMonitors() override;
    void RestartSharing(int mode) override;
    // A participant's request for the player's status.
    void WatchTogetherStatusRequest(CVCUser* from) override;
    // The speakers muted or not: the player follows.
    void SetSpeakersMuted(bool muted) override;
    // In-call advertisements: one a participant shared, one this side shared, and their end.
    void ShowVideoAd(const std::u16string& campaignId, const std::u16string& sharerName, bool silent) override;
    void ShowInCallAd(const std::u16string& campaignId, const std::u16string& sharer, bool silent) override;
    void EndInCallAd(bool closePlayer, bool closeAdWindow) override;
    // The toolbar's device buttons as call control reads and sets them (3 on, 6 muted; -1 without an
    // active button).
    int DeviceButtonState(const std::u16string& name) override;
    void SetDeviceButtonState(const std::u16string& name, int state) override;
    // Call control's reset: the panels beside the call close, and the window keeps the conference id
    // with its room flag (empty without a window).
    void CloseSidePanel() override;
    void SetRoomText(const std::u16string& text, bool room) override;
    std::u16string RoomText() override;

protected:
    ~CVCallDlgWindows() = default;
};
