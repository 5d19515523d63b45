// Scripted stand-ins for what the GUI registers with the lower folders: the main-window host and the
// dialog host. Each records what it was asked and answers from its script.
#pragma once

#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SignInSessionValues.h"


#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmo_test {

class ScriptedMainDlgHost : public IMainDlgHost {
public:
    CVelmoDlg* dlg = nullptr;
    int disconnects = 0;
    int loginIdles = 0;
    bool xmppConnected = false;
    bool chatNotification = false;
    DWORD sendCdrTrans = 0;
    int welcomeVersion = -2;
    bool notToSeeWelcome = false;
    DWORD firstTimeActivity = 0;
    MainDlgImages images;
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Posted> posted;
    struct Shown {
        int module;
        CGUIUsers* users;
        std::u16string text;
        bool hasChatStart;
        ChatStartRecord chatStart;
        DWORD object;
        std::u16string text2;
        DWORD flag;
    };
    std::vector<Shown> shown;
    std::vector<std::pair<std::u16string, CChatDlg*>> chats;
    std::function<CGUIUser*(const std::u16string&)> userById;
    // Runs after each ShowModule was recorded (a test opens its window there).
    std::function<void(const Shown&)> onShow;
    // The window each ShowModule answers (a test's onShow may set it).
    win::ui::Window* opened = nullptr;
    int socialPictureFetches = 0;
    // The animated picture's shown frame (-1: none) and every frame selected.
    int shownFrame = -1;
    std::vector<int> selectedFrames;

