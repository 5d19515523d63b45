#include "app/MainDlgHost.h"
#include "app/MachineInfo.h"
#include "app/ModuleWindows.h"

#include "app/VelmoDlg.h"
#include "model/FilesMgr.h"
#include "model/JabberCtx.h"
#include "platform/threads/MsgQueue.h"
#include "rosterui/IMMainDlg.h"
#include "services/CallMgr.h"
#include "guidlgs/RenameRecordingDlg.h"
#include "guidlgs/VMsgWnd.h"

CMainDlgHost::CMainDlgHost(CJabberCtxVelmo* jabber, CJabberCtxFacebook* social, bool startMinimized)
    : m_dlg(std::make_unique<CVelmoDlg>(jabber, social, startMinimized))
{
}

CMainDlgHost::~CMainDlgHost()
{
    if (GetMainDlgHost() == this)
        SetMainDlgHost(nullptr);
    m_hwnd = nullptr;
    if (m_dlg && !m_dlg->IsDestroyed())
        m_dlg->DestroyWindow();
    m_dlg.reset();
}

void CMainDlgHost::SetPreregister(bool preregister) { m_dlg->m_bPreregister = preregister; }

bool CMainDlgHost::Create()
{
    if (!m_dlg->CreateModeless())
        return false;
    m_hwnd = m_dlg->GetSafeHwnd();
    SetMainDlgHost(this);
    return true;
}

bool CMainDlgHost::IsWindow() const { HWND hwnd = m_hwnd.load();
    return hwnd && ::IsWindow(hwnd); }

bool CMainDlgHost::TranslateAccelerator(MSG& msg)
{
    CVelmoDlg* d = MainDlg();
    return d && d->TranslateAccelerator(msg);
}

CVelmoDlg* CMainDlgHost::MainDlg() { return IsWindow() ? m_dlg.get() : nullptr; }

void CMainDlgHost::DisconnectAll(CVelmoDlg* dlg)
{
    if (dlg && dlg == MainDlg())
        dlg->DisconnectAll();
}

void CMainDlgHost::LoginDlgSetIdle()
{
    if (CVelmoDlg* d = MainDlg())
        d->LoginDlgSetIdle();
}

CGUIUser* CMainDlgHost::GetUserById(const std::u16string& jid)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetUserById(jid).Detach() : nullptr;
}

void CMainDlgHost::SaveDisplayPicture(CGUIUser* contact, BitmapCore& picture)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetContactPicture(contact, picture);
}

CGUIUser* CMainDlgHost::GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetUserByIdAndDomain(id, domain).Detach() : nullptr;
}

void CMainDlgHost::ForEachChatDlg(const std::function<bool(const std::u16string& key, CChatDlg* dlg)>& visit)
{
    if (CVelmoDlg* d = MainDlg())
        d->ForEachChatDlg(visit);
}

bool CMainDlgHost::IsXmppConnected()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->IsXmppConnected() : false;
}

bool CMainDlgHost::IsCallActive()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->IsCallActive() : false;
}

void CMainDlgHost::SetIPInternal(const std::u16string& address)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetIPInternal(address);
}

void CMainDlgHost::EnablePortMapping(bool useRouterLibrary)
{
    if (CVelmoDlg* d = MainDlg())
        d->EnablePortMapping(useRouterLibrary);
}

void CMainDlgHost::SetTlsPortMark(bool on)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_bTlsPort = on;
}

void CMainDlgHost::SetXmppConnectedMark(bool on)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_bXmppConnected = on;
}

void CMainDlgHost::NotifyJabberDisconnected()
{
    if (CVelmoDlg* d = MainDlg())
        d->NotifyJabberDisconnected();
}

void CMainDlgHost::NotifyJabberConnected()
{
    if (CVelmoDlg* d = MainDlg())
        d->NotifyJabberConnected();
}

void CMainDlgHost::OnJabberConnectedWork()
{
    if (CVelmoDlg* d = MainDlg())
        d->OnJabberConnectedWork();
}

int32_t CMainDlgHost::XmppConnectionMode()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetXmppConnectionMode() : 2;
}

bool CMainDlgHost::IsNewRegistration()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_bNewRegistration != FALSE : false;
}

void CMainDlgHost::ResetSocialSignUpMarks()
{
    if (CVelmoDlg* d = MainDlg()) {
        d->m_bNewRegistration = FALSE;
        d->m_bAccountCreated = FALSE;
    }
}

