// The video-message window's recipients (contacts from the picker, drag and drop, e-mail addresses,
// mobile numbers and the user's YouTube channel), the recipient tree's menus, and Send, which brings
// the message into the outbox and hands it to the main window's sender.
#include "guidlgs/VMsgWnd.h"

#include "guidlgs/RecipientDlgs.h"
#include "guiutils/DropStorage.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

#define VMSG_SITE(level) LOG_SITE_NAMED("vmsg", u"VMwsgWnd", level)

using i18n::Tr;

// Where the main window's contact menus were asked for: the video-message window's tree.
constexpr int kTargetSource = 1;
constexpr UINT kMenuOneContact = 2104, kMenuContacts = 2105;
// Usage statistics: a message sent while every recipient is offline or invisible.
constexpr DWORD kStatAllRecipientsOffline = 159;
// The end code of a modal window that sent its message.
constexpr int kSentResult = 20;

constexpr const char16_t* kYouTubeId = u"YOUTUBE:YouTube";

bool HasYouTube(const CGUIUsers* users)
{
    if (!users)
        return false;
    for (size_t i = 0; i < users->GetCount(); ++i)
        if (CObjPtr<CGUIUser> user = users->GetAt(i); user && user->IsYouTubeUser())
            return true;
    return false;
}

// Copies `from` to `to` through "<to>.part", so that a failed copy leaves nothing under the target's
// name.
bool CopyThroughPartFile(const std::u16string& from, const std::u16string& to)
{
    namespace fs = std::filesystem;
    const fs::path source(win::Utf16ToUtf8(from)), target(win::Utf16ToUtf8(to));
    fs::path part = target;
    part += ".part";
    std::error_code ec;
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(part, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
    return true;
}

} // namespace

// ---- the recipient list --------------------------------------------------------------------------

void CVMsgWnd::AddRecipient(CGUIUser* user)
{
    CGUIUsers* users = Recipients();
    if (!user || !users)
        return;
    if (m_bTreeMade)
        m_Tree.GetTree().AddUser(user, nullptr);
    users->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
}

void CVMsgWnd::RemoveRecipient(CGUIUser* user)
{
    if (!user)
        return;
    if (m_bTreeMade)
        m_Tree.GetTree().RemoveUser(user, FALSE);
    if (CGUIUsers* users = Recipients())
        users->SetAt(user->GetUserName(), CObjPtr<CGUIUser>());
}

bool CVMsgWnd::HasRecipientNamed(const std::u16string& userName) const
{
    const CGUIUsers* users = Recipients();
    return users && users->Lookup(userName);
}

CObjPtr<CGUIUsers> CVMsgWnd::SelectedRecipients() const
{
    if (!m_bTreeMade)
        return CObjPtr<CGUIUsers>(new CGUIUsers);
    const CGroupTree& tree = const_cast<CGroupTreeEx&>(m_Tree).GetTree();
    CObjPtr<CGUIUsers> chosen = tree.GetUsersOfItems(tree.m_selection);
    return chosen ? chosen : CObjPtr<CGUIUsers>(new CGUIUsers);
}

void CVMsgWnd::RefreshPicker()
{
    if (!m_pPicker)
        return;
    m_pPicker->SetExistingUsers(Recipients());
    m_pPicker->LoadContacts();
}

void CVMsgWnd::ClosePicker()
{
    // The picker tells the window of its end while it goes (WM_ADDCONTACTS_CLOSED).
    if (m_pPicker && m_pPicker->GetSafeHwnd())
        m_pPicker->SendMessage(WM_CLOSE, 0, 0);
}

// ---- the contacts picker -------------------------------------------------------------------------

LRESULT CVMsgWnd::OnCheckBoxToggled(WPARAM, LPARAM id)
{
    if (static_cast<UINT>(id) == IDC_VM_ADD)
        OnAddContactsClicked();
    return 0;
}

void CVMsgWnd::OnAddContactsClicked()
{
    if (m_pPicker) {
        ClosePicker();
        return;
    }
    auto* picker = new CAddContactsDlg(this, Recipients(),
                                       m_nMode == kModeNew ? CAddContactsDlg::MODE_VIDEO_MESSAGE
                                                           : CAddContactsDlg::MODE_VIDEO_MESSAGE_2,
                                       CAddContactsDlg::PAGE_CONTACTS);
    // A picker that could not be made deletes itself as its window goes.
    if (!picker->Create())
        return;
    m_pPicker = picker;
    m_AddContacts.setEnabled(false);
    m_AddContacts.SetState(6);
    RepaintHeader();
}

