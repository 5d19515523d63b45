// The main window's contacts: the one way from a jid or user id to the shared contact, adding and
// removing contacts in the contact pane, blocking, the roster the main XMPP context delivers, and the
// small services many windows call (showing the window, its default placement, the own addresses,
// the contact tree's per-group values, the notification switches, the timer kill at sign-out).
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "app/VCallHostsRegistrar.h"
#include "guiutils/GuiNotifier.h"
#include "im/JabberCtxVelmo.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MFCMgr.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Screen.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"
#include "platform/win/Text.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"
#include "vcall/VideoCallMgr.h"

#include <QGuiApplication>

#include <exception>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The subscription flag of a blocked contact, and the change kind its observers hear.
constexpr DWORD kChangeBlocked = 0x4000;
// The contact list's view states chosen at the first roster: the service's contacts, all contacts,
// the social network's.
constexpr int kViewAll = 0, kViewService = 1, kViewSocial = 2;
// The value "version" that the first empty roster writes.
constexpr char16_t kVersionKey[] = u"software\\velmo\\main";

// Runs the find-users-after-registration request on the GUI thread, after the roster's own work.
class CTaskGui_FindUsersAfterRegisration : public CTaskGui {
public:
    explicit CTaskGui_FindUsersAfterRegisration(CVelmoDlg* dlg) : m_hDlg(dlg->GetSafeHwnd()) {}
    void Execute() override
    {
        // The window may be gone by the time the queue runs the task.
        if (win::ui::Window* window = m_hDlg && ::IsWindow(m_hDlg) ? win::ui::Window::FromHandle(m_hDlg) : nullptr)
            if (auto* dlg = dynamic_cast<CVelmoDlg*>(window))
                dlg->CallFindUsersAfterRegistration();
    }

private:
    HWND m_hDlg;
};

} // namespace

CObjPtr<CGUIUser> CVelmoDlg::GetUserByJid(bool isJid, const std::u16string& text, bool create)
{
    if (text.empty())
        return {};
    if (!isJid) {
        // A user name: the directory's key as it stands, not the user part of a jid.
        int created = 0;
        if (CObjPtr<CGUIUser> known = GetOrCreateUser(text, created, false))
            return known;
    }
    if (m_pJabberCtx)
        return m_pJabberCtx->GetUserEx(true, text, create);
    int created = 0;
    return GetOrCreateUser(text, created, true);
}

CObjPtr<CGUIUser> CVelmoDlg::GetUserById(const std::u16string& jid, bool create) { return GetUserByJid(true, jid, create); }

CObjPtr<CGUIUser> CVelmoDlg::GetUserByIdAndDomain(const std::u16string& id, const std::u16string& domain, bool create)
{
    if (!domain.empty())
        return GetUserByJid(true, id + u"@" + domain, create);
    return GetUserByJid(false, id, create);
}

void CVelmoDlg::SetUserBlocked(CGUIUser* contact, bool blocked, bool skipPrivacyList, bool notify)
{
    if (contact) {
        const DWORD flags = contact->m_dwSubscription;
        if (blocked) {
            contact->SetSubscriptionFlags(flags | kSubscriptionBlocked);
            if (m_pJabberCtx)
                m_pJabberCtx->SendDisconnectToUser(contact);
        } else {
            contact->SetSubscriptionFlags(flags & ~kSubscriptionBlocked);
        }
        if (!skipPrivacyList && m_pJabberCtx)
            m_pJabberCtx->SetBlacklist();
        if (notify)
            contact->NotifyChanged(kChangeBlocked);
    }
    if (m_pMainDlg)
        m_pMainDlg->UpdateControls();
}

void CVelmoDlg::AddUsers(CGUIUsers* contacts, bool useMainTree)
{
    const CObjPtr<CGUIUsers> keep(contacts);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::AddUsers() - spUsers count : %ld",
             static_cast<int32_t>(contacts ? contacts->GetCount() : 0));
    if (!contacts)
        return;
    try {
        // The saved tree's record cannot name a tree of its own: the contacts go to the main list.
        (void)useMainTree;
        CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
        if (list) {
            CObjPtr<CGUIUsers> top;
            if (list->GetTree().m_bShowMostFrequent)
                top = CMFCMgr::GetTopContacts();
            list->AddUsers(contacts, top.Get());
        }
        for (const auto& [key, user] : contacts->Entries())
            if (user)
                user->Attach(this);
    } catch (const std::exception& e) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::AddUsers() - %s", win::Utf8ToUtf16(e.what()).c_str());
    }
}

