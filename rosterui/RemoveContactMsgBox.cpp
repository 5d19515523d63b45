#include "rosterui/RemoveContactMsgBox.h"

#include "model/MsgCatalog.h"
#include "rosterui/ContactEditDlg.h"

CRemoveContactMsgBox::CRemoveContactMsgBox(HWND owner, CGUIUsers* users)
    : CMessageBoxDlg(owner, kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Remove contact"), MessageFor(users), false),
      m_spUsers(users)
{
    // Removing is destructive: Enter answers No.
    m_nDefaultButton = 2;
    m_bCheckBox = true;
    const size_t count = users ? users->Entries().size() : 0;
    m_strCheckBox = i18n::MsgCatalog::GetText(count > 1 ? u"Block these contacts as well" : u"Block this contact as well");
}

std::u16string CRemoveContactMsgBox::MessageFor(CGUIUsers* users)
{
    const auto entries = users ? users->Entries() : decltype(users->Entries()){};
    if (entries.size() == 1 && entries[0].second)
        return FormatOne(i18n::MsgCatalog::GetText(u"Are you sure you want to remove %s from your contact list?"),
                         entries[0].second->GetGuiName());
    return i18n::MsgCatalog::GetText(u"Are you sure you want to remove these contacts from your contact list?");
}