void CMainDlgHost::SetOwnPresence(int value)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetOwnPresence(value);
}

void CMainDlgHost::RemoveFriendRequest(const std::u16string& userName)
{
    if (CVelmoDlg* d = MainDlg())
        d->RemoveFriendRequest(userName);
}

void CMainDlgHost::RegroupContactTreeByGroup()
{
    if (CVelmoDlg* d = MainDlg())
        d->RegroupContactTreeByGroup();
}

void CMainDlgHost::ScheduleFacebookReconnect(UINT elapse)
{
    if (CVelmoDlg* d = MainDlg())
        d->ScheduleFacebookReconnect(elapse);
}

void CMainDlgHost::SetVelmoMode(int mode)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetVelmoMode(mode);
}

void CMainDlgHost::OnJabberRoster(CGUIUsers* contacts, bool listed)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnJabberRoster(contacts, listed);
}

void CMainDlgHost::AddUsers(CGUIUsers* contacts, bool flag)
{
    if (CVelmoDlg* d = MainDlg())
        d->AddUsers(contacts, flag);
}

void CMainDlgHost::RemoveUsers(CGUIUsers* contacts)
{
    if (CVelmoDlg* d = MainDlg())
        d->RemoveUsers(contacts);
}

void CMainDlgHost::OnContactRemoved(CGUIUser* contact, bool refresh, bool removeFromPane)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnContactRemoved(contact, refresh, removeFromPane);
}

void CMainDlgHost::OnSubscriptionAccepted(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnSubscriptionAccepted(contact);
}

void CMainDlgHost::AddFriendRequest(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->AddFriendRequest(contact);
}

void CMainDlgHost::SetUserBlocked(CGUIUser* contact, bool blocked, bool flag1, bool flag2)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetUserBlocked(contact, blocked, flag1, flag2);
}

void CMainDlgHost::NotifyUserState(CGUIUser* contact, int state, int subState)
{
    if (CVelmoDlg* d = MainDlg())
        d->NotifyUserState(contact, state, subState);
}

int CMainDlgHost::GetUsersCount()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetUsersCount() : 0;
}

int CMainDlgHost::GetUnknownUsersCount()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetUnknownUsersCount() : 0;
}

// The sign-in reply's limits; the defaults until it came.
int CMainDlgHost::GetRosterMaxAllowed()
{
    CVelmoDlg* d = MainDlg();
    return d && d->m_nMaxRosterUsers > 0 ? d->m_nMaxRosterUsers : kRosterMaxAllowedDefault;
}

int CMainDlgHost::GetUnknownMaxAllowed()
{
    CVelmoDlg* d = MainDlg();
    return d && d->m_nMaxUnknownUsers > 0 ? d->m_nMaxUnknownUsers : kUnknownMaxAllowedDefault;
}

int CMainDlgHost::GetInviteMax()
{
    CVelmoDlg* d = MainDlg();
    return d && d->m_nInviteMax > 0 ? d->m_nInviteMax : kInviteMaxDefault;
}

CObserver* CMainDlgHost::MainWindowObserver()
{
    CVelmoDlg* d = MainDlg();
    return d ? static_cast<CObserver*>(d) : nullptr;
}

void CMainDlgHost::RefreshSettingsBlockedPage()
{
    if (CVelmoDlg* d = MainDlg())
        d->RefreshSettingsBlockedPage();
}

void CMainDlgHost::RefreshSettingsPrivacyPage(bool showVideoAuto, bool acceptAnyCalls)
{
    if (CVelmoDlg* d = MainDlg())
        d->RefreshSettingsPrivacyPage(showVideoAuto, acceptAnyCalls);
}

void CMainDlgHost::ConnectFacebookJabber()
{
    if (CVelmoDlg* d = MainDlg())
        d->ConnectFacebookJabber(false);
}

void CMainDlgHost::UpdateFacebookConnectEntry(bool flag)
{
    if (CVelmoDlg* d = MainDlg())
        d->ShowConnectFacebookEntry(flag);
}

void CMainDlgHost::SendOfflineFacebookChats()
{
    if (CVelmoDlg* d = MainDlg())
        d->SendFacebookOfflineChats();
}

void CMainDlgHost::ApplyFacebookFriendGroup(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->ApplyFacebookFriendGroup(contact);
}

