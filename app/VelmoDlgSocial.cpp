// The main window's links to the social networks: the user's social values in the extended-roster
// database, the "Connect your Facebook" entry, the Facebook chat session (connect, toggle, reconnect,
// its contacts leaving), linking and unlinking the account, the chat texts kept while the chat was off,
// and the Facebook profile picture as the own picture.
#include "app/FacebookSignIn.h"
#include "app/ModuleWindows.h"
#include "app/SocialTasks.h"
#include "app/VelmoDlg.h"

#include "guidlgs/PublishMsgSocialNetworkDlg.h"
#include "im/JabberCtxFacebook.h"
#include "model/ChatDlg.h"
#include "model/ExtendedRosterItems.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/WebAddress.h"
#include "platform/win/Text.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "platform/threads/Handle.h"
#include "services/HttpRequestHelper.h"
#include "services/NetUsage.h"
#include "services/PocoHttpHelper.h"
#include "services/TaskEx.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

constexpr const WCHAR* kConnectFacebookUserName = u"connectfacebook";
// The remembered Facebook sign-in of the sign-in dialog.
constexpr const WCHAR* kUserSettingsKey = u"Software\\Velmo\\Settings\\User";
constexpr const WCHAR* kRememberedToken = u"fbTk";
constexpr const WCHAR* kRememberedUser = u"fbUs";
// Where a toggle came from: the contact list's selection, else a menu.
constexpr int kToggleFromContactList = 6, kToggleFromMenu = 50;
constexpr int kSelectionContactList = 62;
// The social page's close modes.
constexpr int kCloseModeRefreshFriends = 0, kCloseModeConnectChat = 1, kCloseModeToggle = 2;

// Each percent sign with two hexadecimal digits becomes the character of that code.
std::u16string PercentDecoded(const std::u16string& text)
{
    auto hex = [](char16_t c) {
        return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    };
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char16_t>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The social network's logout page, asked from the shared web worker, so that a page that is slow to
// answer holds neither the main window nor, beyond the limit, the worker and the exit.
class CTaskEx_SocialLogout final : public CTaskEx {
public:
    CTaskEx_SocialLogout(std::u16string url, DWORD limitMs) : m_url(std::move(url)), m_limitMs(limitMs) {}
    // The answer is not used: the chat is off whatever the page says.
    void Run(IUnknown*) override
    {
        DWORD status = 0;
        CHttpRequestHelper::PostRequest(m_url, &status, m_limitMs);
    }

private:
    const std::u16string m_url;
    const DWORD m_limitMs;
};

} // namespace

int CVelmoDlg::LoadSocialSettings()
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params)
        return -1;
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (!store)
        return 0;
    std::map<std::u16string, std::u16string> values;
    for (const WCHAR* name : CGlobalParams::UserParamNames())
        values[name] = store->GetUserDefinedParam(name);
    params->LoadUserParams(values);
    if (!params->m_Facebook.m_sAccessToken.empty() && params->m_bConnectFacebookChat)
        ConnectFacebookJabber(true);
    else
        ShowConnectFacebookEntry(true);
    return 0;
}

void CVelmoDlg::SaveSocialSettings()
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (!params || !store)
        return;
    for (const auto& [name, value] : params->CollectUserParams())
        store->SetUserDefinedParam(name, value);
}

void CVelmoDlg::ShowConnectFacebookEntry(bool show)
{
    CObjPtr<CGUIUser> entry;
    {
        // Looked up and made in one step, so that there is never a second one.
        CriticalSectionLock lock(GetUserDirectoryLock());
        entry = GetUserDirectory().Lookup(kConnectFacebookUserName);
        if (!entry) {
            entry = new CGUIUser;
            entry->SetJid(std::u16string(kPrefixConnectFacebook) + kConnectFacebookUserName);
            GetUserDirectory().SetAt(entry->GetUserName(), entry);
        }
    }
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    if (!show) {
        // The entry leaves the list; the directory keeps it.
        if (list)
            list->RemoveUser(entry.Get());
        return;
    }
    entry->SetDisplayName(i18n::MsgCatalog::GetText(u"Facebook Friends"));
    const bool before = m_pJabberFB && m_pJabberFB->HasConnected();
    entry->m_sStatusText = i18n::MsgCatalog::GetText(before ? u"Reconnect your Facebook" : u"Connect your Facebook");
    entry->m_nPreviousPresence = entry->m_nPresence;
    entry->m_nPresence = PRESENCE_ONLINE;
    if (list)
        list->AddUser(entry.Get());
    if (m_bSocialBannerRefresh) {
        m_bSocialBannerRefresh = FALSE;
        m_nSocialBannerRefreshValue = 0;
    }
}

