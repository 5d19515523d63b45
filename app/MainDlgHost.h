// The application's main window as the application object makes it and as lower code reaches it:
// creating it makes the main dialog and registers this host for it right away; destroying it clears
// the registration before the dialog goes. The dialog is held by its window id as well, so a window
// destroyed without the host's knowledge is seen as gone and never used: every operation then answers
// as if there were no main window.
#pragma once

#include "app/AppFactories.h"
#include "services/MainDlg.h"

#include <atomic>
#include <memory>

class CVelmoDlg;

// The desktop command actions the main window answers under the host's names: those without a text,
// those with the command's text, those with the text and the asking program.
#define VELMO_COMMAND_ACTIONS(NONE, TEXT, CLIENT)                                                          \
    NONE(OnCommandInvM) NONE(OnCommandInvVM) NONE(OnCommandInvSN) NONE(OnCommandInvIM) NONE(OnCommandImport)  \
    NONE(OnCommandBImport) NONE(OnCommandImportOutlook) NONE(OnCommandBSendFiles) NONE(OnCommandBInviteByMail) \
    NONE(OnCommandBVod) NONE(OnCommandClickBuyCredits) NONE(OnCommandWelcomeCenter) NONE(OnCommandCallSupport) \
    NONE(OnCommandVelmoBuddy) NONE(OnCommandEditMyCard) NONE(OnCommandChangeDisplayPicFromFile)                \
    NONE(OnCommandChangeDisplayPicFromWebcam) NONE(OnCommandShowMostFrequently) NONE(OnCommandContactsTab)     \
    NONE(OnCommandHistoryVM) NONE(OnCommandHistoryVC) NONE(OnCommandHistorySF) NONE(OnCommandHistoryVCLR)       \
    NONE(OnCommandHistoryPB) NONE(OnCommandSwitchSideBar) TEXT(OnCommandSearchContact)                          \
    NONE(OnCommandNewInvite) NONE(OnCommandFacebookInvite)                                                      \
    TEXT(OnCommandSearchContactEx) TEXT(OnCommandSettings) TEXT(OnCommandSortBy) TEXT(OnCommandViewBy)          \
    TEXT(OnCommandViewContactCard) TEXT(OnCommandRemoveContact) TEXT(OnCommandBlockCMD) TEXT(OnCommandUnblockCMD) \
    TEXT(OnCommandSendContactList) TEXT(OnCommandRenameContact) TEXT(OnCommandReplaceContactPicture)             \
    TEXT(OnCommandRestoreContactPicture) TEXT(OnCommandChangeStatus) TEXT(OnCommandSetLang)                     \
    TEXT(OnCommandLogoutLogin) CLIENT(OnCommandCall) CLIENT(OnCommandLogin) CLIENT(OnCommandInvite)             \
    CLIENT(OnCommandChatCMD) CLIENT(OnCommandVMCMD) CLIENT(OnCommandSendFilesCMD)                               \
    NONE(OnCommandSideCarClose) NONE(OnCommandStartWatchTogetherSearch) TEXT(OnCommandWatchTogetherBanner) \
    CLIENT(OnCommandVCallEnterRoom) TEXT(OnCommandWatchTogether)                                               \
    TEXT(OnCommandVideoOptInOut)

class CMainDlgHost final : public IAppMainDlg, public IMainDlgHost {
public:
    CMainDlgHost(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized = false);
    ~CMainDlgHost() override;

    // IAppMainDlg
    void SetPreregister(bool preregister) override;
    bool Create() override;
    bool IsWindow() const override;
    bool TranslateAccelerator(MSG& msg) override;

