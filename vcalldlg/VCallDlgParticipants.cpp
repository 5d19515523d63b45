// The call window's participants: contacts picked in the add-to-call panel (WM_VC_ADDUSERS) or dragged
// onto the window (WM_VC_DROPUSERS) join the call, and the participant menu's commands
// (WM_VCMENU) are carried out for their participant.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/VCAppBar.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/BlockContactMsgBox.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "vcall/CallRecords.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "vcalldlg/ModeratorDlg.h"
#include "vcalldlg/ReportAbuseDlg.h"

#include <memory>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The main window's add-contact command (552): the target user becomes a contact.
constexpr UINT kCmdAddContact = 552;
constexpr DWORD kParticipantsChatFromCall = 20;

void ShowNotice(HWND owner, const char16_t* caption, const char16_t* text)
{
    CMessageBoxDlg box(owner, kMsgBoxOk, i18n::MsgCatalog::GetText(caption), i18n::MsgCatalog::GetText(text), false);
    box.DoModal();
}

const char16_t* FrameFormatName(int type)
{
    switch (type) {
    case enVC_YV12: return u"YV12";
    case enVC_YUY2: return u"YUY2";
    case enVC_NV12: return u"NV12";
    case enVC_I420: return u"I420";
    case enVC_RGB24: return u"RGB24";
    case enVC_RGB32: return u"RGB32";
    case enVC_UYVY: return u"UYVY";
    default: return u"Unknown";
    }
}

CObjPtr<CGUIUsers> OneUser(CGUIUser* user)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    if (user)
        users->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
    return users;
}

} // namespace

// ---- Adding users ---------------------------------------------------------------------------------------

LRESULT CVCallDlg::OnAddUsers(WPARAM, LPARAM lParam)
{
    // The picker's ids are ours to delete, whatever happens here.
    std::unique_ptr<CStringArray> ids(reinterpret_cast<CStringArray*>(lParam));
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr)
        return -2;
    try {
        if (!mgr->CanAddUserToCall(false)) {
            ModalScope modal(*this);
            ShowNotice(GetSafeHwnd(), u"Velmo video call",
                       u"You can only invite another participant to the conversation once the conversation starts.");
            return 0;
        }
        if (!ids || ids->empty())
            return 0;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const std::u16string& id : *ids)
            if (CObjPtr<CGUIUser> user = MainDlgUserById(id))
                users->SetAt(id, user);
        if (users->GetCount() == 1) {
            const CObjPtr<CGUIUser> one = users->GetAt(0);
            if (one->IsPhoneUser() && !mgr->CanAddUserToCall(true)) {
                ModalScope modal(*this);
                ShowNotice(GetSafeHwnd(), u"Velmo video call", u"You can only call another phone once the phone call starts.");
                return 0;
            }
            if (one->IsFacebookUser()) {
                mgr->CallTo(users.Get(), nullptr, 0, 0);
                return 0;
            }
        }
        if (users->GetCount() == 0)
            return 0;
        IMainDlgHost* host = GetMainDlgHost();
        if (host && !host->ConfirmBlockedUsers(users.Get(), GetSafeHwnd()))
            return 0;
        // Call control adds the users to the running call.
        mgr->CallTo(users.Get(), nullptr, 0, 0);
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnAddUsers");
    }
    return 0;
}

LRESULT CVCallDlg::OnDropUsers(WPARAM, LPARAM lParam)
{
    // The dropped users: the message's payload (released with it), or a record the sender holds.
    const std::shared_ptr<CStorageUsers> held = win::CurrentPayloadAs<CStorageUsers>();
    CStorageUsers* dropped = held ? held.get() : reinterpret_cast<CStorageUsers*>(lParam);
    auto ids = std::make_unique<CStringArray>();
    try {
        CVideoCallMgr* mgr = GetVideoCallMgr();
        if (dropped && mgr)
            for (const std::u16string& id : dropped->m_lstIds) {
                const CObjPtr<CGUIUser> user = MainDlgUserById(id);
                if (!user || mgr->IsUserInCall(user.Get()))
                    continue;
                const int presence = user->m_nPresence;
                if (presence == PRESENCE_ONLINE || presence == PRESENCE_BUSY || presence == PRESENCE_AWAY ||
                    user->IsMobilePushReachable())
                    ids->push_back(id);
            }
        if (!ids->empty())
            SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(ids.release()));
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnDropUsers");
    }
    return 0;
}

