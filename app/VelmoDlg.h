// The main window: a modeless skinned dialog with the four menu-bar buttons along its top and, below
// them, the sign-in pane while nobody is signed in and the contact pane while signed in. Closing it
// only hides it; the program ends through its exit paths. GUI thread only.
#pragma once

#include "guidlgs/IMLoginDlg.h"
#include "guidlgs/PublishMsgSocialNetworkDlg.h"
#include "guidlgs/TransferFileDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "guiutils/AnimImage.h"
#include "guiutils/Credits.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/MenuBtn.h"
#include "guiutils/MenuXP.h"
#include "guiutils/JumpList.h"
#include "guiutils/TrayIcon.h"
#include "services/InternetDetection.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUsers.h"
#include "model/FilesMgr.h"
#include "model/HistoryMgr.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/PowerEvents.h"
#include "rosterui/IMMainDlg.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/ObjPtr.h"
#include "services/MainDlg.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CAvsServerPlus;
class IAppCmdWnd;
class CJabberCtxVelmo;
class CJabberCtxFacebook;
class CVCallHostsRegistrar;
class CModuleRegistry;
class CSettingsDlg;
class CEvtExtendedRoster;
class CEvChat_PostChatMsg;
class CVideoCallMgr;
class CCameraMsgBox;
class CMessageBoxDlg;
class CPreRollDlg;
struct ContactPictureResult;
class CBlockContactMsgBox;
class CChatWnd;
class CConnectToRoom;
class CModuleCallWindow;
class CModuleConferenceRoom;
class CModuleModalDlg;
class ICmdClientReplies;
class CMetricEvent_VMSent;
class CMetricEvent_WTPanel;
class CImplAIMsg_VIDEO_CALL_QUERY_ROOM;
class CImplAIMsg_USER_ENTER_HANGOUT_MODE;
class CGroupTree;
namespace hist {
class CVODMgrEntry;
class CVCLRMgrEntry;
}

// The contact limits until the sign-in reply gives them: contacts, contacts of unknown presence and
// recipients of one invitation.
inline constexpr int kRosterMaxAllowedDefault = 1000;
inline constexpr int kUnknownMaxAllowedDefault = 100;
inline constexpr int kInviteMaxDefault = 1000;
// How long a notification pop-up stays, and the longest video message and reply, in seconds.
inline constexpr int kNotificationTimeoutDefault = 30;
inline constexpr DWORD kMaxVMsgLengthDefault = 60;
// The main window's "Manage blocked users" command.
inline constexpr UINT kCmdManageBlockedContacts = 177;

