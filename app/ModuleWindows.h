// The module windows of the main window: how CVelmoDlg::ShowModule reaches each module's window class
// (the factory table), the faces of the windows it drives through calls of its own, and the registry
// of the module windows that are open. A module whose row is empty opens nothing. The program's rows
// stand from the start; a test replaces rows with windows that record what they were handed.
// GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win::ui {
class Window;
}
class CChatWnd;
class BitmapCore;
class CGUIUser;
class CDownloadDlg;
class CContactEditDlg;
class CFriendsRequestDlg;
class CSendLogsDlg;
class CSendContactListDlg;
class CGUIUsers;
class CConnectToRoom;
class CObserver;
class CSubject;
class CAObject;
class ICmdClientReplies;
class CTransferFileDlg;
class CSelectFilesDlg;
class CSettingsDlg;
class CVMsgWnd;
class CVMsgWndListener;
class CVCUser;
class CWelcomeCenterDlg;
class CPreRollDlg;
namespace hist {
class CVODMgrEntry;
class CVCLRMgrEntry;
class CFilesMgrEntry;
class CEAMgrEntry;
}

// The pop-up notification at the screen's corner (module 8). The window belongs to the face.
class CModulePopup {
public:
    virtual ~CModulePopup() = default;
    virtual win::ui::Window* Window() = 0;
    // Its place in the stack of open pop-ups, 0 the lowest.
    virtual int Slot() const = 0;
    // While the pointer is over it or it is expanded, new pop-ups start held.
    virtual bool IsHovered() const = 0;
    // Whether it is tall (a charge line or a Parlor) or was placed among tall ones; a new pop-up then
    // leaves room for them. Told before Start.
    virtual bool IsTallOrAmongTall() const { return false; }
    virtual void SetOthersTall(bool /*othersTall*/) {}
    // Kind 3: how many users the chat session of its line holds (two or more: a multi-chat). Told
    // before Start.
    virtual void SetChatUsers(int /*count*/) {}
    // The user's choice as it stands: -1 none, else the action's result (read when it goes).
    virtual int Result() const { return -1; }
    // Hands it what it shows and shows it: the kind, the address it acts on, its text, the attached
    // value of kinds 1-3 and, for kind 3, whether the chat line runs right to left.
    virtual void Start(int kind, const std::u16string& address, const std::u16string& text, DWORD attached,
                       bool rightToLeft) = 0;
    // The object a pop-up acts on (a room invitation's room), handed before Start; none for most kinds.
    virtual void SetObject(CAObject* /*object*/) {}
};

// The call notification (module 9): made, then handed its kind and texts, then created with the main
// window as owner; it shows itself.
class CModuleCallNotification {
public:
    virtual ~CModuleCallNotification() = default;
    virtual win::ui::Window* Window() = 0;
    virtual int Kind() const = 0;
    virtual void SetLinkEnabled(bool enabled) = 0;
    virtual void SetKind(int kind, const std::u16string& text) = 0;
    virtual bool Create(win::ui::Window* owner) = 0;
    // The answer as it stands (-1 none, 0 reject or closed, 1 answer, 2 chat) and the caller's id.
    virtual int Result() const { return -1; }
    virtual std::u16string UserId() const { return {}; }
};

// A recording's transfer window, one per recorded call: made for its recording, then created. The
// window belongs to the face and is gone with it once it destroyed itself. A face, so that the main
// window's tests drive it without the program's windows and their web requests.
class CModuleRecordingWindow {
public:
    virtual ~CModuleRecordingWindow() = default;
    virtual win::ui::Window* Window() = 0;
    // The recording it transfers.
    virtual hist::CVCLRMgrEntry* Entry() const = 0;
    virtual bool Create() = 0;
};

// The recording upload window (module 41): created hidden; the main window shows it, brings it up
// again and restarts it.
class CModuleUploadRecording : public CModuleRecordingWindow {
public:
    // Begins or resumes the upload; raises when the recording cannot be opened.
    virtual void StartUpload() = 0;
};

// The recording download window (module 40): created shown, then started.
class CModuleDownloadRecording : public CModuleRecordingWindow {
public:
    // Asks for the recording's address and fetches it into the recorded-files folder.
    virtual void StartDownload() = 0;
};