bool CVCallDlg::CanDropUsers(POINT screen)
{
    const RECT body = Body();
    const POINT p = ScreenToClient(screen);
    if (p.x < body.left || p.x >= body.right || p.y < body.top || p.y >= body.bottom)
        return false;
    CObjPtr<CStorageUsers> dragged(new CStorageUsers);
    if (!HasFormatAt(FORMAT_USERS) || !GetDroppedUsers(dragged.Get()))
        return false;
    if (dragged->GetCount() == 1) {
        const CObjPtr<CGUIUser> user = MainDlgUserById(dragged->m_lstIds.front());
        CVideoCallMgr* mgr = GetVideoCallMgr();
        if (!user || (mgr && mgr->IsUserInCall(user.Get())))
            return false;
    }
    return true;
}

bool CVCallDlg::CanDrop(DWORD, int x, int y, DWORD& effect)
{
    effect = DROPEFFECT_NONE;
    if (!CanDropUsers(POINT{x, y}))
        return false;
    effect = DROPEFFECT_COPY;
    return true;
}

CObjPtr<CGUIUsers> CVCallDlg::CollectCallWindowUsers()
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUsers> callUsers = mgr ? mgr->GetCallUsers() : CObjPtr<CGUIUsers>();
    if (callUsers)
        for (const auto& [key, user] : callUsers->Entries())
            if (user && user->GetUserType() != USER_APPLET)
                users->SetAt(user->GetUserName(), user);
    // The callees the render window shows that call control does not list (yet).
    if (!m_RenderWnd.IsDestroyed())
        for (const auto& [key, shown] : m_RenderWnd.GetCallees()->Entries()) {
            if (!shown || users->Lookup(shown->GetUserName()))
                continue;
            CObjPtr<CGUIUser> user = MainDlgUserById(shown->GetJid());
            if (!user)
                user = shown;
            if (user->GetUserType() != USER_APPLET)
                users->SetAt(user->GetUserName(), user);
        }
    return users;
}

// ---- The participant menu's commands ------------------------------------------------------------------

LRESULT CVCallDlg::OnVcMenu(WPARAM wParam, LPARAM)
{
    // The menu command's reference: the message's payload, or (as call control posts it) the one that
    // travels in wParam, taken over here.
    CObjPtr<CAObject> event;
    if (const std::shared_ptr<CObjPtr<CAObject>> payload = win::CurrentPayloadAs<CObjPtr<CAObject>>())
        event = *payload;
    else if (auto* raw = reinterpret_cast<CEvtBase*>(wParam)) {
        event = raw;
        raw->ReleaseObj();
    }
    auto* menu = dynamic_cast<CEvt_VCMENU*>(event.Get());
    if (!menu)
        return 0;
    try {
        RunMenuCommand(menu->m_Action, menu->m_pUser.Get());
    } catch (...) {
        LogWrite(VCAL_SITE(LOG_EXCEPTION), u"CVCallDlg::OnVcMenu");
    }
    return 0;
}