class CVelmoDlg : public CVelmoBaseDlg,
                  public CObserver,
                  public CVMsgWnd_Notify,
                  public CGuiNotifier,
                  public CTransferFile_Notify,
                  public SOAPUtils::CEvents {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 103;
    // The menu-bar buttons' control ids and their size; the panes start below them.
    static constexpr UINT IDC_HELP_BTN = 119, IDC_PRODUCT_BTN = 116, IDC_CONTACTS_BTN = 117, IDC_ACTIONS_BTN = 118;
    static constexpr int kMenuBtnWidth = 72;
    static constexpr int kMenuBtnHeight = 30;
    // The window's timers that start with it: the tray icon refresh and the menu buttons' hover.
    static constexpr UINT_PTR kTimerTray = 7, kTimerHover = 5;
    // The selection sources of the target users: a menu button, the contact list's selection.
    static constexpr int kSourceMenuBtn = 59, kSourceContactList = 62;
    // The usage statistic of files offered to contacts.
    static constexpr DWORD kStatisticFilesSent = 23;

    // The XMPP contexts are not owned. `startMinimized` is the application's start option.
    CVelmoDlg(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized = false);
    ~CVelmoDlg() override;

    // The window's remembered placement and UI language under Software\Velmo\Main: read by the
    // constructor (the defaults when the key cannot be opened), written when the window goes.
    void LoadWindowState();
    void SaveWindowState();
    // The UI language the window applies (a language number), and the stored registration link.
    int m_nUILanguage = 0;
    std::u16string m_strRegistrationLink;

    void CreatePanes();
    void InitMenuButtons();
    void SetMenuBarTexts();
    // The shared pictures and the waiting animation (its first frame selected); a picture that does
    // not load is left out.
    void LoadSharedPictures();
    // The menu command pictures: cells of strip 2101 by command id, for every menu.
    void InitMenuImages();
    // Places the window inside the work area from its remembered place and size (centred when the
    // place is unset or off the area), shown or hidden.
    void PlaceWindow(bool hidden);
    // A web registration waiting in the browser's cookie: its sign-in, social sign-in or sign-up,
    // once, while nobody is signed in.
    void HandleWebRegistration();
    void EnableMenuButtons(bool enable);
    // The menu buttons in a row at the top, the panes below them; the pane of the sign-in state shows.
    void LayoutPanes();
    // The smallest size the user may give the window, capped by the screen.
    SIZE GetMinTrackSize() const;

    // Stores the connection mode and hands the window's own event handler (not its observers) the
    // matching event: disconnected for 0, connected for 1, none for other values.
    void SetVelmoMode(int mode);
    int GetVelmoMode() const { return m_nVelmoMode; }
    void SetTargetUsers(int source, CGUIUsers* users);
    int GetTargetSource() const { return m_nTargetSource; }
    // Sets (remove false) or clears (remove true) camera-in-use bits; no bits change nothing.
    void SetCameraInUseState(DWORD bits, bool remove);
    DWORD GetCameraInUseMask() const { return m_dwCameraInUse; }
    void KillResubscribeTimer();

    // Shows the main window; `front` also brings it to the front and activates it.
    void ShowMainWindow(bool front);
    // Sizes the window to its contact pane's width (plus the frame, less the banner column while the
    // pane's web banner is set up), keeping its place and height; `activate` false leaves the
    // activation alone. When the width was right already, the pane's view is refreshed.
    void FitWidthToPane(bool activate);
    // The sign-out teardown; runs once until the next sign-in.
    void DisconnectAll();
    // The window's timers: the base's first, then only the action of that id.
    void OnTimer(UINT_PTR id);
    // The tray icon's connecting animation: the icon resource shown now (262 to 273, then 262 again).
    static constexpr int kTrayFirstFrame = 262, kTrayLastFrame = 273;
    int m_nTrayFrame = kTrayFirstFrame;
    // The buddy video message waiting to be shown when timer 15 fires (empty for none).
    std::u16string m_strPendingBuddyMsgId;

    // The tray icon's picture and tip for the own state; `kind` (0 normal, 2 a failed sign-in) is kept
    // as the tray state that timer 7 applies again.
    void UpdateTrayIcon(int kind);
    // The window's timers: the kill-all of the session timers, which arms the tray refresh again.
    void KillTimers();
    // What the session timers start: the sign-in's update with the service (a forced sign-in again
    // when the service gave the default configuration), the reconnect after a resume from standby,
    // the sending of the waiting outbox video messages, and the buddy's newest video message.
    void ForceLogin();
    void CallWebserviceToUpdateLogin(bool forced);
    void OnResumeReconnect();
    void SendOutboxVideoMessages();
    hist::DynObjPtr<hist::CVODMgrEntry> GetLatestBuddyVideoMessage();
    // Timer 15: the waiting buddy video message opens its pop-up.
    void ShowPendingBuddyMessage();
    // What the messages with counted objects run: the contact's picture downloaded again (-1 without a
    // contact), the chat module for social-network users, the call-me link invitations, the offer of
    // the numbers of a contact whose video call went unanswered.
    LRESULT OnDownloadContactPicture(CGUIUser* contact, CAObject* participant);
    LRESULT OnOpenFacebookChat(CGUIUsers* users, int reserved);
    void SendCallMeLinkToUsers(CGUIUsers* users);
    // The no-response chooser of the contact's numbers (mode 0 after an unanswered call, 1 for a phone
    // call the user starts), or the add-phone window when it has none.
    LRESULT OnUnansweredCallOffer(CGUIUser* contact, int mode = 0);
    // Timer 5: while a menu-bar button's menu is open, the button under the pointer opens its own.
    void SwitchHoveredMenu();
    // Timer 8: re-subscribes every contact whose subscription request went unanswered.
    void ResubscribePendingContacts();

    // The files of an upload window are stored: the offer document goes to every recipient, the last
    // first, through the main XMPP context (kept there while it is disconnected); then statistic 23.
    // Nothing is sent without a document.
    void OnTransferFileNotify(const std::u16string& document, CGUIUsers* users);
    void OnFilesSent(CGUIUsers* recipients, const std::u16string& result) override
    {
        OnTransferFileNotify(result, recipients);
    }

    // ---- Video messages ----
    // The video-message window's listener: a recorded message to be sent opens the send window for it
    // (module 6), minimized when `extra` is 1.
    void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) override;
    // The send window uploaded the message: the recipients reachable by chat get its notice (not the
    // e-mail, phone and YouTube ones, none when everyone gets it by e-mail, none while disconnected),
    // the sent-message metric and statistics go out, the entry moves to the sent messages with its file
    // and the send sound plays. The notice carries no account credentials.
    void SendVMsg_OnSendFinish(hist::CVODMgrEntry* entry);
    // The sent-message metric of an entry that reached `recipients` recipients.
    static std::unique_ptr<CMetricEvent_VMSent> MakeVMSentMetric(const hist::CVODMgrEntry& entry, int recipients);

    // ---- Calls: the call window, the camera, starting a call ----
    // The camera-in-use bits of the windows that hold the camera.
    static constexpr DWORD kCameraVideoCall = 2, kCameraVideoMessage = 4, kCameraDisplayPicture = 8,
                           kCameraCheckAudioVideo = 0x10;
    // Whether an action that needs the camera may go ahead (`purpose` the module of the action, 3
    // answering a call, 35 starting one, 39 a telephone call). A camera held by another window is
    // named in a camera box and the answer is false; answering a call closes the holders instead;
    // starting a call during a call asks whether to invite `users` (the target users when null).
    // Purpose 7 answers whether the camera is busy.
    bool CheckCameraAvailable(int purpose, CGUIUsers* users = nullptr);
    // Creates the call window (once probing the machine's 3D support) or brings it up, with its user
    // lists or, without users, the room to enter; 0 once it is there, 1 when it could not be made.
    int CreateVideoCallDlg(CGUIUsers* users, CGUIUsers* secondUsers, CConnectToRoom* room = nullptr);
    // The open camera box and invite box (null while none is shown).
    CCameraMsgBox* m_pCameraBox = nullptr;
    CCameraMsgBox* m_pInviteBox = nullptr;
    // The "Change display photo" window while it is open (its module sets it).
    QPointer<win::ui::Window> m_pDisplayPictureWnd;
    // 0xFE6: the call window; 0xFE9: the incoming-call notice (wParam the caller's text, lParam the
    // kind); 0xFF2: the session id (wParam a text) the hosted relay server accepts at login.
    LRESULT OnShowCallWindowMsg(WPARAM, LPARAM);
    LRESULT OnShowCallPopupMsg(WPARAM text, LPARAM kind);
    LRESULT OnNewSessionIdMsg(WPARAM text, LPARAM);
    // Calls the users (or, with a number, dials it for the first of them) unless nobody is signed in,
    // nobody is given (error 7 to the command client), someone is ringing, a blocked user stays
    // blocked, everyone is in the call already or the camera is refused (error 6); a running call
    // that cannot take more users refuses with error 6 and a box.
    void StartVideoCallWith(CGUIUsers* users, ICmdClientReplies* apiClient, const std::u16string& phoneNumber);
    // The call origin of the target users' source, for the call's statistics.
    DWORD CallOriginCode();
    // While an incoming call rings, a box says so and the answer is true.
    bool CheckIncomingCallPending();
    // The blocked ones of `users` (null for null); asks to unblock them: false unless the user agreed
    // and the server connection is there.
    CObjPtr<CGUIUsers> GetBlockedUsers(CGUIUsers* users);
    bool ConfirmBlockedUsers(CGUIUsers* users, HWND owner = nullptr);
    // Drops the users already in the call; false, with a box, when nobody is left.
    bool RemoveUsersInCall(CGUIUsers* users);
    void ShowAlreadyInCallMessage(size_t count);
    // The box that refuses new participants before the conversation starts (one at a time).
    void ShowCallNotStartedBox();
    // 0xFF1: the box of the conference's size limits.
    LRESULT OnConferenceLimit(WPARAM wParam, LPARAM lParam);
    // 0x104A: the conference room dialog (one at a time) for the request's values.
    LRESULT OnShowConferenceRoom(WPARAM wParam, LPARAM lParam);
    CModuleConferenceRoom* m_pConferenceRoom = nullptr;
    // The desktop command API's call menu for the call window (CEvt_VCMENU 20).
    void PostCallMenuEvent();
    // The sign-in reply's relay server list for the call manager.
    void SetRelayServerList(const std::u16string& text);
    int GetHelpTopic() const override;
    void ShowNewVideoMessage();
    // The video-message window while it is shown and ready with its player idle or stopped, else null.
    win::ui::Window* GetActiveVideoMessageDlg();
    // The boxes shown once at a time: someone is calling, already in the call, no new participants
    // before the conversation starts, the conference limit.
    CMessageBoxDlg* m_pIncomingCallBox = nullptr;
    CMessageBoxDlg* m_pAlreadyInCallBox = nullptr;
    CMessageBoxDlg* m_pCallNotStartedBox = nullptr;
    CMessageBoxDlg* m_pConferenceLimitBox = nullptr;
    // The follow-ups of a closing call window, call answer and block box: the call's boxes ended, the
    // camera and the traffic given back, the offers for the participants (strangers to add, one
    // unknown dialled number to keep) and the after-call action; the answer handed to the call
    // manager; the contact blocked (and removed) unless it is in the call.
    void OnCallWindowClosed();
    void OnBlockBoxClosed(const CBlockContactMsgBox& box);
    // A chat window went: its strangers are offered as contacts and the chat's end is reported.
    void OnChatClosed(CChatWnd& chat);
    // A room invitation's pop-up (kinds 11-13) or kind 14 went: the inviter's
    // answer, the room joined (through the call window while a call runs) and the ring stopped.
    void OnRoomPopupClosed(int kind, int result, const std::u16string& inviter, CAObject* room);
    void JoinPopupRoom(CAObject* room);
    // Posts a private message with one reference of `object` for its handler (dropped when the post
    // fails).
    void PostWithReference(UINT message, WPARAM wParam, CAObject* object);
    // The main window's offers after a call or chat: to add users as contacts (wParam 0 after a call,
    // 1 after a chat), to invite social-network users, to keep a dialled number, the no-response
    // dialog for one user. lParam holds one reference for the handler.
    static constexpr UINT kMsgAddContactsAfterCall = 0x1044, kMsgInviteFacebookUsers = 0x10B3,
                          kMsgSavePhoneNumber = 0x107C, kMsgNoResponse = 0x1028;
    LRESULT OnAddContactsAfterVCMsg(WPARAM, LPARAM users);
    LRESULT OnInviteFacebookUserMsg(WPARAM, LPARAM users);
    LRESULT OnSavePhoneNumberMsg(WPARAM, LPARAM user);
    LRESULT OnNoResponseMsg(WPARAM, LPARAM user);
    // ---- Contact actions, display pictures, the own id ----
    // Command 552: the first stored target user becomes a contact through the add-contact dialog (a
    // box when it is one already; a social-network friend with an account is looked up instead).
    void OnAddContact();
    // Command 209 (null: the target users) and the contact lists: phone-book entries are deleted after
    // one question, the buddy entry is left out, the others go to the remove confirmation (module 33);
    // a contact in the call refuses the rest.
    void RemoveContacts(CGUIUsers* users);
    // What the remove confirmation does: the contacts leave the view and the server roster; blocked
    // as well when the user asked.
    void RemoveContactsFromRoster(CGUIUsers* users);
    void BlockContacts(CGUIUsers* users);
    // A contact leaves the view: out of the contact panel and of the server roster when asked, the
    // user-state event (1, 5), the tree redrawn when asked.
    void DropContactFromView(CGUIUser* contact, bool invalidateTree, bool removeFromPanel, bool removeFromRoster);
    // Command 210: a blocked contact is unblocked at once; another goes to the block confirmation
    // (module 32). Not oneself, not a contact in the call.
    void BlockOrUnblockContact(CGUIUser* contact);
    // Commands 211 and 559: the report-abuse dialog for the first target user, one at a time.
    void OnReportAbuse();
    CModuleModalDlg* m_pReportAbuseDlg = nullptr;
    // Commands 838 to 843: dials the first target user's card number or its last extra number of a kind.
    void OnDialContactNumber(UINT id);
    // The service account of a social-network friend, asked of the service.
    void RequestVelmoIdByFacebookId(CGUIUser* contact);
    // The parent of the contact actions' refusals: the current dialog host, else the main window.
    HWND DialogHostWindow();
    bool IsInCurrentCall(CGUIUser* contact);
    // The picture file dialog: false when cancelled; the chosen file's picture at 264 x 216, or an
    // error raised when it cannot be read or decoded.
    bool BrowseForPicture(BitmapCore& picture, win::ui::Window* parent);
    // Commands 246 (null: the own picture, saved on the server) and 208: a picture from a file; a
    // contact's becomes its custom picture and cache file. A file that does not open changes nothing.
    void ChangePictureFromFile(CGUIUser* contact, win::ui::Window* parent);
    // A picture taken elsewhere, taken over and resized: a contact's (the own one for the own jid),
    // the own one, and the webcam's for the own-card editor.
    void SetContactPicture(CGUIUser* contact, BitmapCore& picture);
    void SetOwnPicture(BitmapCore& picture);
    void OnWebcamPicture(BitmapCore& picture);
    // Command 257: a contact's custom picture dropped; nothing for a contact without one.
    void RestoreContactPicture(CGUIUser* contact);
    // Command 9421: the own user name to the clipboard, and a box that says so.
    void OnCopyMyId();

    // ---- What lower code and other windows reach through the main-window host ----
    // The sign-in pane back in its idle state.
    void LoginDlgSetIdle();
    // The shared contact of a jid (`isJid`, found by its user name) or of a user name, made when
    // missing (through the main XMPP context when there is one, which with `create` also asks for
    // its card); null for an empty text.
    CObjPtr<CGUIUser> GetUserByJid(bool isJid, const std::u16string& text, bool create);
    CObjPtr<CGUIUser> GetUserById(const std::u16string& jid, bool create = true);
    // "id@domain", or the id as a user name when the domain is empty.
    CObjPtr<CGUIUser> GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain,
                                           bool create = true);
    void ForEachChatDlg(const std::function<bool(const std::u16string& key, CChatDlg* dlg)>& visit);
    // The open chat window of a chat id, or null (also for an empty id); the id of the chat window
    // that is active now, empty when none is.
    CChatDlg* FindChatWindow(const std::u16string& chatId);
    std::u16string GetActiveChatId();
    bool IsXmppConnected() const;
    bool IsCallActive();
    // The local address of the main XMPP connection: kept, handed to the call manager as its internal
    // address, logged, and handed to the hosted relay server, whose port mapping starts again on a
    // new address.
    void SetIPInternal(const std::u16string& address);
    // The sign-in reply's own external address, handed to the call manager and logged.
    void SetIPExternal(const std::u16string& address);
    const std::u16string& GetIPInternal() const { return m_strIPInternal; }
    // The XMPP connection's marks and its end or start as the main window's observers hear it.
    void NotifyJabberDisconnected();
    void NotifyJabberConnected();
    void OnJabberConnectedWork();
    int32_t GetXmppConnectionMode() const { return m_nXmppConnectionMode; }
    void SetOwnPresence(int value) { m_nOwnPresence = value; }
    void RemoveFriendRequest(const std::u16string& userName);
    void RegroupContactTreeByGroup();
    // The roster of the main XMPP context: its contacts join the contact list; the first one since
    // sign-in also replays the pending commands, chooses the list's view, records the installed version
    // for a new installation's empty roster and starts the follow-up requests.
    void OnJabberRoster(CGUIUsers* contacts, bool listed = false);
    // Adds contacts to the main contact list (with the most frequently called contacts when the tree
    // shows them) and observes each of them.
    void AddUsers(CGUIUsers* contacts, bool useMainTree);
    // Contacts that left the roster leave the contact list and are reported gone.
    void RemoveUsers(CGUIUsers* contacts);
    void OnContactRemoved(CGUIUser* contact, bool refresh, bool removeFromPane);
    // Roster marks of the session: the first roster since sign-in was taken, a later one had contacts,
    // the welcome pop-up version is stored, a welcome window is open.
    BOOL m_bFirstRosterHandled = FALSE;
    BOOL m_bRosterHasUsers = FALSE;
    BOOL m_bWelcomeVersionStored = FALSE;
    BOOL m_bWelcomeDlgOpen = FALSE;
    // Requests and windows the roster and the private messages start, each of its own part of the
    // window.
    void CallFindUsersAfterRegistration();
    void ShowUpgradePopup();
    void RunEndRecordingDlg();
    // ---- Presence commands, contact double-click, call pop-up closing, small contact actions ----
    // Command 203: Invisible, after asking to close the running call and the chat windows.
    void OnStatusInvisible();
    // 0xFCE from a contact tree: the default action on its one selected contact (0 when it started
    // something, -1 otherwise).
    LRESULT OnContactDoubleClick(WPARAM, LPARAM);
    // The first incoming-call pop-up (kinds 7-10) and the first call notification are closed.
    void KillVideoCallPopup();
    // The first room pop-up (kinds 6, 11-14) of one caller is closed.
    void KillRoomPopup(const std::u16string& callerId);
    // The room pop-ups about one room (by its id, case ignored) are updated or closed; an empty room
    // also turns every kind-12 pop-up into a room-left notice.
    struct PopupRoom {
        std::u16string id;
    };
    void KillRoomPopup(const PopupRoom& room);
    // 0xFE5: wParam 1 switches to Busy when the General setting asks it; another wParam switches an
    // automatic Busy back to Online.
    static constexpr UINT kMsgAutoBusy = 0xFE5;
    LRESULT OnAutoBusy(WPARAM, LPARAM);
    bool m_bAutoBusySet = false;
    // 0x1045: the send-contact-list window in its after-adding mode for the users in lParam (one
    // reference for the handler).
    static constexpr UINT kMsgSendContactListAfterAddUser = 0x1045;
    LRESULT OnSendContactListAfterAddUser(WPARAM, LPARAM users);
    // A contact whose subscription is mutual.
    static bool IsAcceptedContact(CGUIUser* contact);
    // The box for actions that need a signed-in user.
    static void ShowNotSignedInBox(HWND parent);
    // The call window shows the text and value in its notice area; nothing without a call window.
    void PassTextToCallWindow(const std::u16string& text, int value);
    // The desktop commands' device operations: the call window's device text (always empty) and one
    // that takes two numbers and does nothing.
    std::u16string GetCallWindowDeviceText() const { return {}; }
    void SetCallWindowDevice(int, int) {}
    // The incoming contact requests pending, by user name (emptied by the sign-out teardown).
    std::map<std::u16string, CObjPtr<CGUIUser>> m_pendingContactRequests;
    // The open request-sent box of ResendContactRequest.
    CMessageBoxDlg* m_pRequestSentBox = nullptr;
    // The SetEthnicity request's sink and token.
    class CSetEthnicity;
    void CallWSToSetEthnicity(const std::u16string& ethnicity);
    std::shared_ptr<CSetEthnicity> m_pSetEthnicity;
    // The contact tree's per-group values (1 for a group without one).
    int GetGroupValue(const std::u16string& group) const;
    void SetGroupValue(const std::u16string& group, int value);
    // The notification switches: signing in (0), video messages (1), files (2), chat (3); any other
    // kind, and every kind when the settings cannot be read, is on.
    static bool IsNotificationEnabled(int kind);
    // The window's default place, size and UI language.
    void SetDefaultPlacement();
    // While a first-run flow has not run for an installation that never remembered an account, showing
    // keeps the window hidden; set as long as there is no such flow.
    BOOL m_bFirstRunFlowDone = TRUE;
    // Set while the program leaves.
    BOOL m_bExiting = FALSE;
    // Private messages: the first roster's pending-command replay, the welcome window, the last group
    // item's refresh, the end-of-recording window, the remaining call time for the dialer.
    static constexpr UINT kMsgRunPendingCommands = 0x1043, kMsgShowWelcomeDlg = 0x102F,
                          kMsgRefreshLastGroupItem = 0x10B1, kMsgEndRecording = 0x1025, kMsgRemainingCallTime = 0x102D;
    void OnSubscriptionAccepted(CGUIUser* contact);
    void AddFriendRequest(CGUIUser* contact);
    // Blocks (flag 8, the user disconnected) or unblocks a contact, sends the privacy list unless
    // asked not to, tells the contact's observers when asked, and refreshes the contact pane.
    void SetUserBlocked(CGUIUser* contact, bool blocked, bool skipPrivacyList, bool notify);
    // Tells the main window's observers that a contact's state changed (CEvt_USER_STATE).
    void NotifyUserState(CGUIUser* contact, int state, int subState);
    // The contacts of the user directory that are in the roster.
    int GetUsersCount() const;
    // The contacts of the service whose presence is still unknown.
    int GetUnknownUsersCount() const;
    void RefreshSettingsBlockedPage();
    void RefreshSettingsPrivacyPage(bool showVideoAuto, bool acceptAnyCalls);
    bool ShowConnectionLostDlg(void* parent);
    // A received application message: call signalling (not when it was stored while the user was away)
    // goes to the call manager, a room invitation opens its pop-up by the room's state, the other
    // notices and offers their windows; the notices that act on the account count only from the
    // service's own accounts.
    void OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool delayed);
    void OnRoomInvitation(const std::u16string& from, const std::u16string& fullAddress,
                          CImplAIMsg_VIDEO_CALL_QUERY_ROOM* invitation);
    void OnHangoutNotice(const std::u16string& from, CGUIUser* sender, CImplAIMsg_USER_ENTER_HANGOUT_MODE* notice);
    // Whether the contact is one of the service's own accounts ("iis01" to "iis1000" at the service's
    // own XMPP domain).
    bool IsReceivedFromIISUser(CGUIUser* contact);
    // The contact-list exchange: the "send_clist" document of the contacts (one "user" with its "jid"
    // each, in list order; empty when it cannot be made), its sending to each recipient while the
    // main context is connected, and a received list's pop-up.
    std::u16string BuildSendContactListXml(CGUIUsers* contacts);
    void SendContactListToUsers(CGUIUsers* recipients, CGUIUsers* contacts);
    // The name the sign-in reply gave a room id (empty: none, or no sign-in pane).
    std::u16string GetRoomName(const std::u16string& roomId) const;
    void HandleReceiveContactList(const std::u16string& text, CGUIUsers* sender);
    // What the notices start in other parts of the window.
    void HandleReceivedFiles(const std::u16string& files, CGUIUsers* sender, bool delayed);
    void CallWebserviceToUpdateCredits();
    void SignOutOrSignIn();
    // Set when this client changed the password; the credits update that shows no pop-up.
    BOOL m_bPasswordChangedHere = FALSE;
    BOOL m_bCreditsUpdateWithoutPopup = FALSE;
    // The object the next pop-up is handed (a room invitation's room).
    CObjPtr<CAObject> m_pPopupObject;
    // Entry 0 of the room-link list takes the own room link; false when the list is empty.
    bool SetOwnRoomLink(const std::u16string& link);
    std::vector<std::u16string> m_roomLinks;
    int m_nOfflineChatLimit = 0;
    int m_nOfflineChatHighest = 0;
    void RaiseOfflineChatHighest(int count) { m_nOfflineChatHighest = std::max(m_nOfflineChatHighest, count); }
    void SetMessageFromJabber(const std::u16string& text);
    DWORD BuddyListView() const;
    bool ChatNotificationTest();
    // Opens or brings up a module window and answers it (null when none opened); the selection
    // source is 62 again afterwards.
    win::ui::Window* ShowModule(int module, CGUIUsers* users, const std::u16string& text, const ChatStartRecord* chatStart,
                    DWORD object, const std::u16string& text2, DWORD extra);
    // ShowModule with a video message as its object: modules 1 and 2 (recorded or viewed in the
    // video-message window) and 6 (the send window).
    win::ui::Window* ShowModule(int module, hist::CVODMgrEntry* entry, DWORD extra);
    void ShowModuleFiles(int module, CGUIUsers* users, CStorageFiles* files);
    // ShowModule with a recorded call as its object: module 40 brings up the recording's open download
    // window or, unless its file is already on disk (a box says so), opens and starts one; module 41
    // opens the recording's upload window with the name to publish it under, the mode text ("0"
    // hidden, "2" the video site) and the start flag, or brings up the one open for it and, with the
    // flag 1, restarts it. Nothing opens without a recording.
    void ShowModule(int module, hist::CVCLRMgrEntry* entry, const std::u16string& text, const std::u16string& text2,
                    DWORD extra);
    // Module 36: the one player, made and created when there is none, plays the recording and is shown.
    void ShowPlayerModule(hist::CVCLRMgrEntry* entry);
    // Module 6: a send window of its own for the message (signed in, or while an account dialog runs),
    // minimised when `extra` is non-zero, else brought to the front, and started. Module 16: the
    // download window of the message (signed in only), or the one already fetching it, brought to the
    // front and returned.
    void ShowSendVideoMessageModule(hist::CVODMgrEntry* entry, DWORD extra);
    win::ui::Window* ShowDownloadVideoMessageModule(hist::CVODMgrEntry* entry);
    // Set while the main window runs a modal account dialog of its own (sign-up, forgotten password,
    // version upgrade).
    bool m_bAccountDlgRunning = false;
    // The open upload window of a recorded call, or null.
    HWND FindPopupForObject(hist::CVCLRMgrEntry* entry);
    // The registry of the open module windows (ModuleWindows.h).
    CModuleRegistry& Modules();
    // ---- The history, card and account modules of ShowModule (VelmoDlgModuleWindows.cpp) ----
    // Modules 10-14 and 47 (the history windows; 10, 11 and 14 mark their store's new entries seen),
    // 23-27, 31, 38, 49 and 51 (single windows made through the factory table), 28 and 55 (modal).
    void ShowWindowModule(int module, CGUIUsers* users, const std::u16string& text, DWORD object,
                          const std::u16string& text2, DWORD extra);
    // Module 12 for a command client: the recorded-calls window answers the client (valid for the
    // call only) for its request value; created now for a client, it stays hidden.
    void ShowRecordingsModule(const std::u16string& text, ICmdClientReplies* client, const std::u16string& text2,
                              DWORD extra);
    // The closing rows of the modules of ShowWindowModule and of module 37; false for other modules.
    bool OnWindowModuleClosing(int module, LPARAM value);
    // Brings a window to the front: restored when minimised, shown and raised, activated.
    static void BringToFront(win::ui::Window* window);
    // While first-time activities are recorded, hands one to the extended-roster store, which reports
    // it (event 10011) when it is the user's first of its kind.
    void RecordFirstTimeActivity(DWORD activity);
    // Set by the extended-roster store's event, which it raises on its own thread.
    std::atomic<BOOL> m_bRecordFirstTimeActivities{FALSE};
    // 1 while banners are shown in the module windows (the call window keeps a banner strip then).
    int m_nBannerMode = 0;

    // ---- The observer of the XMPP contexts, contacts, databases and module windows ----
    void OnNotify(CEvtBase* event) override;
    // Every event the main window hears; a question is answered in the event before this returns.
    void OnJabberEvent(CEvtBase* event);
    // Sets the own presence: sent when connected (else shown in the sign-in pane), optionally counted,
    // told to the own user's observers, in the tray tip while signed in.
    void SetMyStatus(int status, bool countStatistic);
    // The contact pane's status line asks for a status.
    void ShowStatusPrompt();
    // The UI language changed: the menu bar's texts and the pseudo contacts' fixed texts again.
    void OnLangChanged() override;
    // The language commands: 229 asks for English, 298 + n for language n. A switch that fails falls
    // back to the language last set; either way the one now in force is remembered.
    // Every message of the window runs under a guard: an error a handler raises is logged (its
    // description at level 0) and the message counts as handled, so the program goes on. Only C++
    // exceptions are taken; a crash signal still ends the process through the crash handler.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnUnhandledGuiErr(SYSUtils::IErrorInfoEx* error);
    void OnLanguageEnglish();
    void OnLanguageCommand(UINT id);
    void SelectUiLanguage(int number);
    int m_nLastUiLanguage = 0;
    // The command's picture in every menu becomes cell `cell` of the menu picture strip.
    CImgDescXP& SetMenuImage(UINT command, int cell);
    // The buddy entry's status text by UI language code (filled by the sign-in reply).
    std::map<std::u16string, std::u16string> m_buddyStatusTexts;
    // The Return key never reaches the window's controls.
    BOOL PreTranslateMessage(MSG* msg);
    // Commands 594 (the video chat room's page) and 593 (the call-me badge's partner link).
    void OnCommandVideoChatRoom();
    void OnCommandCallMeBadge();
    std::u16string m_strVideoChatRoomUrl;
    // The call-me link as the settings know it: its state text ("1" enabled) and its link text.
    std::u16string m_strCallMeState;
    std::u16string m_strCallMeLink;
    // The open settings window, or null.
    CSettingsDlg* OpenSettingsWindow();
    // A video message is being made: the video-message window records a new message or a reply.
    bool IsVideoMessageBusy();
    // Sends WM_CLOSE to the chat-history window when it is open; true when it did.
    bool CloseChatHistoryWindow();
    // What the module windows ask of the main window.
    int m_nMaxUnknownUsers = 0;
    int m_nMaxRosterUsers = 0;
    // The most recipients one invitation may have (0 until the sign-in reply gives it).
    int m_nInviteMax = 0;
    // What the main window holds for its pop-ups, the video-message window and the call window's
    // end-of-call questions: the pop-ups' display time and the longest message and reply (seconds),
    // the recording value (-1 keeps the call window's RECORD entry disabled) and the survey ratios of
    // other and of phone calls (about one call in N offers the survey; 0: none).
    int m_nNotificationTimeout = kNotificationTimeoutDefault;
    DWORD m_dwMaxVMsgLength = kMaxVMsgLengthDefault;
    DWORD m_dwMaxVMsgReplyLength = kMaxVMsgLengthDefault;
    int m_nRecordingValue = 0;
    int m_nSurveyRatio = 0;
    int m_nPhoneSurveyRatio = 0;
    LONG m_nSecureConnection = 0;
    LONG m_nFilesSendPermission = 0;
    LONG m_nShowChatBanner = 0;
    LONG m_nChatHistoryAvailable = 0;
    LONG m_nChatUsers = 0;
    ULONGLONG m_ullResourceIdleInterval = 0;
    // The contact tree that added contacts go to and its owner (CEvGEN_SetSavedTree; not owned).
    struct SavedTree {
        DWORD tree = 0;
        void* owner = nullptr;
    } m_savedTree;
    std::u16string DeleteGroupDlgGroup();
    void CloseDeleteGroupDlg();
    MainDlgImages* SharedImages() { return &m_images; }
    // A shared picture by resource number; null when it is not one of them or did not load.
    const BitmapCore* SharedPicture(UINT id) const;
    int ShownAnimationFrame() const;
    void SelectAnimationFrame(int frame);
    int m_nWelcomePopupVersion = -1;
    bool m_bUserHasChosenNotToSeeWelcomePopup = false;
    DWORD m_dwSendCdrTrans = 0;
    // The sign-in completed: the session starts (its event reset, the 3D statistic), the user's chat
    // history and extended roster open in the user's folder, the contact view takes the sign-in pane's
    // place with the contacts and actions menus usable, the session timers are armed, and a new
    // campaign worker gets both campaign requests. A step that raises leaves the later ones undone.
    void OnSignInCompleted();
    int m_nSignInsCompleted = 0;
    // The main XMPP session came up (also again during a session): the outbox timer when the
    // video-message settings send the outbox on their own, the own card of a new account, the buddy
    // entry online.
    void OnMainXmppConnected();
    // The campaign worker of the session (null before the first completed sign-in) and its name.
    static constexpr const char* kCampaignWorkerName = "InviteInfoThread";
    SYSUtils::ITaskProcessor* CampaignWorker() const { return m_pCampaignWorker.Get(); }
    void StartCampaignWorker();
    // Ends the worker after the tasks queued so far.
    void StopCampaignWorker();
    // ---- Campaign, activity and push requests ----
    // A first-time activity the extended-roster store asks to report (event 10011) goes to the
    // service; the reply is not read. Sent from the GUI thread (the store's own thread posts it).
    void SendFirstTimeActivity(int activity);
    // Event 10011 from the store (on any thread): a zero code ends the recording of first-time
    // activities, another is sent on the GUI thread.
    void OnFirstTimeActivityReport(DWORD activity);
    // The campaign worker sends the invitation-texts request again (event 12010); the value is kept.
    void RequestInviteInfo(int value);
    int m_nRequestInviteInfoValue = 0;
    // Timer 18 and the roster: the campaign worker asks which contacts a mobile push reaches.
    void PostGetPushableRoster();
    // Timer 18 again with the push period.
    void ArmPushableRosterTimer();
    // The call window asks for a broadcast link of the call: `avs` the call's display text, `session`
    // the conference id, `flag` its broadcast state ("action" 0 when set, else 1).
    void SendBroadcastVideo(const std::u16string& avs, const std::u16string& session, bool flag);
    // Posts a task made by `make` to the campaign worker; nothing without a worker or a task.
    void PostCampaignTask(const std::function<ComPtr<SYSUtils::ITaskProcessor::ITask>(CVelmoDlg*)>& make);
    // What the campaign tasks hand back on the GUI thread: a request sent with its sink, the splash
    // picture they downloaded.
    void SendCampaignRequest(SOAPUtils::CInput& request, SOAPUtils::CEvents* sink, NetUsage& usage);
    void SendPushableRostersRequest(const std::u16string& text);
    // The reply sinks of the campaign requests, each with its request token.
    class CFirstTimeActivity : public SOAPUtils::CEvents {
    public:
        void OnSoapRes(NETUtils::IXmlNamedNode*) override {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;
    };
    // The invitation texts per kind and language into the global parameters.
    class CRequestInviteMessages : public SOAPUtils::CEvents {
    public:
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
        NetUsage m_usage;
    };
    // The pre-call addresses into the global parameters, the splash pictures downloaded, the deferred
    // group-call opt-in command run.
    class CSoapPreRollInfo : public SOAPUtils::CEvents {
    public:
        explicit CSoapPreRollInfo(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    // The contacts a mobile push reaches are marked; either answer arms timer 18 again.
    class CSoapPushableRoster : public SOAPUtils::CEvents {
    public:
        explicit CSoapPushableRoster(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx*) override { m_dlg.ArmPushableRosterTimer(); }
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    // The broadcast link goes to the call window.
    class CBroadcastVideo : public SOAPUtils::CEvents {
    public:
        explicit CBroadcastVideo(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CFirstTimeActivity m_firstTimeActivity;
    CRequestInviteMessages m_requestInviteMessages;
    CSoapPreRollInfo m_soapPreRollInfo{*this};
    CSoapPushableRoster m_soapPushableRoster{*this};
    CBroadcastVideo m_broadcastVideo{*this};
    // The watch-together splash picture (empty until one was downloaded).
    BitmapCore m_imgWTSplash;
    // The session's values: its event (manual reset), the own sign-ins of this run, the contact view
    // shown, the update flag and the remaining call time of the sign-in reply, the first roster still
    // awaited, an account made in this run.
    HANDLE m_hSessionEvent = nullptr;
    int m_nOwnSignIns = 0;
    BOOL m_bConnectedView = FALSE;
    int m_nSignInUpdateFlag = 0;
    DWORD m_dwRemainingCallTime = 0;
    BOOL m_bPendingFirstRoster = FALSE;
    BOOL m_bAccountCreated = FALSE;
    // What other parts of the window do at sign-in and connection.
    void RecordSignInStatistics();
    void ShowBuddyEntry(bool show);
    void ReattachHistoryListeners();
    // The tray icon's connecting animation runs (true) or stops.
    void ShowConnecting(bool on);
    // A chat window flashes: the taskbar button shows the waiting chat's picture.
    void ShowChatOverlayIcon();
    void CollectStatistics();
    DWORD m_dwFirstTimeActivityValue = 0;
    void AttachObserverToChatWindows(CObserver* observer, bool attach);
    BOOL m_bConnectionLost = FALSE;
    BOOL m_bReconnectWhenOnline = FALSE;
    void SetLoginStatus(int code);
    void PrepareConnectionTimer();
    int KeepMeLoggedInState() const;
    void SelectLoginPassword();
    int m_nDialerCountry = -1;
    std::u16string m_strDialText;
    HWND m_hMessageBoxParent = nullptr;
    void ClosePhonePicker();
    void RefreshContactPane();
    bool DrawIconFromStrip(QPainter& painter, int x, int y, int cell);
    // Tells the main window's observers that the chosen audio devices changed (CEvtAudioDevChanged).
    void NotifyAudioDevChanged(const GUID& mic, const GUID& speaker, const GUID& appSpeaker);
    void OnModuleIsClosing(int module, LPARAM value);
    // The answer of a call pop-up or notification to the call manager: accepting asks the camera
    // first; the others also end the call traffic.
    // `kind` the notification's kind; `metric` a call notification (not a pop-up) also counts the
    // answered video start for kinds 7 and 8.
    void AnswerCall(const std::u16string& caller, int result, int kind = 0, bool metric = false);
    // What a pop-up that went asks for by its kind and result (its address, and kind 3's chat window).
    void OnPopupClosed(int kind, int result, const std::u16string& address, win::ui::Window* chat,
                       CAObject* room = nullptr, const std::u16string& text = {});
    int m_nPopupContext = kSourceContactList;
    void ShowPopupMenu(UINT menuId, int x, int y, int edgeX, int edgeY, HWND source, int grayedCommand, HWND owner,
                       int minWidth);
    // The contact tree the user worked in last and its parent window.
    void SetLastUsedTree(HWND tree, HWND parent);
    HWND m_hLastUsedTree = nullptr;
    HWND m_hLastUsedTreeParent = nullptr;
    // The contacts the current command acts on: the contact pane's selection for sources 62 and 59,
    // else those stored with SetTargetUsers. Null for none.
    CObjPtr<CGUIUsers> GetTargetUsers();
    void DeleteGroup();
    void CanAddToCall(CGUIUsers* users);
    void SendVideoMessageToTargetUsers();
    void StartChatWithTargetUsers(int source);
    void ResendContactRequest(CGUIUser* contact);
    void OpenUrl(const std::u16string& address);
    // The translated name of a presence ("Online", "Busy", ...), in parentheses when asked.
    static std::u16string GetStatusText(int presence, bool parentheses);
    IJabberCtx* MainJabberCtx() const;
    IJabberCtx* SocialJabberCtx() const;
    // ---- The side panel, the banner's width and the watch-together search (VelmoDlgSidePanel.cpp) ----
    // The banner column and the side panel widen the window by these; a desktop narrower than the
    // minimum shows no side panel; a window narrower than the threshold (1006 in layout mode 1, else
    // 839, plus the two borders) is widened for it.
    static constexpr int kBannerWidth = 168, kSidePanelWidth = 509, kSidePanelMinDesktop = 1024,
                         kSidePanelThresholdWide = 1006, kSidePanelThreshold = 839;
    // The source the contact list's watch-together button records in the panel metric.
    static constexpr int kWatchTogetherSourceContactList = 24;
    // 0x442 from the search window: the chosen video's text (the message's payload).
    static constexpr UINT WM_WATCH_TOGETHER_VIDEO = 0x442;
    // SIDECAROPEN (a page with the script bridge) and SIDECAROPENWB (a plain browser): the side panel
    // shows `url` beside the contact list, the window widened to its left (centred on the desktop when
    // the left edge would leave it) unless it is wide enough. Nothing on a desktop narrower than 1024.
    void OnCommandSideCarOpen(const std::u16string& url, bool asScriptPage);
    // SIDECARCLOSE, the panel's close button and the sign-out: the panel closes and the window gives
    // back the width its opening added; nothing while no panel is open.
    void OnCommandSideCarClose();
    // The width the side panel's opening added to the window (0 when it was wide enough), given back
    // when the panel closes.
    int m_nSidePanelGrowth = 0;
    // The contact pane's banner closed: 168 pixels narrower, the left edge kept (only a new layout
    // while maximised). WidenForBanner: once after each sign-out, 168 pixels wider, kept inside the
    // work area, and the pane shows its banner parts.
    void ShrinkForBannerClose();
    void WidenForBanner();
    // Set by the sign-out (and at start): the next completed sign-in widens the window for the banner.
    BOOL m_bBannerWidthPending = TRUE;
    // Opens (true: beside the call window, or at (700, 0) while the call shows full-window) or closes
    // the watch-together search window; true when it was shown. Nothing without the session's
    // watch-together.
    bool ShowWatchTogetherSearch(bool show);
    // 0x441 from the call window (open 1 or 0; the source 23 the toolbar, 0 otherwise): the search
    // opens or closes, a shown one with a source records the panel metric.
    LRESULT OnWatchTogetherPanel(int open, int source);
    LRESULT OnWatchTogetherPanelMsg(WPARAM open, LPARAM source)
    {
        return OnWatchTogetherPanel(static_cast<int>(open), static_cast<int>(source));
    }
    // 0x442: the chosen video goes on to the call window (a copy, as that message's payload, wParam
    // 1), which gets the focus.
    LRESULT OnWatchTogetherVideoChosen(WPARAM, LPARAM);
    // 0x10C8 from the contact list's button: during a call the search opens (metric source 24); else
    // the first room of the list is entered.
    LRESULT OnContactListWatchTogether(WPARAM, LPARAM);
    // The panel metric of a shown search: its source and the call's conference id.
    static std::unique_ptr<CMetricEvent_WTPanel> MakeWTPanelMetric(int source, const std::u16string& conferenceId);
    void RecordWatchTogetherPanelMetric(int source);
    // STARTWATCHTOGETHERSEARCH (kept under key 76 while signed out): the search during a call, else a
    // room. WATCHTOGETHERBANNER: during a call the command goes to the call window for the own
    // participant and to the call; nothing otherwise, never kept.
    void OnCommandStartWatchTogetherSearch();
    void RunStartWatchTogetherSearch();
    void OnCommandWatchTogetherBanner(const std::u16string& args);
    // ---- Banners, the web-page pop-ups (survey, welcome, marketing), video messages by id ----
    // The banner address of a module window and its store: signed out the portal's start page; else
    // the stored address (module 42's for a module without one, except 53) with the user's
    // parameters appended when the module's bit of the banner flag word is set.
    void SetBannerUrl(int module, const std::u16string& url);
    std::u16string GetBannerUrl(int module) const;
    // Whether the session's keyboard layouts include a Spanish one.
    static bool IsSpanishInstalled();
    // The banner-enable flag word and the package number of the sign-in data (appended to banners).
    DWORD m_dwBannerFlags = 0;
    int32_t m_nBannerPackage = 0;
    // A video message fetched from the service by its id (the window itself is the reply's sink, under
    // its own request token), then viewed when its file is on disk or else downloaded; the box when it
    // cannot be viewed; 0x1088 the newest message of the service's buddy.
    void CallGetVMByMsgIdService(const std::u16string& messageId);
    void ShowVideoMessageNotViewable();
    void OpenVideoMessageEntry(hist::CVODMgrEntry* entry);
    LRESULT OnOpenNewestBuddyVideoMessageMsg(WPARAM, LPARAM);
    NetUsage m_netUsage;
    // The listeners of the file, call and video-message histories: each keeps the unseen count it read
    // last and shows it as the contact pane's alert badge (calls only while the main context is signed
    // in) and in the tray icon.
    class FilesMgr_Notifier : public hist::CHistoryMgr<hist::CFilesMgr>::Events {
    public:
        explicit FilesMgr_Notifier(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnHistoryChanged(int flag) override;
        int m_nCount = 0;

    private:
        CVelmoDlg& m_dlg;
    };
    class VCMgr_Notifier : public hist::CHistoryMgr<hist::CVCMgr>::Events {
    public:
        explicit VCMgr_Notifier(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnHistoryChanged(int flag) override;
        int m_nCount = 0;

    private:
        CVelmoDlg& m_dlg;
    };
    class VODMgr_Notifier : public hist::CHistoryMgr<hist::CVODMgr>::Events {
    public:
        explicit VODMgr_Notifier(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnHistoryChanged(int flag) override;
        int m_nCount = 0;

    private:
        CVelmoDlg& m_dlg;
    };
    FilesMgr_Notifier m_filesNotifier{*this};
    VCMgr_Notifier m_vcNotifier{*this};
    VODMgr_Notifier m_vodNotifier{*this};
    // The listeners start listening to the signed-in user's histories, and stop.
    void AttachHistoryListeners();
    void DetachHistoryListeners();
    void SetHistoryBadge(int kind, int count);
    // The post-call survey: the record the call window fills, its request at the end of a call
    // (0x1026, while signed in) and its reply's address shown in the web-page pop-up.
    PostCallSurveyRecord m_surveyRecord;
    static constexpr UINT kMsgShowVCSurvey = 0x1026;
    LRESULT OnShowVCSurveyMsg(WPARAM, LPARAM);
    class CSurvey : public SOAPUtils::CEvents {
    public:
        explicit CSurvey(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CSurvey m_survey{*this};
    // The one web-page pop-up: made on first use, then given each further page; the pop-up-shown flag
    // is set while one is open (so no marketing page comes over it).
    void ShowVCSurvey(const std::u16string& address, int mode);
    void OnWebPopupClosed();
    BOOL m_bPopupShown = FALSE;
    // The welcome page after sign-in (0x102F), the marketing check when none was shown (0x102E) and
    // the marketing page every N-th sign-in (WM_SHOW_MARKETING_POPUP). The welcome values of the
    // sign-in reply: the server's version, whether it asked for the welcome, the page id.
    static constexpr UINT kMsgNoWelcomeShown = 0x102E, WM_SHOW_MARKETING_POPUP = 0x1040;
    LRESULT OnShowWelcomeDlg(WPARAM, LPARAM);
    LRESULT OnNoWelcomeShownMsg(WPARAM, LPARAM);
    LRESULT OnShowMarketingPopup(WPARAM, LPARAM);
    int m_nServerWelcomeVersion = -1;
    BOOL m_bServerShowWelcome = FALSE;
    std::u16string m_strWelcomePageId;
    // Marketing mode's client size and the close button's offset from the bottom-right corner.
    static constexpr int kMarketingWidth = 721, kMarketingHeight = 436, kMarketingCloseLeft = 85,
                         kMarketingCloseUp = 23;
    bool MakeStripCellBitmap(int cell, DWORD background, BitmapCore& out);
    int ShowPhoneBookUpdateDlg();
    bool GetContactListView(IMainDlgHost::ContactListView& view) const;
    int RunAddFriendsDlg(HWND parent);

    // Marks and values of the XMPP connection and the session.
    std::u16string m_strIPInternal;
    BOOL m_bTlsPort = FALSE;
    BOOL m_bXmppConnected = FALSE;
    int32_t m_nXmppConnectionMode = 2;
    BOOL m_bNewRegistration = FALSE;
    int m_nOwnPresence = 5;
    BOOL m_bSocialBannerRefresh = FALSE;
    int m_nSocialBannerRefreshValue = 0;
    // The XMPP reconnect timer (11) while armed, the priority of the pending schedule (0 none) and the
    // tick (timeGetTime) of the last scheduling (0 none).
    UINT_PTR m_nReconnectTimer = 0;
    int m_nReconnectPriority = 0;
    DWORD m_dwReconnectStart = 0;
    // How often the XMPP reconnect ran (timer 11's action, CVelmoDlg::MakeJabberReconnect).
    void MakeJabberReconnect();
    // The social sign-in page's friend-list refresh (timer 17).
    void RefreshFacebookFriends();

    // The window's remembered height (FitWidthToPane keeps it).
    int m_nHeight = 0;

    // What call control reads of the main window: the largest number of video users of a call, the
    // ring time-out of outgoing calls in seconds and the relay-server check period in minutes (each 0,
    // not set, until the sign-in reply gives one), the video error-correction mode (-1: none chosen)
    // and whether the service allows hardware acceleration.
    DWORD m_dwMaxVideoUsers = 0;
    DWORD m_dwRingSeconds = 0;
    DWORD m_dwServerCheckPeriod = 0;
    LONG m_nVideoErrorCorrection = -1;
    bool m_bHardwareAcceleration = false;

    // The call manager the main window owns (with call control's hosts registered for it).
    CVideoCallMgr& CallMgr();
    CVCallHostsRegistrar& CallHosts() { return *m_pCallHosts; }
    // The hosted relay server, made and started with the window; null when hosting is off.
    CAvsServerPlus* AvsServer() const { return m_pAvsServer.get(); }
    // The sign-in reply asks for the router port mapping of the hosted relay server.
    void EnablePortMapping(bool useRouterLibrary);
    // Whether new main windows host the relay server (listening on its fixed ports, mapping them on
    // the router); tests of the window alone turn it off.
    static bool s_bHostRelayServer;

    CIMLoginDlg* LoginPane() const { return m_pLoginDlg.get(); }
    CIMMainDlg* ContactPane() const { return m_pMainDlg.get(); }
    CMenuBtn& ProductBtn() { return m_btnProduct; }
    CMenuBtn& ContactsBtn() { return m_btnContacts; }
    CMenuBtn& ActionsBtn() { return m_btnActions; }
    CMenuBtn& HelpBtn() { return m_btnHelp; }

    // The members the window's parts share (initial values as the window starts).
    CJabberCtxVelmo* m_pJabberCtx;
    CJabberCtxFacebook* m_pJabberFB;
    BOOL m_bPreregister = FALSE;
    BOOL m_bStartMinimized;
    // The start option as the window was made; a sign-in by hand clears it. While set, signing in
    // plays no sound.
    BOOL m_bStartMinimizedCopy;
    BOOL m_bSignedIn = FALSE;
    BOOL m_bTeardownDone = FALSE;
    int m_nTrayState = 0;
    UINT_PTR m_nResubscribeTimer = 0;
    int m_nPushPeriod = 86400000; // one day, in ms
    // How long the social network's logout page may hold the shared web worker (and the exit): the
    // whole request, its name lookup, connection and answer together.
    DWORD m_dwSocialLogoutLimitMs = 15000;
    // The window's remembered place and size (the defaults until the stored placement is read), and
    // its client size at creation.
    int m_nPlaceX = 0, m_nPlaceY = 0, m_nPlaceWidth = 293, m_nPlaceHeight = 622;
    int m_nClientWidth = 0, m_nClientHeight = 0;
    BOOL m_bOutlookInstalled = FALSE;
    BOOL m_bWebRegistrationHandled = FALSE;
    // The pop-up windows the main window owns, by window id: the post-call survey and its companion
    // window, the conference-room dialog and the phone-item editor (a window gone without telling is
    // seen gone and never used), and the event browser. All go with the window.
    HWND m_hSurveyWnd = nullptr;
    HWND m_hSurveyCompanionWnd = nullptr;
    HWND m_hConferenceRoomDlg = nullptr;
    HWND m_hPhoneItemEditor = nullptr;
    std::unique_ptr<win::ui::Window> m_pEventBrowser;
    void DestroyOwnedPopups();
    // The hidden sign-out page window: a never-shown page that loads the social network's logout
    // address and so signs the user out of its web site. An earlier one is destroyed first, so that
    // at most one exists. Unlinking the account (command 859) replaces it after it has cleared the
    // token; signing out (command 165) replaces it only while the global parameters hold a
    // social-network access token and page address, and answers whether it did.
    void ReplaceLogoutPage();
    bool ReplaceLogoutPageOnSignOut();
    // Makes the sign-out page window for `address`, created and hidden; null when it could not be made.
    virtual std::unique_ptr<win::ui::Window> MakeLogoutPage(const std::u16string& address);
    CTrayIcon& TrayIcon() { return m_trayIcon; }
    CJumpList& JumpList() { return m_jumpList; }
    CInternetDetection& InternetDetection() { return m_internetDetection; }

    // ---- Session upkeep: the XMPP reconnect, the sign-in's refresh, the connection-lost box ----
    // 1 while a call runs or the call window's in-call view exists, else 2.
    int GetReconnectPriority();
    // Schedules the XMPP reconnect while the window is in offline mode: a random delay within the
    // priority's bounds, shortened by the time since the last scheduling (at once when that time is
    // past the new delay).
    void HandlePriority4JReconnect(int priority);
    // The reconnect bounds of the sign-in reply in seconds (priority 1 low and high, priority 2 low and
    // high); 0 keeps a bound's default (120, 600, 120, 1800).
    void SetReconnectBounds(DWORD activeLow, DWORD activeHigh, DWORD payingLow, DWORD payingHigh);
    DWORD m_dwReconnectBounds[4] = {0, 0, 0, 0};
    // The random source of the reconnect delays: 0 to 32767. Tests put a scripted one in its place.
    static int (*s_pfnReconnectRandom)();
    // The sign-in reply's refresh periods in minutes: timer 12 (a day when not positive) and timer 13
    // (seven days when not positive, plus 30 s either way).
    void StartUpdatePeriodTimer(LONG minutes);
    void StartGracePeriodTimer(LONG minutes);
    DWORD m_dwUpdatePeriod = 0;
    DWORD m_dwGracePeriod = 0;
    // Set while a forced refresh of the sign-in is outstanding.
    BOOL m_bForcedUpdate = FALSE;
    // Set, with timer 14, when the machine resumed from sleep: the next network "connected" reconnects.
    BOOL m_bResumedFromSleep = FALSE;
    // Set when the machine suspends (or asks to) while connected; the sign-in pane reads and clears it.
    BOOL m_bSuspendedWhileConnected = FALSE;
    // The presence text for tips and status lines: "Reconnecting" while offline when `checkConnection`.
    std::u16string GetStatusText(int presence, bool checkConnection, bool parentheses);
    // The reply sink of the sign-in's refresh (UpdateLogin), with its request token. A default
    // configuration answering an unforced refresh only re-arms timer 12; any other reply is read as a
    // sign-in reply. A failure re-arms timer 12, except that a failed forced refresh signs out (the
    // service's own "-1605" unavailable never does).
    class CUpdateLogin : public SOAPUtils::CEvents {
    public:
        explicit CUpdateLogin(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CUpdateLogin m_updateLogin{*this};

    // ---- Sign-out, exit and the close-all question ----
    // Command 165: without automatic sign-in the stored social-network token and user are forgotten, the
    // social network's logout page loads hidden while a social session is there; then the sign-out
    // (signed out: the sign-in).
    void OnSignOut();
    static constexpr UINT kMsgLogoutPageDone = 0x108D, kMsgExitVelmo = 0xED8;
    // 0x108D from the hidden logout page: the page window goes.
    LRESULT OnLogoutPageDone(WPARAM, LPARAM);
    // The teardown's first part: the session's objects, windows, stores, requests and connections.
    // A failure in its later steps ends that stretch and the teardown goes on.
    void ResetSessionState();
    // Closes the GUI thread's other top-level windows (not the main window, child windows or untitled
    // helper windows; while not exiting, not the upgrade windows nor the logout page); a recording's
    // download window is asked to cancel first. The camera is free afterwards.
    void CloseAllWindows();
    void CloseTopLevelWindow(win::ui::Window* window);
    bool IsOpenDownloadRecWindow(win::ui::Window* window);
    bool IsUpgradeWindow(win::ui::Window* window);
    // The running upgrade window, while one is shown.
    win::ui::Window* m_pUpgradeWindow = nullptr;
    // Before exit (false) or sign-out (true): one question when a call or working window is open (none
    // with the no-confirmation mark), then each of them closes (the call first, a recording's save
    // window asked to cancel); false when the user declined, or at once while the phone book is to be
    // updated (its window opens).
    bool ConfirmCloseAllWindows(bool signOut);
    // Command 166 and the session's end: after the question the main window goes, which ends the program.
    void OnFileExit();
    // Command 242: the main window closes (and so hides).
    void OnClose();
    // 0xED8, the installer's exit request: every window closes without a question.
    void OnExitVELMO();
    LRESULT OnExitVELMOMsg(WPARAM, LPARAM);
    // Ends the call: without a call window a call under way ends through the call manager; with one,
    // `force` has the window report the call's end and destroys it at once (the call loop's sound
    // stops), else the window is asked to close.
    void CloseVCallWindow(bool force);
    BOOL m_bSoundQuiet = FALSE;
    BOOL m_bNoConfirmation = FALSE;
    BOOL m_bCloseAllRunning = FALSE;
    BOOL m_bSkipSignOutConfirmation = FALSE;
    // The desktop command window whose attached programs the sign-out drops (set by the application).
    static IAppCmdWnd* s_pCommandWindow;

    // ---- Sleep and shut-down from logind ----
    // The window's power handling: query (refused during a call while connected), suspend (the
    // connections end, the relay server stops) and resume (timer 14 and the refresh timers again).
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
    // Listens to logind; false when there is no bus.
    bool StartPowerEvents();
    // Holds logind's sleep block while a call runs on a live connection, gives it back otherwise.
    void UpdateSleepBlock();
    win::ui::PowerEvents* PowerWatch() const { return m_pPowerEvents.get(); }
    std::unique_ptr<win::ui::PowerEvents> m_pPowerEvents;

    // ---- The installed-version record ----
    // Whether `running` is newer than `recorded`: the first of their first three dot-separated numbers
    // that differs decides (a missing number counts as 0).
    static bool IsNewerVersion(const std::u16string& running, const std::u16string& recorded);
    // Set when the running client is newer than the version the registry recorded.
    BOOL m_bJustUpgraded = FALSE;
    // -1 when the invite-info download is to start again after a refresh; its run counter.
    int m_nInviteInfoState = 0;
    int m_nInviteInfoCount = 0;

    // ---- The version upgrade, the own password change, invitation pop-ups, removed downloads, the
    // look-ups of open module windows and the contacts found after a registration ----
    // Runs the upgrade dialog with the two texts, modally with the main window disabled; a connected
    // session is signed out first without a question.
    void RunVersionUpgrade(const std::u16string& text1, const std::u16string& text2);
    bool m_bModalDialogRunning = false;
    // This client changed the password: the sign-in pane takes it, and the change notice that follows
    // is known to be the own one.
    void OnPasswordChanged(const std::u16string& newPassword);
    // Closes the first open pop-up whose object (an invitation's room) is `owner`.
    void ClosePopupForObject(CAObject* owner);
    // 0xFEE: the "item was already removed" box, one at a time.
    static constexpr UINT kMsgDownloadItemRemoved = 0xFEE;
    LRESULT OnDownloadItemRemoved(WPARAM, LPARAM);
    CMessageBoxDlg* m_pItemRemovedBox = nullptr;
    // The open received-files window of a file id, the video-message window of a message id, the
    // send-contact-list window with the same users (by user name, in order) and text; null for none.
    win::ui::Window* FindDownloadDlg(const std::u16string& fileId);
    win::ui::Window* FindVideoMessageDlg(const std::u16string& messageId);
    win::ui::Window* FindSendContactListDlg(CGUIUsers* users, const std::u16string& text);
    // The reply sink of FindUsersAfterRegistration, with its request token: every person the reply
    // names (in the own XMPP domain when it names none) is asked to become a contact, with statistic
    // 26; a failure sets the failed mark.
    class CFindUsersAfterRegistration : public SOAPUtils::CEvents {
    public:
        explicit CFindUsersAfterRegistration(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CFindUsersAfterRegistration m_findUsers{*this};
    BOOL m_bFindUsersFailed = FALSE;
    // ---- Client statistics, the machine description and invitations to contacts ----
    // The processor's clock (units of 2^20 Hz) and its description, detected on the first request and
    // kept; false, with nothing kept, when the processor cannot be identified.
    bool GetCPUInfo(DWORD& clock, std::u16string& text);
    DWORD m_dwCPUClock = 0;
    std::u16string m_strCPUInfo;
    // The invitation kinds of an Invitations request: the e-mail invitation, the call-me link.
    static constexpr int kInviteByEmail = 0, kInviteCallMeLink = 2;
    // 0x105D: the e-mail invitation to the listed contacts (wParam a CGUIUsers with one reference for
    // the handler; 0x105C is the call-me link's). 0x1060 and 0x1061: the notice box of the e-mail
    // invitation and of the call-me link (wParam 1 on its way, 0 failed; lParam the list with one
    // reference, or none).
    static constexpr UINT kMsgSendEmailInvitation = 0x105D, kMsgEmailInvitationNotice = 0x1060,
                          kMsgCallMeLinkNotice = 0x1061;
    LRESULT OnSendEmailInvitationMsg(WPARAM users, LPARAM);
    LRESULT OnEmailInvitationNoticeMsg(WPARAM sending, LPARAM users)
    {
        return OnInvitationNoticeMsg(kMsgEmailInvitationNotice, sending, users);
    }
    LRESULT OnCallMeLinkNoticeMsg(WPARAM sending, LPARAM users)
    {
        return OnInvitationNoticeMsg(kMsgCallMeLinkNotice, sending, users);
    }
    LRESULT OnInvitationNoticeMsg(UINT notice, WPARAM sending, LPARAM users);
    // Commands 852 and 2323 (0x105D) and 2322 (0x105C): the message with the target users; nothing
    // without a first target user.
    void PostTargetUsersMessage(UINT message);
    // Whether `count` contacts may be invited at once (the sign-in reply's "invite_max"); the limit box
    // when not.
    bool CheckInviteLimit(int count);
    // One Invitations request of `kind` for the listed contacts, in list order: a phone-book entry at
    // its e-mail address (none without one), any other contact by its user name, owner e-mail and
    // invitation type.
    void SendRosterInvitations(CGUIUsers* users, int kind);
    // The replies of the two kinds: a reply is logged, a failure posts the kind's notice (wParam 0).
    class CRosterSendInvitations : public SOAPUtils::CEvents {
    public:
        CRosterSendInvitations(CVelmoDlg& dlg, UINT notice, const char16_t* success)
            : m_dlg(dlg), m_notice(notice), m_success(success)
        {
        }
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
        UINT m_notice;
        const char16_t* m_success;
    };
    CRosterSendInvitations m_rosterEmailInvitations{
        *this, kMsgEmailInvitationNotice,
        u"CVelmoDlg::CRosterEmailSendInvitations::OnSoapRes() - send email invitations successfully"};
    CRosterSendInvitations m_rosterLinkInvitations{
        *this, kMsgCallMeLinkNotice,
        u"CVelmoDlg::CRosterLinkSendInvitations::OnSoapRes() - send link invitations successfully"};
    // ---- Facebook friends who have service accounts ----
    // The service is asked which of the user's Facebook friends have accounts; each matched friend's
    // Facebook chat contact joins the group "Facebook friends on Velmo" and is linked to the account.
    // Queues the matching for the GUI task queue's turn (CTaskGui_FindFacebookVelmoFriends).
    void PostFindFacebookFriends();
    // Sends FacebookMatching with the friend list the social sign-in page delivered; nothing without one.
    void CallWBFindFacebookVelmoUsers();
    // A Facebook chat contact (user name "-" + Facebook id) takes its matched account as linked text
    // and, unless the user removed it from there, the group "Facebook friends on Velmo".
    void ApplyFacebookFriendGroup(CGUIUser* contact);
    // 0x10B1 after the roster: the last group row made is expanded and collapsed again, so that its
    // expand mark is drawn; a row already expanded is left alone.
    LRESULT OnRefreshLastGroupItem(WPARAM, LPARAM);
    // The matched friends: Facebook chat user name -> "account@domain"; replaced by every reply.
    std::map<std::u16string, std::u16string> m_facebookVelmoFriends;
    // The reply sink of FacebookMatching: regroups the matched friends and re-arms timer 17 (also
    // after a failure, which changes nothing else).
    class CFindFacebookVelmoUsers : public SOAPUtils::CEvents {
    public:
        explicit CFindFacebookVelmoUsers(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CFindFacebookVelmoUsers m_findFacebookVelmoUsers{*this};
    // The reply sink of VelmoIDByFBID, with the Facebook contact asked about (one at a time): the
    // account found (or, failing that, the one the matching remembered) is offered for adding, and
    // the Facebook contact leaves "Facebook friends on Velmo".
    class CVelmoIDByFBID : public SOAPUtils::CEvents {
    public:
        explicit CVelmoIDByFBID(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        // The account contact for the pending Facebook contact, offered through the add-contact dialog.
        void OfferAccount(const CObjPtr<CGUIUser>& account, bool askWhenContact);
        CObjPtr<CGUIUser> m_pFacebookContact;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CVelmoIDByFBID m_velmoIdByFbId{*this};
    // ---- Commands, keyboard accelerators, popup menus and the tray icon ----
    // The keyboard accelerators: a key press anywhere in the program that matches one becomes its
    // command, sent to this window before any window sees the key; true when it did.
    bool TranslateAccelerator(const MSG& msg);
    // The message map of the command table, between the window's own map and its base's.
    static const win::ui::MessageMap* GetCommandMap();
    // Commands 116 to 119: the menu button opens its menu while the window is visible (and, for
    // `needsSignIn`, while signed in).
    void PressMenuButton(CMenuBtn& button, bool needsSignIn);
    // Commands 198, 200 and 201: the own presence, unless it is that already.
    void ChangeOwnPresence(int presence);
    // A module window without users, the command's object and extra value.
    void OpenModule(int module, DWORD object = 0, DWORD extra = 0);
    // A module window for the target users; nothing without a first target user.
    void OpenModuleForTargetUsers(int module, const std::u16string& text, DWORD object);
    // The first target user, null for none.
    CObjPtr<CGUIUser> FirstTargetUser();
    // 1 when the tree the last popup came from is the main contact tree (or none was stored), else 0.
    DWORD FromMainTree() const;
    // The kind of list of the tree the last popup came from, -1 without one.
    int LastUsedTreeKind() const;
    // Where a chat started by command 123 was started from, by the source of the target users.
    int ChatOrigin() const;
    // Opens the partner link (maximized or shown); nothing for an empty address.
    static void OpenPartnerLink(int link, bool maximized);
    void OnCommandChangePassword();
    // Commands 122 and 124: a video call with the target users, or they join the running one.
    void StartVideoCallWithTargetUsers();
    void OnCommandSendFiles();
    void OnCommandSupportCenter();
    void OnCommandDeleteGroup();
    void OnCommandSendCallMeLink();
    // The add-friends hub opened on one of its sources (the desktop commands' 4, 3 and 1), while
    // signed in.
    void OpenAddFriendsHub(DWORD source);
    // The builders of the menu-button, picture and presence menus: texts, items and states by the
    // window's state. `presence` is the own presence, or the next sign-in's while signed out.
    void BuildAccountMenu(win::ui::HMENU menu, int presence);
    void BuildContactsMenu(win::ui::HMENU menu, int listMode, int viewMode, const std::u16string* firstSelectedGroup,
                           bool showsMostCalled);
    void BuildHelpMenu(win::ui::HMENU menu);
    void BuildViewOptionsMenu(win::ui::HMENU menu, int listMode, int viewMode, bool showsMostCalled);
    void BuildPictureMenu(win::ui::HMENU menu);
    void BuildStatusMenu(win::ui::HMENU menu, int presence);
    // The presence the status menus check: the own one while signed in, else the next sign-in's.
    int MenuPresence() const;
    // 2104 or 2105 for the users the menu is for: 850 when one is a phone-book entry, and for 2104
    // a social-network chat contact's 878 (linked to an account) or 877.
    UINT ChooseContactMenu(UINT menuId, CGroupTree* source, bool fromModule);
    // Whether the window is disconnected (connection mode 0) and whether a call or the video-message
    // window keeps the account items busy.
    bool IsDisconnectedMode() const { return m_nVelmoMode == 0; }
    bool IsCallOrVideoMessageBusy();
    // Whether one of the group dialogs (create or edit, rename, delete) or the change-password dialog
    // is open.
    bool IsGroupDialogOpen() const;
    bool IsChangePasswordDialogOpen() const;
    // The tray icon: its clicks (icon 101: a left click shows the window, a right click the tray menu
    // at the pointer), the tray menu's builder, the picture of the tray state shown now (an icon
    // resource number, 0 before the first) and the pending notifications the tip lists.
    LRESULT OnTrayIconNotify(WPARAM id, LPARAM mouse);
    void SetMenuTrayIcon(win::ui::HMENU menu);
    // The tray menu for a desktop that shows the icon's menu itself: a new model, the caller's.
    win::ui::HMENU MakeTrayMenu();
    int m_nTrayIconId = 0;
    int m_nMissedCalls = 0;
    int m_nNewMessages = 0;
    int m_nNewFiles = 0;
    // Whether a modal dialog of the main window or the close-all confirmation runs now.
    bool IsModalDialogRunning() const;
    bool IsCloseAllConfirmationRunning() const;
    // ---- The contact, group and call-window menus (VelmoDlgContactMenus.cpp, VelmoDlgCallMenus.cpp) ----
    // The users a contact menu is for: the stored target users when a module window supplied them
    // (unless `selectionOnly`), else the selected contacts of the source list; null for none.
    CObjPtr<CGUIUsers> MenuUsers(CGroupTree* source, bool selectionOnly);
    // The builders: texts, items and states by the users and the window's state. `isMainList` the
    // source is the main contact list; `listMode` its grouping (1 by groups). 2104 refuses a menu
    // without a first user, 2211 one while disconnected.
    void BuildContactActionsMenu(win::ui::HMENU menu, CGroupTree* source, bool isMainList);
    bool BuildSingleContactMenu(win::ui::HMENU menu, CGroupTree* source, bool isMainList, int listMode);
    void BuildMultiContactMenu(win::ui::HMENU menu, CGroupTree* source, bool isMainList);
    void BuildPhoneBookEntryMenu(win::ui::HMENU menu, CGroupTree* source);
    void BuildLinkedFacebookContactMenu(win::ui::HMENU menu, CGroupTree* source);
    void BuildFacebookContactMenu(win::ui::HMENU menu, CGroupTree* source);
    bool BuildGroupMenu(win::ui::HMENU menu);
    // The menus of the social-network and the web-call entries of the list (2103, 2108).
    void BuildFacebookEntryMenu(win::ui::HMENU menu);
    void BuildWebCallEntryMenu(win::ui::HMENU menu);
    // The "Groups options" of 2104 for the contact: built when `offered`, else disabled; the offered
    // groups and the current one stored for the group commands.
    void BuildGroupOptions(win::ui::HMENU menu, CGUIUser& contact, bool offered);
    // The default and disabled states of 124 and 123 of the social-network chat contact menus.
    void SetSocialContactStates(win::ui::HMENU menu, CGUIUser* contact);
    // The call window's action menus (9320, and 9318 while the own desktop is shared, `owner` the
    // side bar): only while call control and a call window exist.
    void BuildCallMenu(win::ui::HMENU menu);
    void BuildSharingCallMenu(win::ui::HMENU menu, HWND owner);
    // The call window the action menus are for, null for none; the texts and states both menus share.
    CModuleCallWindow* CallMenuWindow();
    void SetCallMenuTexts(win::ui::HMENU menu, bool dialpadVisible);
    // Sent to the side bar (wParam 0, lParam 0) before its sharing menu is built.
    static constexpr UINT kMsgSharingMenuOpening = 0x1075;
    // The account's rights in calls: moderating a room call, broadcasting one (both off until the
    // sign-in gives them).
    BOOL m_bModeratorRight = FALSE;
    BOOL m_bBroadcastRight = FALSE;
    // A video chat room of the account, from the sign-in reply; the list keeps the reply's order
    // (menu command 595 + index enters the room of that index).
    struct VideoChatRoom {
        std::u16string id;
        std::u16string name;
    };
    std::vector<VideoChatRoom> m_rooms;
    // The groups the last contact menu offered under "Copy contact to" and "Move contact to" (index i
    // gives commands 2600 + i and 2800 + i), and the group the contact was shown in.
    std::vector<std::u16string> m_menuGroups;
    std::u16string m_strMenuCurrentGroup;

    // ---- Contact phone numbers and telephone dialing ----
    // The phone-call part of a contact menu: item 1 of `menu` (its text with or without the
    // accelerator mark) holds the number menu, whose item 1 holds the other-numbers menu; both lose
    // their placeholder at position 0. The contact's extra numbers come first (the last entry of each
    // kind: 843 mobile, 841 home, 842 office), its card numbers (840 home, 838 mobile, 839 telephone)
    // beside them or under "Other numbers", and last "Add phone number" (2360) for a contact without
    // extra-data entries, else "Edit phone numbers" (844). The items inserted take the type and state
    // of `itemInfo` (plain strings for null).
    void FillPhoneCallMenu(CGUIUser* user, win::ui::HMENU menu, const win::ui::MENUITEMINFOW* itemInfo,
                           bool withAccelerator);
    // The phone-number editor for the contact, modal; one at a time (an open one ends first). Nothing
    // more when the phone-book update window opens instead.
    void EditPhoneContact(CGUIUser* contact);
    CModuleModalDlg* m_pPhoneItemEditor = nullptr;
    // Commands 844 (the first target user's numbers), 836 (the Outlook import or the box that it needs
    // Outlook), 9422 (the call-me link to the clipboard, or the box that it is disabled).
    void OnCommandEditPhoneNumbers();
    void OnCommandImportPhone();
    void OnCommandCopyCallMeLink();
    // Command 2109: the buddy entry shown or hidden, its flag toggled.
    void OnCommandToggleBuddyEntry();
    // 0x107E: the phone book on its import page.
    static constexpr UINT kMsgShowPhoneBookImport = 0x107E;
    LRESULT OnShowPhoneBookImportMsg(WPARAM, LPARAM);
    // Whether the phone-book window is open and importing.
    bool IsPhoneBookImporting();
    // The desktop command that opens a profile editor page: opened while signed in, else kept as
    // pending command 63 while the sign-in starts.
    void OnCommandEditMyCardPage(const std::u16string& page);
    // The telephone call to a bare number through a temporary phone contact ("MOBILE:<tick>@phone")
    // with the trimmed name; DialToNumber's result.
    int CallPhoneNumber(const std::u16string& name, const std::u16string& number, bool ask);
    // Checks the number, its country and the running call, asks where needed, and hands the call to
    // the call manager with the normalised number; non-zero when it did. `callValue` goes to the call
    // manager unchanged; `nameMode` non-zero names the contact by the number, 0 by the known contact
    // of its user name; `apiClient` (may be null) is told the error of a refusal; `ask` allows the
    // question before a number joins a running video call.
    int DialToNumber(CGUIUser* contact, const std::u16string& number, int callValue, DWORD nameMode,
                     ICmdClientReplies* apiClient, bool ask);
    // The invalid-number box (one at a time: a second request brings it forward); always false.
    bool ShowInvalidNumberBox();
    // The list look-ups by dialing code, without regard to case: the dialable countries, the
    // credits' "; "-separated destinations (leading zeros stripped, up to the first empty entry),
    // the countries accepted for mobile numbers.
    bool IsDialableCountry(const std::u16string& code) const;
    bool IsCreditsDestination(const std::u16string& code);
    bool IsMobileCountry(const std::u16string& code) const;
    std::vector<std::u16string> m_dialableCountries;
    std::vector<std::u16string> m_mobileCountries;
    std::u16string m_strCreditsDestinations;
    // The boxes of dialing, each shown once at a time.
    CMessageBoxDlg* m_pInvalidNumberBox = nullptr;
    CMessageBoxDlg* m_pAreaCodeBox = nullptr;
    CMessageBoxDlg* m_pAnotherPhoneBox = nullptr;
    CMessageBoxDlg* m_pJoinPhoneBox = nullptr;
    // The parent of dialing's boxes: the window set for the dial, else the window of the last context
    // menu, else the main window.
    HWND DialBoxParent();

    // ---- Telephone-call credits, the buddy entry and the phone-book contact commands ----
    // The calling credit as the service reported it last; the dialers read its minimum balance and
    // buy-credits address through the host.
    CCredits m_credits;
    // Set when the service announced new credits; cleared once a GetCredits reply has been applied.
    BOOL m_bCreditsUpdateRequested = FALSE;
    // The GetCredits reply, or the sign-in reply with its credit: the credit values are taken (a reply
    // without them keeps the old ones), the dialer shows the remaining talk seconds and balance, the
    // call window refreshes its display.
    void UpdateCreditsParamsAndGUI(NETUtils::IXmlNamedNode* reply);
    // The call manager's remaining paid seconds (never below 0) and balance in hundredths (rounded
    // half up, never below 0).
    DWORD RemainingCreditSeconds();
    LONG RemainingCreditCents();
    // Gives the contact pane's dialer the values to show; nothing without a dialer.
    void ShowDialerCredits(DWORD seconds, LONG cents);
    // The manual dialer of the contact-list pane, while the pane has one.
    IContactListDialer* ContactListDialer() const;
    // The reply sink of GetCredits with its request token; a failed request changes nothing.
    class CGetCredits : public SOAPUtils::CEvents {
    public:
        explicit CGetCredits(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override { m_dlg.UpdateCreditsParamsAndGUI(reply); }
        void OnWebErr(SYSUtils::IErrorInfoEx*) override {}
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CGetCredits m_getCredits{*this};
    // 0x102D: the remaining call time (wParam seconds; negative is 0) for the dialer and the call window.
    LRESULT OnRemainingCallTimeMsg(WPARAM seconds, LPARAM);
    // kMainDlgMsgBillingTick: while the call window is open, its credits handler and the dialer get
    // the remaining seconds (wParam) and the balance in hundredths (lParam).
    LRESULT OnBillingTickMsg(WPARAM seconds, LPARAM cents);
    // 0x1071: the participant whose credits paid for the user's place in the call is leaving (wParam a
    // heap text with that user's id, freed by the handler); -1 without a text.
    static constexpr UINT kMsgCreditsOwnerLeaving = 0x1071;
    void PostCreditsOwnerLeaving(const std::u16string& userId);
    LRESULT OnCreditsOwnerLeavingMsg(WPARAM text, LPARAM);
    // The buddy entry's user name; its jid is "BUDDY:" followed by it.
    static constexpr const char16_t* kBuddyUserName = u"buddy";
    // The buddy entry in the user directory (where it is kept by its user name), null while none.
    static CObjPtr<CGUIUser> FindBuddyEntry();
    // The phone-book update option: while it is on, every phone-book action opens the update window
    // (module 51) instead; the update window while it is shown.
    BOOL m_bPhoneBookUpdateOption = FALSE;
    QPointer<win::ui::Window> m_pPhoneBookUpdateDlg;
    // The state record the update window was opened with (a CPhoneBookUIState).
    CObjPtr<CAObject> m_pPhoneBookUpdateState;
    // Command 853: the phone-contact editor for a new contact.
    void OnAddPhoneContact();
    // kMainDlgMsgEditPhoneBookContact: the editor for the first target user; 0 when there was one to
    // edit, else -1.
    LRESULT OnEditTargetPhoneContact(WPARAM, LPARAM);
    // Command 851: after one question, the target users that are phone-book entries leave the phone
    // book (the local database and the service).
    void OnRemovePhoneBookContacts();
    // Sign-out: the window stops observing every contact, the contact tree, the target users and the
    // user directory are emptied.
    void DetachAllContacts();
    // Every contact's resource list, and the own user's, emptied.
    void ClearContactResources();

    // ---- How a contact tree shows its contacts, the group commands and the contact-list tests ----
    // The command's tree: the tree the last popup menu was opened for, the main tree when none was
    // stored (null without either). The main tree is the contact pane's.
    CGroupTree* CommandTree() const;
    CGroupTree* MainTree() const;
    // Commands 181, 182 and 2124: the command's tree groups by status (0), by groups (1) or shows all
    // (2). Commands 186, 187 and 188: it shows icons (0), thumbnails (1) or names (2). Command 183
    // switches its "Most frequently called" group. Each remembers the choice for the lists other than
    // the main one when the tree is one of them, and forgets the command's tree.
    void OnCommandGroupBy(int mode);
    void OnCommandViewMode(int view);
    void OnCommandMostFrequent();
    // Command 2311: the main tree's action buttons, whatever list the menu was for.
    void OnCommandActionButtons();
    // Command 179: the groups window for the first group selected in the main tree. Command 233: the
    // rename window for the selected group while the main tree groups by groups; the group's name
    // travels as the module's text.
    void OnCommandEditGroup();
    void OnCommandRenameGroup();
    // Commands 2600 + i (copy) and 2800 + i (move): the first target user joins group i of the
    // contact menu's group list (moving also leaves the current group); an index beyond the list does
    // nothing. Command 2618 is also the resend item of a pending contact's menu, which never offers
    // groups: for a pending first target user it resends the request.
    void OnCommandCopyToGroup(UINT id);
    void OnCommandMoveToGroup(UINT id);
    void OnCommandResendOrCopyToGroup();
    // Command 2141: the first target user leaves the current group.
    void OnCommandRemoveFromGroup();
    // Takes the contact out of every group of exactly that name (case counts), stores its groups in
    // the roster (not for a social-network chat contact) and drops the group from the main tree when
    // no contact of the main list keeps it.
    void RemoveUserFromGroup(CGUIUser* contact, const std::u16string& group);
    // A group row in the main tree while it groups by groups (otherwise its contacts bring the group
    // when it does).
    void AddGroupToTree(const std::u16string& group);
    // The main tree forgets the group's name and its row.
    void RemoveGroupFromTree(const std::u16string& group);
    // The main tree regroups by its current mode; the redraw repaints it unless its redraw is held.
    void RegroupContactTree();
    void RedrawContactTree();
    // The view the lists other than the main one take (the add-contacts picker's), as last chosen
    // from the menus for such a list.
    int m_nOtherListsViewMode = 0;
    int m_nOtherListsGroupBy = 0;
    BOOL m_bOtherListsMostFrequent = FALSE;

    // ---- The call-me link and the small main-window handlers and utilities (VelmoDlgCallMe.cpp,
    // VelmoDlgUtilities.cpp) ----
    // 0x1083 (parameters unused): a disabled call-me link is marked enabled at once and enabled on the
    // service (one request however often it is asked); an enabled one is announced by a notification
    // while no call is shown. While a call is shown, the call view is told instead.
    static constexpr UINT WM_ENABLE_CALL_ME_LINK = 0x1083;
    LRESULT OnEnableCallMeLink(WPARAM, LPARAM);
    // A call is shown: the call manager is not idle or the call window is up, and the call window's
    // screen-sharing side bar is closed.
    bool IsCallShown();
    // The notification kind that announces the call-me link.
    static constexpr int kCallMeNotificationKind = 15;
    // The reply sink of SetCallMeParams with its request token: success hands the call window the
    // link and, while no call is shown, announces it; a failure is only logged (the link counts as
    // enabled until the next sign-in).
    class CCallMe : public SOAPUtils::CEvents {
    public:
        explicit CCallMe(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        NetUsage m_usage;

    private:
        CVelmoDlg& m_dlg;
    };
    CCallMe m_callMe{*this};
    // The display changed: a visible, unminimised window is shown again (a window left off the work
    // area comes back), and the shared off-screen drawing context is made anew.
    LRESULT OnDisplayChangeMsg(WPARAM, LPARAM);
    // The session ends (logind's shutdown): the user's data file, the window placement and the contact
    // tree's group states are saved, then the program exits; the answer is whether it may end.
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    static constexpr UINT kWmEndSession = 0x0016;
    LRESULT OnEndSession(WPARAM ended, LPARAM flags);
    // WM_RELOGIN_NOW: the sign-in pane signs in at once.
    LRESULT OnReloginNow(WPARAM, LPARAM);
    // 0x105E, sent with a contact in lParam (borrowed): the video-message recording for that contact.
    static constexpr UINT kMsgRecordVideoMessageTo = 0x105E;
    LRESULT OnRecordVideoMessageTo(WPARAM, LPARAM contact);
    // Users join the call: the open camera box ends (IDCANCEL) when one of them is among the users the
    // current command acts on (by user name).
    void CloseCameraBoxForUsers(CGUIUsers* users);
    // Whether a camera is taken: never without a webcam; always when the call uses it or no first
    // webcam can be read; else, while a window of the main window holds the camera, whether the first
    // webcam is the named one (the video settings' camera for an empty name). False on any error.
    bool IsCameraInUse(const std::u16string& camera);
    // The open send-contact-list windows for any of the users close.
    void CloseSendContactListWindowsFor(CGUIUsers* users);
    // Every open pop-up that shows the object closes.
    void ClosePopupsForEntry(CAObject* entry);
    // The open download window of a recorded call, or null.
    HWND FindDownloadRecForObject(hist::CVCLRMgrEntry* entry);
    // The desktop command's call options: the open call window takes them, else they are set or
    // cleared in the call manager's control word.
    void SetCallOption(bool set, DWORD bits);
    // The sign-in reply's partner ("cid") in the global parameters.
    void SetPartnerId(LONG id);
    // The sign-in pane in its drawing state 2, repainted.
    void RepaintSignInPane();
    // Cell `cell` of the 12-cell emoticon strip at (x, y); false without the strip or the cell.
    bool DrawIconFromStrip12(int cell, QPainter& painter, int x, int y);
    // ---- The group call's opt-in and opt-out pages, the own video room, and the closing of a contact's
    // or a group's dialogs (VelmoDlgOptInOut.cpp) ----
    // 0x109E from the call window (parameters unused): the opt-out page over the call window; 0 when
    // it was shown, -1 without the pre-call addresses or a live call window.
    LRESULT OnShowGroupCallOptOut(WPARAM, LPARAM);
    // VIDEOOPTINOUT: "1" the opt-in page, any other text the opt-out page, over the main window, each
    // with the own user name; kept for the sign-in while signed out.
    void OnCommandVideoOptInOut(const std::u16string& text);
    // The pre-call reply brought the pages: a kept VIDEOOPTINOUT leaves the map and runs.
    void RunDeferredVideoOptInOut();
    // kMainDlgMsgOpenOwnParlor (wParam a statistic, counted for 220 and 223 while no call runs and the
    // call manager is in no room): the pane's own-room button with the rooms switch on, else the
    // first room of the list.
    LRESULT OnOpenOwnParlor(WPARAM statistic, LPARAM);
    // Every open chat window takes the show-emoticons value.
    void PassToChatWindows(bool showEmoticons);
    // The open rename window of the contact closes; the open groups, rename-group and delete-group
    // windows of the group close.
    void CloseContactDialogsFor(CGUIUser* contact);
    void CloseContactDialogsFor(const std::u16string& group);
    // ---- The desktop command API's actions and the replay of the commands kept for a sign-in ----
    // The keys under which a command waits for the sign-in (one text each; a later one replaces it).
    enum PendingCommand : int {
        kPendingCall = 2, kPendingInvite = 4, kPendingVod = 5, kPendingVodn = 6, kPendingInviteByMail = 7,
        kPendingInviteVideoMessage = 8, kPendingInviteSocial = 9, kPendingInviteChat = 10, kPendingImport = 11,
        kPendingSendFilesButton = 12, kPendingVodButton = 13, kPendingContactsTab = 21, kPendingChangeStatus = 24,
        kPendingSettings = 25, kPendingEditMyCard = 26, kPendingChangePassword = 27, kPendingPictureFromFile = 28,
        kPendingPictureFromWebcam = 29, kPendingHistoryVideoMessages = 30, kPendingHistoryCalls = 31,
        kPendingHistoryFiles = 32, kPendingHistoryRecordings = 33, kPendingPhoneBook = 34, kPendingSearchContact = 36,
        kPendingSearchContactEx = 37, kPendingMostFrequent = 39, kPendingSortBy = 40, kPendingViewBy = 41,
        kPendingChat = 42, kPendingVideoMessage = 43, kPendingSendFiles = 44, kPendingViewContactCard = 45,
        kPendingRemoveContact = 46, kPendingSendContactList = 49, kPendingRenameContact = 50,
        kPendingReplaceContactPicture = 51, kPendingRestoreContactPicture = 52, kPendingSetEthnicity = 56,
        kPendingEditMyCardPage = 63, kPendingImportOutlook = 64, kPendingOwnRoom = 66, kPendingNewInvite = 67,
        kPendingEnterRoom = 68, kPendingFacebookInvite = 69, kPendingWelcomeCenter = 70, kPendingSideCarOpen = 71,
        kPendingSideCarOpenWB = 72, kPendingCallSupport = 74, kPendingVideoOptInOut = 75,
        kPendingWatchTogetherSearch = 76, kPendingWatchTogether = 77,
    };
    void KeepDeferredCommand(int key, const std::u16string& text);
    const std::unordered_map<int, std::u16string>& PendingCommands() const { return m_pendingCommands; }
    // The sign-out drops the kept commands and the program waiting for a callee's card.
    void ForgetPendingCommands();
    // The keywords' actions, each given the command's text and, where it answers errors, the asking
    // program (null in the replay).
    void OnCommandCall(const std::u16string& args, ICmdClientReplies* client);
    void CallUsersCmd(const std::u16string& ids, ICmdClientReplies* client);
    void OnCommandLogin(const std::u16string& args, ICmdClientReplies* client);
    void OnCommandInvite(const std::u16string& args, ICmdClientReplies* client);
    void OnCommandVod(const std::u16string& first, const std::u16string& id);
    void OnCommandVodn(const std::u16string& sender, const std::u16string& id);
    void OnCommandChatCMD(const std::u16string& args, ICmdClientReplies* client);
    void OnCommandVMCMD(const std::u16string& args, ICmdClientReplies* client);
    void OnCommandSendFilesCMD(const std::u16string& args, ICmdClientReplies* client);
    void OnCommandRemoveContact(const std::u16string& args);
    void OnCommandSendContactList(const std::u16string& args);
    void OnCommandViewContactCard(const std::u16string& args);
    void OnCommandRenameContact(const std::u16string& args);
    void OnCommandReplaceContactPicture(const std::u16string& args);
    void OnCommandRestoreContactPicture(const std::u16string& args);
    void OnCommandBlockCMD(const std::u16string& args);
    void OnCommandUnblockCMD(const std::u16string& args);
    void OnCommandChangeStatus(const std::u16string& args);
    void OnCommandSettings(const std::u16string& args);
    void OnCommandSortBy(const std::u16string& args);
    void OnCommandViewBy(const std::u16string& args);
    void OnCommandSetLang(const std::u16string& args);
    void OnCommandSearchContactEx(const std::u16string& args);
    void OnCommandLogoutLogin(const std::u16string& args);
    void OnCommandInvM();
    void OnCommandInvVM();
    void OnCommandInvSN();
    void OnCommandInvIM();
    void OnCommandImport();
    void OnCommandBImport();
    void OnCommandBSendFiles();
    void OnCommandBInviteByMail();
    void OnCommandBVod();
    void OnCommandEditMyCard();
    void OnCommandChangePasswordCmd();
    void OnCommandChangeDisplayPicFromFile();
    void OnCommandChangeDisplayPicFromWebcam();
    void OnCommandHistoryVM();
    void OnCommandHistoryVC();
    void OnCommandHistorySF();
    void OnCommandHistoryVCLR();
    void OnCommandHistoryPB();
    void OnCommandSearchContact(const std::u16string& args);
    void OnCommandShowMostFrequently();
    void OnCommandImportOutlook();
    void OnCommandVelmoBuddy();
    void OnCommandNewInvite();
    void OnCommandFacebookInvite();
    void OnCommandWelcomeCenter();
    void OnCommandCallSupport();
    void OnCommandContactsTab();
    void OnCommandClickBuyCredits();
    void OnCommandSwitchSideBar();
    // 0x1043, posted once after the first roster of a sign-in: the kept commands run in their order.
    LRESULT OnRunPendingCommands(WPARAM, LPARAM);
    // A video message id becomes a file name: one with a path separator, "..", or a control character
    // is refused.
    static bool IsVideoMessageIdSafe(const std::u16string& id);

    // ---- The sign-in reply's own values and the welcome window's closing (VelmoDlgSignInValues.cpp) ----
    // Takes a sign-in reply's banner addresses (SetBannerUrl), banner enable word and package, the
    // welcome pop-up values, the limits it gives and the push period.
    void TakeSignInValues(const SignInSessionValues& values);
    // Module 38 closed: a ticked "don't show again" stores the service's welcome version as declined;
    // the stored version becomes -1 and the may-show-again flag the opposite of the tick.
    void OnWelcomeClosed(bool dontShowAgain);
private:
    // True when signed in; otherwise starts the sign-in and keeps the text under its key.
    bool RunSignedInOrKeep(int key, const std::u16string& text);
    void RunSignedInCommand(int key);
    // What a command without a text does once signed in (also the replay's step for its key).
    void RunCommandAction(int key);
    // The users of an id list (cut at blanks and commas, each once): with `addSuffix` a bare id gets
    // the service's domain and is looked up whole, else it is a user name of the own domain; `keep`
    // filters them.
    CObjPtr<CGUIUsers> CommandUsers(const std::u16string& ids, bool addSuffix, bool (*keep)(CGUIUser*));
    CObjPtr<CGUIUser> CommandUser(const std::u16string& id, bool addSuffix);
    void OpenForCommandUsers(int module, const CObjPtr<CGUIUsers>& users, DWORD object);
    // The one-contact commands' step for the user (card, rename, picture from a file, own picture).
    void RunForCommandUser(int key, const CObjPtr<CGUIUser>& user);
    void ChangeStatusByCommand(const std::u16string& text, bool askForInvisible);
    void SortOrViewByCommand(int key, const std::u16string& text);
    // A command's page number (a text that is no number is the first page).
    static DWORD CommandPage(const std::u16string& text);
    // INVITE's checks and its add-contact dialog; false when it ended at the own-name box (or at
    // that box already open, whose slot is the caller's) or with no user.
    bool InviteCommandUser(const std::u16string& id, const std::u16string& domain, CMessageBoxDlg*& ownBox);
    void OpenVideoMessageById(const std::u16string& id);
    // VODN's steps; false when it ended at the not-viewable box.
    bool OpenReceivedVideoMessage(const std::u16string& sender, const std::u16string& id);
    // The chat of CHATCMD; false when an id had no domain.
    bool OpenCommandChat(const std::u16string& ids);
    // The one-callee call: the callee's card is asked for and the call starts with the user it names.
    void RequestCalleeCard(CGUIUser* callee, ICmdClientReplies* client);
    class CGetUserInformation : public SOAPUtils::CEvents {
    public:
        explicit CGetUserInformation(CVelmoDlg& dlg) : m_dlg(dlg) {}
        void SetClient(ICmdClientReplies* client);
        void OnSoapRes(NETUtils::IXmlNamedNode* reply) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
        NetUsage m_usage;

    private:
        // The waiting client, when the command window still holds it.
        ICmdClientReplies* TakeClient();
        CVelmoDlg& m_dlg;
        ICmdClientReplies* m_client = nullptr;
        HWND m_clientKey = nullptr;
    };
    CGetUserInformation m_calleeCard{*this};
    std::unordered_map<int, std::u16string> m_pendingCommands;
    // The replay's own mark of its "You cannot add yourself" box.
    CMessageBoxDlg* m_pReplayOwnNameBox = nullptr;

public:

    // ---- Social-network accounts and the Facebook chat session ----
    // The user's social values from the extended-roster database (0x109C, posted when the database
    // opened): the chat connects when wanted with a token, else the "Connect your Facebook" entry shows.
    // -1 without the global parameters, else 0.
    static constexpr UINT kMsgLoadSocialSettings = 0x109C;
    int LoadSocialSettings();
    LRESULT OnLoadSocialSettingsMsg(WPARAM, LPARAM) { return LoadSocialSettings(); }
    // Writes the social values back, the tokens enciphered.
    void SaveSocialSettings();
    // Shows (presence online, the previous one kept) or removes the "Connect your Facebook" entry.
    void ShowConnectFacebookEntry(bool show);
    // Starts the Facebook chat session with the token, or, without an application id, opens the social
    // sign-in page hidden to get one (false then); true when a connection was started.
    bool ConnectFacebookJabber(bool showProgress);
    // Called after the Facebook session lost its network: timer 16 in `elapse` ms (30 to 60 s).
    void ScheduleFacebookReconnect(UINT elapse);
    // 0x1098 and command 859 while the chat is off: disconnects a connected chat and forgets its token,
    // connects with a known token, or opens the social sign-in page (-1 then, else 0).
    LRESULT OnToggleFacebookChat(int source, int);
    LRESULT OnToggleFacebookChatMsg(WPARAM source, LPARAM) { return OnToggleFacebookChat(static_cast<int>(source), 0); }
    LRESULT OnFacebookConnect(WPARAM source) { return OnToggleFacebookChat(static_cast<int>(source), 0); }
    // The Facebook chat is connected or connecting.
    bool IsFacebookChatActive() const;
    // Every Facebook chat contact leaves the directory, the contact list and the chat windows.
    void RemoveFacebookChatContacts();
    // Commands 859 (unlink, or the chat toggle while the chat is off) and 879 (link accounts).
    void OnUnlinkFacebook();
    void OnLinkToFacebook();
    // The dialogs of commands 859 and 879, run modally; their result (IDCANCEL when none can be run).
    virtual int RunUnlinkFacebookAccountDlg(HWND parent);
    virtual int RunLinkFacebookAccountDlg(HWND parent);
    // The chat texts stored while the Facebook chat was off go out once it is up; the store is emptied.
    void SendFacebookOfflineChats();
    // The Facebook profile picture becomes the own picture when the own user has none.
    void DownloadFacebookPicture();
    static constexpr UINT kMsgSelfPictureDownloaded = 0x10A9;
    // 0x10A9 from the picture task: wParam a BitmapCore the handler owns (null is ignored).
    LRESULT OnSelfPictureDownloaded(BitmapCore* picture, int);
    LRESULT OnSelfPictureDownloadedMsg(WPARAM picture, LPARAM)
    {
        return OnSelfPictureDownloaded(reinterpret_cast<BitmapCore*>(picture), 0);
    }
    // The contact list's social banner, with the link-in-progress mark as its loading state.
    void UpdateSocialBanner();
    bool TakeSocialBannerRefreshMark();
    // The social sign-in page: at most one, replaced by the next; a closed one is kept until then,
    // since it reports its closing from inside its own destruction.
    void OpenSocialPage(bool showAtOnce, int closeMode, int source);
    // Creates the page's window; false when it could not be made. Tests put a recorder in its place.
    static bool (*s_pfnCreateSocialPage)(CPublishMsgSocialNetworkDlg& page);
    void DestroySocialPage();
    // Module 57 closed with its close mode: what the page completed goes on.
    void OnSocialPageClosed(int closeMode);
    std::unique_ptr<CPublishMsgSocialNetworkDlg> m_pSocialPage, m_pClosedSocialPage;
    bool m_bReplacingSocialPage = false;

    // ---- Room entry, pages opened with the user's key, the pre-roll page and small forwarding steps ----
    // VCALLENTERROOM: the room id and the room's key are the text's first two words (blanks and commas
    // part them); a missing one answers error 3. Inside a room already the room notice shows instead.
    void OnCommandVCallEnterRoom(const std::u16string& args, ICmdClientReplies* client);
    // Joins the room of that entry of the room list, `origin` telling where the request came from: 1
    // when the join started, the entry is empty or missing, or there is no call manager; else 0 (the
    // room notice shown inside a room, the camera refused, someone calling).
    int EnterRoomByIndex(int index, int origin);
    // The common step of both: the room notice inside a room (0), else the join unless the camera is
    // refused or someone is calling (1 when it started).
    int JoinRoomWith(const std::u16string& roomId, const std::u16string& key, int origin);
    // Commands 595-800: the room of index id - 595.
    void OnEnterRoomCommand(UINT id);
    // Command 864: the first target user's Parlor page, while the Parlor feature is on.
    void OnEnterContactParlor();
    // WATCHTOGETHER: during a call the call window's watch-together view, else the first room.
    void OnCommandWatchTogether(const std::u16string& args);
    // The pre-roll page window over `parent` (the main window when null), run modally; while one runs,
    // it loads the address instead. The window is brought to the front either way.
    void ShowPreRollDialog(const std::u16string& address, win::ui::Window* parent);
    CPreRollDlg* m_pPreRollDlg = nullptr;
    // Event 16003: 1, with the dialog brought to the front, while the consent dialog of an outside
    // program is open; else 0.
    int BringExternalAppDialogToFront();
    // A contact that asks to subscribe joins the friend-request window's queue while it is open.
    void ForwardToFriendRequests(CGUIUser* requester);
    // Every open chat window forgets the addresses its contacts last wrote from.
    void ClearChatSenderMaps();
    // The dialer's request: during a call, or while the call window shows its sub-window, the call
    // window closes its secondary dialog.
    void CloseCallSideDialog();
    // The contact pictures that 0x10B4 fetches on the campaign worker, by their number (at most
    // kMaxContactPictureFetches at once); 0x10D2 (wParam the number) hands one back to the GUI thread.
    static constexpr UINT kMsgContactPictureFetched = 0x10D2;
    static constexpr size_t kMaxContactPictureFetches = 16;
    LRESULT OnContactPictureFetched(WPARAM number, LPARAM);
    struct ContactPictureFetch {
        CObjPtr<CGUIUser> contact;
        CObjPtr<CAObject> participant;
        std::shared_ptr<ContactPictureResult> result;
    };
    std::map<DWORD, ContactPictureFetch> m_contactPictureFetches;
    DWORD m_dwNextPictureFetch = 0;

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape never end the main window.
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    // The band of picture 870 over the base colour, behind the menu-bar buttons.
    void OnDraw(HDC dc) override;
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnShowMainWindowRequest(WPARAM front, LPARAM);
    LRESULT OnTimerMsg(WPARAM id, LPARAM);
    // The sign-out teardown unless it ran already, the signed-in mark cleared, the window's own timers
    // stopped.
    LRESULT OnDestroy(WPARAM, LPARAM);
    // Messages that are accepted and have no effect.
    LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }
    // A module window goes: wParam its module id, lParam the window or the module's value.
    LRESULT OnModuleIsClosingMsg(WPARAM module, LPARAM value);
    // Messages that carry counted objects, one reference each for the handler: the picture of a contact
    // (wParam) for a call participant (lParam), a chat for the listed users, the call-me link for the
    // listed contacts, the offer for a contact whose call went unanswered.
    LRESULT OnDownloadContactPictureMsg(WPARAM contact, LPARAM participant);
    LRESULT OnOpenFacebookChatMsg(WPARAM users, LPARAM);
    LRESULT OnSendCallMeLinkMsg(WPARAM users, LPARAM);
    LRESULT OnUnansweredCallOfferMsg(WPARAM contact, LPARAM);
    // 0x1025: the end-of-recording window, only while signed in and not leaving (-1 otherwise); 0xFDA:
    // the incoming-call pop-up closes; 0x104B: the room pop-up of the caller in wParam (a text) closes.
    LRESULT OnEndRecordingMsg(WPARAM, LPARAM);
    LRESULT OnCloseCallPopupMsg(WPARAM, LPARAM);
    LRESULT OnCallCancelledByMsg(WPARAM text, LPARAM);
    // The replies of the window's own web request (a video message by its id).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

private:
    win::ui::Window* ShowChatModule(CGUIUsers* users, const std::u16string& text, const ChatStartRecord* request,
                                    const std::u16string& text2, DWORD extra);
    win::ui::Window* ShowVideoMessageModule(int module, CGUIUsers* users, hist::CVODMgrEntry* entry, bool emailOnly,
                                            const std::u16string& language);
    void ShowCallModule(CGUIUsers* users);
    void ShowTransferModule(CGUIUsers* users, const std::u16string& text);
    void ShowSelectFilesModule(CGUIUsers* users, CStorageFiles* files);
    // Module 7: the settings window made, observed and created on first use (told the sign-in state,
    // the privacy flags and the blocked contacts then), on the page, in front.
    win::ui::Window* ShowSettingsModule(int page);
    // The settings window's events: its pages' changes and questions.
    void OnSettingsEvent(CEvtBase* event);
    win::ui::Window* ShowPopupModule(CGUIUsers* users, const std::u16string& text, int kind,
                                     const std::u16string& text2, DWORD extra);
    win::ui::Window* ShowCallNotificationModule(const std::u16string& text, int kind, const std::u16string& text2);
    // Module 52: the one welcome center, made and observed once, brought to the front.
    win::ui::Window* ShowWelcomeCenterModule();
    void ShowDownloadRecordingModule(hist::CVCLRMgrEntry* entry);
    void ShowUploadRecordingModule(hist::CVCLRMgrEntry* entry, const std::u16string& text, const std::u16string& text2,
                                   DWORD extra);
    // ---- The contact and account modules of ShowModule (VelmoDlgModuleDialogs.cpp) ----
    // The modules whose windows exist: the group and contact-name windows (17-20) and the log sender
    // (48), one each; the send-contact-list windows (21); the receiving window of a file offer by its
    // id (15, signed in only); the friend-request window (30, answered); the block and remove
    // confirmations (32, 33). Null for the rest.
    win::ui::Window* ShowDialogModule(int module, CGUIUsers* users, const std::u16string& text, DWORD object,
                                      const std::u16string& text2);
    void ShowContactDialogModule(int module, CGUIUser* contact, const std::u16string& group);
    void ShowSendContactListModule(CGUIUsers* users, const std::u16string& text, DWORD object,
                                   const std::u16string& text2);
    void ShowDownloadFilesModule(const std::u16string& offerId);
    win::ui::Window* ShowFriendsRequestModule(CGUIUser* requester);
    void ShowBlockContactModule(CGUIUser* contact);
    void ShowRemoveContactModule(CGUIUsers* users);
    // After the remove confirmation's Yes: the contacts' windows closed; a social-network friend moved
    // to its friends' group; otherwise their phone-book entries deleted and the contacts removed (and
    // blocked when asked).
    void RemoveConfirmedContacts(CGUIUsers* users, bool block);
    void CloseContactWindowsOf(CGUIUsers* users);
    // Module 54: at most five accounts in an hour of this process (unless the user administers a
    // business account, "IsSMBAdmin"); the sign-up dialog, after whose success the sign-in pane signs
    // in with the new account. The count and the start tick of its hour.
    void ShowSignUpModule(const std::u16string& prefilledId);
    // After the first account made on an installation's first run: "Landing" = 1 and the service's
    // installation-end page for the new id and the installation's "DMGuid".
    void OpenInstallationEndPage(const std::u16string& newId);
    int m_nSignUpCount = 0;
    DWORD m_dwSignUpHourStart = 0;
    void OnUserChange(CGUIUser* user, DWORD kinds);
    void OnConnectionEvent(WORD type);
    void OnJabberDisconnectedEvent();
    void OnVideoDeviceAdded();
    void OnPhoneBookEvent(CEvtExtendedRoster& event);
    void OnAddFriendsEvent(CEvtBase* event);
    void OnGeneralEvent(CEvtBase* event);
    void OnChatEvent(CEvtBase* event);
    // The welcome center's own picture and camera-in-use events.
    void OnWelcomeEvent(CEvtBase* event);
    void OnPostChatMsg(CEvChat_PostChatMsg& event);
    // Closes the open chat-message pop-ups of a chat window's contacts.
    void CloseChatPopups(CChatDlg* chat);
    std::unique_ptr<CModuleRegistry> m_pModules;
    std::unique_ptr<CVCallHostsRegistrar> m_pCallHosts;
    void CreateAvsServer();
    std::unique_ptr<CAvsServerPlus> m_pAvsServer;
    ComPtr<SYSUtils::ITaskProcessor> m_pCampaignWorker;
    int m_nVelmoMode = -1;
    int m_nTargetSource = kSourceContactList;
    CObjPtr<CGUIUsers> m_pTargetUsers;
    DWORD m_dwCameraInUse = 0;
    std::unique_ptr<CIMLoginDlg> m_pLoginDlg;
    std::unique_ptr<CIMMainDlg> m_pMainDlg;
    CMenuBtn m_btnProduct;
    CMenuBtn m_btnContacts;
    CMenuBtn m_btnActions;
    CMenuBtn m_btnHelp;
    MainDlgImages m_images;
    CTrayIcon m_trayIcon;
    CJumpList m_jumpList;
    // The connectivity watch the main window observes from its construction on.
    CInternetDetection m_internetDetection;
    std::unique_ptr<BitmapCore> m_pTrayIconPicture;
    BitmapCore m_imgMenuStrip;
    BitmapCore m_imgBand;
    BitmapCore m_imgStart;
    // The pictures the main window shares with its menus and lists, by resource number, and the
    // animated waiting picture whose current frame the contact pictures draw (m_images.waiting).
    std::map<UINT, BitmapCore> m_sharedPictures;
    CAnimImage m_animWaiting;
    BitmapCore m_imgWaitingFrame;
    HBITMAP m_hBandPattern = nullptr;
    std::map<int, std::u16string> m_bannerUrls;
};

// Fills the Language submenu: its placeholder replaced by English (300), then one item (298 + number,
// the translated English name) per language whose catalogue is installed, none twice.
void BuildLanguageMenu(win::ui::HMENU submenu);
// The UI language of a first run: the first language of the system's primary language that has a
// catalogue installed, else English.
int GetDefaultLanguageIndex();

// The main window's command table as the base of its own message map: the window's own rows come first.
struct CVelmoDlgCommandMap {
    static const win::ui::MessageMap* GetThisMessageMap() { return CVelmoDlg::GetCommandMap(); }
};
