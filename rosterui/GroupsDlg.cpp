#include "rosterui/GroupsDlg.h"

#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "services/MainDlg.h"

#include <algorithm>

CGroupsDlg::CGroupsDlg(std::u16string group, win::ui::Window* parent)
    : CContactEditDlg(MODULE_GROUPS, true, parent, kDlgHeight), m_sGroup(std::move(group))
{
}

CContactEditDlg::Texts CGroupsDlg::GetTexts() const
{
    using i18n::MsgCatalog;
    return {MsgCatalog::GetText(m_sGroup.empty() ? u"Create a group" : u"Edit group"),
            MsgCatalog::GetText(u"Group name and the contacts in it:"), MsgCatalog::GetText(u"OK"),
            MsgCatalog::GetText(u"Cancel")};
}

BOOL CGroupsDlg::OnInitDialog()
{
    const BOOL result = CContactEditDlg::OnInitDialog();
    NameEdit().SetWindowText(m_sGroup);
    m_list.Make(this, RECT{12, 88, kWidth - 12, kDlgHeight - 48}, IDC_CONTACTS);
    std::vector<std::pair<std::u16string, CObjPtr<CGUIUser>>> contacts;
    for (auto& [key, user] : GetUserDirectory().Entries())
        if (user && user->IsContact())
            contacts.emplace_back(user->GetGuiName(), user);
    std::sort(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, user] : contacts)
        m_list.AddContact(user.Get(), !m_sGroup.empty() && user->IsInGroup(m_sGroup));
    return result;
}

void CGroupsDlg::Apply()
{
    const std::u16string name = contact_text::Trim(NameEdit().GetWindowText());
    if (name.empty())
        return;
    CObjPtr<CGUIUsers> changed(new CGUIUsers);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        CGUIUser* contact = m_list.ContactAt(row);
        if (!contact)
            continue;
        const std::vector<std::u16string> before = contact->GetGroups();
        std::vector<std::u16string> groups = before;
        const auto same = [](const std::u16string& a, const std::u16string& b) {
            return contact_text::EqualsNoCase(a, b);
        };
        if (!m_sGroup.empty())
            std::erase_if(groups, [&](const std::u16string& g) { return same(g, m_sGroup); });
        std::erase_if(groups, [&](const std::u16string& g) { return same(g, name); });
        if (m_list.GetCheck(row))
            groups.push_back(name);
        // Compared without case and order: a group kept as it was is no change.
        const auto key = [](std::vector<std::u16string> v) {
            for (auto& g : v)
                g = contact_text::ToLower(g);
            std::sort(v.begin(), v.end());
            return v;
        };
        if (key(groups) == key(before))
            continue;
        contact->SetGroups(std::move(groups));
        contact->NotifyChanged(USER_CHANGE_GROUP);
        changed->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>(contact));
    }
    m_sGroup = name;
    if (changed->Entries().empty())
        return;
    if (IJabberCtx* jabber = MainJabber())
        jabber->SetGroup(changed.Get(), true);
    if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
        host->RegroupContactTreeByGroup();
}
