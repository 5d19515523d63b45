#include "rosterui/RenameGroupDlg.h"

#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "services/MainDlg.h"

CRenameGroupDlg::CRenameGroupDlg(std::u16string group, win::ui::Window* parent)
    : CContactEditDlg(MODULE_RENAME_GROUP, true, parent), m_sGroup(std::move(group))
{
}

CContactEditDlg::Texts CRenameGroupDlg::GetTexts() const
{
    using i18n::MsgCatalog;
    return {MsgCatalog::GetText(u"Rename group"),
            FormatOne(MsgCatalog::GetText(u"Enter a new name for the group %s:"), m_sGroup), MsgCatalog::GetText(u"OK"),
            MsgCatalog::GetText(u"Cancel")};
}

BOOL CRenameGroupDlg::OnInitDialog()
{
    const BOOL result = CContactEditDlg::OnInitDialog();
    NameEdit().SetWindowText(m_sGroup);
    return result;
}

void CRenameGroupDlg::Apply()
{
    const std::u16string name = contact_text::Trim(NameEdit().GetWindowText());
    if (name.empty() || name == m_sGroup)
        return;
    IJabberCtx* jabber = MainJabber();
    for (auto& [key, contact] : ContactsInGroup(m_sGroup)->Entries()) {
        std::vector<std::u16string> groups = contact->GetGroups();
        std::vector<std::u16string> renamed;
        for (const std::u16string& g : groups) {
            const std::u16string& now = contact_text::EqualsNoCase(g, m_sGroup) ? name : g;
            // The contact may be in the new group already: it stays in it once.
            bool dup = false;
            for (const std::u16string& r : renamed)
                dup = dup || contact_text::EqualsNoCase(r, now);
            if (!dup)
                renamed.push_back(now);
        }
        contact->SetGroups(std::move(renamed));
        contact->NotifyChanged(USER_CHANGE_GROUP);
        if (jabber)
            jabber->SetUser(contact.Get(), true);
    }
    m_sGroup = name;
    if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
        host->RegroupContactTreeByGroup();
}