    CVelmoDlg* MainDlg() override { return dlg; }
    void DisconnectAll(CVelmoDlg*) override { ++disconnects; }
    void LoginDlgSetIdle() override { ++loginIdles; }
    CGUIUser* GetUserById(const std::u16string& jid) override { return userById ? userById(jid) : nullptr; }
    // The display pictures handed over: whose, and whether a picture came with it.
    struct SavedPicture {
        CObjPtr<CGUIUser> contact;
        bool withPicture = false;
    };
    std::vector<SavedPicture> savedPictures;
    void SaveDisplayPicture(CGUIUser* contact, BitmapCore& picture) override
    {
        savedPictures.push_back({CObjPtr<CGUIUser>(contact), !picture.IsEmpty()});
    }
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override
    {
        return GetUserById(id + u"@" + domain);
    }
    void ForEachChatDlg(const std::function<bool(const std::u16string&, CChatDlg*)>& visit) override
    {
        for (auto& [key, chat] : chats)
            if (!visit(key, chat))
                break;
    }
    bool IsXmppConnected() override { return xmppConnected; }
    // The call state; a test may answer through `isCallActive` instead (which may throw).
    bool callActive = false;
    std::function<bool()> isCallActive;
    bool IsCallActive() override { return isCallActive ? isCallActive() : callActive; }
    bool ChatNotificationTest() override { return chatNotification; }
    win::ui::Window* ShowModule(int module, CGUIUsers* users, const std::u16string& text,
                                const ChatStartRecord* chatStart, DWORD object, const std::u16string& text2,
                                DWORD flag) override
    {
        shown.push_back({module, users, text, chatStart != nullptr, chatStart ? *chatStart : ChatStartRecord{}, object,
                         text2, flag});
        if (onShow)
            onShow(shown.back());
        return opened;
    }
    // Module windows opened with files: each module, and a hook that reads the contacts and files.
    std::vector<int> filesModules;
    std::function<void(int module, CGUIUsers* users, CStorageFiles* files)> onShowFiles;
    void ShowModuleFiles(int module, CGUIUsers* users, CStorageFiles* files) override
    {
        filesModules.push_back(module);
        if (onShowFiles)
            onShowFiles(module, users, files);
    }
    // The delete-group dialog's group (empty: not open) and how often it was closed.
    std::u16string deleteGroupDlgGroup;
    int deleteGroupDlgCloses = 0;
    std::u16string DeleteGroupDlgGroup() override { return deleteGroupDlgGroup; }
    void CloseDeleteGroupDlg() override
    {
        ++deleteGroupDlgCloses;
        deleteGroupDlgGroup.clear();
    }
    void FetchSocialNetworkPicture() override { ++socialPictureFetches; }
    // How often the sign-in pane reported a completed sign-in.
    int signInsCompleted = 0;
    void OnSignInCompleted() override { ++signInsCompleted; }
    std::vector<SignInSessionValues> signInValues;
    void TakeSignInValues(const SignInSessionValues& values) override { signInValues.push_back(values); }
    // The sign-in replies whose credit was handed on.
    int signInCredits = 0;
    void TakeSignInCredits(NETUtils::IXmlNamedNode*) override { ++signInCredits; }
    // The port mapping asked for after each sign-in reply, with its router-library choice.
    std::vector<bool> portMappings;
    void EnablePortMapping(bool useRouterLibrary) override { portMappings.push_back(useRouterLibrary); }
    // Received application messages go here (a test hands them on to call control).
    std::function<void(const std::u16string& from, const std::u16string& resource, IAIMsg* message)> onAIMsg;
    void OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool) override
    {
        if (onAIMsg)
            onAIMsg(from, resource, message);
    }
    MainDlgImages* SharedImages() override { return dlg ? &images : nullptr; }
    int ShownAnimationFrame() override { return shownFrame; }
    void SelectAnimationFrame(int frame) override
    {
        selectedFrames.push_back(frame);
        shownFrame = frame;
    }
    void SetWelcomePopupVersion(int version) override { welcomeVersion = version; }
    void SetUserHasChosenNotToSeeWelcomePopup(bool chosen) override { notToSeeWelcome = chosen; }
    DWORD SendCdrTrans() override { return sendCdrTrans; }
    bool failPosts = false; // the main window's queue refuses every post (its window is gone)
    bool PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (!dlg || failPosts)
            return false;
        posted.push_back({message, wParam, lParam});
        return true;
    }
    void SetFirstTimeActivityValue(DWORD value) override { firstTimeActivity = value; }
    int bannerMode = 0;
    int GetBannerMode() override { return dlg ? bannerMode : 0; }
    // The call window's end-of-call questions.
    int recordingValue = 0;
    int surveyRatioPhone = 0, surveyRatioOther = 0;
    PostCallSurveyRecord surveyRecord;
    DWORD cpuClock = 0;
    std::u16string cpuText;
    DWORD memoryMB = 0;
    int GetRecordingValue() override { return recordingValue; }
    int GetSurveyRatio(bool phoneCall) override { return phoneCall ? surveyRatioPhone : surveyRatioOther; }
    PostCallSurveyRecord* GetSurveyRecord() override { return dlg ? &surveyRecord : nullptr; }
    bool GetCPUInfo(DWORD& clock, std::u16string& text) override
    {
        clock = cpuClock;
        text = cpuText;
        return !cpuText.empty();
    }
    DWORD GetPhysicalMemoryMB() override { return memoryMB; }
    // The XMPP connection's marks and notices.
    std::vector<std::u16string> ipTexts;
    int tlsPortMark = -1;
    int jabberDisconnectedNotices = 0;
    std::vector<UINT> reconnectDelays;
    void SetIPInternal(const std::u16string& address) override { ipTexts.push_back(address); }
    void SetTlsPortMark(bool on) override { tlsPortMark = on ? 1 : 0; }
    void SetXmppConnectedMark(bool on) override { xmppConnected = on; }
    void NotifyJabberDisconnected() override { ++jabberDisconnectedNotices; }
    void ScheduleFacebookReconnect(UINT elapse) override { reconnectDelays.push_back(elapse); }
    // The failure handling's view of the main window and the sign-in pane.
    bool visible = false;
    bool signedIn = false;
    bool connectionLost = false;
    bool reconnectWhenOnline = false;
    std::vector<int> loginStatuses;
    int retryTimers = 0;
    int keepMeLoggedIn = 0;
    int passwordSelections = 0;
    bool IsMainWindowVisible() override { return visible; }
    bool WasSignedIn() override { return signedIn; }
    // The module windows that said they close: module id and value.
    std::vector<std::pair<int, LPARAM>> moduleClosings;
    void OnModuleIsClosing(int module, LPARAM value) override
    {
        moduleClosings.emplace_back(module, value);
    }
    // The history windows' operations: the pop-up map (entry, window, is a download window), the
    // download windows asked to close, the renames asked (answered with `renameAnswer`) and the social
    // chat's connection.
    struct PopupWindow {
        hist::CVCLRMgrEntry* entry;
        HWND window;
        bool download;
    };
    std::vector<PopupWindow> popupWindows;
    HWND FindPopupOf(hist::CVCLRMgrEntry* entry, bool download) const
    {
        for (const PopupWindow& p : popupWindows)
            if (p.entry == entry && p.download == download)
                return p.window;
        return nullptr;
    }
    HWND FindPopupForObject(hist::CVCLRMgrEntry* entry) override { return FindPopupOf(entry, false); }
    HWND FindDownloadPopupForObject(hist::CVCLRMgrEntry* entry) override { return FindPopupOf(entry, true); }
    void AddPopupWindow(hist::CVCLRMgrEntry* entry, HWND window, bool download) override
    {
        popupWindows.push_back({entry, window, download});
    }
    void RemovePopupWindow(HWND window) override
    {
        popupWindows.erase(std::remove_if(popupWindows.begin(), popupWindows.end(),
                                          [&](const PopupWindow& p) { return p.window == window; }),
                           popupWindows.end());
    }
    std::vector<hist::CVCLRMgrEntry*> downloadsClosed;
    void CloseDownloadWindowOf(hist::CVCLRMgrEntry* entry) override { downloadsClosed.push_back(entry); }
    // The file offers whose receiving windows were closed (compared only), and a hook run then.
    std::vector<hist::CFilesMgrEntry*> offerWindowsClosed;
    std::function<void(hist::CFilesMgrEntry*)> onCloseOfferWindow;
    void CloseDownloadWindowOf(hist::CFilesMgrEntry* offer) override
    {
        offerWindowsClosed.push_back(offer);
        if (onCloseOfferWindow)
            onCloseOfferWindow(offer);
    }
    struct Rename {
        HWND parent;
        hist::CVCLRMgrEntry* entry;
        bool onServer;
    };
    std::vector<Rename> renames;
    int renameAnswer = 2;
    int RenameRecording(HWND parent, hist::CVCLRMgrEntry* entry, bool onServer) override
    {
        renames.push_back({parent, entry, onServer});
        return renameAnswer;
    }
    // The video messages handed to the send window (entry, extra) and those whose upload finished.
    std::vector<std::pair<hist::CVODMgrEntry*, DWORD>> vmsgsToSend;
    std::vector<hist::CVODMgrEntry*> vmsgsSent;
    void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) override { vmsgsToSend.emplace_back(entry, extra); }
    std::vector<int> reconnectPriorities;
    void HandlePriority4JReconnect(int priority) override { reconnectPriorities.push_back(priority); }
    void SendVMsg_OnSendFinish(hist::CVODMgrEntry* entry) override { vmsgsSent.push_back(entry); }
    DWORD maxVMsgSeconds = 60, maxVMsgReplySeconds = 60;
    DWORD GetMaxVMsgLength() override { return maxVMsgSeconds; }
    DWORD GetMaxVMsgReplyLength() override { return maxVMsgReplySeconds; }
    std::vector<DWORD> firstTimeActivities;
    void RecordFirstTimeActivity(DWORD activity) override { firstTimeActivities.push_back(activity); }
    bool facebookChatConnected = false;
    bool IsFacebookChatConnected() override { return facebookChatConnected; }
    // The main window's subject (null: no main window) and each chat-window attach or detach asked.
    CSubject* subject = nullptr;
    std::vector<std::pair<CObserver*, bool>> chatObservers;
    CSubject* MainWindowSubject() override { return subject; }
    void AttachObserverToChatWindows(CObserver* observer, bool attach) override
    {
        chatObservers.emplace_back(observer, attach);
    }
    void SetConnectionLostMark(bool on) override { connectionLost = on; }
    bool ReconnectWhenOnlineMark() override { return reconnectWhenOnline; }
    void SetReconnectWhenOnlineMark(bool on) override { reconnectWhenOnline = on; }
    void SetLoginStatus(int code) override { loginStatuses.push_back(code); }
    void PrepareConnectionTimer() override { ++retryTimers; }
    void UpdateTrayIcon(int kind) override { trayIcons.push_back(kind); }
    std::vector<int> trayIcons;
    int KeepMeLoggedInState() override { return keepMeLoggedIn; }
    void SelectLoginPassword() override { ++passwordSelections; }
    // The telephone side: each call recorded; the scripted answers of the two dial calls.
    struct Dial {
        CGUIUser* contact; // only compared, never used
        std::u16string name;
        std::u16string number;
        int kind;
        bool askToJoin;
        HWND messageBoxParent; // the parent set while the call was placed
    };
    std::vector<Dial> dialToNumber, callPhoneNumber;
    int dialAnswer = 1;
    std::function<void()> onDial; // runs inside each dial call (a test throws from it)
    int dialingCountry = -1;
    std::vector<int> dialerCountries;
    std::vector<std::u16string> dialTexts;
    std::vector<std::u16string> creditDestinations;
    std::vector<CGUIUser*> editedPhoneContacts;
    HWND messageBoxParent = nullptr;
    std::vector<HWND> messageBoxParents; // every parent set, null included
    int phonePickerCloses = 0;
    int contactPaneRefreshes = 0;
    std::vector<int> drawnIcons;
    std::vector<GUID> audioDevChanges; // three a change
    std::u16string callMeLink, callMeLinkEnabled, buyCreditsUrl;
    float minCreditBalance = 0.0f;
    int DialToNumber(CGUIUser* contact, const std::u16string& number, int kind, DWORD, DWORD, bool askToJoin) override
    {
        if (!dlg)
            return 0;
        dialToNumber.push_back({contact, {}, number, kind, askToJoin, messageBoxParent});
        if (onDial)
            onDial();
        return dialAnswer;
    }
    int CallPhoneNumber(const std::u16string& name, const std::u16string& number, bool askToJoin) override
    {
        if (!dlg)
            return 0;
        callPhoneNumber.push_back({nullptr, name, number, 1, askToJoin, messageBoxParent});
        if (onDial)
            onDial();
        return dialAnswer;
    }
    void SetDialerCountry(int index) override
    {
        dialerCountries.push_back(index);
        dialingCountry = index;
    }
    int DialingCountry() override { return dialingCountry; }
    void SetDialText(const std::u16string& number) override { dialTexts.push_back(number); }
    bool IsCreditsDestination(const std::u16string& code) override
    {
        return std::find(creditDestinations.begin(), creditDestinations.end(), code) != creditDestinations.end();
    }
    void EditPhoneContact(CGUIUser* contact) override { editedPhoneContacts.push_back(contact); }
    void SetMessageBoxParent(HWND parent) override
    {
        messageBoxParent = parent;
        messageBoxParents.push_back(parent);
    }
    HWND MessageBoxParent() override { return messageBoxParent; }
    // The contact lists' calls.
    std::vector<std::pair<HWND, HWND>> lastUsedTrees;
    std::vector<std::pair<int, CGUIUsers*>> targetUsers; // compared only
    std::function<CGUIUsers*()> getTargets; // answers GetTargetUsers (adds the caller's reference)
    int deleteGroups = 0;
    std::vector<CGUIUsers*> removedContacts; // compared only
    int mainWindowMode = -1;
    std::vector<std::u16string> openedUrls;
    IJabberCtx* mainJabber = nullptr;
    IJabberCtx* socialJabber = nullptr;
    void SetLastUsedTree(HWND tree, HWND parent) override { lastUsedTrees.push_back({tree, parent}); }
    void SetTargetUsers(int code, CGUIUsers* users) override
    {
        targetUsers.push_back({code, users});
        targetSource = code;
    }
    CGUIUsers* GetTargetUsers() override { return getTargets ? getTargets() : nullptr; }
    void DeleteGroup() override { ++deleteGroups; }
    std::function<void(CGUIUsers* users)> onRemoveContacts; // reads the set while it is asked for
    void RemoveContacts(CGUIUsers* users) override
    {
        removedContacts.push_back(users);
        if (onRemoveContacts)
            onRemoveContacts(users);
    }
    int MainWindowMode() override { return mainWindowMode; }
    void OpenUrl(const std::u16string& address) override { openedUrls.push_back(address); }
    // The forced upgrades asked for, as (version, path).
    std::vector<std::pair<std::u16string, std::u16string>> versionUpgrades;
    void RunVersionUpgrade(const std::u16string& version, const std::u16string& path) override
    {
        versionUpgrades.emplace_back(version, path);
    }
    CIMLoginDlg* loginDlg = nullptr;
    CIMLoginDlg* LoginDlg() override { return loginDlg; }
    // The row buttons' operations, in the order called (u"call", u"vmsg", u"chat <source>", u"resend").
    std::vector<std::u16string> rowActions;
    std::u16string GetStatusText(int presence, bool parentheses) override
    {
        static const char16_t* const kNames[] = {u"Offline", u"Busy", u"Online", u"Invisible", u"Away", u"Unknown"};
        const std::u16string name = presence >= 0 && presence <= 5 ? kNames[presence] : u"Offline";
        return parentheses ? u"(" + name + u")" : name;
    }
    void CanAddToCall(CGUIUsers*) override { rowActions.push_back(u"call"); }
    void SendVideoMessageToTargetUsers() override { rowActions.push_back(u"vmsg"); }
    void StartChatWithTargetUsers(int source) override
    {
        rowActions.push_back(u"chat " + std::u16string(1, static_cast<char16_t>(u'0' + source)));
    }
    std::vector<CGUIUser*> resentRequests; // compared only
    void ResendContactRequest(CGUIUser* contact) override
    {
        rowActions.push_back(u"resend");
        resentRequests.push_back(contact);
    }
    IJabberCtx* MainJabberCtx() override { return mainJabber; }
    IJabberCtx* SocialJabberCtx() override { return socialJabber; }
    void ClosePhonePicker() override { ++phonePickerCloses; }
    // The blocked-contact question's answer, the collections it was asked for (the users' ids, the
    // list's keys) and the contact-list pane's pop-up closes.
    bool confirmBlocked = true;
    std::vector<std::vector<std::u16string>> blockedAsked;
    bool ConfirmBlockedUsers(CGUIUsers* users, HWND /*owner*/) override
    {
        std::vector<std::u16string> names;
        if (users)
            for (const auto& [key, user] : users->Entries())
                names.push_back(key);
        blockedAsked.push_back(std::move(names));
        return confirmBlocked;
    }
    int contactListPopupCloses = 0;
    void CloseContactListPopup() override { ++contactListPopupCloses; }
    void RefreshContactPane() override { ++contactPaneRefreshes; }
    bool DrawIconFromStrip(QPainter&, int, int, int cell) override
    {
        drawnIcons.push_back(cell);
        return dlg != nullptr;
    }
    void NotifyAudioDevChanged(const GUID& mic, const GUID& speaker, const GUID& appSpeaker) override
    {
        audioDevChanges.insert(audioDevChanges.end(), {mic, speaker, appSpeaker});
    }
    std::u16string CallMeLink() override { return callMeLink; }
    std::u16string CallMeLinkEnabled() override { return callMeLinkEnabled; }
    float GetMinCreditBalance() override { return minCreditBalance; }
    bool IsAutoRecharge() override { return autoRecharge; }
    DWORD GetMinTelBalance() override { return minTelBalance; }
    bool autoRecharge = false;
    DWORD minTelBalance = 0;
    std::u16string GetBuyCreditsUrl() override { return buyCreditsUrl; }
    // Popup menus: the context as each menu was shown, and a hook that runs while the menu is open.
    int popupContext = 0;
    struct Popup {
        UINT menuId;
        int x, y, edgeX, edgeY;
        HWND source;
        int grayedCommand;
        HWND owner;
        int minWidth;
        int context;
    };
    std::vector<Popup> popups;
    std::function<void(const Popup&)> onPopup;
    void SetPopupContext(int code) override { popupContext = code; }
    void ShowPopupMenu(UINT menuId, int x, int y, int edgeX, int edgeY, HWND source, int grayedCommand, HWND owner,
                       int minWidth) override
    {
        if (!dlg)
            return;
        popups.push_back({menuId, x, y, edgeX, edgeY, source, grayedCommand, owner, minWidth, popupContext});
        if (onPopup)
            onPopup(popups.back());
    }
    // The banner and emoticon calls: each widening, the addresses asked for, the cells asked for (with
    // their backgrounds) and the phone-book offers. `makeStripCell` makes a cell's picture.
    int bannerWidenings = 0;
    std::map<int, std::u16string> bannerUrls;
    std::vector<int> bannerUrlRequests;
    std::vector<std::pair<int, DWORD>> stripCells;
    std::function<bool(int cell, DWORD background, BitmapCore& out)> makeStripCell;
    int phoneBookOffers = 0;
    int phoneBookAnswer = 0;
    void WidenForBanner() override
    {
        if (dlg)
            ++bannerWidenings;
    }
    std::u16string GetBannerUrl(int module) override
    {
        bannerUrlRequests.push_back(module);
        auto it = bannerUrls.find(module);
        return dlg && it != bannerUrls.end() ? it->second : std::u16string();
    }
    bool MakeStripCellBitmap(int cell, DWORD background, BitmapCore& out) override
    {
        if (!dlg)
            return false;
        stripCells.emplace_back(cell, background);
        return makeStripCell && makeStripCell(cell, background, out);
    }
    int ShowPhoneBookUpdateDlg() override
    {
        ++phoneBookOffers;
        return dlg ? phoneBookAnswer : 0;
    }
    // The contact-list panel's and the picker's calls: the list view handed out, the target source,
    // each message sent, each connect request and each modal dialog run (with its parent), and the
    // answer each dialog ends with; `duringDialog` runs while a dialog is open.
    ContactListView listView;
    int targetSource = 0;
    std::vector<Posted> sent;
    std::vector<WPARAM> facebookConnects;
    std::vector<std::pair<std::u16string, HWND>> dialogsRun;
    int addFriendsAnswer = 2, linkAccountAnswer = 2;
    std::function<void()> duringDialog;
    bool GetContactListView(ContactListView& view) override
    {
        if (!dlg)
            return false;
        view = listView;
        return true;
    }
    int TargetUsersSource() override { return targetSource; }
    // The connection-lost box: shown (and answered true) while `connectionDown` is set.
    bool connectionDown = false;
    int connectionLostBoxes = 0;
    bool ShowConnectionLostDlg(void*) override
    {
        if (!dlg || !connectionDown)
            return false;
        ++connectionLostBoxes;
        return true;
    }
    LRESULT SendToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (!dlg)
            return 0;
        sent.push_back({message, wParam, lParam});
        return 0;
    }
    LRESULT OnFacebookConnect(WPARAM source) override
    {
        if (dlg)
            facebookConnects.push_back(source);
        return 0;
    }
    int RunDialog(const char16_t* name, HWND parent, int answer)
    {
        if (!dlg)
            return 2;
        dialogsRun.emplace_back(name, parent);
        if (duringDialog)
            duringDialog();
        return answer;
    }
    int RunAddFriendsDlg(HWND parent) override { return RunDialog(u"add friends", parent, addFriendsAnswer); }
    int RunLinkFacebookAccountDlg(HWND parent) override { return RunDialog(u"link account", parent, linkAccountAnswer); }

    // The command API's main-window actions, in the order called: each action's name with its texts
    // and client (compared only). `onAction` runs after each was recorded (a test answers the client
    // there). The shows of the main window are recorded on their own, with their foreground flag.
    struct Action {
        std::u16string name;
        std::u16string text;
        std::u16string text2;
        ICmdClientReplies* client = nullptr;
    };
    std::vector<Action> actions;
    std::function<void(const Action&)> onAction;
    std::vector<bool> mainWindowShows;
    std::map<int, std::u16string> deferredCommands;
    std::u16string callDevices;
    void Act(const char16_t* name, const std::u16string& text = {}, const std::u16string& text2 = {},
             ICmdClientReplies* client = nullptr)
    {
        actions.push_back({name, text, text2, client});
        if (onAction)
            onAction(actions.back());
    }
    static std::u16string Number(int32_t value)
    {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }
    void ShowMainWindow(bool foreground) override { mainWindowShows.push_back(foreground); }
    void CloseVCallWindow(bool force) override { Act(u"CloseVCallWindow", force ? u"1" : u"0"); }
    void OnCommandCallRecord() override { Act(u"OnCommandCallRecord"); }
    std::u16string GetCallDevices() override { return callDevices; }
    void SetCallDevices(int32_t first, int32_t second) override { Act(u"SetCallDevices", Number(first), Number(second)); }
    bool CheckSignedIn() override
    {
        Act(u"CheckSignedIn");
        return signedIn;
    }
    void CallWSToSetEthnicity(const std::u16string& text) override { Act(u"CallWSToSetEthnicity", text); }
    void SignOutOrSignIn() override { Act(u"SignOutOrSignIn"); }
    void KeepDeferredCommand(int number, const std::u16string& text) override { deferredCommands[number] = text; }
    void OnCommandEditMyCardPage(const std::u16string& text) override { Act(u"OnCommandEditMyCardPage", text); }
    void OnCommandVCallEnterRoom(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandVCallEnterRoom", text, {}, client);
    }
    void OnCommandSideCarOpen(const std::u16string& text, int flag) override
    {
        Act(u"OnCommandSideCarOpen", text, Number(flag));
    }
    void OnCommandSideCarClose() override { Act(u"OnCommandSideCarClose"); }
    void OnExitVELMO() override { Act(u"OnExitVELMO"); }
    void OnCommandCall(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandCall", text, {}, client);
    }
    void OnCommandLogin(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandLogin", text, {}, client);
    }
    void OnCommandInvite(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandInvite", text, {}, client);
    }
    void OnCommandChatCMD(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandChatCMD", text, {}, client);
    }
    void OnCommandVMCMD(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandVMCMD", text, {}, client);
    }
    void OnCommandSendFilesCMD(const std::u16string& text, ICmdClientReplies* client) override
    {
        Act(u"OnCommandSendFilesCMD", text, {}, client);
    }
    void OnCommandVod(const std::u16string& first, const std::u16string& second) override
    {
        Act(u"OnCommandVod", first, second);
    }
    void OnCommandVodn(const std::u16string& first, const std::u16string& second) override
    {
        Act(u"OnCommandVodn", first, second);
    }
    void OnCommandInvM() override { Act(u"OnCommandInvM"); }
    void OnCommandInvVM() override { Act(u"OnCommandInvVM"); }
    void OnCommandInvSN() override { Act(u"OnCommandInvSN"); }
    void OnCommandInvIM() override { Act(u"OnCommandInvIM"); }
    void OnCommandImport() override { Act(u"OnCommandImport"); }
    void OnCommandBImport() override { Act(u"OnCommandBImport"); }
    void OnCommandImportOutlook() override { Act(u"OnCommandImportOutlook"); }
    void OnCommandBSendFiles() override { Act(u"OnCommandBSendFiles"); }
    void OnCommandBInviteByMail() override { Act(u"OnCommandBInviteByMail"); }
    void OnCommandBVod() override { Act(u"OnCommandBVod"); }
    void OnCommandClickBuyCredits() override { Act(u"OnCommandClickBuyCredits"); }
    void OnCommandNewInvite() override { Act(u"OnCommandNewInvite"); }
    void OnCommandFacebookInvite() override { Act(u"OnCommandFacebookInvite"); }
    void OnCommandSearchContact(const std::u16string& text) override { Act(u"OnCommandSearchContact", text); }
    void OnCommandSearchContactEx(const std::u16string& text) override { Act(u"OnCommandSearchContactEx", text); }
    void OnCommandWelcomeCenter() override { Act(u"OnCommandWelcomeCenter"); }
    void OnCommandCallSupport() override { Act(u"OnCommandCallSupport"); }
    void OnCommandStartWatchTogetherSearch() override { Act(u"OnCommandStartWatchTogetherSearch"); }
    void OnCommandWatchTogether(const std::u16string& text) override { Act(u"OnCommandWatchTogether", text); }
    void OnCommandWatchTogetherBanner(const std::u16string& text) override
    {
        Act(u"OnCommandWatchTogetherBanner", text);
    }
    void OnCommandVideoOptInOut(const std::u16string& text) override { Act(u"OnCommandVideoOptInOut", text); }
    void OnCommandVelmoBuddy() override { Act(u"OnCommandVelmoBuddy"); }
    void OnCommandSettings(const std::u16string& text) override { Act(u"OnCommandSettings", text); }
    void OnCommandSortBy(const std::u16string& text) override { Act(u"OnCommandSortBy", text); }
    void OnCommandViewBy(const std::u16string& text) override { Act(u"OnCommandViewBy", text); }
    void OnCommandViewContactCard(const std::u16string& text) override { Act(u"OnCommandViewContactCard", text); }
    void OnCommandRemoveContact(const std::u16string& text) override { Act(u"OnCommandRemoveContact", text); }
    void OnCommandBlockCMD(const std::u16string& text) override { Act(u"OnCommandBlockCMD", text); }
    void OnCommandUnblockCMD(const std::u16string& text) override { Act(u"OnCommandUnblockCMD", text); }
    void OnCommandSendContactList(const std::u16string& text) override { Act(u"OnCommandSendContactList", text); }
    void OnCommandRenameContact(const std::u16string& text) override { Act(u"OnCommandRenameContact", text); }
    void OnCommandReplaceContactPicture(const std::u16string& text) override
    {
        Act(u"OnCommandReplaceContactPicture", text);
    }
    void OnCommandRestoreContactPicture(const std::u16string& text) override
    {
        Act(u"OnCommandRestoreContactPicture", text);
    }
    void OnCommandChangeStatus(const std::u16string& text) override { Act(u"OnCommandChangeStatus", text); }
    void OnCommandEditMyCard() override { Act(u"OnCommandEditMyCard"); }
    void OnCommandChangePassword() override { Act(u"OnCommandChangePassword"); }
    void OnCommandChangeDisplayPicFromFile() override { Act(u"OnCommandChangeDisplayPicFromFile"); }
    void OnCommandChangeDisplayPicFromWebcam() override { Act(u"OnCommandChangeDisplayPicFromWebcam"); }
    void OnCommandShowMostFrequently() override { Act(u"OnCommandShowMostFrequently"); }
    void OnCommandContactsTab() override { Act(u"OnCommandContactsTab"); }
    void OnCommandHistoryVM() override { Act(u"OnCommandHistoryVM"); }
    void OnCommandHistoryVC() override { Act(u"OnCommandHistoryVC"); }
    void OnCommandHistorySF() override { Act(u"OnCommandHistorySF"); }
    void OnCommandHistoryVCLR() override { Act(u"OnCommandHistoryVCLR"); }
    void OnCommandHistoryPB() override { Act(u"OnCommandHistoryPB"); }
    void OnCommandSetLang(const std::u16string& text) override { Act(u"OnCommandSetLang", text); }
    void OnCommandSwitchSideBar() override { Act(u"OnCommandSwitchSideBar"); }
    void OnCommandLogoutLogin(const std::u16string& text) override { Act(u"OnCommandLogoutLogin", text); }
    // The chat windows are those of `chats`, found by their key; the active one is `activeChatId`.
    std::u16string activeChatId;
    CChatDlg* FindChatWindow(const std::u16string& chatId) override
    {
        for (auto& [key, chat] : chats)
            if (key == chatId)
                return chat;
        return nullptr;
    }
    std::u16string GetActiveChatId() override { return activeChatId; }
    // Each contact given to block or unblock (compared only), and a hook that may change its flags.
    std::vector<CGUIUser*> blockedOrUnblocked;
    std::function<void(CGUIUser*)> onBlockOrUnblock;
    void BlockOrUnblockContact(CGUIUser* contact) override
    {
        blockedOrUnblocked.push_back(contact);
        if (onBlockOrUnblock)
            onBlockOrUnblock(contact);
    }
    void OnManageBlockedContacts() override { Act(u"OnManageBlockedContacts"); }
    std::vector<std::pair<int, bool>> myStatuses;
    void SetMyStatus(int presence, bool countStatistic) override { myStatuses.push_back({presence, countStatistic}); }
    // Module windows opened with a video message, with a hook that reads the entry.
    std::vector<int> videoMessageModules;
    std::function<void(hist::CVODMgrEntry*)> onShowVideoMessage;
    // The window each answers (null: none came up).
    win::ui::Window* videoMessageWindow = nullptr;
    win::ui::Window* ShowModuleVideoMessage(int module, hist::CVODMgrEntry* entry) override
    {
        videoMessageModules.push_back(module);
        if (onShowVideoMessage)
            onShowVideoMessage(entry);
        return videoMessageWindow;
    }
    // Module windows opened for a command client: module, texts, client (compared only) and value.
    struct ShownForClient {
        int module;
        std::u16string text;
        ICmdClientReplies* client;
        std::u16string text2;
        DWORD value;
    };
    std::vector<ShownForClient> shownForClient;
    void ShowModuleForClient(int module, const std::u16string& text, ICmdClientReplies* client,
                             const std::u16string& text2, DWORD value) override
    {
        shownForClient.push_back({module, text, client, text2, value});
    }
    // The rest of the face, answered as without a main window.
    void NotifyJabberConnected() override {}
    void OnJabberConnectedWork() override {}
    int32_t XmppConnectionMode() override { return 2; }
    bool IsNewRegistration() override { return false; }
    int socialSignUpResets = 0;
    void ResetSocialSignUpMarks() override { ++socialSignUpResets; }
    void SetOwnPresence(int /*value*/) override {}
    void RemoveFriendRequest(const std::u16string& /*userName*/) override {}
    void RegroupContactTreeByGroup() override {}
    void SetVelmoMode(int /*mode*/) override {}
    void OnJabberRoster(CGUIUsers* /*contacts*/, bool /*listed*/) override {}
    void AddUsers(CGUIUsers* /*contacts*/, bool /*flag*/) override {}
    void RemoveUsers(CGUIUsers* /*contacts*/) override {}
    void OnContactRemoved(CGUIUser* /*contact*/, bool /*refresh*/, bool /*removeFromPane*/) override {}
    void OnSubscriptionAccepted(CGUIUser* /*contact*/) override {}
    void AddFriendRequest(CGUIUser* /*contact*/) override {}
    void SetUserBlocked(CGUIUser* /*contact*/, bool /*blocked*/, bool /*flag1*/, bool /*flag2*/) override {}
    void NotifyUserState(CGUIUser* /*contact*/, int /*state*/, int /*subState*/) override {}
    int GetUsersCount() override { return 0; }
    int GetUnknownUsersCount() override { return 0; }
    int GetRosterMaxAllowed() override { return 1000; }
    int GetUnknownMaxAllowed() override { return 100; }
    int GetInviteMax() override { return 1000; }
    CObserver* MainWindowObserver() override { return nullptr; }
    void RefreshSettingsBlockedPage() override {}
    void RefreshSettingsPrivacyPage(bool /*showVideoAuto*/, bool /*acceptAnyCalls*/) override {}
    void ConnectFacebookJabber() override {}
    void UpdateFacebookConnectEntry(bool /*flag*/) override {}
    void SendOfflineFacebookChats() override {}
    void ApplyFacebookFriendGroup(CGUIUser* /*contact*/) override {}
    bool SetOwnRoomLink(const std::u16string& /*link*/) override { return false; }
    int OfflineChatLimit() override { return 0; }
    void RaiseOfflineChatHighest(int /*count*/) override {}
    void SetMessageFromJabber(const std::u16string& /*text*/) override {}
    DWORD BuddyListView() override { return 0; }
    void UpdateSocialBanner() override {}
    bool TakeSocialBannerRefreshMark() override { return false; }
    // The recorded-call windows asked for: the player, upload and download windows of a recording.
    struct RecordingShown {
        int module;
        hist::CVCLRMgrEntry* entry;
        std::u16string text, text2;
        DWORD extra;
    };
    std::vector<RecordingShown> recordingsShown;
    void ShowModuleRecording(int module, hist::CVCLRMgrEntry* entry, const std::u16string& text,
                             const std::u16string& text2, DWORD extra) override
    {
        recordingsShown.push_back({module, entry, text, text2, extra});
    }
    void CollectStatistics() override {}
    bool DrawEmoticon(QPainter& /*painter*/, int /*x*/, int /*y*/, int /*index*/) override { return false; }
    int GetNotificationTimeout() override { return 30; }
    float GetAddCallerRate() override { return 0.0f; }
    bool IsAddCallerCharged() override { return false; }
    std::u16string GetRoomName(const std::u16string& /*roomId*/) override { return {}; }
    bool IsVideoMessageWindowBusy() override { return false; }
    void SendContactListToUsers(CGUIUsers* /*recipients*/, CGUIUsers* /*contacts*/) override {}
    // The broadcast requests: the call's text, its conference id and the broadcast state when asked.
    struct Broadcast {
        std::u16string avs, session;
        bool broadcasting;
    };
    std::vector<Broadcast> broadcasts;
    void SendBroadcastVideo(const std::u16string& avs, const std::u16string& session, bool flag) override
    {
        broadcasts.push_back({avs, session, flag});
    }
    void StartUpdatePeriodTimer(LONG /*minutes*/) override {}
    void StartGracePeriodTimer(LONG /*minutes*/) override {}
    void SetReconnectBounds(DWORD /*activeLow*/, DWORD /*activeHigh*/, DWORD /*payingLow*/, DWORD /*payingHigh*/) override { }
};