// The recorded-call player (module 36): one object, its window created when it has none, then told
// what to play. The registry owns it; it goes once its window is gone.
class CModulePlayer {
public:
    virtual ~CModulePlayer() = default;
    virtual win::ui::Window* Window() = 0;
    virtual bool Create() = 0;
    // Plays the recording; false when it could not be handed to the player.
    virtual bool Open(hist::CVCLRMgrEntry* entry) = 0;
};

// The send window of a recorded video message (module 6) and the download window of a received one
// (module 16): made for their message, then created; the main window shows and starts them. The window
// belongs to the face until it is created and then deletes itself once it has gone.
class CModuleVideoMessageTransfer {
public:
    virtual ~CModuleVideoMessageTransfer() = default;
    virtual win::ui::Window* Window() = 0;
    // The message it sends or fetches.
    virtual hist::CVODMgrEntry* Entry() const = 0;
    virtual bool Create() = 0;
};

class CModuleSendVideoMessage : public CModuleVideoMessageTransfer {
public:
    // Uploads the message; shows a failure itself.
    virtual void SendMsg() = 0;
};

class CModuleDownloadVideoMessage : public CModuleVideoMessageTransfer {
public:
    // Fetches the message file; shows a failure itself.
    virtual void StartDownload() = 0;
};

// What the main window reads of the open video-message window: whether its recorder is ready and the
// code of its status line (CVMsgWnd::Status).
struct VideoMessageState {
    bool recorderReady = false;
    int status = 0;
};

// The call window (module 3): one object for the main window's life, whose window is created for a
// call (dialog 9101, the desktop as parent) or brought up again. A new window is made for the next
// call once the last one has gone.
class CModuleCallWindow {
public:
    virtual ~CModuleCallWindow() = default;
    // The window of the current call, or null.
    virtual win::ui::Window* Window() = 0;
    // The users to call and the second list; each replaces the one held.
    virtual void SetUsers(CGUIUsers* users) = 0;
    virtual void SetSecondUsers(CGUIUsers* users) = 0;
    // The room to enter, when no users are given (replaces the one held).
    virtual void SetRoom(CConnectToRoom* room) = 0;
    // Whether the window exists (created and not yet destroyed).
    virtual bool HasWindow() = 0;
    virtual bool Create() = 0;
    virtual void AddAlert(int alert, bool on) = 0;
    // The running call moves into the room of an invitation (a ROOMPARAM).
    virtual void JoinRoom(CAObject* /*room*/) {}
    // One telephone dialer at a time: the window's contact picker on its telephone page is closed,
    // else its phones panel is hidden when it shows.
    virtual void ClosePhonePicker() {}
    // Its credits display: refreshed from the call manager's values, or given a credits update's
    // remaining paid seconds and balance in hundredths.
    virtual void RefreshCredits() {}
    virtual void OnCreditsUpdate(WPARAM /*seconds*/, LPARAM /*cents*/) {}
    // The country (a row of the country table) that every dialer shows, for the telephone page of the
    // window's add-to-call panel.
    virtual void ForwardDialerCountry(int country) = 0;
    // What the call window's action menus show of the window: its dial pad visible, its sharing of the
    // full desktop on and made available, its broadcast running.
    struct MenuStates {
        bool dialpadVisible = false;
        bool fullDesktopSharing = false;
        bool fullDesktopAvailable = false;
        bool broadcasting = false;
    };
    virtual MenuStates GetMenuStates() { return {}; }
    // A text and its value for the window's notice area.
    virtual void ShowNotice(const std::u16string& /*text*/, int /*value*/) {}
    // The broadcast link the service gave for the call.
    virtual void SetBroadcastLink(const std::u16string& /*link*/) {}
    // Whether the window's screen-sharing side bar is open.
    virtual bool IsSideBarOpen() { return false; }
    // The call-me link for the window's display, with its enabled flag (1 enabled).
    virtual void SetCallMeLink(const std::u16string& /*link*/, int /*enabled*/) {}
    // Opens the window's side bar when it is closed, closes it when it is open.
    virtual void ToggleSideBar() {}
    // The forced close of the window: it reports the end of the call first (`reason` 1, `extra` 0 at
    // a forced close), then the window is destroyed at once.
    virtual void ReportCallEnd(int /*reason*/, int /*extra*/) {}
    virtual void DestroyNow() {}
    // What the watch-together search reads of the window: its full-window state, whether its panel
    // window is up, and whether its player window (the watch-together or room view) is a live window.
    virtual bool IsFullWindow() { return false; }
    virtual bool HasPanelWindow() { return false; }
    virtual bool HasLivePlayerWindow() { return false; }
    // Applies a watch-together command text for a participant of the call (the player's part).
    virtual void ApplyWatchTogetherCommand(const std::u16string& /*command*/, CVCUser* /*participant*/) {}
    // Switches the window to its watch-together view.
    virtual void ShowWatchTogether() {}
};