    // IMainDlgHost
    CVelmoDlg* MainDlg() override;
    void DisconnectAll(CVelmoDlg* dlg) override;
    void LoginDlgSetIdle() override;
    CGUIUser* GetUserById(const std::u16string& jid) override;
    void SaveDisplayPicture(CGUIUser* contact, BitmapCore& picture) override;
    CGUIUser* GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain) override;
    void ForEachChatDlg(const std::function<bool(const std::u16string& key, CChatDlg* dlg)>& visit) override;
    bool IsXmppConnected() override;
    bool IsCallActive() override;
    void SetIPInternal(const std::u16string& address) override;
    void EnablePortMapping(bool useRouterLibrary) override;
    void SetTlsPortMark(bool on) override;
    void SetXmppConnectedMark(bool on) override;
    void NotifyJabberDisconnected() override;
    void NotifyJabberConnected() override;
    void OnJabberConnectedWork() override;
    int32_t XmppConnectionMode() override;
    bool IsNewRegistration() override;
    void ResetSocialSignUpMarks() override;
    void SetOwnPresence(int value) override;
    void RemoveFriendRequest(const std::u16string& userName) override;
    void RegroupContactTreeByGroup() override;
    void ScheduleFacebookReconnect(UINT elapse) override;
    void SetVelmoMode(int mode) override;
    void OnJabberRoster(CGUIUsers* contacts, bool listed) override;
    void AddUsers(CGUIUsers* contacts, bool flag) override;
    void RemoveUsers(CGUIUsers* contacts) override;
    void OnContactRemoved(CGUIUser* contact, bool refresh, bool removeFromPane) override;
    void OnSubscriptionAccepted(CGUIUser* contact) override;
    void AddFriendRequest(CGUIUser* contact) override;
    void SetUserBlocked(CGUIUser* contact, bool blocked, bool flag1, bool flag2) override;
    void NotifyUserState(CGUIUser* contact, int state, int subState) override;
    int GetUsersCount() override;
    int GetUnknownUsersCount() override;
    int GetRosterMaxAllowed() override;
    int GetUnknownMaxAllowed() override;
    int GetInviteMax() override;
    CObserver* MainWindowObserver() override;
    void RefreshSettingsBlockedPage() override;
    void RefreshSettingsPrivacyPage(bool showVideoAuto, bool acceptAnyCalls) override;
    void ConnectFacebookJabber() override;
    void UpdateFacebookConnectEntry(bool flag) override;
    void SendOfflineFacebookChats() override;
    void ApplyFacebookFriendGroup(CGUIUser* contact) override;
    bool ShowConnectionLostDlg(void* parent) override;
    void OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool delayed) override;
    bool SetOwnRoomLink(const std::u16string& link) override;
    int OfflineChatLimit() override;
    void RaiseOfflineChatHighest(int count) override;
    void SetMessageFromJabber(const std::u16string& text) override;
    DWORD BuddyListView() override;
    void UpdateSocialBanner() override;
    bool TakeSocialBannerRefreshMark() override;
    bool ChatNotificationTest() override;
    win::ui::Window* ShowModule(int module, CGUIUsers* users, const std::u16string& text, const ChatStartRecord* chatStart,
                    DWORD object, const std::u16string& text2, DWORD flag) override;
    void ShowModuleFiles(int module, CGUIUsers* users, CStorageFiles* files) override;
    void ShowModuleRecording(int module, hist::CVCLRMgrEntry* entry, const std::u16string& text,
                             const std::u16string& text2, DWORD extra) override;
    win::ui::Window* ShowModuleVideoMessage(int module, hist::CVODMgrEntry* entry) override;
    void ShowModuleForClient(int module, const std::u16string& text, ICmdClientReplies* client,
                             const std::u16string& text2, DWORD value) override;
    HWND FindPopupForObject(hist::CVCLRMgrEntry* entry) override;
    std::u16string DeleteGroupDlgGroup() override;
    void CloseDeleteGroupDlg() override;
    MainDlgImages* SharedImages() override;
    int ShownAnimationFrame() override;
    void SelectAnimationFrame(int frame) override;
    void SetWelcomePopupVersion(int version) override;
    void SetUserHasChosenNotToSeeWelcomePopup(bool chosen) override;
    DWORD SendCdrTrans() override;
    bool PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSignInCompleted() override;
    void TakeSignInValues(const SignInSessionValues& values) override;
    void TakeSignInCredits(NETUtils::IXmlNamedNode* reply) override;
    void FetchSocialNetworkPicture() override;
    void CollectStatistics() override;
    bool GetCPUInfo(DWORD& clock, std::u16string& text) override;
    DWORD GetPhysicalMemoryMB() override;
    void SetFirstTimeActivityValue(DWORD value) override;
    void RecordFirstTimeActivity(DWORD activity) override;
    void SendBroadcastVideo(const std::u16string& avs, const std::u16string& session, bool flag) override;
    bool IsMainWindowVisible() override;
    void ShowMainWindow(bool foreground) override;
    bool WasSignedIn() override;
    CSubject* MainWindowSubject() override;
    void AttachObserverToChatWindows(CObserver* observer, bool attach) override;
    void SetConnectionLostMark(bool on) override;
    bool ReconnectWhenOnlineMark() override;
    void SetReconnectWhenOnlineMark(bool on) override;
    void SetLoginStatus(int code) override;
    void PrepareConnectionTimer() override;
    int KeepMeLoggedInState() override;
    void SelectLoginPassword() override;
    void UpdateTrayIcon(int kind) override;
    int DialToNumber(CGUIUser* contact, const std::u16string& number, int phoneKind, DWORD reserved1,
                     DWORD reserved2, bool askToJoin) override;
    int CallPhoneNumber(const std::u16string& name, const std::u16string& number, bool askToJoin) override;
    void SetDialerCountry(int index) override;
    int DialingCountry() override;
    void SetDialText(const std::u16string& number) override;
    bool IsCreditsDestination(const std::u16string& dialCode) override;
    void EditPhoneContact(CGUIUser* contact) override;
    void SetMessageBoxParent(HWND parent) override;
    HWND MessageBoxParent() override;
    void ClosePhonePicker() override;
    void RefreshContactPane() override;
    bool DrawIconFromStrip(QPainter& painter, int x, int y, int cell) override;
    void NotifyAudioDevChanged(const GUID& mic, const GUID& speaker, const GUID& appSpeaker) override;
    std::u16string CallMeLink() override;
    std::u16string CallMeLinkEnabled() override;
    float GetMinCreditBalance() override;
    bool IsAutoRecharge() override;
    DWORD GetMinTelBalance() override;
    std::u16string GetBuyCreditsUrl() override;
    void OnModuleIsClosing(int module, LPARAM value) override;
    void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) override;
    void SendVMsg_OnSendFinish(hist::CVODMgrEntry* entry) override;
    void SetPopupContext(int code) override;
    void ShowPopupMenu(UINT menuId, int x, int y, int edgeX, int edgeY, HWND source, int grayedCommand, HWND owner,
                       int minWidth) override;
    void SetLastUsedTree(HWND tree, HWND parent) override;
    void SetTargetUsers(int code, CGUIUsers* users) override;
    CGUIUsers* GetTargetUsers() override;
    void DeleteGroup() override;
    void RemoveContacts(CGUIUsers* users) override;
    void BlockOrUnblockContact(CGUIUser* contact) override;
    int MainWindowMode() override;
    void CanAddToCall(CGUIUsers* users) override;
    void SendVideoMessageToTargetUsers() override;
    void StartChatWithTargetUsers(int source) override;
    void ResendContactRequest(CGUIUser* contact) override;
    bool ConfirmBlockedUsers(CGUIUsers* users, HWND owner) override;
    void CloseContactListPopup() override;
    void CallWSToSetEthnicity(const std::u16string& text) override;
    void OpenUrl(const std::u16string& address) override;
    void RunVersionUpgrade(const std::u16string& version, const std::u16string& path) override;
    CIMLoginDlg* LoginDlg() override;
    std::u16string GetStatusText(int presence, bool parentheses) override;
    IJabberCtx* MainJabberCtx() override;
    IJabberCtx* SocialJabberCtx() override;
    void WidenForBanner() override;
    std::u16string GetBannerUrl(int module) override;
    PostCallSurveyRecord* GetSurveyRecord() override;
    int GetBannerMode() override;
    bool MakeStripCellBitmap(int cell, DWORD background, BitmapCore& out) override;
    int ShowPhoneBookUpdateDlg() override;
    bool GetContactListView(ContactListView& view) override;
    int TargetUsersSource() override;
    LRESULT SendToMainDlg(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnFacebookConnect(WPARAM source) override;
    int RunAddFriendsDlg(HWND parent) override;
    int RunLinkFacebookAccountDlg(HWND parent) override;
    CChatDlg* FindChatWindow(const std::u16string& chatId) override;
    std::u16string GetActiveChatId() override;
    void SetMyStatus(int presence, bool countStatistic) override;
    // The session's upkeep: the XMPP reconnect and the sign-in's refresh.
    void HandlePriority4JReconnect(int priority) override;
    void StartUpdatePeriodTimer(LONG minutes) override;
    void StartGracePeriodTimer(LONG minutes) override;
    void SetReconnectBounds(DWORD activeLow, DWORD activeHigh, DWORD payingLow, DWORD payingHigh) override;
    void OnCommandEditMyCardPage(const std::u16string& text) override;
    // Sign-out and sign-in, the call window's close, the installer's exit.
    void SignOutOrSignIn() override;
    void CloseVCallWindow(bool force) override;
    void OnExitVELMO() override;
    // The desktop command API's actions, each the main window's own of the same name.
#define VELMO_HOST_ACTION(name) void name() override;
#define VELMO_HOST_TEXT_ACTION(name) void name(const std::u16string& text) override;
#define VELMO_HOST_CLIENT_ACTION(name) void name(const std::u16string& text, ICmdClientReplies* client) override;
    VELMO_COMMAND_ACTIONS(VELMO_HOST_ACTION, VELMO_HOST_TEXT_ACTION, VELMO_HOST_CLIENT_ACTION)
#undef VELMO_HOST_ACTION
#undef VELMO_HOST_TEXT_ACTION
#undef VELMO_HOST_CLIENT_ACTION
    void OnCommandChangePassword() override;
    void OnCommandVod(const std::u16string& first, const std::u16string& second) override;
    void OnCommandVodn(const std::u16string& sender, const std::u16string& id) override;
    void KeepDeferredCommand(int number, const std::u16string& text) override;
    void OnCommandSideCarOpen(const std::u16string& text, int flag) override;
    // The pop-ups' emoticons and display time, the add-caller billing of the running call, the room
    // names of the sign-in reply, the video-message window's state and lengths, the end-of-call
    // questions, the contact-list exchange.
    bool DrawEmoticon(QPainter& painter, int x, int y, int index) override;
    int GetNotificationTimeout() override;
    float GetAddCallerRate() override;
    bool IsAddCallerCharged() override;
    std::u16string GetRoomName(const std::u16string& roomId) override;
    bool IsVideoMessageWindowBusy() override;
    void SendContactListToUsers(CGUIUsers* recipients, CGUIUsers* contacts) override;
    DWORD GetMaxVMsgLength() override;
    DWORD GetMaxVMsgReplyLength() override;
    int GetRecordingValue() override;
    int GetSurveyRatio(bool phoneCall) override;
    // The recorded calls' pop-up map, download windows and renaming; the social network's chat.
    HWND FindDownloadPopupForObject(hist::CVCLRMgrEntry* entry) override;
    void AddPopupWindow(hist::CVCLRMgrEntry* entry, HWND window, bool download) override;
    void RemovePopupWindow(HWND window) override;
    void CloseDownloadWindowOf(hist::CVCLRMgrEntry* entry) override;
    void CloseDownloadWindowOf(hist::CFilesMgrEntry* offer) override;
    int RenameRecording(HWND parent, hist::CVCLRMgrEntry* entry, bool onServer) override;
    bool IsFacebookChatConnected() override;
    // The command API's call recording and devices, its signed-in check and the blocked contacts.
    void OnCommandCallRecord() override;
    std::u16string GetCallDevices() override;
    void SetCallDevices(int32_t first, int32_t second) override;
    bool CheckSignedIn() override;
    void OnManageBlockedContacts() override;

private:
    std::unique_ptr<CVelmoDlg> m_dlg;
    std::atomic<HWND> m_hwnd{nullptr};
};
