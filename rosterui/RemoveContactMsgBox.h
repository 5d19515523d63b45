// The remove-contact confirmation (module 33): a modal Yes/No box, No the default, that names the
// one contact (or says "these contacts") and offers to block them as well with a check box. The
// caller reads the result and, after Yes, IsBlockChosen. GUI thread only.
#pragma once

#include "model/GUIUsers.h"
#include "services/Dialogs.h"

class CRemoveContactMsgBox : public CMessageBoxDlg {
public:
    // `owner` is the window the box belongs to; the users are the contacts to remove.
    CRemoveContactMsgBox(HWND owner, CGUIUsers* users);

    CGUIUsers* GetUsers() const { return m_spUsers.Get(); }
    // After DoModal: the block check box was left ticked.
    bool IsBlockChosen() const { return IsChecked(); }

private:
    static std::u16string MessageFor(CGUIUsers* users);

    CObjPtr<CGUIUsers> m_spUsers;
};
