#include "rosterui/DeleteGroupDlg.h"

#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "services/MainDlg.h"

CDeleteGroupDlg::CDeleteGroupDlg(std::u16string group, win::ui::Window* parent)
    : CContactEditDlg(MODULE_DELETE_GROUP, false, parent), m_sGroup(std::move(group))
{
}

CContactEditDlg::Texts CDeleteGroupDlg::GetTexts() const
{
    using i18n::MsgCatalog;
    return {MsgCatalog::GetText(u"Delete group"),
            FormatOne(MsgCatalog::GetText(u"Are you sure you want to delete the group %s?\nIts contacts stay in your "
                                          u"contact list."),
                      m_sGroup),
            MsgCatalog::GetText(u"Yes"), MsgCatalog::GetText(u"No")};
}

void CDeleteGroupDlg::Apply()
{
    CObjPtr<CGUIUsers> contacts = ContactsInGroup(m_sGroup);
    if (contacts->Entries().empty())
        return;
    for (auto& [key, contact] : contacts->Entries()) {
        std::vector<std::u16string> groups = contact->GetGroups();
        std::erase_if(groups, [this](const std::u16string& g) { return contact_text::EqualsNoCase(g, m_sGroup); });
        contact->SetGroups(std::move(groups));
        contact->NotifyChanged(USER_CHANGE_GROUP);
    }
    if (IJabberCtx* jabber = MainJabber())
        jabber->SetGroup(contacts.Get(), true);
    if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
        host->RegroupContactTreeByGroup();
}