bool CMainDlgHost::ShowConnectionLostDlg(void* parent)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ShowConnectionLostDlg(parent) : false;
}

void CMainDlgHost::OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool delayed)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnAIMsg(from, resource, message, delayed);
}

bool CMainDlgHost::SetOwnRoomLink(const std::u16string& link)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->SetOwnRoomLink(link) : false;
}

int CMainDlgHost::OfflineChatLimit()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_nOfflineChatLimit : 0;
}

void CMainDlgHost::RaiseOfflineChatHighest(int count)
{
    if (CVelmoDlg* d = MainDlg())
        d->RaiseOfflineChatHighest(count);
}

void CMainDlgHost::SetMessageFromJabber(const std::u16string& text)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetMessageFromJabber(text);
}

DWORD CMainDlgHost::BuddyListView()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->BuddyListView() : 0;
}

void CMainDlgHost::UpdateSocialBanner()
{
    if (CVelmoDlg* d = MainDlg())
        d->UpdateSocialBanner();
}

bool CMainDlgHost::TakeSocialBannerRefreshMark()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->TakeSocialBannerRefreshMark() : false;
}

bool CMainDlgHost::ChatNotificationTest()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ChatNotificationTest() : false;
}

win::ui::Window* CMainDlgHost::ShowModule(int module, CGUIUsers* users, const std::u16string& text, const ChatStartRecord* chatStart, DWORD object, const std::u16string& text2, DWORD flag)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ShowModule(module, users, text, chatStart, object, text2, flag) : nullptr;
}

void CMainDlgHost::ShowModuleFiles(int module, CGUIUsers* users, CStorageFiles* files)
{
    if (CVelmoDlg* d = MainDlg())
        d->ShowModuleFiles(module, users, files);
}

void CMainDlgHost::ShowModuleRecording(int module, hist::CVCLRMgrEntry* entry, const std::u16string& text,
                                       const std::u16string& text2, DWORD extra)
{
    if (CVelmoDlg* d = MainDlg())
        d->ShowModule(module, entry, text, text2, extra);
}

win::ui::Window* CMainDlgHost::ShowModuleVideoMessage(int module, hist::CVODMgrEntry* entry)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ShowModule(module, entry, 0) : nullptr;
}

void CMainDlgHost::ShowModuleForClient(int module, const std::u16string& text, ICmdClientReplies* client,
                                       const std::u16string& text2, DWORD value)
{
    if (CVelmoDlg* d = MainDlg(); d && module == MODULE_HISTORY_RECORDINGS)
        d->ShowRecordingsModule(text, client, text2, value);
}

HWND CMainDlgHost::FindPopupForObject(hist::CVCLRMgrEntry* entry)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->FindPopupForObject(entry) : nullptr;
}

std::u16string CMainDlgHost::DeleteGroupDlgGroup()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->DeleteGroupDlgGroup() : std::u16string();
}

void CMainDlgHost::CloseDeleteGroupDlg()
{
    if (CVelmoDlg* d = MainDlg())
        d->CloseDeleteGroupDlg();
}

MainDlgImages* CMainDlgHost::SharedImages()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->SharedImages() : nullptr;
}

int CMainDlgHost::ShownAnimationFrame()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ShownAnimationFrame() : -1;
}

void CMainDlgHost::SelectAnimationFrame(int frame)
{
    if (CVelmoDlg* d = MainDlg())
        d->SelectAnimationFrame(frame);
}

void CMainDlgHost::SetWelcomePopupVersion(int version)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_nWelcomePopupVersion = version;
}

void CMainDlgHost::SetUserHasChosenNotToSeeWelcomePopup(bool chosen)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_bUserHasChosenNotToSeeWelcomePopup = chosen;
}

DWORD CMainDlgHost::SendCdrTrans()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_dwSendCdrTrans : 0;
}

void CMainDlgHost::OnSignInCompleted()
{
    if (CVelmoDlg* d = MainDlg())
        d->OnSignInCompleted();
}

void CMainDlgHost::TakeSignInValues(const SignInSessionValues& values)
{
    if (CVelmoDlg* d = MainDlg())
        d->TakeSignInValues(values);
}

void CMainDlgHost::TakeSignInCredits(NETUtils::IXmlNamedNode* reply)
{
    if (CVelmoDlg* d = MainDlg())
        d->UpdateCreditsParamsAndGUI(reply);
}

