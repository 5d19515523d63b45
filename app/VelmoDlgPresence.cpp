// The main window's own-presence changes from its menus, the default action of a double-clicked
// contact, the closing of the incoming-call and room pop-ups, and the small contact actions other
// windows and the desktop commands ask of it: re-sending a contact request, remembering one received,
// the offers after adding users, the ethnicity web request and the boxes and checks around them.
#include "app/VelmoDlg.h"
#include "app/ModuleWindows.h"
#include "app/MainWindowIds.h"

#include "im/JabberCtxVelmo.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/VCard.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "services/SoapMethods.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

using i18n::MsgCatalog;

namespace {
// The own presence values.
constexpr int kPresenceBusy = 1, kPresenceOnline = 2, kPresenceInvisible = 3, kPresenceAway = 4;
// The pop-up kinds of incoming calls and of rooms.
bool IsCallPopupKind(int kind) { return kind >= 7 && kind <= 10; }
bool IsRoomPopupKind(int kind) { return kind == 6 || (kind >= 11 && kind <= 14); }
// 0xFF9 to a room pop-up: lParam 13 the caller left the room, 12 the room has room again.
constexpr LPARAM kPopupRoomLeft = 13, kPopupRoomFree = 12;
constexpr UINT kPopupUpdateTimeoutMs = 500;
// The private messages a double-click posts for the pseudo contacts: the social-network chat's
// connect request (wParam where it came from) and the web-call entry with its usage statistic.
constexpr WPARAM kConnectFromMainList = 6, kConnectFromOtherList = 50;
// Statistic of a re-sent contact request.
constexpr DWORD kStatisticContactRequestResent = 26;
// The send-contact-list window's mode after users were added.
constexpr const char16_t* kSendContactListAfterAdding = u"2";

int AskYesNo(HWND parent, const std::u16string& text)
{
    CMessageBoxDlg box(parent, kMsgBoxYesNoKind, MsgCatalog::GetText(u"Velmo"), MsgCatalog::GetText(text), false);
    box.m_nDefaultButton = 2;
    return box.DoModal();
}

bool IsReachablePresence(int presence)
{
    return presence == kPresenceOnline || presence == kPresenceAway || presence == kPresenceBusy;
}
} // namespace

bool CVelmoDlg::IsAcceptedContact(CGUIUser* contact)
{
    return contact && contact->IsContact() && (contact->m_dwSubscription.load() & 0x1u) != 0;
}

void CVelmoDlg::OnStatusInvisible()
{
    if (GetSignedInUser()->m_nPresence == kPresenceInvisible)
        return;
    CIMMainDlg* pane = m_pMainDlg.get();
    if (pane && !pane->IsStatusButtonEnabled()) {
        // A modal dialog of the main window runs: it is brought up instead.
        BringToFront(this);
        return;
    }
    const bool callRunning = IsCallActive();
    Modules().Prune();
    const bool chatsOpen = std::any_of(Modules().chats.begin(), Modules().chats.end(),
                                       [](const auto& chat) { return chat.window && ::IsWindow(chat.id); });
    if (pane)
        pane->EnableStatusButton(false);
    const auto enable = [pane] {
        if (pane)
            pane->EnableStatusButton(true);
    };
    if (!callRunning && !chatsOpen) {
        SetMyStatus(kPresenceInvisible, true);
        enable();
        return;
    }
    const char16_t* question =
        callRunning && chatsOpen
            ? u"Changing your status to Invisible will result in closing the video conversation and Chat sessions. Do "
              u"you want to continue?"
        : callRunning ? u"Changing your status to Invisible will result in closing the video conversation. Do you want "
                        u"to continue?"
                      : u"Changing your status to Invisible will result in closing the Chat session. Do you want to "
                        u"continue?";
    if (AskYesNo(DialogHostWindow(), question) == IDYES) {
        if (callRunning) {
            CloseVCallWindow(false);
            KillVideoCallPopup();
        }
        if (chatsOpen) {
            // A copy: a chat window leaves the map as it closes.
            Modules().Prune();
            std::vector<QPointer<win::ui::Window>> closing;
            for (const auto& chat : Modules().chats)
                closing.push_back(chat.window);
            for (const auto& window : closing)
                if (window)
                    window->SendMessage(WM_CLOSE, 0, 0);
        }
        SetMyStatus(kPresenceInvisible, true);
    }
    enable();
}

