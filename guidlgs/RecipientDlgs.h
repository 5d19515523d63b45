// The two recipient dialogs of the video-message window as it calls them: adding mobile numbers and
// choosing e-mail recipients. Both run modally through the registered host, which shows their
// windows; without a host they answer IDCANCEL and change nothing. GUI thread only.
#pragma once

#include "model/GUIUsers.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <vector>

class CAddMobileDlg;
class CAddEMailDlg;

struct IRecipientDlgsHost {
    // Each shows its dialog modally and answers IDOK or IDCANCEL, having updated the dialog's data on
    // IDOK.
    virtual int RunAddMobile(CAddMobileDlg& dlg) = 0;
    virtual int RunAddEMail(CAddEMailDlg& dlg) = 0;

protected:
    ~IRecipientDlgsHost() = default;
};

// Registers (or, with null, removes) the host. Not owned.
void SetRecipientDlgsHost(IRecipientDlgsHost* host);

// Start-up: the contact windows' e-mail dialog (rosterui/DialerPages.h) becomes `CAddEMailDlg`, and
// the phone book's import `CImportPhoneNumbersDlg`, and the phone book's Outlook check the import's
// Outlook.
void RegisterContactDialogs();

// Mobile numbers: `entries` holds "name;number" texts; on IDOK it holds the resulting ones.
class CAddMobileDlg {
public:
    CAddMobileDlg(win::ui::Window* parent, std::vector<std::u16string>& entries) : m_pParent(parent), m_entries(entries) {}
    int DoModal();

    win::ui::Window* GetParent() const { return m_pParent; }
    std::vector<std::u16string>& Entries() { return m_entries; }

private:
    win::ui::Window* m_pParent;
    std::vector<std::u16string>& m_entries;
};

// E-mail recipients: the language and subject are set before and read after; on IDOK the user list
// holds the chosen e-mail users.
class CAddEMailDlg {
public:
    CAddEMailDlg(win::ui::Window* parent, CObjPtr<CGUIUsers> users, int mode)
        : m_pParent(parent), m_pUsers(std::move(users)), m_nMode(mode)
    {
    }
    int DoModal();

    win::ui::Window* GetParent() const { return m_pParent; }
    CGUIUsers* GetUsers() const { return m_pUsers.Get(); }
    int GetMode() const { return m_nMode; }

    std::u16string m_strLanguage;
    std::u16string m_strSubject;

private:
    win::ui::Window* m_pParent;
    CObjPtr<CGUIUsers> m_pUsers;
    int m_nMode;
};