// Registers itself as the main-window host for its lifetime.
// A client of the desktop command API: the replies it was sent (as UTF-8 words) and the error codes.
struct RecordingCmdClient final : ICmdClientReplies {
    void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) override
    {
        replies.push_back({win::Utf16ToUtf8(first), win::Utf16ToUtf8(middle), win::Utf16ToUtf8(last)});
    }
    void SendError(unsigned code) override { errors.push_back(code); }
    std::vector<std::vector<std::string>> replies;
    std::vector<unsigned> errors;
};

class ScopedMainDlgHost : public ScriptedMainDlgHost {
public:
    ScopedMainDlgHost() { SetMainDlgHost(this); }
    ~ScopedMainDlgHost() { SetMainDlgHost(nullptr); }
};

// Answers each proxy prompt with the next scripted step; a step may run more GUI work while its prompt
// is on screen (`during`), as a modal loop would. Registers itself for its lifetime.
class ScriptedDialogHost : public IDialogHost {
public:
    struct PromptStep {
        int button = IDOK;
        std::u16string user;
        std::u16string password;
        std::function<void()> during; // runs while the prompt is on screen
    };
    std::deque<PromptStep> prompts;
    int promptsShown = 0;
    // GUI work that the pump runs while someone waits (a stand-in for the modal loop's messages).
    std::deque<std::function<void()>> pending;
    struct Box {
        HWND parent;
        int kind;
        std::u16string caption, text;
        bool tall;
        std::u16string footnote, link, checkLabel;
        int helpTopic;
        bool checkBox;
        int defaultButton;
    };
    std::vector<Box> boxes;
    int boxAnswer = IDOK;
    // Runs while a message box is on screen (what the user does meanwhile).
    std::function<void()> whileBoxOpen;
    int boxCheckState = 0; // the check box's state a box ends with (2: checked)

