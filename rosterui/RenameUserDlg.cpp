#include "rosterui/RenameUserDlg.h"

#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "services/MainDlg.h"

CRenameUserDlg::CRenameUserDlg(CGUIUser* contact, win::ui::Window* parent)
    : CContactEditDlg(MODULE_RENAME_CONTACT, true, parent), m_spUser(contact)
{
}

CContactEditDlg::Texts CRenameUserDlg::GetTexts() const
{
    using i18n::MsgCatalog;
    const std::u16string name = m_spUser ? m_spUser->GetGuiName() : std::u16string();
    return {MsgCatalog::GetText(u"Rename contact"), FormatOne(MsgCatalog::GetText(u"Enter a new name for %s:"), name),
            MsgCatalog::GetText(u"OK"), MsgCatalog::GetText(u"Cancel")};
}

BOOL CRenameUserDlg::OnInitDialog()
{
    const BOOL result = CContactEditDlg::OnInitDialog();
    if (m_spUser)
        NameEdit().SetWindowText(m_spUser->GetGuiName());
    return result;
}

void CRenameUserDlg::Apply()
{
    if (!m_spUser)
        return;
    const std::u16string name = contact_text::Trim(NameEdit().GetWindowText());
    if (name.empty() || name == m_spUser->GetGuiName())
        return;
    {
        CriticalSectionLock g(m_spUser->GetCardLock());
        m_spUser->m_sRosterName = name;
    }
    m_spUser->NotifyChanged(USER_CHANGE_NAME);
    if (IJabberCtx* jabber = MainJabber())
        jabber->SetUser(m_spUser.Get(), true);
}
