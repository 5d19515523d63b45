// The one way for code below the application to reach the main window. The application registers a
// host that answers it; before that, and when the application's main window is something else, there
// is no main window to reach.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class CVelmoDlg;
namespace win::ui {
class Window;
}
class ICmdClientReplies;
class CGUIUser;
class CGUIUsers;
class CStorageFiles;
class CChatDlg;
class CSubject;
class CObserver;
class BitmapCore;
class QPainter;
struct IAIMsg;
struct SignInSessionValues;
class CIMLoginDlg;
struct IJabberCtx;
namespace NETUtils {
struct IXmlNamedNode;
}
struct HWND__;
using HWND = HWND__*;
namespace hist {
class CVCLRMgrEntry;
class CVODMgrEntry;
class CFilesMgrEntry;
}

// The main window's module windows (CVelmoDlg::ShowModule). Ids 0-55 are opened there; 56-58 are
// opened elsewhere and only report their closing; 60 and above are only banner-address keys. The
// ids without a name open nothing.
enum enModules : int {
    MODULE_CHAT = 0,
    MODULE_RECORD_VIDEO_MESSAGE = 1,
    MODULE_VIEW_VIDEO_MESSAGE = 2,
    MODULE_VIDEO_CALL = 3,
    MODULE_TRANSFER_FILES = 4,
    MODULE_SELECT_FILES = 5,
    MODULE_SEND_VIDEO_MESSAGE = 6,
    MODULE_SETTINGS = 7,
    MODULE_POP_DLG = 8,
    MODULE_CALL_NOTIFICATION = 9,
    MODULE_HISTORY_VIDEO_MESSAGES = 10,
    MODULE_HISTORY_CALLS = 11,
    MODULE_HISTORY_RECORDINGS = 12,
    MODULE_PHONE_BOOK = 13,
    MODULE_HISTORY_FILES = 14,
    MODULE_DOWNLOAD_FILES = 15,
    MODULE_DOWNLOAD_VIDEO_MESSAGE = 16,
    MODULE_GROUPS = 17,
    MODULE_RENAME_CONTACT = 18,
    MODULE_RENAME_GROUP = 19,
    MODULE_DELETE_GROUP = 20,
    MODULE_SEND_CONTACT_LIST = 21,
    MODULE_EDIT_MY_CARD = 23,
    MODULE_CHANGE_PASSWORD = 24,
    MODULE_ABOUT = 25,
    MODULE_UPDATE_VERSION = 26,
    MODULE_CONTACT_CARD = 27,
    MODULE_FORGOT_PASSWORD = 28,
    MODULE_REQUEST_PRESENCE = 30, // the friend-request window
    MODULE_DISPLAY_PICTURE = 31,
    MODULE_BLOCK_CONTACT = 32,
    MODULE_REMOVE_CONTACT = 33,
    MODULE_PLAYER = 36,
    MODULE_EXTERNAL_APP = 37,
    MODULE_WELCOME = 38,
    MODULE_DOWNLOAD_RECORDING = 40,
    MODULE_UPLOAD_RECORDING = 41,
    MODULE_VC_SURVEY = 44, // the post-call survey reports its closing with this id
    MODULE_CHAT_HISTORY = 47,
    MODULE_SEND_LOGS = 48,
    MODULE_ADD_PHONE_NUMBER = 49,
    MODULE_PHONE_BOOK_UPDATE = 51,
    MODULE_WELCOME_CENTER = 52,
    MODULE_SIGN_UP = 54,
    MODULE_ADD_FRIENDS = 55,
    MODULE_ADD_CONTACTS_AFTER_CALL = 56,
    MODULE_PUBLISH_TO_SOCIAL_NETWORK = 57, // the social sign-in page window
    MODULE_INVITE_SOCIAL_FRIENDS = 58,
    MODULE_VIDEO_CALL_BG_IMAGE = 60,
};

// The record that opens a chat window on a given chat.
struct ChatStartRecord {
    // The group id of the chat ("c_id" of its messages); empty for a one-to-one chat.
    std::u16string chatId;
    // A window made for the record announces the users it invites.
    BYTE announce = 0;
    BYTE rightToLeft = 0;
    DWORD flags = 0;
};

// The main window's shared pictures that contact pictures draw with (not owned; valid while the main
// window lives).
struct MainDlgImages {
    BitmapCore* defaultPicSmall = nullptr;
    BitmapCore* defaultPicLarge = nullptr;
    BitmapCore* dimSmall = nullptr;
    BitmapCore* dimLarge = nullptr;
    BitmapCore* pendingSmall = nullptr;
    BitmapCore* pendingLarge = nullptr;
    BitmapCore* statusStrips[3] = {};
    // The strip of 20 x 20 menu picture cells the menus draw their entries' pictures from.
    BitmapCore* menuStrip = nullptr;
    // The main window's copy of the frame its animated picture shows.
    BitmapCore* waiting = nullptr;
    // The animated picture's frame count, and the frame counter that every picture control's timer
    // advances.
    int waitingFrames = 0;
    int waitingFrame = 0;
};

