#include "rosterui/SendContactListDlg.h"

#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "rosterui/SendContactListXml.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <algorithm>

#define SCL_LOG(level) LOG_SITE_NAMED("rstr", u"SendContactListDlg", level)

CSendContactListDlg::CSendContactListDlg(std::u16string text, DWORD object, win::ui::Window* parent)
    : CContactEditDlg(MODULE_SEND_CONTACT_LIST, false, parent, kDlgHeight), m_sText(std::move(text)),
      m_dwObject(object), m_spUsers(new CGUIUsers)
{
}

void CSendContactListDlg::SetUsers(CGUIUsers* users)
{
    m_spUsers = users ? users->Clone() : CObjPtr<CGUIUsers>(new CGUIUsers);
}

std::u16string CSendContactListDlg::UserNames() const
{
    std::u16string names;
    for (auto& [key, user] : m_spUsers->Entries()) {
        if (!user)
            continue;
        if (!names.empty())
            names += u", ";
        names += user->GetGuiName();
    }
    return names;
}

CContactEditDlg::Texts CSendContactListDlg::GetTexts() const
{
    using i18n::MsgCatalog;
    if (IsReceiveMode())
        return {MsgCatalog::GetText(u"Suggested friends"),
                FormatOne(MsgCatalog::GetText(u"%s suggests these contacts to you:"), UserNames()),
                MsgCatalog::GetText(u"Add"), MsgCatalog::GetText(u"Cancel")};
    return {MsgCatalog::GetText(u"Suggest friends"),
            FormatOne(MsgCatalog::GetText(m_bAfterAdding ? u"Suggest friends to your new contact %s:"
                                                         : u"Choose the contacts to suggest to %s:"),
                      UserNames()),
            MsgCatalog::GetText(u"Send"), MsgCatalog::GetText(u"Cancel")};
}

CObjPtr<CGUIUsers> CSendContactListDlg::GetContactsFromXml() const
{
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    try {
        const auto jids = ReadSendContactListJids(m_sText);
        if (!jids)
            return contacts;
        for (const std::u16string& jid : *jids)
            if (CObjPtr<CGUIUser> user = MainDlgUserById(jid))
                contacts->SetAt(user->GetUserName(), user);
    } catch (...) {
        LogWrite(SCL_LOG(LOG_ERROR), u"CSendContactListDlg::GetContactsFromXml() - could not get contacts from xml");
    }
    return contacts;
}

BOOL CSendContactListDlg::OnInitDialog()
{
    const BOOL result = CContactEditDlg::OnInitDialog();
    m_list.Make(this, RECT{12, 60, kWidth - 12, kDlgHeight - 48}, IDC_CONTACTS);
    if (IsReceiveMode()) {
        for (auto& [key, user] : GetContactsFromXml()->Entries())
            m_list.AddContact(user.Get(), true);
        return result;
    }
    std::vector<std::pair<std::u16string, CObjPtr<CGUIUser>>> contacts;
    for (auto& [key, user] : GetUserDirectory().Entries())
        if (user && user->IsContact() && !m_spUsers->Lookup(user->GetUserName()))
            contacts.emplace_back(user->GetGuiName(), user);
    std::sort(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, user] : contacts)
        m_list.AddContact(user.Get(), false);
    return result;
}

void CSendContactListDlg::Apply()
{
    CObjPtr<CGUIUsers> ticked = m_list.GetChecked();
    if (ticked->Entries().empty())
        return;
    if (IsReceiveMode()) {
        IJabberCtx* jabber = MainJabber();
        for (auto& [key, user] : ticked->Entries())
            if (jabber && !user->IsContactOrSelf())
                jabber->RequestSubscribtion(user.Get(), u"", false);
        return;
    }
    if (m_spUsers->Entries().empty())
        return;
    if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
        host->SendContactListToUsers(m_spUsers.Get(), ticked.Get());
}
