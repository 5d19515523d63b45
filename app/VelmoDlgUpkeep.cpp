// The main window's small account and window operations: the version upgrade with its sign-out, the
// password this client changed, the pop-up of an ended invitation, the removed-download box, the
// look-ups of open module windows, and the contact requests to the people a new registration found.
#include "app/FoundUsersReply.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/DownloadDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "im/JabberCtxVelmo.h"
#include "model/MsgCatalog.h"
#include "model/VODMgr.h"
#include "platform/ui/Messages.h"
#include "rosterui/SendContactListDlg.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"

#include <QPointer>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The statistic of a contact request sent to a person found after a registration.
constexpr DWORD kStatisticFoundUserRequested = 26;
} // namespace

void CVelmoDlg::RunVersionUpgrade(const std::u16string& text1, const std::u16string& text2)
{
    m_bModalDialogRunning = true;
    // The session ends first, asking nothing about the open windows.
    if (IsXmppConnected()) {
        m_bNoConfirmation = TRUE;
        SignOutOrSignIn();
        m_bNoConfirmation = FALSE;
    }
    const QPointer<win::ui::Window> self(this);
    setEnabled(false);
    if (const auto& make = CurrentModuleFactories().makeUpgradeVersion)
        if (std::unique_ptr<CModuleUpgradeVersion> dialog = make(this, text1, text2)) {
            m_pUpgradeWindow = dialog->Window();
            dialog->DoModal();
            if (self)
                m_pUpgradeWindow = nullptr;
        }
    if (!self)
        return;
    if (!IsDestroyed()) {
        setEnabled(true);
        BringToFront(this);
    }
    m_bModalDialogRunning = false;
}

void CVelmoDlg::OnPasswordChanged(const std::u16string& newPassword)
{
    if (m_pLoginDlg)
        m_pLoginDlg->TakeChangedPassword(newPassword);
    m_bPasswordChangedHere = TRUE;
}

void CVelmoDlg::ClosePopupForObject(CAObject* owner)
{
    Modules().Prune();
    for (const OpenPopupWindow& popup : Modules().popups)
        if (popup.window && !popup.window->IsDestroyed() && popup.room.Get() == owner) {
            const QPointer<win::ui::Window> window = popup.window;
            window->SendMessage(WM_CLOSE, 0, 0);
            return;
        }
}

LRESULT CVelmoDlg::OnDownloadItemRemoved(WPARAM, LPARAM)
{
    if (m_pItemRemovedBox)
        return 0;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Download files"),
                       i18n::MsgCatalog::GetText(u"The item was already removed."), false);
    m_pItemRemovedBox = &box;
    const QPointer<win::ui::Window> self(this);
    box.DoModal();
    if (self)
        m_pItemRemovedBox = nullptr;
    return 0;
}

win::ui::Window* CVelmoDlg::FindDownloadDlg(const std::u16string& fileId)
{
    Modules().Prune();
    for (const auto& open : Modules().downloads)
        if (open.window && open.object->GetFileId() == fileId)
            return open.window.data();
    return nullptr;
}

win::ui::Window* CVelmoDlg::FindVideoMessageDlg(const std::u16string& messageId)
{
    Modules().Prune();
    const OpenModuleWindow<CVMsgWnd>& open = Modules().videoMessage;
    if (open.object && open.window)
        if (hist::CVODMgrEntry* entry = open.object->GetEntry(); entry && entry->m_sId == messageId)
            return open.window.data();
    return nullptr;
}

win::ui::Window* CVelmoDlg::FindSendContactListDlg(CGUIUsers* users, const std::u16string& text)
{
    const auto names = [](CGUIUsers* list) {
        std::vector<std::u16string> out;
        if (list)
            for (size_t i = 0; i < list->GetCount(); ++i)
                if (CObjPtr<CGUIUser> user = list->GetAt(i))
                    out.push_back(user->GetUserName());
        return out;
    };
    Modules().Prune();
    const std::vector<std::u16string> wanted = names(users);
    for (const auto& open : Modules().sendContactLists)
        if (open.window && open.object->GetText() == text && names(open.object->GetUsers()) == wanted)
            return open.window.data();
    return nullptr;
}

void CVelmoDlg::CallFindUsersAfterRegistration()
{
    SOAPUtils::Contacts::CInput_FindUsersAfterRegistration request;
    m_findUsers.m_usage.Init(GUID{});
    request.Send(&m_findUsers, SOAPUtils::COwner{m_findUsers.m_usage});
}

void CVelmoDlg::CFindUsersAfterRegistration::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    CVelmoDlg& dlg = m_dlg;
    IJabberCtx* jabber = dlg.MainJabberCtx();
    const std::u16string ownDomain = jabber ? jabber->GetJabberDomain() : std::u16string();
    try {
        ForEachFoundUser(reply, [&](const FoundUser& found) {
            const CObjPtr<CGUIUser> contact =
                dlg.GetUserByIdAndDomain(found.id, found.domain.empty() ? ownDomain : found.domain);
            if (!contact)
                return;
            PostStatistic(kStatisticFoundUserRequested, 0);
            if (IJabberCtx* main = dlg.MainJabberCtx())
                main->RequestSubscribtion(contact.Get(), found.mail, true);
        });
    } catch (...) {
        // A reply that cannot be read is ignored.
    }
}

void CVelmoDlg::CFindUsersAfterRegistration::OnWebErr(SYSUtils::IErrorInfoEx*) { m_dlg.m_bFindUsersFailed = TRUE; }