// Messages the main window takes from lower code.
inline constexpr UINT kMainDlgMsgBillingTick = 0x106C;   // wParam seconds left, lParam money left in hundredths
inline constexpr UINT kMainDlgMsgBalanceUsedUp = 0x1072;
// Posted without parameters: the installer asks the program to exit (the main window's own exit).
inline constexpr UINT kMainDlgMsgExitRequest = 0xED8;
// The contact lists' row buttons.
inline constexpr UINT kMainDlgMsgSendCallMeLink = 0x105C;    // wParam a CGUIUsers with one reference for the handler
inline constexpr UINT kMainDlgMsgPhoneCallContact = 0x107D;  // wParam a CGUIUser with one reference for the handler
inline constexpr UINT kMainDlgMsgOpenNewestVMsg = 0x1088;
inline constexpr UINT kMainDlgMsgEditPhoneBookContact = 0x1089;
inline constexpr UINT kMainDlgMsgOpenOwnParlor = 0x1091;     // wParam a usage-statistic id
inline constexpr UINT kMainDlgMsgConnectFacebook = 0x1098;   // wParam where the request came from
// Sent by the call window without parameters: the group call's opt-out page over the call window
// (the answer 0 when it was shown, -1 when not).
inline constexpr UINT kMainDlgMsgShowGroupCallOptOut = 0x109E;
inline constexpr UINT kMainDlgMsgOpenWatchTogether = 0x10C8; // the watch-together panel
// Sent to the main window by a module window that is going: wParam the module id, lParam the window
// or a value of the module's own.
inline constexpr UINT WM_MODULE_IS_CLOSING = 0xFB8;
// Sent by the main window to a module window right before WM_CLOSE when the user already confirmed
// leaving the program or signing out: the window closes without asking.
inline constexpr UINT WM_CLOSE_NO_CONFIRM = 0x1029;
// The main window's sign-out command (a WM_COMMAND id).
inline constexpr UINT kMainDlgCmdSignOut = 165;
// Posted without parameters: the main window starts a new sign-in at once.
inline constexpr UINT WM_RELOGIN_NOW = 0x107B;
// Posted to the main window: fetch the picture of the contact in wParam (a CGUIUser with one
// reference for the handler).
inline constexpr UINT kMainDlgMsgFetchUserPicture = 0x10B4;

// Modes of the main window (SetVelmoMode).
enum : int { OM_JABBER_DISCONNECTED = 0, OM_JABBER_CONNECTED = 1 };

// What the application offers about its main window. Called on the GUI thread unless stated. The
// application's host answers every operation; without a main window it answers as if there were none.
// The post-call survey record: filled by the call window when a call ends, sent by the main window
// with the survey request (texts, numbers, flags).
struct PostCallSurveyRecord {
    std::u16string userId, relayServer, callerAddress, cpuModel, camera;
    LONG cpuSpeed = 0, minutes = 0, serviceUsers = 0, phoneUsers = 0, memoryMB = 0;
    LONG lossIn = 0, lossOut = 0, latencyIn = 0, latencyOut = 0, upload = 0;
    bool centralRelay = false, postCallAdShown = false, postCallAdViewed = false;
};

struct IMainDlgHost {
    // The application's main window when it is the main dialog, else null.
    virtual CVelmoDlg* MainDlg() = 0;
    // The sign-out teardown of the main dialog (CVelmoDlg::DisconnectAll).
    virtual void DisconnectAll(CVelmoDlg* dlg) = 0;

    // Puts the sign-in dialog back into its idle state (CIMLoginDlg::EnableControls).
    virtual void LoginDlgSetIdle() = 0;
    // The contact for a jid through the main XMPP context, created when missing; a reference is added
    // for the caller. Null without a main window.
    virtual CGUIUser* GetUserById(const std::u16string& /*jid*/) = 0;
    // Stores a picture taken during a call as the contact's display picture (the signed-in user's own is
    // uploaded too); the picture is taken over.
    virtual void SaveDisplayPicture(CGUIUser* contact, BitmapCore& picture) = 0;
    // The same for "id@domain".
    virtual CGUIUser* GetUserByIdAndDomain(const std::u16string& /*id*/, const std::u16string& /*domain*/) = 0;
    // Walks the chat-window map in its own order; the walk stops when `visit` answers false.
    virtual void ForEachChatDlg(const std::function<bool(const std::u16string& key, CChatDlg* dlg)>& /*visit*/) = 0;
    // Whether the main XMPP context is connected.
    virtual bool IsXmppConnected() = 0;
    // Whether a call is on: the call manager is not idle, or the call window has its sub-window open
    // (CVelmoDlg::IsCallActive).
    virtual bool IsCallActive() = 0;
    // The XMPP connection's state as the main window shows and tells it: the server's IPv4 address text
    // (CVelmoDlg::SetIPInternal), the mark of a connection on a TLS port (443, 5223), the own-service
    // context's connected mark, and the end of that context's connection (a CEvtJabberDisconnected to
    // the main window's observers).
    virtual void SetIPInternal(const std::u16string& /*address*/) = 0;
    virtual void SetTlsPortMark(bool /*on*/) = 0;
    virtual void SetXmppConnectedMark(bool /*on*/) = 0;
    virtual void NotifyJabberDisconnected() = 0;
    // The own-service context's connection came up: a CEvtJabberConnected to the main window's
    // observers, then the main window's connected work (CVelmoDlg::OnJabberConnectedWork).
    virtual void NotifyJabberConnected() = 0;
    virtual void OnJabberConnectedWork() = 0;
    // The XMPP connection mode: 0 direct ports only (not 5223 or 443), 1 the TLS ports 5223 and 443
    // only, 2 any port.
    virtual int32_t XmppConnectionMode() = 0;
    // Whether this sign-in follows the registration of a new account (its own vCard is not asked for).
    virtual bool IsNewRegistration() = 0;
    // Forgets that this run's account came from a sign-up through the social network (the sign-up's
    // new-account mark and the social sign-in's): the account is being linked to an existing one.
    virtual void ResetSocialSignUpMarks() = 0;
    // The main window's copy of the signed-in user's presence value.
    virtual void SetOwnPresence(int /*value*/) = 0;
    // Removes the user's request from the friend-request window when that window exists
    // (CFriendsRequestDlg::RemoveRequest).
    virtual void RemoveFriendRequest(const std::u16string& /*userName*/) = 0;
    // Regroups the contact tree when it is grouped by mode 1 (CGroupTree::SetGroupBy(1, 1, 1)).
    virtual void RegroupContactTreeByGroup() = 0;
    // Arms the main window's social-network reconnect timer (timer 16) with `elapse` ms.
    virtual void ScheduleFacebookReconnect(UINT /*elapse*/) = 0;

