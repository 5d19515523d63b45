// The main window's friend matching: which of the user's Facebook friends have service accounts, the
// group "Facebook friends on Velmo" of their Facebook chat contacts, the account look-up of one such
// contact for adding it as an account contact, and the refresh cycle of timer 17.
#include "app/FacebookMatchingReply.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/TreeCtrl.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "services/SoapMethods.h"

#include <algorithm>
#include <cstdint>
#include <set>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

using i18n::MsgCatalog;

namespace {

constexpr char16_t kFriendsOnVelmoGroup[] = u"Facebook friends on Velmo";
// The longest time a window timer takes.
constexpr uint64_t kLongestTimerMs = 0x7FFFFFFF;

// Runs the friend matching on the GUI thread, on the main window found when it runs.
class CTaskGui_FindFacebookVelmoFriends : public CTaskGui {
public:
    void Execute() override
    {
        if (CVelmoDlg* dlg = GetMainDlg())
            dlg->CallWBFindFacebookVelmoUsers();
    }
};

// Timer 17 paces the matching by the sign-in reply's refresh minutes. A period that is not positive
// (the reply gave none) leaves the timer off: it would wrap to weeks.
void ArmFriendsTimer(CVelmoDlg& dlg, int32_t minutes)
{
    if (minutes <= 0)
        return;
    const uint64_t ms = std::min<uint64_t>(static_cast<uint64_t>(minutes) * 60000u, kLongestTimerMs);
    dlg.SetTimer(kTimerFacebookFriends, static_cast<UINT>(ms));
}

// The Facebook chat contact of a user name, when the user directory holds one.
CObjPtr<CGUIUser> KnownUser(const std::u16string& userName)
{
    int created = 0;
    return GetOrCreateUser(userName, created, false);
}

} // namespace

void CVelmoDlg::PostFindFacebookFriends()
{
    ComPtr<CTaskGui> task(new CTaskGui_FindFacebookVelmoFriends);
    PostGuiTask(task.Get());
}

void CVelmoDlg::CallWBFindFacebookVelmoUsers()
{
    const FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    if (fb.m_sFriends.empty())
        return;
    try {
        SOAPUtils::Matching::CInput_FacebookMatching request;
        request.text() = AccountIqBody({{u"fbid", CGlobalParams::GetInstance()->GetLinkedFacebookId()},
                                        {u"fblist", fb.m_sFriends}});
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CallWBFindFacebookVelmoUsers CFindFacebookVelmoUsers");
        m_findFacebookVelmoUsers.m_usage.Init(GUID{});
        request.Send(&m_findFacebookVelmoUsers, SOAPUtils::COwner{m_findFacebookVelmoUsers.m_usage});
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"Unknown exception in %s", u"CVelmoDlg::CallWBFindFacebookVelmoUsers()");
    }
}

void CVelmoDlg::CFindFacebookVelmoUsers::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    CVelmoDlg& dlg = m_dlg;
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    if (!roster)
        return;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CFindFacebookVelmoUsers::OnSoapRes");
    // The friends matched before; those matched again (and not removed by the user) leave the set.
    std::set<std::u16string> previous;
    for (const auto& [key, jid] : dlg.m_facebookVelmoFriends)
        previous.insert(key);
    dlg.m_facebookVelmoFriends.clear();
    const std::u16string all = MsgCatalog::GetText(u"All");
    try {
        ForEachFacebookMatch(reply, [&](const FacebookMatch& match) {
            const std::u16string key = u"-" + match.fbid;
            dlg.m_facebookVelmoFriends[key] = match.velmoid + u"@" + match.domain;
            if (const CObjPtr<CGUIUser> contact = KnownUser(key)) {
                contact->SetServiceId(match.velmoid);
                contact->SetGroups({all});
                dlg.ApplyFacebookFriendGroup(contact.Get());
                contact->AddGroup(u"Facebook");
            }
            if (!roster->IsFacebookVelmoRemoved(key))
                previous.erase(key);
        });
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"Unknown exception in %s", u"CVelmoDlg::CFindFacebookVelmoUsers::OnSoapRes()");
    }
    const int32_t minutes = CGlobalParams::GetInstance()->m_Facebook.m_nUsersRefresh;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CFindFacebookVelmoUsers::OnSoapRes settimer for %d()", minutes);
    const std::u16string group = MsgCatalog::GetText(kFriendsOnVelmoGroup);
    for (const std::u16string& key : previous)
        if (const CObjPtr<CGUIUser> contact = KnownUser(key))
            dlg.RemoveUserFromGroup(contact.Get(), group);
    ArmFriendsTimer(dlg, minutes);
}