LRESULT CVMsgWnd::OnContactsPickerClosed(WPARAM, LPARAM)
{
    m_AddContacts.SetState(0);
    m_AddContacts.setEnabled(true);
    m_pPicker = nullptr;
    return 0;
}

LRESULT CVMsgWnd::OnAddUsers(WPARAM, LPARAM lParam)
{
    std::unique_ptr<CStringArray> ids(reinterpret_cast<CStringArray*>(lParam));
    try {
        m_AddContacts.setEnabled(true);
        m_AddContacts.SetState(0);
        if (ids)
            for (const std::u16string& id : *ids)
                if (CObjPtr<CGUIUser> user = MainDlgUserById(id); user && !HasRecipientNamed(user->GetUserName()))
                    AddRecipient(user.Get());
        RepaintHeader();
        PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnAddUsers");
    }
    return 0;
}

// ---- drag and drop -------------------------------------------------------------------------------

bool CVMsgWnd::CanDropUsers(const std::vector<std::u16string>& ids) const
{
    if (m_bEmailOnly || m_nMode == kModeViewer || !AreRecipientsEditable())
        return false;
    for (const std::u16string& id : ids)
        if (CObjPtr<CGUIUser> user = MainDlgUserById(id)) {
            const int type = user->GetUserType();
            if (type == USER_SKYPE || type == USER_BUDDY || type == USER_FACEBOOK)
                return false;
        }
    return true;
}

bool CVMsgWnd::CanDrop(DWORD, int, int, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    if (!m_bFormatsReady || !HasFormatAt(FORMAT_USERS))
        return false;
    CObjPtr<CStorageUsers> users(new CStorageUsers);
    if (!GetDroppedUsers(users.Get()) || !CanDropUsers(users->m_lstIds))
        return false;
    effect = DROPEFFECT_COPY;
    return true;
}

LRESULT CVMsgWnd::OnDropUsers(WPARAM, LPARAM lParam)
{
    try {
        bool added = false;
        if (auto* users = reinterpret_cast<CStorageUsers*>(lParam))
            for (const std::u16string& id : users->m_lstIds) {
                CObjPtr<CGUIUser> user = MainDlgUserById(id);
                if (!user || (user->m_nPresence == PRESENCE_UNKNOWN && !user->IsPhoneBookUser()) ||
                    HasRecipientNamed(user->GetUserName()))
                    continue;
                AddRecipient(user.Get());
                added = true;
            }
        if (added)
            RefreshPicker();
        if (m_bTreeMade)
            m_Tree.GetTree().RequestRefresh();
        RepaintHeader();
        PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
        setFocus();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnDropUsers");
    }
    return 0;
}

// ---- e-mail, mobile and YouTube recipients -------------------------------------------------------

void CVMsgWnd::OnAddEmail()
{
    try {
        if (!Recipients())
            return;
        CObjPtr<CGUIUsers> current(new CGUIUsers);
        for (const auto& [key, user] : Recipients()->Entries())
            if (user && user->IsEmailUser())
                current->SetAt(key, user);
        CAddEMailDlg dlg(this, current, 1);
        dlg.m_strLanguage = m_sLanguage;
        dlg.m_strSubject = m_pEntry->m_sEmailSubject;
        if (dlg.DoModal() == win::ui::IDOK) {
            for (const auto& [key, user] : Recipients()->Entries())
                if (user && user->IsEmailUser())
                    RemoveRecipient(user.Get());
            if (CGUIUsers* chosen = dlg.GetUsers())
                for (const auto& [key, user] : chosen->Entries()) {
                    if (!user)
                        continue;
                    if (user->IsEmailUser())
                        user->SetJid(u"EMAIL:" + user->GetUserName());
                    if (!HasRecipientNamed(user->GetUserName()))
                        AddRecipient(user.Get());
                }
            if (m_bTreeMade)
                m_Tree.GetTree().RequestRefresh();
            m_pEntry->m_sEmailSubject = dlg.m_strSubject;
            m_sLanguage = dlg.m_strLanguage;
            RepaintHeader();
            PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
        }
        if (GetSafeHwnd() && !IsDestroyed())
            PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    } catch (...) {
    }
}

