// The send-contact-list window (module 21). In send mode (opened without a text) it lists the user's
// contacts, except the recipients, with check boxes; Send hands the ticked contacts, keyed by user
// name, and the recipients (the users it was given) to the main window, which sends them the
// "send_clist" document. In receive mode (opened with a received "send_clist" text; its user is the
// sender) it lists the contacts the document names, each found or made through the main window's
// look-up by jid and listed once by user name, all ticked; Add asks the main XMPP context for a
// subscription to every ticked one that is not a contact yet. The after-adding mark (the opener's
// second text "2") only changes the message of the send mode.
#pragma once

#include "rosterui/ContactCheckList.h"
#include "rosterui/ContactEditDlg.h"

class CSendContactListDlg : public CContactEditDlg {
public:
    static constexpr UINT IDD = 6140;
    static constexpr UINT IDC_CONTACTS = 6006;
    static constexpr int kDlgHeight = 360;

    CSendContactListDlg(std::u16string text, DWORD object, win::ui::Window* parent = nullptr);

    // Before the window is made: the recipients (send mode) or the sender (receive mode).
    void SetUsers(CGUIUsers* users);
    void SetAfterAdding(bool on) { m_bAfterAdding = on; }

    bool IsReceiveMode() const { return !m_sText.empty(); }
    const std::u16string& GetText() const { return m_sText; }
    DWORD GetObject() const { return m_dwObject; }
    CGUIUsers* GetUsers() const { return m_spUsers.Get(); }
    CContactCheckList& Contacts() { return m_list; }

protected:
    Texts GetTexts() const override;
    BOOL OnInitDialog() override;
    void Apply() override;

private:
    // Receive mode: the contacts the text names, keyed by user name.
    CObjPtr<CGUIUsers> GetContactsFromXml() const;
    std::u16string UserNames() const;

    std::u16string m_sText;
    DWORD m_dwObject;
    bool m_bAfterAdding = false;
    CObjPtr<CGUIUsers> m_spUsers;
    CContactCheckList m_list;
};