// The watch-together search window (dialog 9456), in which the user picks a video to watch in the
// call: made with the call window as its parent, then created; the main window places, shows and
// destroys it. The window belongs to the face.
class CModuleWatchTogetherSearch {
public:
    virtual ~CModuleWatchTogetherSearch() = default;
    virtual win::ui::Window* Window() = 0;
    virtual bool Create() = 0;
};

// A single module window that the main window makes through its row, hands what the module gives
// it and shows: the history windows (10 video messages, 11 calls, 12 recorded calls, 13 phone book,
// 14 received files, 47 chat history), the password, about, update-notice and contact-card windows
// (24-27), the display-picture window (31), the consent of an outside program (37), the welcome
// window (38), the phone-number editor (49) and the phone-book update window (51). Made, handed its
// values, then created with the desktop as parent; it sends WM_MODULE_IS_CLOSING when it goes. The
// registry owns the face.
class CModuleSingleWindow {
public:
    virtual ~CModuleSingleWindow() = default;
    virtual win::ui::Window* Window() = 0;
    // Creates the window from its template; false when it could not be made.
    virtual bool Create() { return true; }
    // The module's contact: the card's (27), the phone-number editor's (49).
    virtual void SetContact(CGUIUser* /*contact*/) {}
    // The module's text: the welcome page (38), the chat history's contact (47).
    virtual void SetText(const std::u16string& /*text*/) {}
    // The module's value: the update description (26), whether the display-picture window starts
    // without a picture (31).
    virtual void SetValue(DWORD /*value*/) {}
    // The asking program (37).
    virtual void SetAskingProgram(hist::CEAMgrEntry* /*program*/) {}
    // The phone-book update's state (51, a CPhoneBookUIState).
    virtual void SetPhoneBookState(CAObject* /*state*/) {}
    // Lays the window out again for what it was handed (27 its contact, 38 its page).
    virtual void Refresh() {}
    // Module 27: whether the window shows one of these contacts (the main window closes it when they
    // leave the contact list).
    virtual bool ShowsAnyOf(CGUIUsers* /*users*/) { return false; }
    // Module 13: starts the phone book's import; whether an import is under way.
    virtual void StartImport() {}
    virtual bool IsImporting() { return false; }
    // Module 12: the command client the window answers (valid for the call only) and its request
    // value; marked as opened for that client; the recording to select by its two texts.
    virtual void SetClient(ICmdClientReplies* /*client*/, DWORD /*value*/) {}
    virtual void MarkOpenedForClient() {}
    virtual void Select(const std::u16string& /*text*/, const std::u16string& /*text2*/) {}
};

// The profile editor (module 23): the main window hands it the page to show and the profile that the
// personal settings page has just saved on the service.
class CModuleEditMyCard : public CModuleSingleWindow {
public:
    // The page to show, handed to a new window and selected.
    virtual void SelectPage(int /*page*/) {}
    // The saved profile record (a CMyCardInfo).
    virtual void UpdateMyCard(CAObject* card) = 0;
    // A picture taken with the webcam for the profile; the editor keeps a copy.
    virtual void SetPicture(const BitmapCore& /*picture*/) {}
};

// The conference room dialog, run modally with the values of the call side's request; a new request
// ends the one shown first.
class CModuleConferenceRoom {
public:
    virtual ~CModuleConferenceRoom() = default;
    virtual int DoModal() = 0;
    virtual void EndDialog(int result) = 0;
};

// A modal dialog of the main window run through a factory: the phone-number editor and the
// no-response dialog.
class CModuleModalDlg {
public:
    virtual ~CModuleModalDlg() = default;
    virtual int DoModal() = 0;
    virtual void EndDialog(int result) = 0;
};

