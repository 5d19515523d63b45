#include "rosterui/BlockContactMsgBox.h"

#include "model/MsgCatalog.h"
#include "rosterui/ContactEditDlg.h"
#include "services/MainDlg.h"

namespace {

std::u16string QuestionFor(CGUIUser* user)
{
    return FormatOne(i18n::MsgCatalog::GetText(u"Are you sure you want to block %s?"),
                     user ? user->GetGuiName() : std::u16string());
}

} // namespace

CBlockContactMsgBox::CBlockContactMsgBox(CGUIUser* user, HWND owner, bool ownerIsMainPane)
    : CMessageBoxDlg(owner, kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Block contact"), QuestionFor(user), false),
      m_pUser(user), m_bOwnerIsMainPane(ownerIsMainPane)
{
    // Blocking is disruptive: Enter answers No.
    m_nDefaultButton = 2;
    // Removing as well is offered where the contact list shows the contact.
    m_bCheckBox = ownerIsMainPane;
    if (m_bCheckBox)
        m_strCheckBox = i18n::MsgCatalog::GetText(u"Remove this contact from your contact list as well");
}

CBlockContactMsgBox::CBlockContactMsgBox(CGUIUser* user, int result, int removeOption)
    : CMessageBoxDlg(nullptr, kMsgBoxYesNoKind, u"", u"", false), m_pUser(user), m_nResult(result),
      m_nRemoveOption(removeOption)
{
}

int CBlockContactMsgBox::DoModal()
{
    const CObjPtr<CGUIUser> keep(m_pUser);
    m_nResult = CMessageBoxDlg::DoModal();
    m_nRemoveOption = m_nResult == IDYES && IsChecked() ? kRemoveAsWell : 0;
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnModuleIsClosing(MODULE_BLOCK_CONTACT, reinterpret_cast<LPARAM>(this));
    return m_nResult;
}