void CVelmoDlg::OnJabberRoster(CGUIUsers* contacts, bool listed)
{
    const CObjPtr<CGUIUsers> keep(contacts);
    const bool hasUsers = contacts && contacts->GetCount() > 0;
    if (hasUsers && !listed) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnJabberRoster() - adding users to roster");
        AddUsers(contacts, true);
    }
    if (m_bFirstRosterHandled) {
        if (hasUsers)
            m_bRosterHasUsers = TRUE;
        return;
    }
    PostMessage(kMsgRunPendingCommands, 0, 0);
    m_bFirstRosterHandled = TRUE;
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    int view = kViewService;
    if (m_bNewRegistration) {
        ComPtr<CTaskGui> task(new CTaskGui_FindUsersAfterRegisration(this));
        PostGuiTask(task.Get());
        m_bNewRegistration = FALSE;
        view = kViewAll;
    } else if (!hasUsers) {
        CGlobalParams* params = CGlobalParams::GetInstance();
        view = params && !params->m_Facebook.m_sAccessToken.empty() ? kViewSocial : kViewAll;
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::OnJabberRoster() - modifying registry version even though upgrade popup is not displayed");
        CRegSettings key;
        if (key.OpenKey(HKEY_CURRENT_USER, kVersionKey, true, KEY_ALL_ACCESS))
            key.WriteString(u"version", GetAppVersionString());
    }
    if (list)
        list->SelectList(view);
    ShowUpgradePopup();
    if (m_nWelcomePopupVersion != -1 && !m_bWelcomeVersionStored) {
        if (CExtendedRosterMgr* db = CExtendedRosterMgr::GetInstance()) {
            db->DBUpdateWelcomePopupsVersions(m_nWelcomePopupVersion);
            m_bWelcomeVersionStored = TRUE;
        }
    }
    if (!m_bWelcomeDlgOpen)
        PostMessage(kMsgShowWelcomeDlg, 0, 0);
    PostMessage(kMsgRefreshLastGroupItem, 0, 0);
    PostGetPushableRoster();
}

void CVelmoDlg::RemoveUsers(CGUIUsers* contacts)
{
    const CObjPtr<CGUIUsers> keep(contacts);
    if (!contacts)
        return;
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        list->RemoveUsers(contacts);
    for (const auto& [key, user] : contacts->Entries())
        if (user)
            OnContactRemoved(user.Get(), false, false);
}

void CVelmoDlg::OnContactRemoved(CGUIUser* contact, bool, bool)
{
    if (!contact)
        return;
    NotifyUserState(contact, 1, 5);
    RefreshContactPane();
}

void CVelmoDlg::SetIPExternal(const std::u16string& address)
{
    CallMgr().SetAddress(address, true);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"SetIPExternal: %s", address.c_str());
}

int CVelmoDlg::GetGroupValue(const std::u16string& group) const
{
    int value = 1;
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        if (!list->GetTree().GetGroupState(group, value))
            value = 1;
    return value;
}

void CVelmoDlg::SetGroupValue(const std::u16string& group, int value)
{
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        list->GetTree().SetGroupState(group, value);
}

bool CVelmoDlg::IsNotificationEnabled(int kind)
{
    if (kind < 0 || kind > 3)
        return true;
    // Every switch stays on when the group cannot be read.
    CSettingsReg::CNotifications n;
    n.Reset();
    n.Load();
    const int32_t values[] = {n.LoggedIn, n.VideoMsg, n.SendFiles, n.ChatMsg};
    return values[kind] != 0;
}

LRESULT CVelmoDlg::OnEndRecordingMsg(WPARAM, LPARAM)
{
    if (!m_bSignedIn || m_bExiting)
        return -1;
    RunEndRecordingDlg();
    return 0;
}

LRESULT CVelmoDlg::OnCloseCallPopupMsg(WPARAM, LPARAM)
{
    KillVideoCallPopup();
    return 0;
}

LRESULT CVelmoDlg::OnCallCancelledByMsg(WPARAM text, LPARAM)
{
    const auto* id = reinterpret_cast<const std::u16string*>(text);
    KillRoomPopup(id ? *id : std::u16string());
    return 0;
}

void CVelmoDlg::ShowMainWindow(bool front)
{
    // While a first-run flow runs for an installation that never remembered an account, the window
    // stays hidden and only takes the stored language.
    const bool firstRun = !m_bFirstRunFlowDone && CIMLoginDlg::NoAccountEverRemembered();
    if (firstRun) {
        hide();
        if (!m_bSignedIn) {
            // An unset language (-1 or 1) reads as the default one.
            ChangeUiLanguage(i18n::Locale::ReadStoredLanguage());
        }
    } else {
        if (isMinimized())
            showNormal();
        else
            show();
        if (!m_bSignedIn && !m_bFirstRunFlowDone && m_pLoginDlg)
            m_pLoginDlg->ReadRegistryParams();
        if (front)
            BringToFront(this);
    }
    // A window left off the work area of a single screen comes back to its stored place.
    const RECT window = GetWindowRect();
    const RECT work = win::ui::GetWorkArea();
    const bool meets = window.left < work.right && window.right > work.left && window.top < work.bottom &&
                       window.bottom > work.top;
    if (!meets && QGuiApplication::screens().size() <= 1)
        PlaceWindow(firstRun);
    if (m_pMainDlg)
        LayoutPanes();
}