// The version upgrade dialog, run modally over the main window with the two texts it was made with.
class CModuleUpgradeVersion : public CModuleModalDlg {
public:
    virtual win::ui::Window* Window() = 0;
};

// The reusable web-page pop-up (the post-call survey, the marketing page and the other web pop-ups;
// dialog 9218, owned by the desktop). When the user closes it, it sends WM_MODULE_IS_CLOSING with
// module 44. The window belongs to the face.
class CModuleWebPopup {
public:
    // The page modes: -1 the post-call survey, 1 the marketing page (its own size and close button).
    enum : int { kModeSurvey = -1, kModeMarketing = 1 };
    virtual ~CModuleWebPopup() = default;
    virtual win::ui::Window* Window() = 0;
    // Makes the window on `address` in `mode`; false when it could not be made.
    virtual bool Create(const std::u16string& address, int mode) = 0;
    // Loads another address into the made window (hidden meanwhile by the caller) and sets the mode.
    virtual void Navigate(const std::u16string& address) = 0;
    virtual void SetMode(int mode) = 0;
    // Marketing mode: the close button's top-left corner in window coordinates.
    virtual void PlaceCloseButton(int /*x*/, int /*y*/) {}
};

// The social-network invitation window (dialog 7083, owned by the desktop) for call participants.
class CModuleInviteSocialUsers {
public:
    virtual ~CModuleInviteSocialUsers() = default;
    virtual win::ui::Window* Window() = 0;
    // The users it lists; it keeps its own list.
    virtual CGUIUsers* Users() = 0;
    // Shows the list again after users were added to it.
    virtual void Refresh() = 0;
};

// The offer to add a call's participants as contacts (dialog 6754, owned by the desktop).
class CModuleAddContactsAfterCall {
public:
    virtual ~CModuleAddContactsAfterCall() = default;
    virtual win::ui::Window* Window() = 0;
    // The user accepted this participant as a contact elsewhere: it leaves the offer, which closes
    // when no one is left.
    virtual void RemoveUser(const std::u16string& userName) = 0;
};