bool CVMsgWnd::SplitNameAndNumber(const std::u16string& entry, std::u16string& name, std::u16string& number)
{
    // Fields as the dialog separates them; empty ones do not count, and a name of blanks is none.
    std::vector<std::u16string> fields;
    size_t start = 0;
    while (start <= entry.size()) {
        const size_t end = std::min(entry.find(u';', start), entry.size());
        if (end > start)
            fields.push_back(entry.substr(start, end - start));
        start = end + 1;
    }
    name.clear();
    number.clear();
    if (fields.size() < 2)
        return false;
    name = fields[0].find_first_not_of(u' ') == std::u16string::npos ? std::u16string() : fields[0];
    number = fields[1];
    return true;
}

void CVMsgWnd::OnAddMobile()
{
    try {
        if (!Recipients())
            return;
        std::vector<std::u16string> entries;
        for (const auto& [key, user] : Recipients()->Entries()) {
            if (!user || !user->IsPhoneUser())
                continue;
            const std::u16string name = user->GetDisplayName();
            entries.push_back(name.empty() ? u" ;" + user->GetUserName() : name + u";" + user->GetUserName());
        }
        CAddMobileDlg dlg(this, entries);
        if (dlg.DoModal() == win::ui::IDOK) {
            for (const auto& [key, user] : Recipients()->Entries())
                if (user && user->IsPhoneUser())
                    RemoveRecipient(user.Get());
            for (const std::u16string& entry : entries) {
                std::u16string name, number;
                if (!SplitNameAndNumber(entry, name, number))
                    continue;
                CObjPtr<CGUIUser> user(new CGUIUser);
                user->SetJid(u"MOBILE:" + number);
                user->SetDisplayName(name);
                if (!HasRecipientNamed(user->GetUserName()))
                    AddRecipient(user.Get());
            }
            if (m_bTreeMade)
                m_Tree.GetTree().RequestRefresh();
            entries.clear();
            RepaintHeader();
            PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
        }
        if (GetSafeHwnd() && !IsDestroyed())
            PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnAddMobile()");
    }
}

void CVMsgWnd::OnAddYouTube()
{
    CObjPtr<CGUIUser> user(new CGUIUser);
    user->SetJid(kYouTubeId);
    user->SetDisplayName(Tr(u"YouTube - upload to my channel"));
    if (!HasRecipientNamed(user->GetUserName()))
        AddRecipient(user.Get());
    m_btnYouTube.setEnabled(false);
    if (m_bTreeMade)
        m_Tree.GetTree().RequestRefresh();
    PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
}

void CVMsgWnd::OnRemoveRecipients()
{
    const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
    for (size_t i = 0; i < chosen->GetCount(); ++i)
        if (CObjPtr<CGUIUser> user = chosen->GetAt(i)) {
            if (user->IsYouTubeUser())
                m_btnYouTube.setEnabled(true);
            RemoveRecipient(user.Get());
        }
    PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    RepaintHeader();
    RefreshPicker();
}

// ---- the recipient tree ----------------------------------------------------------------------------

LRESULT CVMsgWnd::OnTreeButtonDown(WPARAM, LPARAM)
{
    m_btnRemove.setEnabled(SelectedRecipients()->GetCount() > 0);
    return 0;
}

LRESULT CVMsgWnd::OnRButtonDownTree(WPARAM, LPARAM)
{
    try {
        OnTreeButtonDown(0, 0);
        IMainDlgHost* host = GetMainDlgHost();
        const POINT at = GetCursorPos();
        const CObjPtr<CGUIUsers> chosen = SelectedRecipients();
        if (!host)
            return 0;
        host->SetTargetUsers(kTargetSource, chosen.Get());
        const size_t count = chosen->GetCount();
        if (count == 0)
            return 0;
        if (count == 1)
            if (CObjPtr<CGUIUser> only = chosen->GetAt(0); only && only->IsYouTubeUser())
                return 0;
        host->ShowPopupMenu(count == 1 ? kMenuOneContact : kMenuContacts, at.x, at.y, at.x, at.y,
                            m_Tree.GetTree().GetSafeHwnd(), -1, nullptr, 0);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnRButtonDownTree");
    }
    return 0;
}