bool CVelmoDlg::ConnectFacebookJabber(bool showProgress)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    const FacebookParams& facebook = params->m_Facebook;
    if (facebook.m_sAccessToken.empty() || !params->m_bConnectFacebookChat)
        return false;
    if (showProgress && m_bSocialBannerRefresh != TRUE) {
        m_bSocialBannerRefresh = TRUE;
        UpdateSocialBanner();
    }
    if (facebook.m_sAppId.empty()) {
        // The page gets the application id; its closing connects again.
        OpenSocialPage(false, kCloseModeConnectChat, -1);
        return false;
    }
    // Which Facebook friends have accounts here, asked once this window's queue gets to it.
    PostFindFacebookFriends();
    // Never logged: it holds the token.
    const std::u16string credentials = u"\"access_token\":\"" + facebook.m_sAccessToken + u"\",\"FacebookAPIId\":\"" +
                                       facebook.m_sAppId + u"\"";
    if (m_pJabberFB)
        m_pJabberFB->Init(GetSignedInUser()->GetUserName(), credentials, u"home");
    UpdateSocialBanner();
    return true;
}

void CVelmoDlg::ScheduleFacebookReconnect(UINT elapse) { SetTimer(16, elapse); }

LRESULT CVelmoDlg::OnToggleFacebookChat(int source, int)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    FacebookParams& facebook = params->m_Facebook;
    if (m_pJabberFB && m_pJabberFB->IsConnected()) {
        m_pJabberFB->Disconnect(true);
        facebook.m_sAccessToken.clear();
        params->m_bConnectFacebookChat = 0;
        // Signs the user out of the social network's pages too; only a web address is asked.
        if (IsWebAddress(facebook.m_sAppLink)) {
            try {
                NetUsage none; // no answer comes back
                ComPtr<CTaskEx> logout(new CTaskEx_SocialLogout(params->GetFacebookLogoutUrl(), m_dwSocialLogoutLimitMs));
                logout->PostToWorker(none);
            } catch (...) {
                LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnToggleFacebookChat() - the logout page was not asked");
            }
        }
        RemoveFacebookChatContacts();
        SaveSocialSettings();
        UpdateSocialBanner();
        return 0;
    }
    if (!facebook.m_sAccessToken.empty()) {
        params->m_bConnectFacebookChat = 1;
        if (ConnectFacebookJabber(true))
            ShowConnectFacebookEntry(false);
        else
            params->m_bConnectFacebookChat = 0;
        return 0;
    }
    OpenSocialPage(true, kCloseModeToggle, source);
    return -1;
}

bool CVelmoDlg::IsFacebookChatActive() const
{
    return m_pJabberFB && (m_pJabberFB->IsConnected() || m_pJabberFB->IsConnecting());
}

void CVelmoDlg::RemoveFacebookChatContacts()
{
    UserMap& directory = GetUserDirectory();
    const auto users = directory.Entries();
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    for (size_t i = users.size(); i-- > 0;) {
        const auto& [key, user] = users[i];
        if (!user || user->GetUserType() != USER_FACEBOOK)
            continue;
        directory.SetAt(key, nullptr);
        if (list)
            list->RemoveUser(user.Get());
    }
    if (CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr)
        tree->SetGroupBy(tree->m_nGroupBy, TRUE, TRUE);
    ForEachChatDlg([](const std::u16string&, CChatDlg* chat) {
        if (!chat)
            return true;
        chat->ReloadContactPicker();
        CObjPtr<CGUIUsers> session;
        chat->GetChatSession(session);
        const CObjPtr<CGUIUser> first = session && session->GetCount() ? session->GetAt(0) : CObjPtr<CGUIUser>();
        if (first && first->GetUserType() == USER_FACEBOOK)
            chat->OnUserLeft(first.Get());
        return true;
    });
}