    ScriptedDialogHost() { SetDialogHost(this); }
    ~ScriptedDialogHost() { SetDialogHost(nullptr); }

    int RunProxyAuth(CProxyAuthDlg& dlg) override
    {
        ++promptsShown;
        PromptStep step;
        if (!prompts.empty()) {
            step = std::move(prompts.front());
            prompts.pop_front();
        } else {
            step.button = IDCANCEL;
        }
        // The user's click is GUI work like any other: a run waiting in the pump meanwhile sees it.
        bool ended = false;
        pending.push_back([&] {
            dlg.EndPrompt(step.button, step.user, step.password);
            ended = true;
        });
        if (step.during)
            step.during();
        while (!ended && !pending.empty()) {
            auto work = std::move(pending.front());
            pending.pop_front();
            work();
        }
        return step.button;
    }
    int waits = 0; // runs that waited for a prompt on screen
    // The scripted prompt is answered at once: there is nothing on screen to bring forward.
    void ShowProxyAuth() override {}
    bool PumpUntil(const std::function<bool()>& done) override
    {
        ++waits;
        while (!done()) {
            if (pending.empty())
                return false;
            auto work = std::move(pending.front());
            pending.pop_front();
            work();
        }
        return true;
    }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        boxes.push_back({box.GetParent(), box.GetKind(), box.GetCaption(), box.GetText(), box.m_bLargeBox,
                         box.GetFootnote(), box.GetLinkText(), box.m_strCheckBox, box.GetHelpTopic(), box.m_bCheckBox,
                         box.m_nDefaultButton});
        box.SetCheckState(boxCheckState);
        if (whileBoxOpen)
            whileBoxOpen();
        return boxAnswer;
    }
};

} // namespace velmo_test