struct ModuleFactories {
    // Sees each request to open a module window before any window is looked for (tests that check
    // which window an action asks for); none by default.
    std::function<void(int module, CGUIUsers* users, DWORD object, DWORD extra)> watchModuleRequest;
    // Module 0: a chat window object, not created yet.
    std::function<std::unique_ptr<CChatWnd>()> makeChat;
    // Module 8: a pop-up for its slot, display time in ms (-1 none) and whether it starts held.
    std::function<std::unique_ptr<CModulePopup>(int slot, int displayMs, bool held)> makePopup;
    // Module 9.
    std::function<std::unique_ptr<CModuleCallNotification>()> makeCallNotification;
    // Module 4: the upload window for a "send_file" request text.
    std::function<std::unique_ptr<CTransferFileDlg>(const std::u16string& request)> makeTransferFiles;
    // Module 5.
    std::function<std::unique_ptr<CSelectFilesDlg>()> makeSelectFiles;
    // Modules 1 and 2: the video-message window in a mode (0 record, 1 view) for its message.
    std::function<std::unique_ptr<CVMsgWnd>(int mode, hist::CVODMgrEntry* entry)> makeVideoMessage;
    // What the main window reads of the open video-message window; empty: the window's own answers.
    // A test sets what its window shows, whatever camera the machine has.
    std::function<VideoMessageState(const CVMsgWnd& window)> readVideoMessageState;
    // Module 40: the download window of a recording published on the service.
    std::function<std::unique_ptr<CModuleDownloadRecording>(hist::CVCLRMgrEntry* entry)> makeDownloadRecording;
    // Module 41: the upload window of a recording with its start flag, the name to publish it under
    // (empty: the file's) and whether it uploads to the video site.
    std::function<std::unique_ptr<CModuleUploadRecording>(hist::CVCLRMgrEntry* entry, bool startFlag,
                                                          const std::u16string& name, bool youTubeMode)>
        makeUploadRecording;
    // Module 7: the settings window object, not created yet.
    std::function<std::unique_ptr<CSettingsDlg>()> makeSettings;
    // Module 36.
    std::function<std::unique_ptr<CModulePlayer>()> makePlayer;
    // Module 3: the call window, and the machine's 3D probe made once with it (1 works, 2 Direct3D
    // missing, 3 another failure).
    std::function<std::unique_ptr<CModuleCallWindow>()> makeCallWindow;
    std::function<int()> check3DSupport;
    // The conference room dialog for the request's two values, owned by `parent`.
    std::function<std::unique_ptr<CModuleConferenceRoom>(HWND parent, WPARAM wParam, LPARAM lParam)>
        makeConferenceRoom;
    // The event sounds of the pop-ups, by sound id.
    std::function<void(UINT sound)> playSound;
    // The desktop command window attaches (or detaches) every attached client to a chat window.
    std::function<void(CSubject* chat, bool attach)> observeChat;
    // Module 6: the send window of a message in the outbox; raises when the message file cannot be
    // opened.
    std::function<std::unique_ptr<CModuleSendVideoMessage>(hist::CVODMgrEntry* entry)> makeSendVideoMessage;
    // Module 16: the download window of a received message.
    std::function<std::unique_ptr<CModuleDownloadVideoMessage>(hist::CVODMgrEntry* entry)> makeDownloadVideoMessage;
    // The phone-number editor of a contact and the no-response dialog that offers a contact's numbers
    // after an unanswered call, owned by `parent`.
    std::function<std::unique_ptr<CModuleModalDlg>(CGUIUser* contact, HWND parent)> makeEditPhoneItem;
    // The no-response dialog's mode: 0 after an unanswered call, 1 when the user starts a phone call.
    std::function<std::unique_ptr<CModuleModalDlg>(CGUIUser* contact, HWND parent, int mode)> makeNoResponse;
    // The dialog in which the user types an e-mail address for a phone-book entry without one, owned by
    // `parent`; ending with OK, it has stored the address as the entry's e-mail (extra data of kind 3)
    // and sent the Call Me link there, so the entry leaves the walk's request; any other result ends the
    // walk and nothing more is sent.
    std::function<std::unique_ptr<CModuleModalDlg>(CGUIUser* contact, HWND parent)> makeSendLinkPhoneUser;
    // The web-page pop-up, not created yet.
    std::function<std::unique_ptr<CModuleWebPopup>()> makeWebPopup;
    // The pre-roll page window for an address over `parent`, not run yet.
    std::function<std::unique_ptr<CPreRollDlg>(win::ui::Window* parent, const std::u16string& address)> makePreRoll;
    // The social-network invitation window for a list of users and the message's value, made and
    // shown; null when it could not be made.
    std::function<std::unique_ptr<CModuleInviteSocialUsers>(CGUIUsers* users, WPARAM value)> makeInviteSocialUsers;
    // The offer to add a call's participants as contacts for their list and the message's value, its
    // window made (not shown yet); null when it could not be made.
    std::function<std::unique_ptr<CModuleAddContactsAfterCall>(CGUIUsers* users, WPARAM value)>
        makeAddContactsAfterCall;
    // The new phone-book entry dialog for a contact's display name, owned by `parent`.
    std::function<std::unique_ptr<CModuleModalDlg>(const std::u16string& name, HWND parent)> makeNewPhoneEntry;
    // The add-contact dialog for a contact, observed by `observer`, with its invitation source (0
    // none), run modally; its result.
    std::function<int(win::ui::Window* parent, CGUIUser* contact, CObserver* observer, int source)> runAddUser;
    // The report-abuse dialog for a contact (or none), owned by `parent`; an empty row opens nothing.
    std::function<std::unique_ptr<CModuleModalDlg>(CGUIUser* contact, HWND parent)> makeReportAbuse;
    // The version upgrade dialog for the two texts of the sign-in reply's version element (or of the
    // about window), owned by `parent`.
    std::function<std::unique_ptr<CModuleUpgradeVersion>(win::ui::Window* parent, const std::u16string& text1,
                                                         const std::u16string& text2)>
        makeUpgradeVersion;
    // The contact and account dialogs, not created yet: modules 17-20 (the groups window for a group,
    // empty for a new one; the rename window of a contact; the rename and delete windows of a group),
    // 21 (the send-contact-list window for a received list's text, empty to send, and its object), 15
    // (the receiving window of a file offer), 30 (the friend-request window, which deletes itself once
    // its window is gone) and 48 (the log sender).
    std::function<std::unique_ptr<CContactEditDlg>(int module, CGUIUser* contact, const std::u16string& group)>
        makeContactDialog;
    std::function<std::unique_ptr<CSendContactListDlg>(const std::u16string& text, DWORD object)> makeSendContactList;
    std::function<std::unique_ptr<CDownloadDlg>(hist::CFilesMgrEntry* offer)> makeDownloadFiles;
    std::function<std::unique_ptr<CFriendsRequestDlg>()> makeFriendsRequest;
    std::function<std::unique_ptr<CSendLogsDlg>()> makeSendLogs;
    // Module 54: the sign-up dialog, run modally over `owner` with a prefilled id (empty: none) and
    // observed by `observer` meanwhile; true, with the new account's id, when an account was made.
    // Empty while the program has no sign-up dialog.
    std::function<bool(win::ui::Window* owner, const std::u16string& prefilledId, CObserver* observer,
                       std::u16string& newId)>
        runSignUp;
    // Commands 859 and 879: the Facebook account dialogs run modally over `parent` (unlink: whether to
    // unlink the account from Facebook; link: whether to link it), their results. Empty while the
    // program has neither: nothing is unlinked or linked then.
    std::function<int(HWND parent)> runUnlinkFacebookAccount;
    std::function<int(HWND parent)> runLinkFacebookAccount;
    // The watch-together search window for the call window `parent`, not created yet; empty while the
    // program has none.
    std::function<std::unique_ptr<CModuleWatchTogetherSearch>(win::ui::Window* parent)> makeWatchTogetherSearch;
    // The side panel's page on `address` for the contact pane `parent`, created there and loading;
    // `scriptPage` a page with the script bridge (its messages go to `owner`), else a plain browser.
    std::function<std::unique_ptr<win::ui::Window>(win::ui::Window* owner, win::ui::Window* parent,
                                                   const std::u16string& address, bool scriptPage)>
        makeSidePanelPage;
    // The windows of modules 10-14, 24-27, 31, 37, 38, 47, 49 and 51, not created yet (null: the
    // module opens nothing), and the profile editor (23).
    std::function<std::unique_ptr<CModuleSingleWindow>(int module)> makeModuleWindow;
    std::function<std::unique_ptr<CModuleEditMyCard>()> makeEditMyCard;
    // Module 28: the forgotten-password dialog run modally over `owner`. Module 55: the add-friends
    // hub run modally over `owner` (the contact-list pane) on its start source, its result. Empty:
    // nothing runs.
    std::function<void(win::ui::Window* owner)> runForgotPassword;
    std::function<int(win::ui::Window* owner, DWORD source)> runAddFriends;
};
// Every row by its name, with whether it is filled; the watcher of requests is an observer, not a row.
void ForEachRow(const ModuleFactories& factories, const std::function<void(const char* name, bool filled)>& visit);
// The program's rows of the contact and account dialogs.
void AddContactDialogFactories(ModuleFactories& factories);

