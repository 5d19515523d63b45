// The call window: the modeless skinned window of a running call, made by the main window for each
// call and kept until the call's end-of-call display is over. It hosts the render window into which
// the render manager draws the participants, the toolbar at its bottom, the ribbon at the top of its
// body, the push-to-talk strip, the phones panel and the in-call windows other parts of the program
// make (dial pad, sharing-area frame, desktop viewer). It owns the four per-call managers (alerts,
// devices, recording, watch together) that the toolbars and panels share, observes call control,
// the media device manager and the watch-together manager, keeps the computer awake while it is open
// and tells call control and the main window when it goes. GUI thread only.
#pragma once

#include "guidlgs/EventBrowser.h"
#include "guidlgs/InCallWindows.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/DropTarget.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/ShRsrc.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUsers.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/KeepAwake.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "runtime/ComPtr.h"
#include "runtime/CpuUsageProbe.h"
#include "runtime/Observer.h"
#include "services/MainDlgEvents.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/RenderWnd.h"
#include "vcalldlg/ChooseMonitorDlg.h"
#include "vcalldlg/VCPhonesPanel.h"

#include <memory>

class BitmapCore;
class CConnectToRoom;
class CEvt_CALL_ACCEPTED;
class CEvt_CLIENT_DOWN;
class CEvt_CLIENT_UP;
class CVCAppBar;
class CEvt_RENDER_CHANGED;
class CEvt_SHARING_MODE_CHANGED;
class CEvt_WATCH_TOGETHER_NOTIFICATION;
class CVideoCallMgr;
class CVideoFrame;
class CYouTubeDlg;
class CAdvertisementDlg;
class DeviceMgr;

namespace VelmoUI {
class AlertsMgr;
class IBanner;
class ControllerNormal;
class PushToTalk;
class RecordingMgr;
class Ribbon;
class WatchTogetherMgr;
}

// The call window's own messages.
inline constexpr UINT WM_VC_START_PENDING_CALL = 4254;
inline constexpr UINT WM_VC_CANCEL_CALL_TO = 4205;
inline constexpr UINT WM_VC_ADDCONTACTS_CLOSED = 4026;
inline constexpr UINT WM_VC_MODERATOR_CLOSED = 4282;
inline constexpr UINT WM_VC_SUPPRESS_DIALER = 3426;
inline constexpr UINT WM_VC_PLAYER_IGNORED = 4299;
inline constexpr UINT WM_VC_RENDER_IGNORED = 1092;
inline constexpr UINT WM_VC_END_VIDEO_AD = 4301;
inline constexpr UINT WM_VC_END_OF_CALL = 4050;
// A participant record to set the ribbon and toolbar states from (wParam the record; the message owns
// one reference of it).
inline constexpr UINT WM_VC_CALL_EVENT = 4049;
// The render engine let the render window go after its end-of-call display.
inline constexpr UINT WM_RENDER_FINISHED = RenderEngine::WM_RENDER_CALL_ENDED;
// Posted to the advertisement window: the call ended (1, 1).
inline constexpr UINT WM_VC_AD_STATUS = 4302;
// Posted by the watch-together player when its ad page has no ad for the user.
inline constexpr UINT WM_VC_AD_NONE = 4304;
// The milliseconds of an advertisement timer of `seconds` from the sign-in reply; 0 (no timer) for a
// delay of 0 or below.
UINT AdTimerMs(int32_t seconds);
// Posted to the main window: the survey record is filled, the survey is to be asked for.
inline constexpr UINT WM_SHOW_VC_SURVEY = 4134;
// Posted to the main window: the recording of the call was saved.
inline constexpr UINT WM_RECORDING_SAVED = 4133;
// Posted by the sharing-area frame when the user confirms it (wParam a value the window keeps,
// lParam a flag), and the end of the sharing (the side bar and the frame close).
inline constexpr UINT WM_VC_SHARING_START = 4197;
inline constexpr UINT WM_VC_SHARING_STOP = 4198;
// Lay out the dial pad (the phones panel's is WM_VC_PHONES_PANEL_CHANGED).
inline constexpr UINT WM_VC_LAYOUT_DIALER = 4240;
// Posted to the main window when the screen sharing starts (the watch-together panel goes).
inline constexpr UINT WM_VC_SHARING_STARTED = 1089;
// The watch-together glue: a video chosen in the picker (payload CWatchTogetherVideo), and the
// call window maximized for the player.
inline constexpr UINT WM_VC_VIDEO_CHOSEN = 1090;
inline constexpr UINT WM_VC_MAXIMIZE_FOR_PLAYER = 4297;
// The room switch's question (posted by RequestRoomJoin), and the connection alert's quiet time.
inline constexpr UINT WM_VC_ROOM_JOIN_REQUEST = 4169;
inline constexpr UINT WM_VC_CONNECTION_QUIET = 4212;
// The pre-roll page ended (its video is over), its pause for the main window's step, and the
// side-car page's own close.
inline constexpr UINT WM_VC_PREROLL_DONE = 4257;
inline constexpr UINT WM_VC_PREROLL_PAUSE = 4258;
inline constexpr UINT WM_VC_SIDECAR_CLOSE = 4250;