    // The main window's commands that the XMPP contexts use (CVelmoDlg). Each does nothing without a
    // main window; the counts answer 0 and the connection-lost box answers false (not shown).
    virtual void SetVelmoMode(int /*mode*/) = 0;
    // A roster taken whole; `listed`: its contacts were handed to AddUsers already, slice by slice.
    virtual void OnJabberRoster(CGUIUsers* /*contacts*/, bool /*listed*/) = 0;
    virtual void AddUsers(CGUIUsers* /*contacts*/, bool /*flag*/) = 0;
    virtual void RemoveUsers(CGUIUsers* /*contacts*/) = 0;
    virtual void OnContactRemoved(CGUIUser* /*contact*/, bool /*refresh*/, bool /*removeFromPane*/) = 0;
    virtual void OnSubscriptionAccepted(CGUIUser* /*contact*/) = 0;
    virtual void AddFriendRequest(CGUIUser* /*contact*/) = 0;
    virtual void SetUserBlocked(CGUIUser* /*contact*/, bool /*blocked*/, bool /*flag1*/, bool /*flag2*/) = 0;
    virtual void NotifyUserState(CGUIUser* /*contact*/, int /*state*/, int /*subState*/) = 0;
    virtual int GetUsersCount() = 0;
    // The roster contacts whose presence is unknown (pending ones).
    virtual int GetUnknownUsersCount() = 0;
    // The sign-in reply's limits "roster_max_allowed", "unknown_max_allowed" and "invite_max" (1000,
    // 100 and 1000 until the reply came).
    virtual int GetRosterMaxAllowed() = 0;
    virtual int GetUnknownMaxAllowed() = 0;
    virtual int GetInviteMax() = 0;
    // The main window's observer, which contacts added elsewhere attach (null without a main window).
    virtual CObserver* MainWindowObserver() = 0;
    // While the settings window is open: refreshes its blocked-contacts page (page 6) from the contacts'
    // blocked flags, or sets the two check boxes of its privacy page (page 7). Nothing otherwise.
    virtual void RefreshSettingsBlockedPage() = 0;
    virtual void RefreshSettingsPrivacyPage(bool /*showVideoAuto*/, bool /*acceptAnyCalls*/) = 0;
    virtual void ConnectFacebookJabber() = 0;
    virtual void UpdateFacebookConnectEntry(bool /*flag*/) = 0;
    virtual void SendOfflineFacebookChats() = 0;
    // A social-network chat contact takes the friend matching's service account and group, when matched.
    virtual void ApplyFacebookFriendGroup(CGUIUser* /*contact*/) = 0;
    virtual bool ShowConnectionLostDlg(void* /*parent*/) = 0;
    // A received application message other than the own room-link change (CVelmoDlg::OnAIMsg): call
    // signalling goes on to the call manager, notices and offers to their windows.
    virtual void OnAIMsg(const std::u16string& /*from*/, const std::u16string& /*resource*/, IAIMsg* /*message*/,
                         bool /*delayed*/) = 0;
    // The own room link changed: entry 0 of the main window's room-link list takes it. False when the
    // list is empty.
    virtual bool SetOwnRoomLink(const std::u16string& /*link*/) = 0;
    // Offline chat records: how many the main window lets the store keep, and the highest count so far
    // (raised, never lowered).
    virtual int OfflineChatLimit() = 0;
    virtual void RaiseOfflineChatHighest(int /*count*/) = 0;
    // The contact list's calls (CGroupTree, CIMMainDlg, CBuddyListDlg): the status message the server
    // reported, the list's view value and the social-network banner.
    virtual void SetMessageFromJabber(const std::u16string& /*text*/) = 0;
    virtual DWORD BuddyListView() = 0;
    virtual void UpdateSocialBanner() = 0;
    // Whether the main window asked for the social banner to be refreshed with the next social roster;
    // the mark and its companion value are cleared.
    virtual bool TakeSocialBannerRefreshMark() = 0;
    // Whether a delayed group-chat message may open a chat window.
    virtual bool ChatNotificationTest() = 0;
    // Opens or brings up a module window (CVelmoDlg::ShowModule). `chatStart` goes with MODULE_CHAT,
    // `object` (the pop-up kind) with MODULE_POP_DLG. Answers the window it opened or brought up, or
    // null (for the video-message window, module 2, also when the camera check refused).
    virtual win::ui::Window* ShowModule(int /*module*/, CGUIUsers* /*users*/, const std::u16string& /*text*/,
                                        const ChatStartRecord* /*chatStart*/, DWORD /*object*/,
                                        const std::u16string& /*text2*/, DWORD /*flag*/) = 0;
    // ShowModule with a list of files as its object: module 5 opens the file chooser for the contacts
    // with the files, or brings an open one forward. Neither is kept beyond the call without a
    // reference of the host's own.
    virtual void ShowModuleFiles(int /*module*/, CGUIUsers* /*users*/, CStorageFiles* /*files*/) = 0;
    // ShowModule with a recorded call as its object: module 41 opens the recording's upload window with
    // the name to publish it under, the mode text ("0" kept hidden, "2" the video site) and the start
    // flag, or brings up the one open for it and, with the flag 1, restarts it.
    virtual void ShowModuleRecording(int /*module*/, hist::CVCLRMgrEntry* /*entry*/, const std::u16string& /*text*/,
                                     const std::u16string& /*text2*/, DWORD /*extra*/) = 0;
    // The delete-group dialog (module 20): the group it shows while it is open (empty otherwise), and
    // its closing (WM_CLOSE).
    virtual std::u16string DeleteGroupDlgGroup() = 0;
    virtual void CloseDeleteGroupDlg() = 0;
    // The shared pictures, or null. The picture controls advance its frame counter.
    virtual MainDlgImages* SharedImages() = 0;
    // The frame the main window's animated picture shows, or -1 without an animated picture.
    virtual int ShownAnimationFrame() = 0;
    // Shows that frame of the animated picture and refreshes the main window's copy of it
    // (MainDlgImages::waiting).
    virtual void SelectAnimationFrame(int /*frame*/) = 0;
    // The welcome pop-up members, written by the user-data loader.
    virtual void SetWelcomePopupVersion(int /*version*/) = 0;
    virtual void SetUserHasChosenNotToSeeWelcomePopup(bool /*chosen*/) = 0;
    // The sign-in reply's "send_cdrtrans" value kept by the main window (0 when none).
    virtual DWORD SendCdrTrans() = 0;
    // Any thread: posts a message to the main window (kMainDlgMsg...); false when there is none.
    virtual bool PostToMainDlg(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) = 0;
    // The sign-in pane read a successful sign-in reply and started the main XMPP context: the main
    // window's sign-in completion steps (CVelmoDlg::OnSignInCompleted).
    virtual void OnSignInCompleted() = 0;
    // The sign-in pane read a sign-in (or update-login) reply: its banner addresses, welcome pop-up,
    // limits and push period for the main window (CVelmoDlg::TakeSignInValues).
    virtual void TakeSignInValues(const SignInSessionValues& /*values*/) = 0;
    // The sign-in (or update-login) reply carries the user's calling credit ("credit" child of `reply`):
    // the main window takes it as it takes a GetCredits reply (CVelmoDlg::UpdateCreditsParamsAndGUI).
    virtual void TakeSignInCredits(NETUtils::IXmlNamedNode* /*reply*/) = 0;
    // The sign-in reply was read: the hosted relay server's router port mapping starts (once while it
    // runs), trying the router-configuration library first when `useRouterLibrary` is set.
    virtual void EnablePortMapping(bool /*useRouterLibrary*/) = 0;
    // Starts the main window's fetch of the signed-in user's picture from the linked social-network
    // account (asked for when the signed-in user has no picture id).
    virtual void FetchSocialNetworkPicture() = 0;
    // Reports the main window's save-time statistics (CVelmoDlg::CollectStatistics).
    virtual void CollectStatistics() = 0;
    // Stores the value of a first-time-activity report event.
    virtual void SetFirstTimeActivityValue(DWORD /*value*/) = 0;
    // What the XMPP failure handling reads and sets: whether the main window is visible, its signed-in
    // mark (the user had signed in), connection-lost mark and reconnect-when-online mark; the sign-in
    // pane's status text (CIMLoginDlg::SetLoginStatus: 0 connection lost, 1 failed to log in, 2 wrong
    // id or password, 4 logged in from another location), its retry timer
    // (CIMLoginDlg::PrepareConnectionTimer), the check state of its keep-me-logged-in box (2 to 5 count
    // as checked) and the selection of the whole password box with the focus.
    virtual bool IsMainWindowVisible() = 0;
    virtual bool WasSignedIn() = 0;
    // The main window as the subject of contact presence and recorded-call events; null without one.
    virtual CSubject* MainWindowSubject() = 0;
    // Attaches (true) or detaches (false) one observer to or from every open chat session.
    virtual void AttachObserverToChatWindows(CObserver* /*observer*/, bool /*attach*/) = 0;
    virtual void SetConnectionLostMark(bool /*on*/) = 0;
    virtual bool ReconnectWhenOnlineMark() = 0;
    virtual void SetReconnectWhenOnlineMark(bool /*on*/) = 0;
    virtual void SetLoginStatus(int /*code*/) = 0;
    virtual void PrepareConnectionTimer() = 0;
    virtual int KeepMeLoggedInState() = 0;
    virtual void SelectLoginPassword() = 0;
    // The tray icon's picture and tip for the own state (CVelmoDlg::UpdateTrayIcon): 1 a failed
    // sign-in, 2 a wrong id or password.
    virtual void UpdateTrayIcon(int /*kind*/) = 0;

