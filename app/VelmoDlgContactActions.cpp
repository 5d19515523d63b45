// The main window's contact actions: adding a contact found elsewhere, removing contacts and
// phone-book entries (and what the remove confirmation does afterwards), blocking and unblocking,
// reporting abuse and dialling one of a contact's telephone numbers.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "AddInviteDlgs/AddUserDlg.h"
#include "guiutils/MarkupText.h"
#include "im/JabberCtxVelmo.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/GroupTree.h"
#include "services/Dialogs.h"
#include "vcall/VideoCallMgr.h"

namespace {

using i18n::MsgCatalog;

// The add-contact dialog's invitation source for a contact chosen without a stored source.
constexpr int32_t kAddSourceUnknownOrigin = 9;
// The user-state event of a contact that left the view.
constexpr int kUserStateRemoved = 1, kUserSubStateRemoved = 5;
// The blocked mark of a contact's subscription flags.
// The server roster's remove-contact flag of a contact taken out of the view.
constexpr int kRemoveFromRosterFlag = 1;

// Shows a modal OK box captioned with the product name.
void ShowRefusal(HWND parent, const char16_t* text)
{
    CMessageBoxDlg box(parent, kMsgBoxOk, MsgCatalog::GetText(u"Velmo"), MsgCatalog::GetText(text), false);
    box.DoModal();
}

// The name a phone-book question shows for a contact: a phone-book entry's card name, else the name
// the contact list shows.
std::u16string QuestionName(CGUIUser& contact)
{
    return contact.IsPhoneBookUser() ? contact.GetDisplayName() : contact.GetGuiName();
}

// A command's number and the kind passed on with it; an empty number dials nothing.
struct ChosenNumber {
    std::u16string number;
    int kind = PHONE_OTHER;
};

// The last extra number of `wanted` kind (kind 3 is never asked for).
std::u16string LastExtraNumber(const CGUIUser& contact, int wanted)
{
    std::u16string number;
    if (wanted == PHONE_OTHER)
        return number;
    for (size_t i = 0; i < contact.m_ExtraData.GetCount(); ++i)
        if (const CObjPtr<CGUIUser::CUserExtraData> entry = contact.m_ExtraData.GetAt(i); entry && entry->m_nType == wanted)
            number = entry->m_sNumber;
    return number;
}

ChosenNumber ChooseNumber(CGUIUser& contact, UINT id)
{
    switch (id) {
    case 838: return {contact.GetPhoneNumber(PHONE_MOBILE), 1};
    case 839: return {contact.GetPhoneNumber(PHONE_OFFICE), 2};
    case 840: return {contact.GetPhoneNumber(PHONE_HOME), 0};
    case 841: return {LastExtraNumber(contact, 1), 1};
    case 842: return {LastExtraNumber(contact, 2), 2};
    case 843: return {LastExtraNumber(contact, 0), 0};
    default: return {};
    }
}

} // namespace

HWND CVelmoDlg::DialogHostWindow()
{
    return m_hMessageBoxParent ? m_hMessageBoxParent : GetSafeHwnd();
}

bool CVelmoDlg::IsInCurrentCall(CGUIUser* contact)
{
    return contact && m_pCallHosts && CallMgr().IsUserInCall(contact);
}

void CVelmoDlg::OnAddContact()
{
    // The stored list itself, not the contact list's selection.
    const CObjPtr<CGUIUser> contact =
        m_pTargetUsers && m_pTargetUsers->GetCount() ? m_pTargetUsers->GetAt(0) : CObjPtr<CGUIUser>();
    if (!contact)
        return;
    if (contact->IsContact() && contact->GetServiceId().empty()) {
        CMessageBoxDlg box(nullptr, kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                           MsgCatalog::GetText(u"This user already exists in your contact list."), false);
        box.DoModal();
        return;
    }
    if (!contact->GetServiceId().empty()) {
        RequestVelmoIdByFacebookId(contact.Get());
        return;
    }
    const auto& run = CurrentModuleFactories().runAddUser;
    if (run)
        run(this, contact.Get(), this, m_nTargetSource == 0 ? kAddSourceUnknownOrigin : 0);
}