// The background conversion of recorded calls as the call window pauses and resumes it; the
// application sets the pair to the recording's own functions at start-up (unset: nothing happens).
struct RecordingConversionHooks {
    void (*setPaused)(bool paused) = nullptr;
    void (*startNext)() = nullptr;
};
void SetRecordingConversionHooks(const RecordingConversionHooks& hooks);
const RecordingConversionHooks& GetRecordingConversionHooks();

class CVCallDlg : public CVelmoBaseDlg, public CObserver, public CGuiNotifier, public CDropTargetBinder {
public:
    static constexpr UINT IDD = 9101;
    static constexpr int kMargin = 8;
    static constexpr int kWidth = 734;  // plus the two side margins
    static constexpr int kHeight = 574; // plus the top margin and the caption
    static constexpr int kMinTrackWidth = 750, kMinTrackHeight = 491, kSmallTrack = 150;
    static constexpr int kRibbonHeight = 29;
    static constexpr int kToolbarHeight = 34;
    // The dial pad inside the side bar keeps this far from the bar's bottom.
    static constexpr int kSideBarDialerGap = 50;
    static constexpr int kBannerHeight = 96;
    static constexpr int kRenderWndId = 2051;
    static constexpr int kPlayerWndId = 2052;
    static constexpr int kSponsorId = 9440;
    static constexpr UINT kSponsorGif = 17023;
    static constexpr UINT_PTR kTimerSecond = 2, kTimerAlerts = 15;
    // The window's other timers: the CPU watch, the dial pad's replacement, the end of the quality
    // alert's quiet time, the quality alert's delay, the alert hiding, the side-car step, the in-call
    // advertisement and the banner after an advertisement.
    static constexpr UINT_PTR kTimerCpu = 10, kTimerDialer = 12, kTimerQualityQuiet = 13, kTimerQualityAlert = 14,
                              kTimerHideAlerts = 16, kTimerSideCar = 17, kTimerVideoAd = 18, kTimerBanner = 19;
    static constexpr UINT kHideAlertsMs = 30000, kQualityAlertMs = 30000;
    // The CPU load (percent) above which a second counts as overloaded, and the seconds it takes.
    static constexpr float kHighCpuLoad = 90.0f;
    static constexpr DWORD kHighCpuSeconds = 10;
    // The quality score at or below which the connection counts as poor.
    static constexpr int kPoorQuality = 45;
    // The sounds of the window.
    static constexpr UINT kSoundConnectedToConf = 8, kSoundMinimize = 22, kSoundRestore = 23, kSoundSnapshot = 36;

    CVCallDlg();
    ~CVCallDlg() override;

    // The call target: users to call, or a room to enter (each replaces the one held).
    void SetUsers(CGUIUsers* users) { m_pUsersToCall = CObjPtr<CGUIUsers>(users); }
    // The second user list the main window hands the window (replaces the one held).
    void SetSecondUsers(CGUIUsers* users) { m_pSecondUsers = CObjPtr<CGUIUsers>(users); }
    CGUIUsers* GetSecondUsers() const { return m_pSecondUsers.Get(); }
    void SetRoom(CConnectToRoom* room);
    CConnectToRoom* GetRoom() const;

    // The open call window (its window exists), or null.
    static CVCallDlg* GetOpenCallDlg();
    // Adds (set) or clears call control's UI-state bits; added bits are limited to the allowed ones.
    static void SetCallUiBits(bool set, DWORD bits);