LRESULT CVelmoDlg::OnContactDoubleClick(WPARAM, LPARAM)
{
    const bool inConversation =
        IsCallActive() || (Modules().callWindow && Modules().callWindow->HasWindow());
    auto* tree = dynamic_cast<CGroupTree*>(win::ui::Window::FromHandle(m_hLastUsedTree));
    if (!tree && m_pMainDlg)
        tree = m_pMainDlg->m_pTree;
    if (!tree)
        return -1;
    const CObjPtr<CGUIUsers> users = tree->GetUsersOfItems(tree->m_selection);
    if (!users || users->GetCount() != 1 || !users->GetAt(0))
        return -1;
    const CObjPtr<CGUIUser> contact = users->GetAt(0);
    const int type = contact->GetUserType();
    if (type == USER_CONNECT_FACEBOOK) {
        PostMessage(kMainDlgMsgConnectFacebook, tree->m_nListKind == 0 ? kConnectFromMainList : kConnectFromOtherList, 0);
        return -1;
    }
    if (type == USER_BUDDY) {
        PostMessage(kMainDlgMsgOpenOwnParlor, kStatisticWebCallStart, 0);
        return -1;
    }
    const bool reachable = IsReachablePresence(contact->m_nPresence) || contact->IsMobilePushReachable();
    if (type == USER_FACEBOOK && !IsReachablePresence(contact->m_nPresence)) {
        ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", 0);
        return 0;
    }
    if (CheckIncomingCallPending())
        return -1;
    if (inConversation && !CallMgr().CanAddUserToCall(false)) {
        ShowCallNotStartedBox();
        return -1;
    }
    if (!reachable)
        return OnUnansweredCallOffer(contact.Get());
    if (!ConfirmBlockedUsers(users.Get()) || !RemoveUsersInCall(users.Get()))
        return -1;
    ShowModule(MODULE_VIDEO_CALL, users.Get(), u"", nullptr, 0, u"", 0);
    return 0;
}

void CVelmoDlg::KillVideoCallPopup()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillVideoCallPopup() --> Start");
    CModuleRegistry& reg = Modules();
    reg.Prune();
    QPointer<win::ui::Window> popup, notification;
    for (const OpenPopupWindow& entry : reg.popups)
        if (entry.window && ::IsWindow(entry.id) && IsCallPopupKind(entry.kind)) {
            popup = entry.window;
            break;
        }
    for (const auto& entry : reg.notifications)
        if (entry.window) {
            notification = entry.window;
            break;
        }
    // Each is closed after the walk: a closing window leaves its map at once.
    if (popup) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillVideoCallPopup() --> found the vc popup , calling WM_CLOSE");
        popup->SendMessage(WM_CLOSE, 0, 0);
    }
    if (notification) {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::KillVideoCallPopup() --> found the vc notification dlg , calling WM_CLOSE");
        notification->SendMessage(WM_CLOSE, 0, 0);
    }
}

void CVelmoDlg::KillRoomPopup(const std::u16string& callerId)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillRoomPopup() --> Start");
    CModuleRegistry& reg = Modules();
    reg.Prune();
    for (const OpenPopupWindow& entry : reg.popups) {
        if (!entry.window || !::IsWindow(entry.id) || !IsRoomPopupKind(entry.kind) ||
            IsSameUserId(entry.address, callerId) < 0)
            continue;
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillRoomPopup() --> found the room popup from %s, calling WM_CLOSE",
                 callerId.c_str());
        const QPointer<win::ui::Window> window = entry.window;
        window->SendMessage(WM_CLOSE, 0, 0);
        return;
    }
}

void CVelmoDlg::KillRoomPopup(const PopupRoom& room)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::KillRoomPopup() --> Start");
    CModuleRegistry& reg = Modules();
    reg.Prune();
    struct Step {
        QPointer<win::ui::Window> window;
        HWND id;
        int kind;
        std::u16string caller;
        bool sameRoom;
    };
    // Taken first: a pop-up closed here leaves the map.
    std::vector<Step> steps;
    for (const OpenPopupWindow& entry : reg.popups) {
        if (!entry.window || !::IsWindow(entry.id) || !IsRoomPopupKind(entry.kind))
            continue;
        const auto* param = dynamic_cast<const ROOMPARAM*>(entry.room.Get());
        const std::u16string roomId = param ? param->m_RoomId : std::u16string();
        steps.push_back({entry.window, entry.id, entry.kind, entry.address, contact_text::EqualsNoCase(roomId, room.id)});
    }
    for (const Step& step : steps) {
        if (!step.window)
            continue;
        DWORD_PTR result = 0;
        if (room.id.empty() && step.kind == 12)
            SendMessageTimeoutW(step.id, WM_UPDATE_CALL_POPUP, reinterpret_cast<WPARAM>(&step.caller), kPopupRoomLeft,
                                kPopupUpdateTimeoutMs, &result);
        if (!step.sameRoom || !step.window)
            continue;
        if (step.kind == 13)
            SendMessageTimeoutW(step.id, WM_UPDATE_CALL_POPUP, reinterpret_cast<WPARAM>(&step.caller), kPopupRoomFree,
                                kPopupUpdateTimeoutMs, &result);
        else if (step.kind == 11 || step.kind == 6)
            step.window->SendMessage(WM_CLOSE, 0, 0);
    }
}