void CVelmoDlg::OnUnlinkFacebook()
{
    if (!IsFacebookChatActive()) {
        OnToggleFacebookChat(m_nTargetSource == kSelectionContactList ? kToggleFromContactList : kToggleFromMenu, 0);
        return;
    }
    if (RunUnlinkFacebookAccountDlg(GetSafeHwnd()) != win::ui::IDOK)
        return;
    ForgetRememberedFacebookSignIn();
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_Facebook.m_sAccessToken.clear();
    params->m_Facebook.m_sFacebookId.clear();
    if (IsWebAddress(params->m_Facebook.m_sAppLink))
        ReplaceLogoutPage();
    OnSignOut();
}

void ForgetRememberedFacebookSignIn()
{
    CRegSettings user;
    if (user.OpenKey(HKEY_CURRENT_USER, kUserSettingsKey, false, KEY_ALL_ACCESS)) {
        user.DeleteValue(kRememberedToken);
        user.DeleteValue(kRememberedUser);
    }
}

void CVelmoDlg::OnLinkToFacebook()
{
    if (RunLinkFacebookAccountDlg(GetSafeHwnd()) == win::ui::IDOK)
        OnSignOut();
}

int CVelmoDlg::RunUnlinkFacebookAccountDlg(HWND parent)
{
    const auto& run = CurrentModuleFactories().runUnlinkFacebookAccount;
    return run ? run(parent) : win::ui::IDCANCEL;
}

int CVelmoDlg::RunLinkFacebookAccountDlg(HWND parent)
{
    const auto& run = CurrentModuleFactories().runLinkFacebookAccount;
    return run ? run(parent) : win::ui::IDCANCEL;
}

void CVelmoDlg::SendFacebookOfflineChats()
{
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (!store)
        return;
    const CObjPtr<CMapOfflineChat> chats = store->GetFacebookOfflineChat();
    if (m_pJabberFB && m_pJabberFB->IsConnected() && chats && chats->GetCount() > 0) {
        for (const auto& [position, chat] : chats->Entries()) {
            if (!chat)
                continue;
            // Found without being made: a text for someone no longer a friend is dropped.
            if (const CObjPtr<CGUIUser> contact = m_pJabberFB->GetUserEx(false, CGUIUser::UserNameFromJid(chat->m_sJid), false))
                m_pJabberFB->SendChatMsg(contact.Get(), chat->m_sText, false, u"", nullptr, u"", false, nullptr);
        }
    }
    store->DBRemoveOfflineFBChat();
}

void CVelmoDlg::DownloadFacebookPicture()
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    const FacebookParams& facebook = params->m_Facebook;
    if (!facebook.m_bSignedInWithFacebook || facebook.m_sProfileImage.empty())
        return;
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    if (m_bAccountCreated)
        me->SetDisplayName(PercentDecoded(params->GetCookieValue(5)));
    // Only a web address is fetched.
    if (!IsWebAddress(facebook.m_sProfileImage) || !CampaignWorker())
        return;
    ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CWorkerTask_DownLoadFacebookImage(
        GetSafeHwnd(), win::Utf16ToUtf8(facebook.m_sProfileImage), me->GetUserName(), !me->m_Picture.IsEmpty()));
    CampaignWorker()->Push(task.Get());
}

LRESULT CVelmoDlg::OnSelfPictureDownloaded(BitmapCore* picture, int)
{
    if (!picture)
        return 0;
    std::unique_ptr<BitmapCore> taken(picture);
    SetOwnPicture(*taken);
    GetSignedInUser()->NotifyChanged(USER_CHANGE_PHOTO);
    return 0;
}

void CVelmoDlg::UpdateSocialBanner()
{
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    if (!list)
        return;
    list->m_bFacebookLoading = m_bSocialBannerRefresh ? 1 : 0;
    list->UpdateSocialBanner();
}

bool CVelmoDlg::TakeSocialBannerRefreshMark()
{
    const bool marked = m_bSocialBannerRefresh != FALSE;
    m_bSocialBannerRefresh = FALSE;
    m_nSocialBannerRefreshValue = 0;
    return marked;
}