    // The telephone side of the main window (CVelmoDlg). Without a main window nothing is placed
    // (0), nothing is shown and the values are empty.
    // Checks an international number and places (or joins) the telephone call for the contact (not
    // owned; the host takes its own reference when it keeps it); non-zero when the call was placed. The
    // host shows its own refusals.
    virtual int DialToNumber(CGUIUser* /*contact*/, const std::u16string& /*number*/, int /*phoneKind*/,
                             DWORD /*reserved1*/, DWORD /*reserved2*/, bool /*askToJoin*/) = 0;
    // The same for a number without a contact: a temporary phone contact of that name is made.
    virtual int CallPhoneNumber(const std::u16string& /*name*/, const std::u16string& /*number*/,
                                bool /*askToJoin*/) = 0;
    // The country (row of the country table, -1 none) and the number text that every dialer shows.
    virtual void SetDialerCountry(int /*index*/) = 0;
    virtual int DialingCountry() = 0;
    virtual void SetDialText(const std::u16string& /*number*/) = 0;
    // Whether the account's calling credit covers a dialing code.
    virtual bool IsCreditsDestination(const std::u16string& /*dialCode*/) = 0;
    // Opens the phone-entry editor for a contact (or a new entry for null).
    virtual void EditPhoneContact(CGUIUser* /*contact*/) = 0;
    // The window that message boxes shown while a call is placed take as parent (null: the main window).
    virtual void SetMessageBoxParent(HWND /*parent*/) = 0;
    virtual HWND MessageBoxParent() = 0;
    // Closes the call window's telephone contact picker, or hides its phones panel.
    virtual void ClosePhonePicker() = 0;
    virtual void RefreshContactPane() = 0;
    // Draws one cell of the main window's icon strip at a point; false without the strip.
    virtual bool DrawIconFromStrip(QPainter& /*painter*/, int /*x*/, int /*y*/, int /*cell*/) = 0;
    // Draws emoticon picture `index` (0-11) 18 px wide with its top-left at a point; false without the
    // emoticon pictures.
    virtual bool DrawEmoticon(QPainter& /*painter*/, int /*x*/, int /*y*/, int /*index*/) = 0;
    // How long a notification stays before it times out, in seconds.
    virtual int GetNotificationTimeout() = 0;
    // The per-minute charge of adding a caller to the call.
    virtual float GetAddCallerRate() = 0;
    // Whether adding a caller to the running conference is charged.
    virtual bool IsAddCallerCharged() = 0;
    // The display name of a video chat room by its id; empty when unknown.
    virtual std::u16string GetRoomName(const std::u16string& /*roomId*/) = 0;
    // Whether the video-message window is open, visible and busy recording or sending.
    virtual bool IsVideoMessageWindowBusy() = 0;
    // Tells the main window's observers that the chosen audio devices changed.
    virtual void NotifyAudioDevChanged(const GUID& /*mic*/, const GUID& /*speaker*/, const GUID& /*appSpeaker*/) = 0;
    // The call-me link from the sign-in reply and its enable text ("1" enabled).
    virtual std::u16string CallMeLink() = 0;
    virtual std::u16string CallMeLinkEnabled() = 0;
    // The calling-credit values the dialers show: the minimum balance and the buy-credits address.
    virtual float GetMinCreditBalance() = 0;
    virtual std::u16string GetBuyCreditsUrl() = 0;
    // Whether the account's credit recharges itself, and the paid seconds left at which the call
    // window warns that the telephone time runs out (0: never).
    virtual bool IsAutoRecharge() = 0;
    virtual DWORD GetMinTelBalance() = 0;
    // A module window is going (the main window's WM_MODULE_IS_CLOSING handler): its module id and
    // its module's value (the social sign-in page window: its close mode).
    virtual void OnModuleIsClosing(int /*module*/, LPARAM /*value*/) = 0;
    // The main window's popup context: the source code of the users the next menu command acts on
    // (59 a menu button, 62 the contact list), which ShowPopupMenu reads.
    virtual void SetPopupContext(int /*code*/) = 0;
    // Shows popup menu `menuId` of the main window modally at (x, y) in screen coordinates and returns
    // when it closed (CVelmoDlg::ShowPopupMenu). `edgeX`, `edgeY` go to the menu tracking; a null
    // `source` means the main contact list; `grayedCommand` is shown disabled (-1 none); a null `owner`
    // means the main window; a `minWidth` below 1 keeps the menu's own minimum. Nothing without a main
    // window.
    virtual void ShowPopupMenu(UINT /*menuId*/, int /*x*/, int /*y*/, int /*edgeX*/, int /*edgeY*/, HWND /*source*/,
                               int /*grayedCommand*/, HWND /*owner*/, int /*minWidth*/) = 0;