void CMainDlgHost::FetchSocialNetworkPicture()
{
    if (CVelmoDlg* d = MainDlg())
        d->DownloadFacebookPicture();
}

void CMainDlgHost::CollectStatistics()
{
    if (CVelmoDlg* d = MainDlg())
        d->CollectStatistics();
}

bool CMainDlgHost::GetCPUInfo(DWORD& clock, std::u16string& text)
{
    CVelmoDlg* d = MainDlg();
    return d && d->GetCPUInfo(clock, text);
}

// The machine's, whether or not the main window is there.
DWORD CMainDlgHost::GetPhysicalMemoryMB() { return ::GetPhysicalMemoryMB(); }

void CMainDlgHost::SetFirstTimeActivityValue(DWORD value)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_dwFirstTimeActivityValue = value;
}

void CMainDlgHost::RecordFirstTimeActivity(DWORD activity)
{
    if (CVelmoDlg* d = MainDlg())
        d->RecordFirstTimeActivity(activity);
}

void CMainDlgHost::SendBroadcastVideo(const std::u16string& avs, const std::u16string& session, bool flag)
{
    if (CVelmoDlg* d = MainDlg())
        d->SendBroadcastVideo(avs, session, flag);
}

bool CMainDlgHost::IsMainWindowVisible()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->isVisible() : false;
}

void CMainDlgHost::ShowMainWindow(bool foreground)
{
    if (CVelmoDlg* dlg = MainDlg())
        dlg->ShowMainWindow(foreground);
}

bool CMainDlgHost::WasSignedIn()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_bSignedIn != FALSE : false;
}

CSubject* CMainDlgHost::MainWindowSubject()
{
    CVelmoDlg* d = MainDlg();
    return d ? static_cast<CSubject*>(d) : nullptr;
}

void CMainDlgHost::AttachObserverToChatWindows(CObserver* observer, bool attach)
{
    if (CVelmoDlg* d = MainDlg())
        d->AttachObserverToChatWindows(observer, attach);
}

void CMainDlgHost::SetConnectionLostMark(bool on)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_bConnectionLost = on;
}

bool CMainDlgHost::ReconnectWhenOnlineMark()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_bReconnectWhenOnline != FALSE : false;
}

void CMainDlgHost::SetReconnectWhenOnlineMark(bool on)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_bReconnectWhenOnline = on;
}

void CMainDlgHost::SetLoginStatus(int code)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetLoginStatus(code);
}

void CMainDlgHost::PrepareConnectionTimer()
{
    if (CVelmoDlg* d = MainDlg())
        d->PrepareConnectionTimer();
}

int CMainDlgHost::KeepMeLoggedInState()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->KeepMeLoggedInState() : 0;
}

void CMainDlgHost::SelectLoginPassword()
{
    if (CVelmoDlg* d = MainDlg())
        d->SelectLoginPassword();
}

void CMainDlgHost::UpdateTrayIcon(int kind)
{
    if (CVelmoDlg* d = MainDlg())
        d->UpdateTrayIcon(kind);
}

int CMainDlgHost::DialToNumber(CGUIUser* contact, const std::u16string& number, int phoneKind, DWORD nameMode,
                               DWORD /*apiClient*/, bool askToJoin)
{
    CVelmoDlg* d = MainDlg();
    // No desktop-API client travels through the host: the dialers' refusals are their boxes.
    return d ? d->DialToNumber(contact, number, phoneKind, nameMode, nullptr, askToJoin) : 0;
}

int CMainDlgHost::CallPhoneNumber(const std::u16string& name, const std::u16string& number, bool askToJoin)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->CallPhoneNumber(name, number, askToJoin) : 0;
}

void CMainDlgHost::SetDialerCountry(int index)
{
    CVelmoDlg* d = MainDlg();
    if (!d)
        return;
    d->m_nDialerCountry = index;
    if (IContactListDialer* dialer = d->ContactListDialer())
        dialer->SelectCountry(index);
    if (CModuleCallWindow* call = d->Modules().callWindow.get())
        call->ForwardDialerCountry(index);
}

int CMainDlgHost::DialingCountry()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_nDialerCountry : -1;
}

void CMainDlgHost::SetDialText(const std::u16string& number)
{
    CVelmoDlg* d = MainDlg();
    if (!d)
        return;
    d->m_strDialText = number;
    if (IContactListDialer* dialer = d->ContactListDialer())
        dialer->SetNumberText(number);
}