// The program's rows: the chat, video-message, transfer, file-chooser, settings and recording download
// and upload windows, the sound manager; no pop-up and no call notification window yet.
ModuleFactories DefaultModuleFactories();
// The program's window of a single-window module, not created yet; null for a module whose window the
// program does not have yet.
std::unique_ptr<CModuleSingleWindow> MakeProgramModuleWindow(int module);
// The chat history window's module face (module 47).
std::unique_ptr<CModuleSingleWindow> MakeChatHistoryModule();
// The faces of the video messages (10), call (11), phone book (13) and received files (14) history windows; null for
// another module.
std::unique_ptr<CModuleSingleWindow> MakeHistoryModule(int module);
// Module 12's window: the recorded calls.
std::unique_ptr<CModuleSingleWindow> MakeRecordedCallsModule();
// The phone-book update window's module face (module 51).
std::unique_ptr<CModuleSingleWindow> MakePhoneBookUpdateModule();
// The webcam picture window (module 31).
std::unique_ptr<CModuleSingleWindow> MakeDisplayPictureModule();
// The welcome window (module 38).
std::unique_ptr<CModuleSingleWindow> MakeWelcomeModule();
// The about box (module 25).
std::unique_ptr<CModuleSingleWindow> MakeAboutModule();
// The update check window (module 26), in the check mode until it is handed another.
std::unique_ptr<CModuleSingleWindow> MakeUpdateVersionModule();
// The contact card (module 27).
std::unique_ptr<CModuleSingleWindow> MakeContactCardModule();
// The add-phone-number window (module 49).
std::unique_ptr<CModuleSingleWindow> MakeAddPhoneNumberModule();
// The offer to add a call's or chat's participants as contacts (its window made, not shown); null when
// it could not be made.
std::unique_ptr<CModuleAddContactsAfterCall> MakeAddContactsAfterCallModule(CGUIUsers* users, WPARAM value);
// The invitation of social-network chat contacts to the service (its window made, not shown); null
// when it could not be made. The window lists `users` itself.
std::unique_ptr<CModuleInviteSocialUsers> MakeInviteSocialUsersModule(CGUIUsers* users, WPARAM value);
// The modal dialogs that link the social-network sign-in to a service account and unlink it, over
// `parent`; the dialog's result.
int RunLinkFacebookAccountModule(HWND parent);
int RunUnlinkFacebookAccountModule(HWND parent);
// The no-response chooser of a contact's numbers after an unanswered call, owned by `parent`.
std::unique_ptr<CModuleModalDlg> MakeNoResponseModule(CGUIUser* contact, HWND parent, int mode);
// The Call Me link dialog of a phone-book entry without an e-mail address, owned by `parent`.
std::unique_ptr<CModuleModalDlg> MakeSendLinkPhoneUserModule(CGUIUser* contact, HWND parent);
// The program's call window face (module 3).
std::unique_ptr<CModuleCallWindow> MakeProgramCallWindow();
// The program's watch-together video picker beside the call window `parent`.
std::unique_ptr<CModuleWatchTogetherSearch> MakeProgramWatchTogetherSearch(win::ui::Window* parent);
// The program's web-page pop-up (CVCSurvey behind the face).
std::unique_ptr<CModuleWebPopup> MakeProgramWebPopup();
// The rows ShowModule uses; a test sets its own and puts the program's back when it ends.
ModuleFactories& CurrentModuleFactories();