    // The contact lists' calls into the main window (CVelmoDlg). Without a main window nothing is
    // stored, nothing is opened and the reads answer empty.
    // The contact tree the user worked in last and that tree's own parent window (its host when it has
    // one); the main window's contact commands act on that tree's selection.
    virtual void SetLastUsedTree(HWND /*tree*/, HWND /*parent*/) = 0;
    // The contacts the next contact-menu command acts on and the code of where they were chosen (62 the
    // contact list's selection); null clears them.
    virtual void SetTargetUsers(int /*code*/, CGUIUsers* /*users*/) = 0;
    // The contacts the current command acts on: those set for it, else the last used tree's
    // selection; a reference is added for the caller. Null for none.
    virtual CGUIUsers* GetTargetUsers() = 0;
    // Opens the delete-group dialog for the group selected in the last used tree.
    virtual void DeleteGroup() = 0;
    // Removes contacts from the contact list after asking (CVelmoDlg::RemoveSelectedContacts); null
    // means the target users.
    virtual void RemoveContacts(CGUIUsers* /*users*/) = 0;
    // The contact-list exchange: sends the "send_clist" document of `contacts` to every recipient
    // (CVelmoDlg::SendContactListToUsers).
    virtual void SendContactListToUsers(CGUIUsers* /*recipients*/, CGUIUsers* /*contacts*/) = 0;
    // ---- the history windows ----
    // The open upload window, and the open download window, of a recorded call (null: none).
    virtual HWND FindPopupForObject(hist::CVCLRMgrEntry* /*entry*/) = 0;
    virtual HWND FindDownloadPopupForObject(hist::CVCLRMgrEntry* /*entry*/) = 0;
    // An upload or download window of a recorded call joins the main window's pop-up map when it opens
    // and leaves it when it goes.
    virtual void AddPopupWindow(hist::CVCLRMgrEntry* /*entry*/, HWND /*window*/, bool /*download*/) = 0;
    virtual void RemovePopupWindow(HWND /*window*/) = 0;
    // Sends WM_CLOSE to the download window of the recorded call, when one is open.
    virtual void CloseDownloadWindowOf(hist::CVCLRMgrEntry* /*entry*/) = 0;
    // Sends WM_CLOSE to the receiving window of the file offer, when one is open.
    virtual void CloseDownloadWindowOf(hist::CFilesMgrEntry* /*offer*/) = 0;
    // Runs the rename dialog of a recording modally over `parent` (`onServer`: a published one);
    // IDOK when it was renamed, else IDCANCEL (2).
    virtual int RenameRecording(HWND /*parent*/, hist::CVCLRMgrEntry* /*entry*/, bool /*onServer*/) = 0;
    // ---- video messages ----
    // The video-message window's listener (CVMsgWnd_Notify): a recorded message to be sent opens the
    // send window (module 6) for it, minimized when `extra` is 1.
    virtual void OnVMsgWndNotify(hist::CVODMgrEntry* /*entry*/, DWORD /*extra*/) = 0;
    // The send window uploaded the message (CVelmoDlg::SendVMsg_OnSendFinish): the recipients are told,
    // the message moves to the sent ones with its file and the send sound plays.
    virtual void SendVMsg_OnSendFinish(hist::CVODMgrEntry* /*entry*/) = 0;
    // The maximum length of a new video message and of a reply, in seconds: the video-message window
    // reads them when it opens and when a reply starts.
    virtual DWORD GetMaxVMsgLength() = 0;
    virtual DWORD GetMaxVMsgReplyLength() = 0;
    // Stores a first-time activity code while the main window records them (6: the first recording of
    // a video message).
    virtual void RecordFirstTimeActivity(DWORD /*activity*/) = 0;
    // The call window asks the service for a broadcast link of the call (CVelmoDlg::SendBroadcastVideo):
    // the call's display text, its conference id and the window's broadcast state. The link comes back
    // to the call window.
    virtual void SendBroadcastVideo(const std::u16string& /*avs*/, const std::u16string& /*session*/, bool /*flag*/) = 0;
    // A user action that needs the XMPP connection soon (2: a video call or a video message to send):
    // a pending reconnect is brought forward (CVelmoDlg::HandlePriority4JReconnect).
    virtual void HandlePriority4JReconnect(int /*priority*/) = 0;
    // The sign-in reply's session values: the refresh period and the grace period in minutes (timers
    // 12 and 13 of CVelmoDlg::StartUpdatePeriodTimer and StartGracePeriodTimer) and the XMPP reconnect
    // bounds in seconds ("active_low", "active_high", "paying_low", "paying_high"; 0: the default).
    virtual void StartUpdatePeriodTimer(LONG /*minutes*/) = 0;
    virtual void StartGracePeriodTimer(LONG /*minutes*/) = 0;
    virtual void SetReconnectBounds(DWORD /*activeLow*/, DWORD /*activeHigh*/, DWORD /*payingLow*/,
                                    DWORD /*payingHigh*/) = 0;
    // Whether the social network's chat is connected.
    virtual bool IsFacebookChatConnected() = 0;
    // The main window's mode: OM_JABBER_DISCONNECTED, OM_JABBER_CONNECTED, or -1 before the first
    // connection.
    virtual int MainWindowMode() = 0;
    // The row buttons' operations on the target users: a video call with them (or their addition to the
    // running call), the video-message window for them, a chat with them (`source` says which list it
    // came from); and a contact request sent again to one contact.
    virtual void CanAddToCall(CGUIUsers* /*users*/) = 0;
    virtual void SendVideoMessageToTargetUsers() = 0;
    virtual void StartChatWithTargetUsers(int /*source*/) = 0;
    virtual void ResendContactRequest(CGUIUser* /*contact*/) = 0;
    // Asks to unblock the blocked ones of `users` (a box over `owner`); false when the user declined or
    // the server connection is missing (CVelmoDlg::ConfirmBlockedUsers). True for none blocked.
    virtual bool ConfirmBlockedUsers(CGUIUsers* /*users*/, HWND /*owner*/) = 0;
    // The contact-list pane closes the pop-up it may have open (its dialer's).
    virtual void CloseContactListPopup() = 0;
    // Opens an address or a file with the system's "open" action.
    virtual void OpenUrl(const std::u16string& /*address*/) = 0;
    // The forced upgrade (CVelmoDlg::RunVersionUpgrade): signs out, runs the upgrade dialog modally
    // over the disabled main window with the announced version and download address, and enables
    // the window again. Nothing without a main window.
    virtual void RunVersionUpgrade(const std::u16string& /*version*/, const std::u16string& /*path*/) = 0;
    // The main window's sign-in pane, or null.
    virtual CIMLoginDlg* LoginDlg() = 0;
    // The translated text of a presence ("Online", "Busy", "Away", "Invisible", "Offline", "Unknown"),
    // in parentheses when asked; empty without a main window.
    virtual std::u16string GetStatusText(int /*presence*/, bool /*parentheses*/) = 0;
    // The main window's XMPP contexts: the service's own server and the social network's chat (not
    // owned; null without a main window).
    virtual IJabberCtx* MainJabberCtx() = 0;
    virtual IJabberCtx* SocialJabberCtx() = 0;