bool CMainDlgHost::IsCreditsDestination(const std::u16string& dialCode)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->IsCreditsDestination(dialCode) : false;
}

void CMainDlgHost::EditPhoneContact(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->EditPhoneContact(contact);
}

void CMainDlgHost::SetMessageBoxParent(HWND parent)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_hMessageBoxParent = parent;
}

HWND CMainDlgHost::MessageBoxParent()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_hMessageBoxParent : nullptr;
}

void CMainDlgHost::ClosePhonePicker()
{
    if (CVelmoDlg* d = MainDlg())
        d->CloseCallSideDialog();
}

void CMainDlgHost::RefreshContactPane()
{
    if (CVelmoDlg* d = MainDlg())
        d->RefreshContactPane();
}

bool CMainDlgHost::DrawIconFromStrip(QPainter& painter, int x, int y, int cell)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->DrawIconFromStrip(painter, x, y, cell) : false;
}

void CMainDlgHost::NotifyAudioDevChanged(const GUID& mic, const GUID& speaker, const GUID& appSpeaker)
{
    if (CVelmoDlg* d = MainDlg())
        d->NotifyAudioDevChanged(mic, speaker, appSpeaker);
}

std::u16string CMainDlgHost::CallMeLink()
{
    CVelmoDlg* d = MainDlg();
    return d && d->LoginPane() ? d->LoginPane()->m_strCallMeLink : std::u16string();
}

std::u16string CMainDlgHost::CallMeLinkEnabled()
{
    CVelmoDlg* d = MainDlg();
    return d && d->LoginPane() ? d->LoginPane()->m_strCallMeEnable : std::u16string();
}

float CMainDlgHost::GetMinCreditBalance()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_credits.GetMinCreditBalance() : 0.0f;
}

bool CMainDlgHost::IsAutoRecharge()
{
    CVelmoDlg* d = MainDlg();
    return d && d->m_credits.IsAutoRecharge();
}

// The main window keeps no telephone-time threshold of the sign-in reply: the warning is never due.
DWORD CMainDlgHost::GetMinTelBalance() { return 0; }

std::u16string CMainDlgHost::GetBuyCreditsUrl()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_credits.GetBuyCreditsUrl() : std::u16string();
}

void CMainDlgHost::OnModuleIsClosing(int module, LPARAM value)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnModuleIsClosing(module, value);
}

void CMainDlgHost::OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnVMsgWndNotify(entry, extra);
}

void CMainDlgHost::SendVMsg_OnSendFinish(hist::CVODMgrEntry* entry)
{
    if (CVelmoDlg* d = MainDlg())
        d->SendVMsg_OnSendFinish(entry);
}

void CMainDlgHost::SetPopupContext(int code)
{
    if (CVelmoDlg* d = MainDlg())
        d->m_nPopupContext = code;
}

void CMainDlgHost::ShowPopupMenu(UINT menuId, int x, int y, int edgeX, int edgeY, HWND source, int grayedCommand, HWND owner, int minWidth)
{
    if (CVelmoDlg* d = MainDlg())
        d->ShowPopupMenu(menuId, x, y, edgeX, edgeY, source, grayedCommand, owner, minWidth);
}

void CMainDlgHost::SetLastUsedTree(HWND tree, HWND parent)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetLastUsedTree(tree, parent);
}

void CMainDlgHost::SetTargetUsers(int code, CGUIUsers* users)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetTargetUsers(code, users);
}

CGUIUsers* CMainDlgHost::GetTargetUsers()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetTargetUsers().Detach() : nullptr;
}

void CMainDlgHost::DeleteGroup()
{
    if (CVelmoDlg* d = MainDlg())
        d->DeleteGroup();
}

void CMainDlgHost::BlockOrUnblockContact(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->BlockOrUnblockContact(contact);
}

void CMainDlgHost::RemoveContacts(CGUIUsers* users)
{
    if (CVelmoDlg* d = MainDlg())
        d->RemoveContacts(users);
}

int CMainDlgHost::MainWindowMode()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetVelmoMode() : -1;
}

void CMainDlgHost::CanAddToCall(CGUIUsers* users)
{
    if (CVelmoDlg* d = MainDlg())
        d->CanAddToCall(users);
}

void CMainDlgHost::SendVideoMessageToTargetUsers()
{
    if (CVelmoDlg* d = MainDlg())
        d->SendVideoMessageToTargetUsers();
}

