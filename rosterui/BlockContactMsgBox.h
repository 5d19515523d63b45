// The box that asks whether to block a contact (module 32). When it goes it sends the main window
// WM_MODULE_IS_CLOSING with itself in lParam; the main window then reads how it ended, the contact
// and whether the contact is to be removed as well.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

class CBlockContactMsgBox {
public:
    // The remove option that also removes the contact.
    static constexpr int kRemoveAsWell = 2;

    CBlockContactMsgBox(CGUIUser* user, int result, int removeOption)
        : m_pUser(user), m_nResult(result), m_nRemoveOption(removeOption)
    {
    }
    virtual ~CBlockContactMsgBox() = default;

    // The box's modal result (IDYES: block).
    int GetResult() const { return m_nResult; }
    CGUIUser* GetUser() const { return m_pUser.Get(); }
    int GetRemoveOption() const { return m_nRemoveOption; }

protected:
    CObjPtr<CGUIUser> m_pUser;
    int m_nResult;
    int m_nRemoveOption;
};