LRESULT CVelmoDlg::OnAutoBusy(WPARAM on, LPARAM)
{
    const int presence = GetSignedInUser()->m_nPresence;
    if (on == 1) {
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        if (general.BusyInCall != 0) {
            m_bAutoBusySet = true;
            if (presence != kPresenceBusy)
                SetMyStatus(kPresenceBusy, true);
        }
    } else if (m_bAutoBusySet) {
        m_bAutoBusySet = false;
        if (presence != kPresenceOnline)
            SetMyStatus(kPresenceOnline, true);
    }
    return 0;
}

LRESULT CVelmoDlg::OnSendContactListAfterAddUser(WPARAM, LPARAM value)
{
    CObjPtr<CGUIUsers> users(reinterpret_cast<CGUIUsers*>(value));
    if (!users) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnSendContactListAfterAddUser() - spUsers is NULL!!!!");
        return 0;
    }
    users->ReleaseObj();
    ShowModule(MODULE_SEND_CONTACT_LIST, users.Get(), u"", nullptr, 0, kSendContactListAfterAdding, 0);
    return 0;
}

void CVelmoDlg::ShowNotSignedInBox(HWND parent)
{
    CMessageBoxDlg box(parent, kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                       MsgCatalog::GetText(u"You must be logged in to complete the operation."), false);
    box.DoModal();
}

void CVelmoDlg::PassTextToCallWindow(const std::u16string& text, int value)
{
    CModuleCallWindow* call = Modules().callWindow.get();
    if (call && call->HasWindow())
        call->ShowNotice(text, value);
}

void CVelmoDlg::StartChatWithTargetUsers(int value)
{
    if (!m_bSignedIn)
        return;
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users || !users->GetCount() || HasUnknownPresenceUsers(users.Get()) || !ConfirmBlockedUsers(users.Get()))
        return;
    ShowModule(MODULE_CHAT, users.Get(), u"", nullptr, 0, u"", value);
}

void CVelmoDlg::SendVideoMessageToTargetUsers()
{
    if (!m_bSignedIn)
        return;
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users || !users->GetCount() || HasUnknownPresenceUsers(users.Get()))
        return;
    ShowModule(MODULE_RECORD_VIDEO_MESSAGE, users.Get(), u"", nullptr, 0, u"", 0);
}

void CVelmoDlg::ResendContactRequest(CGUIUser* contact)
{
    if (!contact)
        return;
    PostStatistic(kStatisticContactRequestResent, 0);
    if (m_pJabberCtx)
        m_pJabberCtx->RequestSubscribtion(contact, u"", false);
    if (m_pRequestSentBox)
        return;
    CMessageBoxDlg box(m_hLastUsedTreeParent ? m_hLastUsedTreeParent : GetSafeHwnd(), kMsgBoxOk,
                       MsgCatalog::GetText(u"Invitation to communicate"),
                       MsgCatalog::GetText(u"A new request to communicate with this person was sent."), false);
    m_pRequestSentBox = &box;
    box.DoModal();
    m_pRequestSentBox = nullptr;
}

void CVelmoDlg::AddFriendRequest(CGUIUser* contact)
{
    if (!contact)
        return;
    m_pendingContactRequests[contact->GetUserName()] = CObjPtr<CGUIUser>(contact);
}

class CVelmoDlg::CSetEthnicity : public SOAPUtils::CEvents {
public:
    void OnSoapRes(NETUtils::IXmlNamedNode*) override
    {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CSetEthnicity::OnSoapRes() - ethnicity set ok");
    }
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override
    {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::CSetEthnicity::OnWebErr() - ethnicity set failed [err : %ld]",
                 static_cast<long>(error ? error->GetHResult() : 0));
    }
    NetUsage m_usage;
};

void CVelmoDlg::CallWSToSetEthnicity(const std::u16string& ethnicity)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CallWSToSetEthnicity() - calling webservice to set ethnicity with %s",
             ethnicity.c_str());
    if (!m_pSetEthnicity)
        m_pSetEthnicity = std::make_shared<CSetEthnicity>();
    SOAPUtils::VCard2::CInput_SetEthnicity request;
    request.Group("vcard")["ethnicity"] = ethnicity;
    m_pSetEthnicity->m_usage.Init(GUID{});
    request.Send(m_pSetEthnicity.get(), SOAPUtils::COwner{m_pSetEthnicity->m_usage});
}