void CVelmoDlg::RemoveContacts(CGUIUsers* given)
{
    // A copy keyed by user names: the entries taken out below leave the caller's list alone.
    const CObjPtr<CGUIUsers> users = given ? given->Clone() : GetTargetUsers();
    if (!users || !users->GetCount())
        return;
    bool inCall = false;
    std::u16string buddy;
    const CObjPtr<CGUIUsers> phoneBook(new CGUIUsers);
    for (const auto& [key, contact] : users->Entries()) {
        if (!contact)
            continue;
        // The contacts after one in the call are not looked at.
        if (IsInCurrentCall(contact.Get())) {
            inCall = true;
            break;
        }
        const int type = contact->GetUserType();
        if (type == USER_BUDDY) {
            buddy = contact->GetUserName();
        } else if (type == USER_PHONEBOOK) {
            if (ShowPhoneBookUpdateDlg())
                return;
            phoneBook->SetAt(contact->GetPhoneBookGuid(), contact);
        }
    }
    if (!buddy.empty())
        users->SetAt(buddy, nullptr);
    if (phoneBook->GetCount()) {
        std::u16string question;
        if (phoneBook->GetCount() == 1) {
            // The question names the entry it deletes.
            const CObjPtr<CGUIUser> entry = phoneBook->GetAt(0);
            question = win::FormatW(
                MsgCatalog::GetText(u"Are you sure you want to remove\n<B>%s</B>\nwith his/her number/s from your phone book?")
                    .c_str(),
                MarkupText::Literal(QuestionName(*entry)).c_str());
        } else {
            question = MsgCatalog::GetText(
                u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?");
        }
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, MsgCatalog::GetText(u"Phone Book"), question, false);
        box.m_nDefaultButton = 2;
        if (box.DoModal() != IDYES)
            return;
        for (const auto& [guid, entry] : phoneBook->Entries())
            users->SetAt(entry->GetUserName(), nullptr);
        if (CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance())
            store->PhoneBookDelete(phoneBook.Get(), false);
    }
    if (!users->GetCount())
        return;
    if (inCall) {
        ShowRefusal(DialogHostWindow(), u"You cannot remove a user that is participating in the video conversation.");
        return;
    }
    ShowModule(MODULE_REMOVE_CONTACT, users.Get(), u"", nullptr, 0, u"", 0);
}

void CVelmoDlg::RemoveContactsFromRoster(CGUIUsers* users)
{
    const CObjPtr<CGUIUsers> keep(users);
    if (!users)
        return;
    if (CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr)
        list->RemoveUsers(users);
    const CObjPtr<CGUIUsers> removed(new CGUIUsers);
    for (const auto& [key, contact] : users->Entries()) {
        if (!contact)
            continue;
        DropContactFromView(contact.Get(), false, false, false);
        removed->SetAt(contact->GetUserName(), contact);
    }
    if (removed->GetCount() && m_pJabberCtx)
        m_pJabberCtx->RemoveUsers(removed.Get());
    // The card of a contact that left the list goes with it.
    CModuleRegistry& reg = Modules();
    if (auto it = reg.windows.find(MODULE_CONTACT_CARD); it != reg.windows.end() && !IsGone(it->second))
        if (it->second.object->ShowsAnyOf(removed.Get()))
            it->second.window->SendMessage(WM_CLOSE, 0, 0);
}

void CVelmoDlg::BlockContacts(CGUIUsers* users)
{
    const CObjPtr<CGUIUsers> keep(users);
    if (!users)
        return;
    for (const auto& [key, contact] : users->Entries())
        if (contact)
            SetUserBlocked(contact.Get(), true, false, false);
}

void CVelmoDlg::DropContactFromView(CGUIUser* contact, bool invalidateTree, bool removeFromPanel, bool removeFromRoster)
{
    if (!contact)
        return;
    const CObjPtr<CGUIUser> keep(contact);
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    if (removeFromPanel && list)
        list->RemoveUser(contact);
    if (removeFromRoster && m_pJabberCtx)
        m_pJabberCtx->RemoveUser(contact, kRemoveFromRosterFlag);
    NotifyUserState(contact, kUserStateRemoved, kUserSubStateRemoved);
    if (!invalidateTree || !m_pMainDlg)
        return;
    if (CGroupTree* tree = m_pMainDlg->m_pTree; tree && tree->GetSafeHwnd())
        tree->Invalidate();
    else
        m_pMainDlg->UpdateControls();
}

void CVelmoDlg::BlockOrUnblockContact(CGUIUser* contact)
{
    if (!contact)
        return;
    const CObjPtr<CGUIUser> keep(contact);
    const bool blocked = (contact->m_dwSubscription & kSubscriptionBlocked) != 0;
    if (!blocked && IsInCurrentCall(contact)) {
        ShowRefusal(DialogHostWindow(), u"You cannot block a user that is participating in the video conversation.");
        return;
    }
    if (contact->GetJid() == GetSignedInUser()->GetJid()) {
        ShowRefusal(DialogHostWindow(), u"You cannot block yourself.");
        return;
    }
    if (blocked) {
        SetUserBlocked(contact, false, false, true);
        if (m_pJabberCtx)
            m_pJabberCtx->UpdateUserInDB(contact);
        return;
    }
    const CObjPtr<CGUIUsers> one(new CGUIUsers);
    one->SetAt(contact->GetUserName(), contact);
    ShowModule(MODULE_BLOCK_CONTACT, one.Get(), u"", nullptr, 0, u"", 0);
}

void CVelmoDlg::OnReportAbuse()
{
    if (m_pReportAbuseDlg)
        return;
    const auto& make = CurrentModuleFactories().makeReportAbuse;
    if (!make)
        return;
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    std::unique_ptr<CModuleModalDlg> dlg = make(contact.Get(), GetSafeHwnd());
    if (!dlg)
        return;
    m_pReportAbuseDlg = dlg.get();
    dlg->DoModal();
    m_pReportAbuseDlg = nullptr;
}

void CVelmoDlg::OnDialContactNumber(UINT id)
{
    const CObjPtr<CGUIUser> contact = FirstTargetUser();
    if (!contact)
        return;
    const ChosenNumber chosen = ChooseNumber(*contact, id);
    if (!chosen.number.empty())
        DialPhoneNumber(chosen.number, chosen.kind, contact, contact->GetGuiName(), nullptr, true);
}