void CVCallDlg::RunMenuCommand(LONG code, CVCUser* user)
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    IMainDlgHost* host = GetMainDlgHost();
    const DWORD remote = user ? user->GetRemoteId() : 0;
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    switch (code) {
    case 2: {
        if (!user)
            break;
        const CObjPtr<CVideoFrame> frame = user->GetVideoFrame();
        if (!frame)
            break;
        LogWrite(VCAL_SITE(LOG_INFO), u"VCDLG: TakePicture %dx%d, Format: %s", frame->m_nWidth, frame->m_nHeight,
                 FrameFormatName(frame->m_nType));
        const std::unique_ptr<BitmapCore> picture = FrameToBitmap(*frame);
        if (picture)
            if (const auto& run = incall::GetInCallWindowMakers().runChangeDisplayPicture)
                run(!isVisible() && m_pSideBar ? static_cast<win::ui::Window*>(m_pSideBar) : this, *picture,
                    user->m_bSelf && self ? self->GetJid() : BareId(user->GetId()));
        break;
    }
    case 3: {
        if (!user || !host)
            break;
        const std::u16string name = CGUIUser::UserNameFromJid(user->GetId());
        const CObjPtr<CGUIUser> contact = MainDlgUserById(name);
        if (contact && contact->IsContact()) {
            ShowNotice(nullptr, u"Velmo", u"This user already exists in your contact list.");
            break;
        }
        // The main window's add-contact command runs the add-contact dialog for its target user.
        CObjPtr<CGUIUser> target = contact;
        if (!target) {
            target = CObjPtr<CGUIUser>(new CGUIUser);
            target->SetJid(user->GetId());
        }
        host->SetTargetUsers(0, OneUser(target.Get()).Get());
        host->SendToMainDlg(WM_COMMAND, kCmdAddContact, 0);
        break;
    }
    case 4: {
        if (!host)
            break;
        CObjPtr<CGUIUsers> users;
        if (user)
            users = OneUser(MainDlgUserById(user->GetId()).Get());
        else
            users = CollectCallWindowUsers();
        if (users->GetCount() && host->ConfirmBlockedUsers(users.Get(), GetSafeHwnd()))
            host->ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", kParticipantsChatFromCall);
        break;
    }
    case 5:
        if (host && user)
            host->ShowModule(MODULE_SELECT_FILES, OneUser(MainDlgUserById(user->GetId()).Get()).Get(), u"", nullptr, 0,
                             u"", 0);
        break;
    case 6:
        if (host && user)
            if (const CObjPtr<CGUIUser> contact = MainDlgUserById(user->GetId()))
                host->ResendContactRequest(contact.Get());
        break;
    case 7:
        if (mgr)
            mgr->DropCall(remote);
        break;
    case 8:
    case 11:
        if (mgr)
            mgr->UserPauseVideo(remote);
        if (code == 11)
            PlayMinimizeSound();
        break;
    case 9:
    case 12:
        if (mgr)
            mgr->UserResumeVideo(remote);
        if (code == 12)
            PlayRestoreSound();
        break;
    case 13:
        ReacquireRenderService();
        if (m_pRenderMgr)
            m_pRenderMgr->Zoom(user);
        break;
    case 14: SetVideoQuality(3); break;
    case 15: SetVideoQuality(0); break;
    case 16:
    case 17: {
        if (!ConfirmHighQuality())
            break;
        const CObjPtr<CVCUser> own = mgr ? mgr->GetSelfUser() : CObjPtr<CVCUser>();
        const int mode = code == 16 ? 1 : 2;
        if (own && own->m_Status.VideoQuality() == mode)
            break;
        SetVideoQuality(mode);
        break;
    }
    case 18: ShowDialerPanel(); break;
    case 19:
        ReacquireRenderService();
        if (m_pRenderMgr && !m_RenderWnd.IsDestroyed())
            m_pRenderMgr->SetFullScreenMode(m_RenderWnd.GetSafeHwnd(), user, true, true, false);
        break;
    case 20: ToggleRecording(); break;
    case 21: {
        const CObjPtr<CGUIUser> contact = user ? MainDlgUserById(user->GetId()) : CObjPtr<CGUIUser>();
        ShowAddToCallPanel(CAddContactsDlg::PAGE_CONTACTS, contact ? OneUser(contact.Get()).Get() : nullptr, u"");
        break;
    }
    case 22: ToggleScreenSharing(); break;
    case 26: {
        CReportAbuseBaseDlg report(this, user);
        ModalScope modal(*this);
        report.DoModal();
        break;
    }
    case 27:
        if (user)
            if (const CObjPtr<CGUIUser> contact = MainDlgUserById(user->GetId())) {
                CBlockContactMsgBox box(contact.Get(), GetSafeHwnd(), false);
                ModalScope modal(*this);
                box.DoModal();
            }
        break;
    case 28: {
        if (!user || !mgr || !self)
            break;
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, i18n::MsgCatalog::GetText(u"Video Call"),
                           i18n::MsgCatalog::GetText(u"Are you sure you want to remove the user from this call?"), false);
        ModalScope modal(*this);
        if (box.DoModal() == IDYES)
            mgr->EjectFromCall(self->GetAuthKey(), remote);
        break;
    }
    case 29:
        if (user && mgr && self)
            mgr->MuteUser(self->GetAuthKey(), remote);
        break;
    case 30:
        if (user && mgr && self)
            mgr->UnmuteUser(self->GetAuthKey(), remote);
        break;
    default:
        // 23 and 24 are the side bar's sharing commands.
        break;
    }
}

// ---- The panels of the participants ----------------------------------------------------------------------

void CVCallDlg::OpenModeratorPanel()
{
    if (m_pModeratorDlg && !m_pModeratorDlg->IsDestroyed())
        m_pModeratorDlg->SendMessage(WM_CLOSE, 0, 0);
    m_pModeratorDlg = nullptr;
    CVideoCallMgr* mgr = GetVideoCallMgr();
    const CObjPtr<CGUIUsers> users = mgr ? mgr->GetInCallUsers() : CObjPtr<CGUIUsers>(new CGUIUsers);
    // The panel owns itself and tells the window when it goes (WM_VC_MODERATOR_CLOSED).
    auto* panel = new CModeratorDlg(this, users.Get(), false);
    if (panel->Open(this))
        m_pModeratorDlg = panel;
}

void CVCallDlg::RefreshParticipantPanels()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (!mgr)
        return;
    if (auto* panel = dynamic_cast<CAddContactsDlg*>(m_pAddContactsDlg); panel && !panel->IsDestroyed()) {
        panel->SetExistingUsers(mgr->GetCallUsers().Get());
        panel->LoadContacts();
    }
    if (auto* moderator = dynamic_cast<CModeratorDlg*>(m_pModeratorDlg); moderator && !moderator->IsDestroyed()) {
        moderator->SetParticipants(mgr->GetInCallUsers().Get());
        moderator->FillTree();
    }
}
