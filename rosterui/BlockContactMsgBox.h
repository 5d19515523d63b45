// The box that asks whether to block a contact (module 32): a modal Yes/No box, No the default, that
// names the contact; opened from the main contact-list pane it also offers to remove the contact. When
// it goes it tells the main window (WM_MODULE_IS_CLOSING's module 32 with itself), which reads how it
// ended, the contact and whether the contact is to be removed as well. GUI thread only.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"
#include "services/Dialogs.h"

class CBlockContactMsgBox : public CMessageBoxDlg {
public:
    static constexpr UINT IDD = 6122;
    // The remove option that also removes the contact.
    static constexpr int kRemoveAsWell = 2;

    // The box for `user`, owned by `owner`; `ownerIsMainPane` tells whether the owner is the main
    // contact-list pane.
    CBlockContactMsgBox(CGUIUser* user, HWND owner, bool ownerIsMainPane);
    // A box that ended already with `result` and `removeOption` (what the main window reads).
    CBlockContactMsgBox(CGUIUser* user, int result, int removeOption);

    // Shows the box, keeps its answer, tells the main window and answers the result.
    int DoModal();

    // The box's modal result (IDYES: block).
    int GetResult() const { return m_nResult; }
    CGUIUser* GetUser() const { return m_pUser.Get(); }
    int GetRemoveOption() const { return m_nRemoveOption; }
    bool IsOwnerMainPane() const { return m_bOwnerIsMainPane; }

private:
    CObjPtr<CGUIUser> m_pUser;
    int m_nResult = IDNO;
    int m_nRemoveOption = 0;
    bool m_bOwnerIsMainPane = false;
};