    // The banner column of the main window: when it is marked collapsed, the mark is cleared and the
    // window widened for it (CVelmoDlg::WidenForBanner); nothing otherwise.
    virtual void WidenForBanner() = 0;
    // The main window's banner mode: 1 while banners are shown (the call window then keeps a banner
    // strip); 0 without a main window.
    virtual int GetBannerMode() = 0;
    // The banner address of a module window with the user's parameters appended (CVelmoDlg::GetBannerUrl);
    // empty when none is stored.
    virtual std::u16string GetBannerUrl(int /*module*/) = 0;
    // The call window's questions at the end of a call. The recording value (-1 keeps the call window's
    // RECORD entry disabled); the survey ratio N of phone calls or of other calls (about one call in N
    // offers the survey; 0 or less: none); the post-call survey record the call window fills (null
    // without a main window); the processor's clock (units of 2^20 Hz) and description, and the
    // physical memory in MiB.
    virtual int GetRecordingValue() = 0;
    virtual int GetSurveyRatio(bool /*phoneCall*/) = 0;
    virtual PostCallSurveyRecord* GetSurveyRecord() = 0;
    virtual bool GetCPUInfo(DWORD& /*clock*/, std::u16string& /*text*/) = 0;
    virtual DWORD GetPhysicalMemoryMB() = 0;
    // Makes `out` a 16 x 16 picture of cell `cell` (0-11) of the main window's emoticon strip drawn over
    // `background` (a COLORREF); the caller owns it (CVelmoDlg::MakeStripCellBitmap). False without the strip.
    virtual bool MakeStripCellBitmap(int /*cell*/, DWORD /*background*/, BitmapCore& /*out*/) = 0;
    // Offers the phone-book update window when its option is on (CVelmoDlg::ShowPhoneBookUpdateDlg): 1
    // when that window is (or already was) shown, 0 otherwise.
    virtual int ShowPhoneBookUpdateDlg() = 0;

