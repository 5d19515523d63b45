// The rename-contact window (module 18): the contact's shown name in an edit; OK stores the new name
// as the contact's roster name and hands the contact to the main XMPP context to store on the
// server. An empty or unchanged name changes nothing.
#pragma once

#include "rosterui/ContactEditDlg.h"

class CRenameUserDlg : public CContactEditDlg {
public:
    static constexpr UINT IDD = 6096;

    explicit CRenameUserDlg(CGUIUser* contact, win::ui::Window* parent = nullptr);
    CGUIUser* GetUser() const { return m_spUser.Get(); }

protected:
    Texts GetTexts() const override;
    BOOL OnInitDialog() override;
    void Apply() override;

private:
    CObjPtr<CGUIUser> m_spUser;
};