void CVelmoDlg::OpenSocialPage(bool showAtOnce, int closeMode, int source)
{
    DestroySocialPage();
    auto page = std::make_unique<CPublishMsgSocialNetworkDlg>(
        this, showAtOnce ? CPublishMsgSocialNetworkDlg::kModeShowAtOnce : CPublishMsgSocialNetworkDlg::kModeHidden);
    page->m_nCloseMode = closeMode;
    page->m_nSource = source;
    page->m_bOpenedByMain = TRUE;
    m_pSocialPage = std::move(page);
    bool made = false;
    try {
        made = s_pfnCreateSocialPage && s_pfnCreateSocialPage(*m_pSocialPage);
    } catch (const std::exception&) {
        // Its first request could not be sent (no web worker): no page then.
    }
    if (!made) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OpenSocialPage() - the social page was not made");
        DestroySocialPage();
    }
}

// Timer 17: the hidden page hands back a fresh friend list, whose closing matches the friends again.
void CVelmoDlg::RefreshFacebookFriends() { OpenSocialPage(false, kCloseModeRefreshFriends, -1); }

bool (*CVelmoDlg::s_pfnCreateSocialPage)(CPublishMsgSocialNetworkDlg&) = [](CPublishMsgSocialNetworkDlg& page) {
    return page.Create() != FALSE;
};

void CVelmoDlg::DestroySocialPage()
{
    m_pClosedSocialPage.reset();
    if (!m_pSocialPage)
        return;
    // A page replaced on purpose reports nothing to go on with.
    m_bReplacingSocialPage = true;
    if (m_pSocialPage->GetSafeHwnd())
        m_pSocialPage->DestroyWindow();
    m_bReplacingSocialPage = false;
    m_pSocialPage.reset();
}

void CVelmoDlg::OnSocialPageClosed(int closeMode)
{
    if (m_bReplacingSocialPage)
        return;
    // The page reports from inside its own destruction: it is deleted with the next page.
    m_pClosedSocialPage = std::move(m_pSocialPage);
    const bool completed = !CGlobalParams::GetInstance()->m_Facebook.m_sAccessToken.empty();
    if (!completed) {
        if (m_bSocialBannerRefresh) {
            m_bSocialBannerRefresh = FALSE;
            m_nSocialBannerRefreshValue = 0;
            UpdateSocialBanner();
        }
        return;
    }
    if (closeMode == kCloseModeRefreshFriends)
        PostFindFacebookFriends();
    else if (closeMode == kCloseModeConnectChat)
        ConnectFacebookJabber(true);
    else if (closeMode == kCloseModeToggle)
        OnToggleFacebookChat(0, 0);
}

std::string (*CWorkerTask_DownLoadFacebookImage::s_pfnDownload)(const std::string&) = &PocoHttpHelper::GetBitmapFromURL;

CWorkerTask_DownLoadFacebookImage::CWorkerTask_DownLoadFacebookImage(HWND mainDlg, std::string url,
                                                                     std::u16string ownUserName, bool ownHasPicture)
    : m_hMainDlg(mainDlg), m_sUrl(std::move(url)), m_sOwnUserName(std::move(ownUserName)),
      m_bOwnHasPicture(ownHasPicture)
{
    // The signed-in user's folder is read here, on the GUI thread.
    m_ownPictures.InitFolder(false);
}

void CWorkerTask_DownLoadFacebookImage::Run()
{
    HANDLE cached = INVALID_HANDLE_VALUE;
    m_ownPictures.Open(m_sOwnUserName, cached, true);
    if (cached == INVALID_HANDLE_VALUE && !m_bOwnHasPicture) {
        const std::string bytes = s_pfnDownload ? s_pfnDownload(m_sUrl) : std::string();
        if (!bytes.empty()) {
            auto picture = std::make_unique<BitmapCore>();
            if (picture->LoadFromImageBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()) &&
                ::PostMessageW(m_hMainDlg, CVelmoDlg::kMsgSelfPictureDownloaded,
                               reinterpret_cast<WPARAM>(picture.get()), 0))
                picture.release(); // the main window owns it now
        }
    }
    if (cached != INVALID_HANDLE_VALUE)
        CloseHandle(cached);
}