void CMainDlgHost::StartChatWithTargetUsers(int source)
{
    if (CVelmoDlg* d = MainDlg())
        d->StartChatWithTargetUsers(source);
}

void CMainDlgHost::ResendContactRequest(CGUIUser* contact)
{
    if (CVelmoDlg* d = MainDlg())
        d->ResendContactRequest(contact);
}

bool CMainDlgHost::ConfirmBlockedUsers(CGUIUsers* users, HWND owner)
{
    CVelmoDlg* d = MainDlg();
    return d && d->ConfirmBlockedUsers(users, owner);
}

void CMainDlgHost::CloseContactListPopup()
{
    if (CVelmoDlg* d = MainDlg())
        if (CIMMainDlg* pane = d->ContactPane())
            if (CBuddyListDlg* list = pane->BuddyList())
                list->CloseDialerPopup();
}

void CMainDlgHost::CallWSToSetEthnicity(const std::u16string& text)
{
    if (CVelmoDlg* d = MainDlg())
        d->CallWSToSetEthnicity(text);
}

void CMainDlgHost::OpenUrl(const std::u16string& address)
{
    if (CVelmoDlg* d = MainDlg())
        d->OpenUrl(address);
}

void CMainDlgHost::RunVersionUpgrade(const std::u16string& version, const std::u16string& path)
{
    if (CVelmoDlg* d = MainDlg())
        d->RunVersionUpgrade(version, path);
}

CIMLoginDlg* CMainDlgHost::LoginDlg()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->LoginPane() : nullptr;
}

std::u16string CMainDlgHost::GetStatusText(int presence, bool parentheses)
{
    CVelmoDlg* d = MainDlg();
    return d ? CVelmoDlg::GetStatusText(presence, parentheses) : std::u16string();
}

IJabberCtx* CMainDlgHost::MainJabberCtx()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->MainJabberCtx() : nullptr;
}

IJabberCtx* CMainDlgHost::SocialJabberCtx()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->SocialJabberCtx() : nullptr;
}

void CMainDlgHost::WidenForBanner()
{
    if (CVelmoDlg* d = MainDlg())
        d->WidenForBanner();
}

std::u16string CMainDlgHost::GetBannerUrl(int module)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetBannerUrl(module) : std::u16string();
}

PostCallSurveyRecord* CMainDlgHost::GetSurveyRecord()
{
    CVelmoDlg* d = MainDlg();
    return d ? &d->m_surveyRecord : nullptr;
}

int CMainDlgHost::GetBannerMode()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_nBannerMode : 0;
}

bool CMainDlgHost::MakeStripCellBitmap(int cell, DWORD background, BitmapCore& out)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->MakeStripCellBitmap(cell, background, out) : false;
}

int CMainDlgHost::ShowPhoneBookUpdateDlg()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->ShowPhoneBookUpdateDlg() : 0;
}

bool CMainDlgHost::GetContactListView(ContactListView& view)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetContactListView(view) : false;
}

int CMainDlgHost::TargetUsersSource()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetTargetSource() : 0;
}

LRESULT CMainDlgHost::SendToMainDlg(UINT message, WPARAM wParam, LPARAM lParam)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->SendMessage(message, wParam, lParam) : 0;
}

LRESULT CMainDlgHost::OnFacebookConnect(WPARAM source)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->OnFacebookConnect(source) : 0;
}

int CMainDlgHost::RunAddFriendsDlg(HWND parent)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->RunAddFriendsDlg(parent) : win::ui::IDCANCEL;
}

int CMainDlgHost::RunLinkFacebookAccountDlg(HWND parent)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->RunLinkFacebookAccountDlg(parent) : win::ui::IDCANCEL;
}

bool CMainDlgHost::PostToMainDlg(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any thread: only the window id is used, which answers false once the window is gone.
    HWND hwnd = m_hwnd.load();
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

CChatDlg* CMainDlgHost::FindChatWindow(const std::u16string& chatId)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->FindChatWindow(chatId) : nullptr;
}

std::u16string CMainDlgHost::GetActiveChatId()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetActiveChatId() : std::u16string();
}

void CMainDlgHost::SetMyStatus(int presence, bool countStatistic)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetMyStatus(presence, countStatistic);
}

void CMainDlgHost::HandlePriority4JReconnect(int priority)
{
    if (CVelmoDlg* d = MainDlg())
        d->HandlePriority4JReconnect(priority);
}