    // ---- What other parts ask of the window ----
    // Raises (on) or clears an in-call alert; when the number of alerts changed and some remain, they
    // hide again after 30 seconds.
    void AddAlert(int id, bool on);
    // "hh:mm:ss" since the call started; "00:00:00" before it is accepted.
    void FormatCallTime(std::u16string& out) const;
    // The modal notice that a high resolution needs a dual-core computer, with its help link.
    void ShowDualCoreNotice();
    void PlayMinimizeSound();
    void PlayRestoreSound();
    // Call control joined the call to the conference.
    void OnConnectedToConference();
    // Places the watch-together player again (over the full-screen window when there is one).
    void PlacePlayer(bool fullScreen);
    // Whether an in-call video advertisement is to be shown now.
    bool IsVideoAdDue(bool forced);
    // The consecutive seconds of high CPU load counted so far (process-wide; 1 when none).
    static DWORD HighCpuCount();
    // Opens the add-to-call panel on `page` (1 contacts, 2 telephone number, 4 call-me link, 8 the given
    // users, 16 the broadcast link `text`), replacing an open one; while the side bar shows, the side
    // bar's docked panel takes the page instead.
    void ShowAddToCallPanel(WORD page, CGUIUsers* users, const std::u16string& text);
    // The main window closes the telephone page of the panel (or the side bar's docked panel).
    void CloseAddToCallPanel();
    // A modal box or dialog of the call window is open over it: call control adds no one to the call
    // meanwhile.
    bool IsBlockingChildShown() const { return m_nModalOpen > 0; }
    // Marks the call window blocked while a modal box or dialog of its own runs (nested ones count).
    class ModalScope {
    public:
        explicit ModalScope(CVCallDlg& dlg) : m_dlg(dlg) { ++m_dlg.m_nModalOpen; }
        ~ModalScope() { --m_dlg.m_nModalOpen; }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        CVCallDlg& m_dlg;
    };
    // The call-me link request answered: the open panel's call-me page takes the text and value.
    void OnCallMeLink(const std::u16string& text, int value);
    // Call control resets its call state: the panels beside the call go (the add-to-call panel, the
    // advertisement window and the moderator panel).
    void CloseSidePanels() { CloseOwnedPanels(); }
    // The call's conference id and room flag that call control hands over as it lets its own go, for
    // what it still reports about the call.
    void SetRoomText(const std::u16string& text, bool room);
    const std::u16string& GetRoomText() const { return m_RoomText; }
    bool GetRoomTextFlag() const { return m_bRoomTextFlag; }
    // The toolbar's device buttons ("CAMERA", "MIC", "SPK") as call control sees them: 3 shown on, 6
    // shown muted; -1 without the button or while it is greyed out (its device switching or missing).
    static constexpr int kDeviceButtonOn = 3, kDeviceButtonMuted = 6;
    int DeviceButtonState(const std::u16string& device) const;
    // Shows the button on (3) or muted (6); any other state changes nothing.
    void SetDeviceButtonState(const std::u16string& device, int state);
    // ---- Ribbon commands (also reached from the menus and the toolbar links) ----
    // A chat with the call's partners (mobile-push-only ones left out when there are two or more).
    void OpenChat();
    // The snapshot of the view drawn now, saved as the user picks.
    void OnTakeSnapshot();
    // Asks the service to start the call's broadcast, or to stop the running one.
    void ToggleBroadcast();
    // The own video quality (0 standard, 1 high, 2 HD, 3 low); high modes need an HD camera or a
    // second processor, else the weak-computer notice shows.
    void SetVideoQuality(int mode);
    // Whether another participant sends high-quality video while more than one regular user is in the
    // call; the user is then asked whether to send instead. False when the user said no.
    bool ConfirmHighQuality();
    // Whether the normal toolbar's item is not disabled.
    bool IsToolbarItemEnabled(const std::u16string& id) const;
    // ---- View modes ----
    // The 3D room view or the flat view; nothing when that view is set already.
    void SetView3D(bool threeD);
    // The window the call is drawn into now: the full-screen window, the visible side bar's, else the
    // embedded render window.
    HWND GetRenderTarget() const;
    // F11 (virtual key 122) with Alt, Ctrl and Shift up and not a repeat switches the call to full
    // screen and is swallowed (true); the window's application key filter asks it while the window
    // is open.
    bool OnFullScreenKey(int virtualKey, bool modifierHeld, bool repeat);
    // ---- Screen sharing ----
    // Starts sharing after the user confirmed the notice (and chose a monitor when there are several).
    void ToggleScreenSharing();
    // Call control lets the desktop session begin in full-area or side-bar mode.
    void StartSharingArea();
    void StartSharingInSideBar();
    bool IsSharingActive() const { return m_bSharingActive != 0; }
    // The whole desktop is shared (the side bar has left its edge), not only the room beside the bar.
    bool IsFullAreaSharing() const { return m_nFrameMode != 0; }
    bool IsSharingAreaPending() const { return m_bSharingAreaPending != 0; }
    incall::ISharingAreaWnd* GetSharingArea() const { return m_pSharingArea.get(); }
    // The monitor chooser's name of a monitor key and its count of active monitors, as the desktop
    // capture of call control asks for them.
    std::u16string MonitorNameById(int monitor) const { return m_ChooseMonitor.GetMonitorNameById(monitor); }
    int ActiveMonitors() const { return m_ChooseMonitor.GetActivMonitors(); }
    // The monitor the sharing-area frame reported when the user's share began.
    int ReportedMonitor() const { return static_cast<int>(m_nSharingValue); }
    // ---- Participants ----
    // The call's users from the render window and call control (applet users left out).
    CObjPtr<CGUIUsers> CollectCallWindowUsers();
    // A value of the main window for the add-contacts panel's phone page.
    void ForwardToAddContacts(int value);
    // The credit display of the add-contacts panels' phone pages.
    void RefreshAddContactsCredits();
    // Whether contacts dragged over the screen point may be dropped on the window.
    bool CanDropUsers(POINT screen);
    win::ui::Window* GetModeratorPanel() const { return m_pModeratorDlg; }
    win::ui::Window* GetAddToCallPanel() const { return m_pAddContactsDlg; }
    // The service's broadcast link for the call (the main window's broadcast request answered): the
    // ribbon shows the broadcast running and the add-to-call panel opens on the link.
    void OnBroadcastLink(const std::u16string& link);
    // ---- Snapshots ----
    // Saves the captured view (null: none could be made) framed in white as the file the user picks:
    // PNG for a ".png" name, JPEG otherwise. The snapshot sound plays before the question.
    void SaveSnapshot(const BitmapCore* picture, win::ui::Window* owner);
    // The file to save a snapshot as, asked with the save picker; empty when cancelled.
    std::u16string AskSnapshotFile(win::ui::Window* owner);
    // A participant's video frame as a 32-bit picture of its size; null for a frame that is not a
    // whole picture of a known format.
    static std::unique_ptr<BitmapCore> FrameToBitmap(const CVideoFrame& frame);
    bool IsSideBarOpen() const { return m_pSideBar != nullptr; }
    // The window's view draws the call: the render manager has an engine on the current render target.
    bool IsParticipantViewActive() const;
    CVCAppBar* GetSideBar() const { return m_pSideBar; }
    void RefreshTitle();
    void OnLangChanged() override;
    int GetHelpTopic() const override { return 35; }
    void LayoutPhonesPanel();
    void UpdateDialerPanel();
    // The shown participant tiles of the side bar's view (screen coordinates), top to bottom.
    std::vector<RECT> SideBarTileRects() const;
    void ShowDialerPanel();
    void ToggleDialerPanel();
    void ShowSideBar(bool open);
    // The side bar's window has gone: the call window forgets it.
    void OnSideBarDestroyed(CVCAppBar* bar);
    void StopRecording();
    // Starts the call's recording, or stops the one running; call control tells the peers.
    void ToggleRecording();
    // The title of a room call names the room (its pop-ups in the main window close); else the one
    // naming the title participant (RefreshTitle).
    void UpdateTitle();
    // ---- Credits, connection alert and room switch (VCallDlgCredits.cpp) ----
    // The main window's credits update: the remaining paid seconds and the balance in hundredths.
    void OnCreditsUpdate(DWORD seconds, LONG hundredths);
    // Raises the connection alert (10); the alerts hide again after 30 seconds.
    void AddConnectionAlert();
    // Keeps the room and asks the user (posted) whether the call may end for it.
    void RequestRoomJoin(ROOMPARAM* room);
    bool HasPhoneParticipantsShown() const { return m_bHasPhoneParticipants; }
    bool IsLowBalanceMarked() const { return m_bLowBalanceMarked; }
    bool IsCreditAlertRaised() const { return m_bCreditAlertRaised; }
    // ---- Pre-roll and end-of-call pages (VCallDlgPreRoll.cpp) ----
    // Whether the end-of-call page is due; `count` counts this call's end toward the period.
    bool ShouldShowEndBanner(bool count);
    void ShowSideCar();
    void CloseSideCar();
    void ClosePreRoll();
    win::ui::Window* GetPreRollPage() const { return m_pPreRoll; }
    win::ui::Window* GetSideCarPage() const { return m_pSideCar; }
    bool IsPreRollDone() const { return m_bPreRollDone; }
    // ---- Sponsor picture (VCallDlgSponsor.cpp) ----
    // Starts the fetch of the sponsor document at the main window's banner address of the call view.
    void FetchSponsor();
    // The band the sponsor line is drawn in, in client coordinates.
    RECT SponsorLineRect() const;
    // A decoded sponsor picture and its click address for the render window's engine (nothing without
    // one).
    void ApplySponsorPicture(std::shared_ptr<BitmapCore> picture, const std::u16string& click);
    bool CreateRibbon();
    int CreateRenderWindows();
    void UpdateResolutionChecks(int mode);
    // ---- Call events and commands ----
    // Posts the participant record to the window (WM_VC_CALL_EVENT) with one reference that the
    // message owns.
    void PostCallEvent(CVCUser* user);
    // Call control's command entry (0-9); answers the command for the ones it does not know, else 0.
    LONG OnCallCommand(int command, LONG value);
    // The full-screen window on or off; `endCall` ends the call once the call window is back.
    void SetFullScreen(bool on, CVCUser* user, bool endCall);
    void SetRenderMode(int mode, CVCUser* user);
    void OnViewModeChanged(int mode);
    void CreateBannerPane();
    void CloseBannerPane();
    void ShowBannerKind3();
    void LayoutPushToTalk();
    // The microphone state kept while a shared video talks over it: saved 1 off, 2 on.
    void SaveMicState();
    void RestoreMicState(int kind, bool flag);
    // The add-to-call and moderator panels take call control's participants again.
    void RefreshParticipantPanels();
    // ---- End of call ----
    // The user ends the call: asks first while others may still join, then the end of call is posted
    // once.
    void EndCall();
    void OnConfFailed();
    // Takes call control's current user list as the one the recording's names come from.
    void KeepCallUsers();
    // 1 when the survey is to be offered after this call, else 0.
    int DecideSurvey();
    void HandleVCSurveyFromCall();
    void HandleVCSurveyFromStatistics();
    // Whole minutes of a call, every started minute counted (60999 ms is 1, 61000 ms is 2).
    static LONG CallMinutes(DWORD milliseconds);
    // The minimum tracking size now (a participant sending in a high mode allows a small window).
    SIZE GetMinTrackSize() const;