// One open window of a multi-instance module: the object, its window id at creation (a window found
// gone through its id is dropped, never used) and whether the registry owns the object.
template <class T>
struct OpenModuleWindow {
    T* object = nullptr;
    HWND id = nullptr;
    QPointer<win::ui::Window> window; // null once the window object is gone
    std::unique_ptr<T> owned;         // for the faces; the dialogs delete themselves
};

// Whether the window of an entry is gone (its object deleted or its window id dead).
template <class T>
bool IsGone(const OpenModuleWindow<T>& entry)
{
    return !entry.window || !::IsWindow(entry.id);
}

// The entry of a window opened now (W: the window's class, complete where the entry is made).
template <class T, class W>
OpenModuleWindow<T> Track(T* object, W* window, std::unique_ptr<T> owned = {})
{
    OpenModuleWindow<T> entry;
    entry.object = object;
    entry.window = window;
    entry.id = window ? window->GetSafeHwnd() : nullptr;
    entry.owned = std::move(owned);
    return entry;
}

// An open pop-up with the kind and the address it was started with (a chat window closes the chat
// pop-ups of its contacts).
struct OpenPopupWindow : OpenModuleWindow<CModulePopup> {
    int kind = -1;
    std::u16string address;
    // Kind 3: the chat window of its line, restored when the line is clicked.
    QPointer<win::ui::Window> chat;
    // Kinds 11-13: the room the invitation names (a ROOMPARAM).
    CObjPtr<CAObject> room;
    // Its text: kinds 1 and 2 the id of their video message or file offer, 4 the contact list.
    std::u16string text;
};