LRESULT CVMsgWnd::OnLButtonDClickedTree(WPARAM, LPARAM)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->MainDlg()) {
        LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::OnLButtonDClickedTree() - AfxGetMainDlg returned NULL");
        return -1;
    }
    host->SetTargetUsers(kTargetSource, SelectedRecipients().Get());
    host->PostToMainDlg(WM_GROUPTREE_ITEM_DBLCLK, 0, 0);
    return -1;
}

// ---- sending -------------------------------------------------------------------------------------

void CVMsgWnd::OnSend()
{
    if (!m_pRecorder || !m_pEntry)
        return;
    // What the hand-off needs outlives the window.
    const hist::DynObjPtr<hist::CVODMgrEntry> entry = m_pEntry;
    const hist::DynObjPtr<hist::CVODMgrEntry> source = m_pSource;
    CVMsgWnd_Notify* const listener = m_pListener;
    const int mode = m_nMode;
    if (!m_pRecorder->HasVideo()) {
        entry->m_dwFlags |= hist::CVODMgrEntry::kFlagAudioOnly;
        if (HasYouTube(entry->m_pUsers.Get())) {
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Record & send video message"),
                               Tr(u"You can only upload video files to YouTube. Please remove YouTube from your list "
                                  u"or record a new message using a webcam."),
                               false);
            box.DoModal();
            return;
        }
    }
    try {
        hide();
        entry->m_sLanguage = m_sLanguage;
        if (entry->m_sId.empty() && mode != kModeForward) {
            // A recording whose draft could not be written: kept as a draft now, or not sent.
            SafeMsgToDraft();
            if (entry->m_sId.empty()) {
                LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::OnSend() - the message has no file");
                return;
            }
        }
        if (!entry->m_sId.empty()) {
            m_pRecorder->CloseFile();
            if (!entry->SetState(hist::CVODMgrEntry::kStateOutbox, true)) {
                LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::OnSend() - the message could not be moved to the outbox");
                return;
            }
        } else {
            // A forward: a record of its own with a copy of the source's file in the outbox.
            entry->m_sId = MakeUniqueName() + u".flv";
            if (CObjPtr<CGUIUser> self = GetSignedInUser())
                entry->m_sDisplayName = self->GetDisplayName();
            entry->ChangeState(hist::CVODMgrEntry::kStateOutbox);
            const std::u16string from = source ? source->GetCurrentFilePath(false) : std::u16string();
            const std::u16string to = entry->GetFilePath(hist::CVODMgrEntry::kStateOutbox, true);
            if (from.empty() || to.empty() || !CopyThroughPartFile(from, to)) {
                entry->m_sId.clear();
                entry->ChangeState(hist::CVODMgrEntry::kStateNone);
                LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::OnSend() - the forwarded message could not be copied");
                return;
            }
            entry->SetInUse(true);
            if (hist::CVODMgr* store = hist::GetVODMgr())
                store->AddEntry(entry.Get(), true);
        }
        const std::u16string path = entry->GetCurrentFilePath(false);
        bool everyoneOffline = true;
        if (entry->m_pUsers)
            for (size_t i = 0; i < entry->m_pUsers->GetCount(); ++i)
                if (CObjPtr<CGUIUser> user = entry->m_pUsers->GetAt(i))
                    everyoneOffline = everyoneOffline &&
                                      (user->m_nPresence == PRESENCE_OFFLINE || user->m_nPresence == PRESENCE_INVISIBLE);
        if (everyoneOffline)
            PostStatistic(kStatAllRecipientsOffline, 0);
        if (m_bChanged && !path.empty()) {
            if (m_bEmailOnly)
                entry->m_dwFlags |= hist::CVODMgrEntry::kFlagEmailOnly;
            if (!SaveRecording(path))
                LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::OnSend() - the message file was not rewritten");
            m_bChanged = false;
        }
        if (IMainDlgHost* host = GetMainDlgHost())
            host->HandlePriority4JReconnect(2);
        if (mode == kModeForward)
            entry->m_dwFlags |= hist::CVODMgrEntry::kFlagForwarded;
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnSend() -> Error");
    }
    EndWindow(kSentResult);
    if (!listener)
        return;
    try {
        listener->OnVMsgWndNotify(entry.Get(), 0);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnSend() -> Notify Error");
    }
}