    // Observer events; those of other threads reach the window through its messages.
    void OnNotify(CEvtBase* event) override;

    // ---- Parts, for the owner and the tests ----
    VelmoUI::CRenderWnd& RenderWnd() { return m_RenderWnd; }
    CVCPhonesPanel& PhonesPanel() { return m_PhonesPanel; }
    CAnimGifCntrl& Sponsor() { return m_Sponsor; }
    VelmoUI::Ribbon* GetRibbon() const { return m_pRibbon.get(); }
    VelmoUI::ControllerNormal* GetToolbar() const { return m_pToolbar.get(); }
    VelmoUI::PushToTalk* GetPushToTalk() const { return m_pPushToTalk.get(); }
    const std::shared_ptr<DeviceMgr>& GetDeviceMgr() const { return m_pDeviceMgr; }
    const std::shared_ptr<VelmoUI::AlertsMgr>& GetAlertsMgr() const { return m_pAlertsMgr; }
    const std::shared_ptr<VelmoUI::WatchTogetherMgr>& GetWatchMgr() const { return m_pWatchMgr; }
    incall::IDialerPanel* GetDialerPanel() const { return m_pDialer.get(); }
    const win::ui::KeepAwake& GetKeepAwake() const { return m_KeepAwake; }
    int GetBannerHeight() const { return m_nBannerHeight; }
    int GetViewMode() const { return m_nViewMode; }
    bool IsCallAccepted() const { return m_bCallAccepted != 0; }
    bool IsEndPosted() const { return m_bEndPosted != 0; }
    bool IsSurveyDue() const { return m_bSurvey != 0; }
    bool IsTileSuppressed() const { return m_bTileSuppressed != 0; }
    DWORD GetMaxParticipants() const { return m_nMaxParticipants; }
    int GetSavedMicState() const { return m_nSavedMicState; }
    const std::shared_ptr<VelmoUI::CRenderWnd>& GetFullScreenWnd() const { return m_pFullScreenWnd; }
    // The watch-together player window (null until the player is there).
    win::ui::Window* GetPlayerWnd() const { return m_pPlayer; }
    // ---- The watch-together player (VCallDlgPlayer.cpp) ----
    CYouTubeDlg* GetPlayer() const;
    // Makes the player the first time watch together is shown; true when it is there.
    bool CreatePlayer();
    void DestroyPlayer();
    // A participant's command for the player (the Facebook-post offer goes), and a participant's
    // request for the player's status (the page's answer goes to that participant alone).
    void RelayWatchTogetherCommand(const std::u16string& command, CVCUser* from);
    void RelayWatchTogetherStatusRequest(CVCUser* from);
    // The player's "maximize" and "minimize": the watch-together tile enlarged or made small.
    void ZoomPlayerTile();
    void MinimizePlayerTile();
    // ---- The watch-together tile (VCallDlgWatchTogether.cpp) ----
    // The engine of the current render target has the tile "watchtogether".
    virtual bool HasPlayerTile() const;
    // The tile shows the default picture again.
    void ResetPlayerTilePicture();
    // A participant's desktop sharing began or ended: the watch-together tile, when the view shows
    // it, leaves the view with its player.
    void CloseWatchTogetherView();
    // No tile of the current engine is 230 pixels wide or wider (also true without an engine).
    bool AreAllTilesNarrow() const;
    // Call control's speaker state for the player and an open in-call ad window.
    void RelaySpeakersMuted(bool muted);
    // Whether the microphone may be open while a video is watched together (call control asks before
    // it sends sound while a shared video is paused or plays).
    bool MayMicBeOpenDuringWatch() const;
    // The player's tile narrower than this hides the player and asks to enlarge the window.
    static constexpr LONG kPlayerMinTileWidth = 230;
    // Movies started in this call (the player counts them; an ad resets the count to 1).
    DWORD m_nMoviesStarted = 0;
    // ---- Push-to-talk and in-call video advertisements (VCallDlgAds.cpp) ----
    // An advertisement campaign arrived (`kind` 0 this side shared it, else it came from a participant
    // and the player shows its placeholder); dropped while the side bar, full screen or an ad window is up.
    void StartVideoAd(const std::u16string& campaign, const std::u16string& data, int kind);
    void EndVideoAd(bool resetPlayer, bool closeAdWindow);
    // The player's client rectangle on the screen (empty without the player).
    RECT GetPlayerScreenRect() const;
    // The open advertisement window, or null; the window tells the call window when it goes.
    CAdvertisementDlg* GetAdvertisementDlg() const;
    // An advertisement fills the window: the pre-roll video before the call, or an in-call ad window
    // (a call coming in meanwhile finds the user busy).
    bool IsShowingAdvert() const;
    void ForgetAdvertisementDlg(win::ui::Window* ad);
    // The usage metric of the call's end, once per call window (`clicked`: the user ended it).
    void SendVideoEndedMetric(bool clicked, BOOL roomAware);
    const std::shared_ptr<VelmoUI::RecordingMgr>& GetRecordingMgr() const { return m_pRecordingMgr; }
    VelmoUI::IBanner* GetBannerPane() const { return m_pBannerPane.get(); }
    bool IsRoomCall() const { return m_bRoomCall != 0; }
    bool IsClosing() const { return m_bClosing != 0; }
    // The body in client coordinates.
    RECT Body() const;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Esc ends no call: the window stays (full screen is left by its own window's keys).
    void OnCancel() override {}
    // The render manager the window works with.
    virtual ComPtr<RenderEngine::IRenderMgr> AcquireRenderMgr();
    void ReacquireRenderService();

    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnSizeMsg(WPARAM, LPARAM);
    LRESULT OnGetMinMaxInfo(WPARAM, LPARAM);
    LRESULT OnMoveMsg(WPARAM, LPARAM);
    LRESULT OnShowWindowMsg(WPARAM, LPARAM);
    LRESULT OnNcActivateMsg(WPARAM, LPARAM);
    LRESULT OnKeyDownMsg(WPARAM, LPARAM);
    LRESULT OnWinIniChange(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnTimerMsg(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    // The timers' work.
    void RefreshToolbars();
    void WatchCpu();
    void WatchQuality();
    void OnVideoAdTimer();
    // The call's connection quality, 0-100, or -1 without a quality manager.
    virtual int GetQualityScore();
    // Logs the sound's name and plays it.
    static void PlayDlgSound(UINT id);
    LRESULT OnRenderUserChanged(WPARAM, LPARAM);
    LRESULT OnCancelCallTo(WPARAM, LPARAM);
    LRESULT OnAddContactsClosed(WPARAM, LPARAM);
    LRESULT OnModeratorClosed(WPARAM, LPARAM);
    LRESULT OnPlayerCommandText(WPARAM, LPARAM);
    LRESULT OnSuppressDialer(WPARAM, LPARAM);
    LRESULT OnCameraSettings(WPARAM, LPARAM);
    LRESULT OnMicAutoAdjust(WPARAM, LPARAM);
    LRESULT OnAudioDevicesChanged(WPARAM, LPARAM);
    LRESULT OnWatchTogether(WPARAM, LPARAM);
    LRESULT OnPlayerText(WPARAM, LPARAM);
    LRESULT OnUnmute(WPARAM, LPARAM);
    LRESULT OnWatchTogetherClose(WPARAM, LPARAM);
    LRESULT OnEndVideoAdMsg(WPARAM, LPARAM);
    LRESULT OnPushToTalk(WPARAM, LPARAM);
    LRESULT OnAdNone(WPARAM, LPARAM);
    LRESULT OnPhonesPanelChanged(WPARAM, LPARAM);
    LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }
    LRESULT OnCallEventDeferred(WPARAM, LPARAM);
    LRESULT OnVcMenu(WPARAM, LPARAM);
    void RunMenuCommand(LONG code, CVCUser* user);
    LRESULT OnAddUsers(WPARAM, LPARAM);
    LRESULT OnDropUsers(WPARAM, LPARAM);
    bool CanDrop(DWORD keyState, int x, int y, DWORD& effect) override;
    LRESULT OnRibbonItem(WPARAM, LPARAM);
    LRESULT OnRibbonButton(WPARAM, LPARAM);
    void RunRibbonEntry(const std::u16string& id);
    void OpenModeratorPanel();
    LRESULT OnSharingStart(WPARAM, LPARAM);
    LRESULT OnSharingStop(WPARAM, LPARAM);
    LRESULT OnRenderOpenUrl(WPARAM, LPARAM);
    LRESULT OnLayoutDialerMsg(WPARAM, LPARAM);
    // The watch-together glue's messages (1090, 1093, 1091, 4297).
    LRESULT OnVideoChosen(WPARAM, LPARAM);
    LRESULT OnPlayerPicture(WPARAM, LPARAM);
    LRESULT OnRenderWatchTile(WPARAM, LPARAM);
    LRESULT OnMaximizeForPlayer(WPARAM, LPARAM);
    // The participant of the current engine's watch-together tile, or null.
    CObjPtr<CVCUser> TileUser() const;
    // The machine's facts the high video modes depend on: a second processor, an HD camera.
    virtual bool IsMultiProcessor() const;
    virtual bool IsHDCamera() const;
    // The monitor a share frames and its caption ("Default monitor" for 0).
    int SharedMonitor() const;
    std::u16string MonitorCaption(int monitor) const;
    LRESULT OnEndOfCall(WPARAM, LPARAM);
    LRESULT OnRenderFinished(WPARAM, LPARAM);
    // A link of a toolbar item or an alert balloon was clicked (wParam the link id).
    LRESULT OnItemEvent(WPARAM, LPARAM);
    // Credits and room switch.
    LRESULT OnRoomJoinRequest(WPARAM, LPARAM);
    LRESULT OnConnectionQuiet(WPARAM, LPARAM);
    // Pre-roll and side-car pages.
    LRESULT OnStartPendingCall(WPARAM, LPARAM);
    LRESULT OnPreRollDone(WPARAM, LPARAM);
    LRESULT OnPreRollPause(WPARAM, LPARAM);
    LRESULT OnSideCarClose(WPARAM, LPARAM);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnPageError(WPARAM, LPARAM);
    void ShowPreRoll();
    void PreRollFinished();
    void RevealSideCar();
    void StopSponsorAnimation();
    void OnSideCarTimer();
    // Sponsor: the main window's new sponsor values (an ad started).
    LRESULT OnSponsorUpdate(WPARAM, LPARAM);
    void OnDraw(HDC dc) override;

    // The call events.
    void OnClientUp(CEvt_CLIENT_UP& event);
    void OnClientDown(CEvt_CLIENT_DOWN& event);
    // The participant the title names, from the participants in the call now.
    void ChooseTitleUser();
    void OnClientStatus(CVCUser* user);
    void OnCallAccepted(CEvt_CALL_ACCEPTED& event);
    void OnSharingModeChanged(CEvt_SHARING_MODE_CHANGED& event);
    void OnRenderChanged(CEvt_RENDER_CHANGED& event);
    void OnWatchTogetherNotification(CEvt_WATCH_TOGETHER_NOTIFICATION& event);
    void OnViewRenderModeChanged(CEvtBase& event);
    void OnAudioDeviceRemoved();
    void DispatchEvent(CEvtBase& event);
    void PostToToolbarWnd(UINT message, WPARAM wParam = 0);
    // The ribbon and toolbar states of the signed-in user's own record.
    void ApplyOwnRecordStates(CVCUser& own);
    // Whether the hold for the 3D view is in force while watch together may be shown.
    bool WatchTogetherHold() const;
    RECT FullScreenRect() const;
    // The watch-together tile of the render view (VCallDlgWatchTogether.cpp): added to the engine as the
    // participant "watchtogether" once (`forced` also past the use count), and removed again.
    virtual void ShowPlayerTile(bool forced);
    virtual void RemovePlayerTile();
    // The local user watches together and the engine has the tile.
    bool IsPlayerTileShown() const;

    // OnDestroy's stages (each caught on its own).
    void DestroyStage1();
    void DestroyStage15();
    void DestroyStage2();
    void DestroyStage3();
    void CloseOwnedPanels();
    RECT PhonesPanelRect(bool aboveToolbar) const;

    // ---- Members, in the data model's order ----
    // Child windows (the side bar and the player come with their own parts; null until then).
    // The side bar while it is open (it deletes itself when its window goes).
    CVCAppBar* m_pSideBar = nullptr;
    std::unique_ptr<incall::IDialerPanel> m_pDialer;
    VelmoUI::CRenderWnd m_RenderWnd;
    std::unique_ptr<incall::ISharingAreaWnd> m_pSharingArea;
    CAnimGifCntrl m_Sponsor;
    std::unique_ptr<incall::IDesktopViewWnd> m_pDesktopView;
    CChooseMonitorDlg m_ChooseMonitor;
    CVCPhonesPanel m_PhonesPanel;
    win::ui::Window* m_pPlayer = nullptr;
    // Shared with the toolbars and panels; the window's own references go last.
    std::shared_ptr<VelmoUI::PushToTalk> m_pPushToTalk;
    std::shared_ptr<VelmoUI::Ribbon> m_pRibbon;
    std::shared_ptr<VelmoUI::ControllerNormal> m_pToolbar;
    std::shared_ptr<VelmoUI::AlertsMgr> m_pAlertsMgr;
    std::shared_ptr<VelmoUI::RecordingMgr> m_pRecordingMgr;
    std::shared_ptr<VelmoUI::WatchTogetherMgr> m_pWatchMgr;
    std::shared_ptr<DeviceMgr> m_pDeviceMgr;
    std::shared_ptr<VelmoUI::CRenderWnd> m_pFullScreenWnd;
    // Panels made on demand (by later parts) and deleted by their own windows.
    win::ui::Window* m_pAddContactsDlg = nullptr;
    win::ui::Window* m_pAdvertisementDlg = nullptr;
    win::ui::Window* m_pModeratorDlg = nullptr;
    win::ui::Window* m_pSideCar = nullptr;
    win::ui::Window* m_pPreRoll = nullptr;
    std::shared_ptr<VelmoUI::IBanner> m_pBannerPane;
    win::ui::Dialog* m_pModalDlg = nullptr;
    ComPtr<RenderEngine::IRenderMgr> m_pRenderMgr;
    CObjPtr<ShRsrc> m_pShRsrc;
    std::unique_ptr<CpuUsageProbe> m_pCpuProbe;
    // The call target.
    CObjPtr<CGUIUsers> m_pUsersToCall;
    CObjPtr<CGUIUsers> m_pSecondUsers;
    CObjPtr<CAObject> m_pRoom;
    // Call control's conference id and room flag of the call, kept past its reset.
    std::u16string m_RoomText;
    bool m_bRoomTextFlag = false;
    CObjPtr<CVCUser> m_pTitleUser;
    CObjPtr<CGUIUsers> m_pCallUsersAtEnd;
    // Call state flags.
    DWORD m_bCallAccepted = 0;
    DWORD m_bEndPosted = 0;
    DWORD m_bEndRequestedByUser = 0;
    DWORD m_bClosing = 0;
    DWORD m_bClosingForExit = 0;
    DWORD m_bRoomCall = 0;
    DWORD m_bFirstParticipant = 0;
    DWORD m_bClientStatusSeen = 0;
    DWORD m_bMaximizedReported = 0;
    DWORD m_bMinimized = 0;
    DWORD m_bDialerSuppressed = 0;
    DWORD m_bWatchTogetherClosed = 0;
    DWORD m_bRecordingSession = 0;
    // Set while this window holds the conversion of recorded calls (from its creation to its
    // destruction): only the window that paused it resumes it.
    bool m_bConversionHeld = false;
    DWORD m_bBannerPaneMade = 0;
    DWORD m_bTileSuppressed = 0;
    DWORD m_bPlayerTileShown = 0;
    DWORD m_bSurvey = 0;
    DWORD m_bVideoEndedSent = 0;
    DWORD m_bSharingActive = 0;
    DWORD m_bSharingAreaPending = 0;
    DWORD m_bNoticeOpen = 0;
    // The modal boxes and dialogs of the window open now (ModalScope).
    int m_nModalOpen = 0;
    WPARAM m_nSharingValue = 0;
    int m_nSharedMonitor = 0;
    DWORD m_nFrameMode = 0;
    DWORD m_nSideBarTiles = 0;
    // The two full-screen flags (the first set while the full-screen window is given up).
    DWORD m_bFullScreenLeaving = 0;
    DWORD m_bFullScreenFlag2 = 0;
    int m_nSavedMicState = 0;
    int m_nViewMode = 1;
    DWORD m_b3DLeftForPlayer = 0;
    // The watch-together tile (added to the engine: m_bPlayerTileShown): the enlarge question open,
    // refused once; the engine told once to enlarge the tile for the player.
    DWORD m_bPlayerSizeAsked = 0;
    DWORD m_bPlayerSizeRefused = 0;
    DWORD m_bPlayerMaximizeSent = 0;
    DWORD m_nMaxParticipants = 0;
    RECT m_rcDialer{};
    // The tick the call's time counts from; 0 until set.
    ULONGLONG m_qwCallStartTick = 0;
    DWORD m_dwSecondTick = 0;
    UINT_PTR m_nTimer13 = 0;
    UINT_PTR m_nTimer14 = 0;
    BYTE m_bQualityAlertShown = 0;
    // The advertisement campaign of the parameters when the advertisement timer last ran.
    std::u16string m_strAdCampaign;
    // Saved system settings: the keep-awake inhibitors (the screen saver's cookie and the sleep
    // inhibitor's descriptor), held from the window's start to its teardown.
    win::ui::KeepAwake m_KeepAwake;
    HCURSOR m_hHandCursor = nullptr;
    int m_nBannerHeight = 0;
    // Credits display and room switch.
    DWORD m_nCreditSeconds = 0;
    DWORD m_nLastNonZeroSeconds = 0;
    LONG m_nCreditHundredths = 0;
    bool m_bHasPhoneParticipants = false;
    bool m_bLowBalanceMarked = false;
    bool m_bCreditAlertRaised = false;
    CObjPtr<ROOMPARAM> m_pRoomSwitch;
    // Pre-roll and side-car pages.
    bool m_bPreRollDone = false;
    bool m_bSideCarLoadedOnce = false;

private:
    // The side bar made, with the call window's managers, and shown docked; on failure none.
    void OpenSideBar();
    // The side bar hidden and gone; the call window is shown again.
    void CloseSideBar();
    // The local user's sharing has begun beside the side bar: its menu button opens the sharing menu,
    // the standard view waits for the sharing to end, and the sharer's tray icon shows.
    void PrepareSideBarForSharing();
    // The player shows and places the watch-together tile it plays in.
    friend class CYouTubeDlg;
    struct DlgHost;
    std::unique_ptr<DlgHost> m_pDlgHost;
    class KeyFilter;
    std::unique_ptr<KeyFilter> m_pKeyFilter;
};