// The registry of open module windows. Dropping an entry deletes an object the registry owns; the
// dialogs that delete themselves are deleted here only while they still live when the main window
// goes.
class CModuleRegistry {
public:
    ~CModuleRegistry();
    std::vector<OpenModuleWindow<CChatWnd>> chats;
    std::vector<OpenModuleWindow<CTransferFileDlg>> transfers;
    std::vector<OpenPopupWindow> popups;
    std::vector<OpenModuleWindow<CModuleCallNotification>> notifications;
    std::vector<OpenModuleWindow<CModuleDownloadRecording>> recordingDownloads;
    std::vector<OpenModuleWindow<CModuleUploadRecording>> recordingUploads;
    // The recording save-as windows that are open (each joins while it is created and leaves when it
    // goes); the close-all question asks each to cancel its work before it closes.
    std::vector<QPointer<win::ui::Window>> recordingSaves;
    OpenModuleWindow<CSelectFilesDlg> selectFiles;
    // The one settings window of module 7.
    OpenModuleWindow<CSettingsDlg> settings;
    OpenModuleWindow<CModulePlayer> player;
    // The one video-message window of modules 1 and 2, and the main window's listener it is given.
    OpenModuleWindow<CVMsgWnd> videoMessage;
    std::unique_ptr<CVMsgWndListener> videoMessageListener;
    // The one welcome center (module 52).
    OpenModuleWindow<CWelcomeCenterDlg> welcomeCenter;
    // The web-page pop-up (module 44) and the social-network invitation window.
    OpenModuleWindow<CModuleWebPopup> webPopup;
    OpenModuleWindow<CModuleInviteSocialUsers> inviteSocialUsers;
    // The offer to add a call's participants as contacts, one at a time.
    OpenModuleWindow<CModuleAddContactsAfterCall> addContactsAfterCall;
    // The call window object, made on first use and kept until the main window goes.
    std::unique_ptr<CModuleCallWindow> callWindow;
    // The watch-together search window while there is one.
    std::unique_ptr<CModuleWatchTogetherSearch> watchTogetherSearch;
    // The profile editor (module 23) and the chat-history window (module 47).
    OpenModuleWindow<CModuleEditMyCard> editMyCard;
    OpenModuleWindow<win::ui::Window> chatHistory;
    // The single windows made through makeModuleWindow, by module id (47's also as chatHistory).
    std::map<int, OpenModuleWindow<CModuleSingleWindow>> windows;
    // The modal box that is open now (module 5 asks it before opening or sending anything).
    const void* openMessageBox = nullptr;
    // The faces of pop-ups and call notifications taken out of their maps while their window goes:
    // deleted once it has gone (a face deleted inside its window's end would end it again).
    std::vector<std::unique_ptr<CModulePopup>> closingPopups;
    std::vector<std::unique_ptr<CModuleCallNotification>> closingNotifications;
    // The same for the other faces taken out of their maps, kept with their window.
    struct ClosingFace {
        QPointer<win::ui::Window> window;
        std::shared_ptr<void> face;
    };
    std::vector<ClosingFace> closingFaces;
    // The upload map (module 6) and the video-message download map (module 16).
    std::vector<OpenModuleWindow<CModuleSendVideoMessage>> videoMessageUploads;
    std::vector<OpenModuleWindow<CModuleDownloadVideoMessage>> videoMessageDownloads;
    // The received-files windows (module 15) and the send-contact-list windows (module 21).
    std::vector<OpenModuleWindow<CDownloadDlg>> downloads;
    std::vector<OpenModuleWindow<CSendContactListDlg>> sendContactLists;
    // The single windows of modules 17-20 and 48, by module id, owned here; the friend-request
    // window (module 30).
    std::map<int, OpenModuleWindow<win::ui::Window>> dialogs;
    OpenModuleWindow<CFriendsRequestDlg> friendsRequest;

    // Drops the entries whose window is gone.
    void Prune();
};

// Forgets the closing window of a single module kept by id (a null window: whichever is open); a
// face the registry owns is kept until its window has gone (deleting it inside its window's end
// would end the window again).
template <class T>
void ForgetClosingWindow(CModuleRegistry& reg, std::map<int, OpenModuleWindow<T>>& windows, int module,
                         const win::ui::Window* window)
{
    auto it = windows.find(module);
    if (it == windows.end() || (window && it->second.window.data() != window))
        return;
    if (it->second.owned)
        reg.closingFaces.push_back({it->second.window, std::shared_ptr<void>(std::move(it->second.owned))});
    windows.erase(it);
}

// Ends the open single window of a module as its Cancel ends it (destroyed, it tells the main window
// that it is closing) and forgets it, whether or not it told.
void EndSingleWindow(CModuleRegistry& reg, int module);

class CVelmoDlg;
// Module 37: the consent window of an outside program, made once, handed the program and shown.
void ShowExternalAppModule(CVelmoDlg& dlg, hist::CEAMgrEntry* program);
