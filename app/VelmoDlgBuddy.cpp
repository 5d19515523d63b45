// The main window's buddy entry (the promotional pseudo contact with the service's newest promotional
// video message), its phone-book contact commands (add, edit, remove, behind the phone-book update
// window while that is due) and the contact clean-ups of a session's end.
#include "app/BuddyUser.h"
#include "app/VelmoDlg.h"

#include "guiutils/MarkupText.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/VODMgr.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

void CVelmoDlg::ShowBuddyEntry(bool show)
{
    CObjPtr<CGUIUser> buddy;
    {
        // Looked up and made in one step, so that there is never a second one.
        CriticalSectionLock lock(GetUserDirectoryLock());
        buddy = GetUserDirectory().Lookup(kBuddyUserName);
        if (!buddy) {
            buddy = new CBuddyUser;
            buddy->SetJid(std::u16string(kPrefixBuddy) + kBuddyUserName);
            GetUserDirectory().SetAt(buddy->GetUserName(), buddy);
        }
    }
    CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr;
    if (!show) {
        // The entry leaves the list (which stops observing it); the directory keeps it.
        if (tree)
            tree->RemoveUser(buddy.Get(), TRUE);
        return;
    }
    const auto text = m_buddyStatusTexts.find(i18n::Locale::Get().GetLanguage());
    buddy->m_sStatusText = text == m_buddyStatusTexts.end() ? std::u16string() : text->second;
    buddy->SetDisplayName(i18n::MsgCatalog::GetText(u"Call friends not on Velmo"));
    // The entry always shows as online, whatever the connection.
    buddy->m_nPreviousPresence = m_bXmppConnected ? PRESENCE_ONLINE : PRESENCE_OFFLINE;
    buddy->m_nPresence = PRESENCE_ONLINE;
    buddy->m_bHasVideoMessage = GetLatestBuddyVideoMessage() ? 1 : 0;
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        list->AddUser(buddy.Get());
    if (tree)
        tree->SetGroupBy(tree->m_nGroupBy, TRUE, TRUE);
}

CObjPtr<CGUIUser> CVelmoDlg::FindBuddyEntry() { return GetUserDirectory().Lookup(kBuddyUserName); }

hist::DynObjPtr<hist::CVODMgrEntry> CVelmoDlg::GetLatestBuddyVideoMessage()
{
    hist::CVODMgrEntry* latest = nullptr;
    hist::GetVODMgr()->ForEach([&](hist::CVODMgrEntry* entry) {
        if (!entry->m_pUsers || entry->m_pUsers->GetCount() == 0)
            return;
        const CObjPtr<CGUIUser> first = entry->m_pUsers->GetAt(0);
        if (!first || first->GetUserType() != USER_BUDDY)
            return;
        // On equal time stamps the one met first stays.
        if (!latest || entry->m_ftTime > latest->m_ftTime)
            latest = entry;
    });
    return hist::DynObjPtr<hist::CVODMgrEntry>(latest);
}

int CVelmoDlg::ShowPhoneBookUpdateDlg()
{
    if (!m_bPhoneBookUpdateOption)
        return 0;
    if (m_pPhoneBookUpdateDlg)
        return 1;
    m_pPhoneBookUpdateState = new CPhoneBookUIState(CPhoneBookUIState::kSent, nullptr);
    // The update window is remembered while it is shown.
    ShowModule(MODULE_PHONE_BOOK_UPDATE, nullptr, u"", nullptr, 0, u"", 0);
    return 1;
}

void CVelmoDlg::OnAddPhoneContact() { EditPhoneContact(nullptr); }

LRESULT CVelmoDlg::OnEditTargetPhoneContact(WPARAM, LPARAM)
{
    const CObjPtr<CGUIUser> first = FirstTargetUser();
    if (!first)
        return -1;
    EditPhoneContact(first.Get());
    return 0;
}

void CVelmoDlg::OnRemovePhoneBookContacts()
{
    if (ShowPhoneBookUpdateDlg() == 1)
        return;
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users)
        return;
    std::u16string text;
    if (users->GetCount() == 1) {
        const CObjPtr<CGUIUser> user = users->GetAt(0);
        const std::u16string name = user->GetUserType() == USER_PHONEBOOK ? user->GetDisplayName() : user->GetGuiName();
        text = i18n::FormatPositionalText(
            i18n::MsgCatalog::GetText(
                u"Are you sure you want to remove\n<B>%s</B>\nwith his/her number/s from your phone book?"),
            MarkupText::Literal(name).c_str());
    } else {
        text = i18n::MsgCatalog::GetText(
            u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?");
    }
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Phone Book"), text, false);
    if (box.DoModal() != IDYES)
        return;
    // The phone book knows its entries by their guids; users without one are not in it.
    const CObjPtr<CGUIUsers> entries(new CGUIUsers);
    for (const auto& [key, user] : users->Entries())
        if (user && !user->GetPhoneBookGuid().empty())
            entries->SetAt(user->GetPhoneBookGuid(), user);
    if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance())
        roster->PhoneBookDelete(entries.Get(), true);
    else
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnRemovePhoneBookContacts() - no phone book is open");
}

void CVelmoDlg::DetachAllContacts()
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    for (const auto& [key, user] : GetUserDirectory().Entries())
        if (user && user.Get() != me.Get())
            user->Detach(this);
    if (CGroupTree* tree = m_pMainDlg ? m_pMainDlg->m_pTree : nullptr) {
        tree->ResetTree();
        tree->m_nGroupBy = -1;
    }
    m_pTargetUsers = nullptr;
    GetUserDirectory().RemoveAll();
}

void CVelmoDlg::ClearContactResources()
{
    GetSignedInUser()->ClearResources();
    for (const auto& [key, user] : GetUserDirectory().Entries())
        if (user)
            user->ClearResources();
}
