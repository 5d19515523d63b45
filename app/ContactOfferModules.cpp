// The main window's faces over the contact card (module 27), the offer to add a call's or chat's
// participants as contacts, the invitation of social-network chat contacts (module 58), the modal
// dialogs about a contact's numbers and addresses, and the runs of the social-network account's link
// and unlink dialogs. The card, the offer and the invitation delete themselves once they are gone, so a face deletes only a window that was never made
// or is still there when the face goes.
#include "app/ModuleWindows.h"

#include "guidlgs/AddContactsAfterVCDlg.h"
#include "guidlgs/InviteFacebookUsersDlg.h"
#include "guidlgs/LinkVelmoFBAccountDlg.h"
#include "guidlgs/UnlinkFBAccountDlg.h"
#include "guidlgs/NoResponseDlg.h"
#include "guidlgs/SendLinkPhoneUserDlg.h"
#include "guidlgs/ViewContactCard.h"
#include "model/GUIUsers.h"

#include <QPointer>

namespace {

template <class Dlg>
void DeleteOwnedWindow(QPointer<Dlg>& dlg, bool created)
{
    if (dlg && (!created || !dlg->IsDestroyed()))
        delete dlg.data();
}

// Module 27: the main window hands the card its contact, then has it lay itself out and ask for the
// contact's details.
class CContactCardModule final : public CModuleSingleWindow {
public:
    CContactCardModule() : m_dlg(new CViewContactCard) {}
    ~CContactCardModule() override { DeleteOwnedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override
    {
        if (!m_dlg || !m_dlg->CreateModeless())
            return false;
        m_dlg->SetAutoDelete(true);
        m_bCreated = true;
        return true;
    }
    void SetContact(CGUIUser* contact) override
    {
        // A new window was handed its contact before it was made.
        if (m_dlg && contact && contact != m_dlg->GetContact())
            m_dlg->SetUser(contact);
    }
    void Refresh() override
    {
        if (m_dlg && !m_dlg->IsDestroyed())
            m_dlg->UpdateGUI();
    }
    bool ShowsAnyOf(CGUIUsers* users) override { return m_dlg && m_dlg->ShowsAnyOf(users); }

private:
    QPointer<CViewContactCard> m_dlg;
    bool m_bCreated = false;
};

class CAddContactsAfterCallModule final : public CModuleAddContactsAfterCall {
public:
    CAddContactsAfterCallModule(CGUIUsers* users, WPARAM value) : m_dlg(new CAddContactsAfterVCDlg(users, int(value))) {}
    ~CAddContactsAfterCallModule() override { DeleteOwnedWindow(m_dlg, m_bCreated); }
    bool Create()
    {
        if (!m_dlg->CreateModeless())
            return false;
        m_dlg->SetAutoDelete(true);
        m_bCreated = true;
        return true;
    }
    win::ui::Window* Window() override { return m_dlg.data(); }
    void RemoveUser(const std::u16string& userName) override
    {
        if (m_dlg)
            m_dlg->RemoveUser(userName);
    }

private:
    QPointer<CAddContactsAfterVCDlg> m_dlg;
    bool m_bCreated = false;
};

// Module 58: the main window adds the contacts of later chats to the collection the window lists and
// has it show them again.
class CInviteSocialUsersModule final : public CModuleInviteSocialUsers {
public:
    explicit CInviteSocialUsersModule(CGUIUsers* users) : m_dlg(new CInviteFacebookUsersDlg(users)) {}
    ~CInviteSocialUsersModule() override { DeleteOwnedWindow(m_dlg, m_bCreated); }
    bool Create()
    {
        if (!m_dlg->CreateModeless())
            return false;
        m_dlg->SetAutoDelete(true);
        m_bCreated = true;
        return true;
    }
    win::ui::Window* Window() override { return m_dlg.data(); }
    CGUIUsers* Users() override { return m_dlg ? m_dlg->GetUsers() : nullptr; }
    void Refresh() override
    {
        if (m_dlg)
            m_dlg->AddUsers(m_dlg->GetUsers());
    }

private:
    QPointer<CInviteFacebookUsersDlg> m_dlg;
    bool m_bCreated = false;
};

// A modal dialog of the main window behind its face.
template <class Dlg>
class CModalDlgModule final : public CModuleModalDlg {
public:
    template <class... Args>
    explicit CModalDlgModule(Args&&... args) : m_dlg(std::forward<Args>(args)...) {}
    int DoModal() override { return static_cast<int>(m_dlg.DoModal()); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    Dlg m_dlg;
};

} // namespace

std::unique_ptr<CModuleModalDlg> MakeNoResponseModule(CGUIUser* contact, HWND parent, int mode)
{
    return std::make_unique<CModalDlgModule<CNoResponseDlg>>(contact, win::ui::Window::FromHandle(parent), mode);
}

std::unique_ptr<CModuleModalDlg> MakeSendLinkPhoneUserModule(CGUIUser* contact, HWND parent)
{
    return std::make_unique<CModalDlgModule<CSendLinkPhoneUserDlg>>(win::ui::Window::FromHandle(parent), contact);
}

std::unique_ptr<CModuleSingleWindow> MakeContactCardModule()
{
    return std::make_unique<CContactCardModule>();
}

namespace {

template <class Dlg>
int RunAccountDialog(HWND parent)
{
    Dlg dlg(win::ui::Window::FromHandle(parent));
    const int result = static_cast<int>(dlg.DoModal());
    if (!dlg.IsDestroyed())
        dlg.DestroyWindow();
    return result;
}

} // namespace

int RunLinkFacebookAccountModule(HWND parent) { return RunAccountDialog<CLinkVelmoFBAccountDlg>(parent); }

int RunUnlinkFacebookAccountModule(HWND parent) { return RunAccountDialog<CUnlinkFBAccountDlg>(parent); }

std::unique_ptr<CModuleInviteSocialUsers> MakeInviteSocialUsersModule(CGUIUsers* users, WPARAM)
{
    auto face = std::make_unique<CInviteSocialUsersModule>(users);
    if (!face->Create())
        return nullptr;
    return face;
}

std::unique_ptr<CModuleAddContactsAfterCall> MakeAddContactsAfterCallModule(CGUIUsers* users, WPARAM value)
{
    auto face = std::make_unique<CAddContactsAfterCallModule>(users, value);
    if (!face->Create())
        return nullptr;
    return face;
}