void CMainDlgHost::StartUpdatePeriodTimer(LONG minutes)
{
    if (CVelmoDlg* d = MainDlg())
        d->StartUpdatePeriodTimer(minutes);
}

void CMainDlgHost::StartGracePeriodTimer(LONG minutes)
{
    if (CVelmoDlg* d = MainDlg())
        d->StartGracePeriodTimer(minutes);
}

void CMainDlgHost::SetReconnectBounds(DWORD activeLow, DWORD activeHigh, DWORD payingLow, DWORD payingHigh)
{
    if (CVelmoDlg* d = MainDlg())
        d->SetReconnectBounds(activeLow, activeHigh, payingLow, payingHigh);
}

void CMainDlgHost::OnCommandEditMyCardPage(const std::u16string& text)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnCommandEditMyCardPage(text);
}

void CMainDlgHost::SignOutOrSignIn()
{
    if (CVelmoDlg* d = MainDlg())
        d->SignOutOrSignIn();
}

void CMainDlgHost::CloseVCallWindow(bool force)
{
    if (CVelmoDlg* d = MainDlg())
        d->CloseVCallWindow(force);
}

void CMainDlgHost::OnExitVELMO()
{
    if (CVelmoDlg* d = MainDlg())
        d->OnExitVELMO();
}

#define VELMO_HOST_ACTION(name)                                                                            \
    void CMainDlgHost::name()                                                                              \
    {                                                                                                      \
        if (CVelmoDlg* d = MainDlg())                                                                      \
            d->name();                                                                                     \
    }
#define VELMO_HOST_TEXT_ACTION(name)                                                                       \
    void CMainDlgHost::name(const std::u16string& text)                                                    \
    {                                                                                                      \
        if (CVelmoDlg* d = MainDlg())                                                                      \
            d->name(text);                                                                                 \
    }
#define VELMO_HOST_CLIENT_ACTION(name)                                                                     \
    void CMainDlgHost::name(const std::u16string& text, ICmdClientReplies* client)                         \
    {                                                                                                      \
        if (CVelmoDlg* d = MainDlg())                                                                      \
            d->name(text, client);                                                                         \
    }
VELMO_COMMAND_ACTIONS(VELMO_HOST_ACTION, VELMO_HOST_TEXT_ACTION, VELMO_HOST_CLIENT_ACTION)
#undef VELMO_HOST_ACTION
#undef VELMO_HOST_TEXT_ACTION
#undef VELMO_HOST_CLIENT_ACTION

void CMainDlgHost::OnCommandChangePassword()
{
    if (CVelmoDlg* d = MainDlg())
        d->OnCommandChangePasswordCmd();
}

void CMainDlgHost::OnCommandVod(const std::u16string& first, const std::u16string& second)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnCommandVod(first, second);
}

void CMainDlgHost::OnCommandVodn(const std::u16string& sender, const std::u16string& id)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnCommandVodn(sender, id);
}

void CMainDlgHost::KeepDeferredCommand(int number, const std::u16string& text)
{
    if (CVelmoDlg* d = MainDlg())
        d->KeepDeferredCommand(number, text);
}

void CMainDlgHost::OnCommandSideCarOpen(const std::u16string& text, int flag)
{
    if (CVelmoDlg* d = MainDlg())
        d->OnCommandSideCarOpen(text, flag != 0);
}

bool CMainDlgHost::DrawEmoticon(QPainter& painter, int x, int y, int index)
{
    CVelmoDlg* d = MainDlg();
    return d && d->DrawIconFromStrip12(index, painter, x, y);
}

int CMainDlgHost::GetNotificationTimeout()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_nNotificationTimeout : kNotificationTimeoutDefault;
}

float CMainDlgHost::GetAddCallerRate()
{
    ICallMgr* calls = GetCallMgr();
    return MainDlg() && calls ? calls->GetAddCallerRate() : 0.0f;
}

bool CMainDlgHost::IsAddCallerCharged()
{
    ICallMgr* calls = GetCallMgr();
    return MainDlg() && calls && calls->IsAddCallerCharged();
}

std::u16string CMainDlgHost::GetRoomName(const std::u16string& roomId)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->GetRoomName(roomId) : std::u16string();
}