void CVelmoDlg::CFindFacebookVelmoUsers::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    const int32_t minutes = CGlobalParams::GetInstance()->m_Facebook.m_nUsersRefresh;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CFindFacebookVelmoUsers::OnWebErr");
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CFindFacebookVelmoUsers::OnWebErr settimer for %d()", minutes);
    ArmFriendsTimer(m_dlg, minutes);
}

void CVelmoDlg::ApplyFacebookFriendGroup(CGUIUser* contact)
{
    if (!contact)
        return;
    const std::u16string name = contact->GetUserName();
    const auto it = m_facebookVelmoFriends.find(name);
    if (it == m_facebookVelmoFriends.end())
        return;
    contact->SetServiceId(it->second);
    if (!CExtendedRosterMgr::GetInstance()->IsFacebookVelmoRemoved(name))
        contact->AddGroup(MsgCatalog::GetText(kFriendsOnVelmoGroup));
}

void CVelmoDlg::RequestVelmoIdByFacebookId(CGUIUser* contact)
{
    if (!contact)
        return;
    m_velmoIdByFbId.m_pFacebookContact = contact;
    // The service knows the Facebook id without the chat user name's dashes.
    std::u16string id = contact->GetUserName();
    std::erase(id, u'-');
    try {
        SOAPUtils::Matching::CInput_VelmoIDByFBID request;
        request.text() = AccountIqBody({{u"fbid", id}});
        m_velmoIdByFbId.m_usage.Init(GUID{});
        request.Send(&m_velmoIdByFbId, SOAPUtils::COwner{m_velmoIdByFbId.m_usage});
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"Unknown exception in %s", u"CVelmoDlg::RequestVelmoIdByFacebookId()");
    }
}

void CVelmoDlg::CVelmoIDByFBID::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    const CObjPtr<CGUIUser> pending = m_pFacebookContact;
    if (!pending || !CExtendedRosterMgr::GetInstance())
        return;
    FacebookMatch found;
    try {
        ReadVelmoIdReply(reply, found);
    } catch (...) {
        found = {};
    }
    CObjPtr<CGUIUser> account;
    if (!found.velmoid.empty() && !found.domain.empty()) {
        account = m_dlg.GetUserByIdAndDomain(found.velmoid, found.domain, true);
    } else {
        const auto it = m_dlg.m_facebookVelmoFriends.find(pending->GetUserName());
        account = m_dlg.GetUserByJid(true, it == m_dlg.m_facebookVelmoFriends.end() ? std::u16string() : it->second, true);
    }
    OfferAccount(account, true);
}

void CVelmoDlg::CVelmoIDByFBID::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    const CObjPtr<CGUIUser> pending = m_pFacebookContact;
    if (!pending)
        return;
    // The account the last matching named for this friend.
    const auto it = m_dlg.m_facebookVelmoFriends.find(pending->GetUserName());
    if (it == m_dlg.m_facebookVelmoFriends.end())
        return;
    OfferAccount(m_dlg.GetUserByJid(true, it->second, true), false);
}

void CVelmoDlg::CVelmoIDByFBID::OfferAccount(const CObjPtr<CGUIUser>& account, bool askWhenContact)
{
    const CObjPtr<CGUIUser> pending = m_pFacebookContact;
    if (!account || !pending)
        return;
    if (askWhenContact && account->IsContact()) {
        CMessageBoxDlg box(nullptr, kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                           MsgCatalog::GetText(u"This user already exists in your contact list."), false);
        box.DoModal();
    } else {
        const auto& run = CurrentModuleFactories().runAddUser;
        if (!run || run(&m_dlg, account.Get(), &m_dlg, 0) == win::ui::IDCANCEL)
            return;
    }
    // The Facebook friend is an account contact now: it leaves the matched friends' group for good.
    CExtendedRosterMgr::GetInstance()->DBUpdateFacebookVelmoUser(pending->GetUserName(), pending->GetServiceId());
    m_dlg.RemoveUserFromGroup(pending.Get(), MsgCatalog::GetText(kFriendsOnVelmoGroup));
    m_dlg.RegroupContactTree();
}

LRESULT CVelmoDlg::OnRefreshLastGroupItem(WPARAM, LPARAM)
{
    CGroupTree* tree = MainTree();
    const HTREEITEM item = CGroupTree::s_hLastGroupItem;
    if (!tree || !item || tree->GetItemState(item, win::ui::TVIS_EXPANDED) & win::ui::TVIS_EXPANDED)
        return 0;
    tree->SendMessage(win::ui::TVM_EXPAND, win::ui::TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    tree->SendMessage(win::ui::TVM_EXPAND, win::ui::TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
    return 0;
}