    // ---- The contact-list panel and the add-contacts picker (CBuddyListDlg, CAddContactsDlg) ----
    // The contact list's view mode, grouping mode and "Most frequently called" switch; false (nothing
    // filled) without a main window.
    struct ContactListView {
        int viewMode = 0;
        int groupBy = 0;
        bool showMostFrequent = false;
    };
    virtual bool GetContactListView(ContactListView& /*view*/) = 0;
    // The code of where the target users were chosen (62 the contact list's selection); 0 for none.
    virtual int TargetUsersSource() = 0;
    // Sends a message to the main window and answers its result; 0 without one.
    virtual LRESULT SendToMainDlg(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) = 0;
    // The main window's handler of kMainDlgMsgConnectFacebook, called directly (`source` 5: the contact
    // list's Connect with Facebook button); 0 without a main window.
    virtual LRESULT OnFacebookConnect(WPARAM /*source*/) = 0;
    // Runs the add-friends hub, and the dialog that links the service account with the social-network
    // account, modally over `parent`; the dialog's result (IDCANCEL when it cannot be run).
    virtual int RunAddFriendsDlg(HWND /*parent*/) = 0;
    virtual int RunLinkFacebookAccountDlg(HWND /*parent*/) = 0;

    // ---- The desktop command API's main-window actions (CVelmoDlg) ----
    // Called by the command handlers on the GUI thread. `client` is the command's client, valid for
    // the call only, which the action answers with its refusals. Without a main window nothing
    // happens, nobody is answered and the reads answer empty or false.
    // Shows or restores the main window; `foreground` also brings it to the front. The command
    // interpreter calls it with false before every command it runs.
    virtual void ShowMainWindow(bool /*foreground*/) = 0;
    // Closes the call window: false by the ordinary close (WM_CLOSE), true forced.
    virtual void CloseVCallWindow(bool /*force*/) = 0;
    // Asks the open call window to start recording.
    virtual void OnCommandCallRecord() = 0;
    // The call window's device text while it is open, else empty; setting the devices changes nothing.
    virtual std::u16string GetCallDevices() = 0;
    virtual void SetCallDevices(int32_t /*first*/, int32_t /*second*/) = 0;
    // True when signed in; otherwise shows "You must be logged in to complete the operation." and
    // answers false.
    virtual bool CheckSignedIn() = 0;
    // Sends the own profile's ethnicity value to the service (VCard2 SetEthnicity).
    virtual void CallWSToSetEthnicity(const std::u16string& /*text*/) = 0;
    // Signed in: signs out (which detaches every command-API client); signed out: starts the sign-in.
    virtual void SignOutOrSignIn() = 0;
    // The main window's deferred-command table: a command that needs a signed-in user keeps its text
    // under its number while the sign-in runs; a later text of the same number replaces it.
    virtual void KeepDeferredCommand(int /*number*/, const std::u16string& /*text*/) = 0;
    virtual void OnCommandEditMyCardPage(const std::u16string& /*text*/) = 0;
    virtual void OnCommandVCallEnterRoom(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandSideCarOpen(const std::u16string& /*text*/, int /*flag*/) = 0;
    virtual void OnCommandSideCarClose() = 0;
    // The main window's exit message (0xED8): closes the application.
    virtual void OnExitVELMO() = 0;
    // The actions of the command keywords, each named as the main window names it.
    virtual void OnCommandCall(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandLogin(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandInvite(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandChatCMD(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandVMCMD(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandSendFilesCMD(const std::u16string& /*text*/, ICmdClientReplies* /*client*/) = 0;
    virtual void OnCommandVod(const std::u16string& /*first*/, const std::u16string& /*second*/) = 0;
    virtual void OnCommandVodn(const std::u16string& /*first*/, const std::u16string& /*second*/) = 0;
    virtual void OnCommandInvM() = 0;
    virtual void OnCommandInvVM() = 0;
    virtual void OnCommandInvSN() = 0;
    virtual void OnCommandInvIM() = 0;
    virtual void OnCommandImport() = 0;
    virtual void OnCommandBImport() = 0;
    virtual void OnCommandImportOutlook() = 0;
    virtual void OnCommandBSendFiles() = 0;
    virtual void OnCommandBInviteByMail() = 0;
    virtual void OnCommandBVod() = 0;
    virtual void OnCommandClickBuyCredits() = 0;
    virtual void OnCommandNewInvite() = 0;
    virtual void OnCommandFacebookInvite() = 0;
    virtual void OnCommandSearchContact(const std::u16string& /*text*/) = 0;
    virtual void OnCommandSearchContactEx(const std::u16string& /*text*/) = 0;
    virtual void OnCommandWelcomeCenter() = 0;
    virtual void OnCommandCallSupport() = 0;
    virtual void OnCommandStartWatchTogetherSearch() = 0;
    virtual void OnCommandWatchTogether(const std::u16string& /*text*/) = 0;
    virtual void OnCommandWatchTogetherBanner(const std::u16string& /*text*/) = 0;
    virtual void OnCommandVideoOptInOut(const std::u16string& /*text*/) = 0;
    virtual void OnCommandVelmoBuddy() = 0;
    virtual void OnCommandSettings(const std::u16string& /*text*/) = 0;
    virtual void OnCommandSortBy(const std::u16string& /*text*/) = 0;
    virtual void OnCommandViewBy(const std::u16string& /*text*/) = 0;
    virtual void OnCommandViewContactCard(const std::u16string& /*text*/) = 0;
    virtual void OnCommandRemoveContact(const std::u16string& /*text*/) = 0;
    virtual void OnCommandBlockCMD(const std::u16string& /*text*/) = 0;
    virtual void OnCommandUnblockCMD(const std::u16string& /*text*/) = 0;
    virtual void OnCommandSendContactList(const std::u16string& /*text*/) = 0;
    virtual void OnCommandRenameContact(const std::u16string& /*text*/) = 0;
    virtual void OnCommandReplaceContactPicture(const std::u16string& /*text*/) = 0;
    virtual void OnCommandRestoreContactPicture(const std::u16string& /*text*/) = 0;
    virtual void OnCommandChangeStatus(const std::u16string& /*text*/) = 0;
    virtual void OnCommandEditMyCard() = 0;
    virtual void OnCommandChangePassword() = 0;
    virtual void OnCommandChangeDisplayPicFromFile() = 0;
    virtual void OnCommandChangeDisplayPicFromWebcam() = 0;
    virtual void OnCommandShowMostFrequently() = 0;
    virtual void OnCommandContactsTab() = 0;
    virtual void OnCommandHistoryVM() = 0;
    virtual void OnCommandHistoryVC() = 0;
    virtual void OnCommandHistorySF() = 0;
    virtual void OnCommandHistoryVCLR() = 0;
    virtual void OnCommandHistoryPB() = 0;
    virtual void OnCommandSetLang(const std::u16string& /*text*/) = 0;
    virtual void OnCommandSwitchSideBar() = 0;
    virtual void OnCommandLogoutLogin(const std::u16string& /*text*/) = 0;
    // The chat window of a chat id, or null; the id of the active chat window, empty when none is.
    virtual CChatDlg* FindChatWindow(const std::u16string& /*chatId*/) = 0;
    virtual std::u16string GetActiveChatId() = 0;
    // Unblocks a blocked contact at once; refuses the own user and a participant of the running call
    // with a message box; asks before it blocks anyone else.
    virtual void BlockOrUnblockContact(CGUIUser* /*contact*/) = 0;
    // Opens the blocked-contacts management (the main window's command 177).
    virtual void OnManageBlockedContacts() = 0;
    // Sets the own presence and tells the servers; `countStatistic` counts the change as the user's.
    virtual void SetMyStatus(int /*presence*/, bool /*countStatistic*/) = 0;
    // ShowModule with a video message as its object: module 1 opens the video-message window for a
    // new entry and its recipients, 2 views the message, 6 sends it, 16 downloads it. Answers the
    // window it opened or brought up, or null. The entry is not kept beyond the call without a
    // reference of the host's own.
    virtual win::ui::Window* ShowModuleVideoMessage(int /*module*/, hist::CVODMgrEntry* /*entry*/) = 0;
    // ShowModule with a command client as its object: module 12, the recorded-calls window, uploads the
    // recording named by `text` for the client (`value` 1) or sends the client the published list once
    // it has loaded (`value` 3), answering the client itself. The client is valid for the call only.
    virtual void ShowModuleForClient(int /*module*/, const std::u16string& /*text*/, ICmdClientReplies* /*client*/,
                                     const std::u16string& /*text2*/, DWORD /*value*/) = 0;

protected:
    ~IMainDlgHost() = default;
};

// Registers (or, with null, removes) the application's host. Not owned.
void SetMainDlgHost(IMainDlgHost* host);
// The registered host, or null.
IMainDlgHost* GetMainDlgHost();

// The main dialog, or null (no host, no main window, or another window is the main window).
CVelmoDlg* GetMainDlg();
// Runs the main dialog's sign-out teardown through the host; nothing without a host or dialog.
void MainDlgDisconnectAll(CVelmoDlg* dlg);