bool CMainDlgHost::IsVideoMessageWindowBusy()
{
    CVelmoDlg* d = MainDlg();
    if (!d || !d->IsVideoMessageBusy())
        return false;
    const win::ui::Window* window = d->Modules().videoMessage.window;
    return window && window->isVisible();
}

void CMainDlgHost::SendContactListToUsers(CGUIUsers* recipients, CGUIUsers* contacts)
{
    if (CVelmoDlg* d = MainDlg())
        d->SendContactListToUsers(recipients, contacts);
}

HWND CMainDlgHost::FindDownloadPopupForObject(hist::CVCLRMgrEntry* entry)
{
    CVelmoDlg* d = MainDlg();
    return d ? d->FindDownloadRecForObject(entry) : nullptr;
}
// The upload and download windows are kept in their own maps; what joins here is the save window of a
// recording (no entry), which the close-all question closes without asking.
void CMainDlgHost::AddPopupWindow(hist::CVCLRMgrEntry* entry, HWND window, bool /*download*/)
{
    CVelmoDlg* d = MainDlg();
    win::ui::Window* w = win::ui::Window::FromHandle(window);
    if (!d || entry || !w)
        return;
    CModuleRegistry& reg = d->Modules();
    reg.Prune();
    reg.recordingSaves.emplace_back(w);
}
void CMainDlgHost::RemovePopupWindow(HWND window)
{
    CVelmoDlg* d = MainDlg();
    if (!d)
        return;
    std::erase_if(d->Modules().recordingSaves, [window](const QPointer<win::ui::Window>& w) {
        return !w || w->GetSafeHwnd() == window;
    });
}
void CMainDlgHost::CloseDownloadWindowOf(hist::CVCLRMgrEntry* entry)
{
    if (HWND download = FindDownloadPopupForObject(entry))
        ::PostMessageW(download, WM_CLOSE, 0, 0);
}
void CMainDlgHost::CloseDownloadWindowOf(hist::CFilesMgrEntry* offer)
{
    CVelmoDlg* d = MainDlg();
    if (!d || !offer)
        return;
    if (win::ui::Window* open = d->FindDownloadDlg(offer->m_sId))
        open->SendMessage(WM_CLOSE, 0, 0);
}
// Renaming a recording: its dialog, modal over the recorded calls window.
int CMainDlgHost::RenameRecording(HWND parent, hist::CVCLRMgrEntry* entry, bool onServer)
{
    if (!entry)
        return win::ui::IDCANCEL;
    CRenameRecordingDlg dlg(win::ui::Window::FromHandle(parent), entry, onServer);
    return dlg.DoModal();
}

DWORD CMainDlgHost::GetMaxVMsgLength()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_dwMaxVMsgLength : kMaxVMsgLengthDefault;
}

DWORD CMainDlgHost::GetMaxVMsgReplyLength()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_dwMaxVMsgReplyLength : kMaxVMsgLengthDefault;
}

// Whether the social network's chat session of the main window is signed in.
bool CMainDlgHost::IsFacebookChatConnected()
{
    IJabberCtx* social = SocialJabberCtx();
    return social && social->IsConnected();
}

int CMainDlgHost::GetRecordingValue()
{
    CVelmoDlg* d = MainDlg();
    return d ? d->m_nRecordingValue : 0;
}

int CMainDlgHost::GetSurveyRatio(bool phoneCall)
{
    CVelmoDlg* d = MainDlg();
    if (!d)
        return 0;
    return phoneCall ? d->m_nPhoneSurveyRatio : d->m_nSurveyRatio;
}

void CMainDlgHost::OnCommandCallRecord()
{
    if (CVelmoDlg* d = MainDlg())
        d->PostCallMenuEvent();
}

// The call window shows no device text; its devices are chosen in the window itself.
std::u16string CMainDlgHost::GetCallDevices() { return {}; }
void CMainDlgHost::SetCallDevices(int32_t /*first*/, int32_t /*second*/) {}

bool CMainDlgHost::CheckSignedIn()
{
    CVelmoDlg* d = MainDlg();
    if (!d)
        return false;
    if (d->m_bSignedIn)
        return true;
    CVelmoDlg::ShowNotSignedInBox(d->GetSafeHwnd());
    return false;
}

void CMainDlgHost::OnManageBlockedContacts()
{
    if (CVelmoDlg* d = MainDlg())
        d->SendMessage(WM_COMMAND, kCmdManageBlockedContacts, 0);
}
