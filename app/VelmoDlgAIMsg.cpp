// The application messages the main XMPP context hands the main window: call signalling for the call
// manager, room invitations, hangout notices and the other notices and offers, and the contact lists
// that users send each other ("send_clist").
#include "app/VelmoDlg.h"
#include "app/MainWindowIds.h"

#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "im/AIMsg.h"
#include "im/JabberCtxVelmo.h"
#include "model/ChatDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/VCard.h"
#include "model/VODMgr.h"
#include "model/WebAddress.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "vcall/CallHosts.h"
#include "vcall/VCallIMLink.h"
#include "vcall/VideoCallMgr.h"

#include <exception>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// Usage statistics: call queries received, video-message notices received.
constexpr DWORD kStatisticCallQuery = 1, kStatisticVideoMessage = 14;
// Pop-up kinds of module 8.
constexpr int kPopupVideoMessage = 1, kPopupContactList = 4, kPopupHangout = 5, kPopupRoomRooms = 6,
              kPopupRoom = 11, kPopupOwnerThisRoom = 12, kPopupOwnerOtherRoom = 13, kPopupRoomFull = 14;
// The answer code of a full room, the user type cached for a room caller who is no contact.
constexpr BYTE kAnswerRoomFull = 20;
constexpr int32_t kUserTypeRoomCaller = 4;
// The one system-message kind that is shown.
constexpr DWORD kSystemMessageShown = 1;
// The delay of the buddy message timer.
constexpr UINT kBuddyMessageDelay = 60000;
// A received contact list is logged only up to this length.
constexpr size_t kLoggedXmlLimit = 1024;

CObjPtr<CGUIUsers> ListOf(CGUIUser* user)
{
    CObjPtr<CGUIUsers> list(new CGUIUsers);
    if (user)
        list->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
    return list;
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b)
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace

bool CVelmoDlg::IsReceivedFromIISUser(CGUIUser* contact)
{
    if (!contact)
        return false;
    const std::u16string name = contact->GetUserName();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::IsReceivedFromIISUser() - sName [%s]", name.c_str());
    // Only the service's own domain holds its accounts: the same name elsewhere, or on the social
    // network, is anybody's.
    const std::u16string serviceDomain = m_pJabberCtx ? m_pJabberCtx->GetJabberDomain() : std::u16string();
    const std::u16string domain = contact->GetDomain();
    const bool atService = !serviceDomain.empty() && SameTextNoCase(domain, serviceDomain) &&
                           !contact->IsFacebookXmppUser();
    if (atService && IsServiceAccountName(name)) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::IsReceivedFromIISUser() - found matching sName [%s]",
                 name.c_str());
        return true;
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::IsReceivedFromIISUser() - didn't find matching sName!!!");
    return false;
}

void CVelmoDlg::OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool delayed)
{
    if (!message)
        return;
    const ComPtr<IAIMsg> keep(message);
    const WORD type = message->GetType();
    const std::u16string fullAddress = resource.empty() ? from : from + u"/" + resource;
    // The room messages are call signalling too, but the room invitation is the main window's.
    if (IsCallSignallingAIMsg(type) || type == AIMSGID_VIDEO_CALL_QUERY_ROOM || type == AIMSGID_VIDEO_CALL_ANSWER_ROOM) {
        // Signalling stored by the server while the user was away is stale: no reaction at all.
        if (delayed)
            return;
        if (auto room = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY_ROOM>(message)) {
            OnRoomInvitation(from, fullAddress, room.Get());
            return;
        }
        if (type == AIMSGID_VIDEO_CALL_QUERY)
            PostStatistic(kStatisticCallQuery, 0);
        CallMgr().OnAIMsg(fullAddress, message);
        return;
    }
    CObjPtr<CGUIUser> sender = GetUserById(from, false);
    switch (type) {
    case AIMSGID_RECORDED_VIDEO: {
        auto video = AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(message);
        hist::CVODMgrEntry* entry = nullptr;
        if (!video || !hist::GetVODMgr()->AddNew(video->GetText(), &entry, true, from) || !entry)
            return;
        PostStatistic(kStatisticVideoMessage, 0);
        // The pop-up, and the download its click opens, find the entry by its id.
        if (!delayed)
            ShowModule(MODULE_POP_DLG, entry->m_pUsers.Get(), entry->m_sId, nullptr, kPopupVideoMessage, u"", 0);
        return;
    }
    case AIMSGID_SEND_FILES:
        if (auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(message))
            HandleReceivedFiles(files->GetText(), ListOf(sender ? sender.Get() : GetUserById(from).Get()).Get(), delayed);
        return;
    case AIMSGID_SEND_CLIST: {
        auto clist = AIMsgAs<CImplAIMsg_SEND_CLIST>(message);
        if (!clist)
            return;
        const CObjPtr<CGUIUsers> list = ListOf(sender.Get());
        if (IsReceivedFromIISUser(sender.Get())) {
            sender->SetDisplayName(i18n::MsgCatalog::GetText(u"System"));
            ShowModule(MODULE_SEND_CONTACT_LIST, list.Get(), clist->GetText(), nullptr, 0, u"", 0);
        } else {
            HandleReceiveContactList(clist->GetText(), list.Get());
        }
        return;
    }
    case AIMSGID_REQUEST_CHAT: {
        if (delayed || !sender)
            return;
        win::ui::Window* window = ShowModule(MODULE_CHAT, ListOf(sender.Get()).Get(), u"", nullptr, 0, u"", 0);
        if (auto* chat = dynamic_cast<CChatDlg*>(window)) {
            std::u16string text = i18n::MsgCatalog::GetText(u"%s is responding to your call with a chat session.");
            const size_t at = text.find(u"%s");
            if (at != std::u16string::npos)
                text.replace(at, 2, sender->GetGuiName());
            if (text.size() > 200)
                text.resize(200);
            chat->SendChatMessage(text, 0, nullptr, 1, 0, 0, 0, u"");
        }
        return;
    }
    case AIMSGID_CREDITS_REQUEST:
        if (delayed) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnAIMsg() - received AIMSGID_CREDITS_REQUEST - message case "
                                             u"as delayed and ignored");
            return;
        }
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnAIMsg() - received AIMSGID_CREDITS_REQUEST");
        if (IsReceivedFromIISUser(sender.Get()))
            CallWebserviceToUpdateCredits();
        return;
    case AIMSGID_SYSTEM_MESSAGE: {
        auto notice = AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(message);
        if (!notice || notice->GetCode() != kSystemMessageShown)
            return;
        if (IsCallActive())
            CallMgr().OnEndOfCall();
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo video call"),
                           i18n::MsgCatalog::GetText(notice->GetMessage()), false);
        box.DoModal();
        return;
    }
    case AIMSGID_AUTO_RECHARGE_UPDATE:
    case AIMSGID_UPDATE_SMB_CREDITS:
        if (delayed) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"received XMPP JABBER MESSAGE [updating credits without popup] - message "
                                             u"is delayed and ignored");
            return;
        }
        LogWrite(VELMODLG_LOG(LOG_INFO), u"received XMPP JABBER MESSAGE [updating credits without popup]");
        if (IsReceivedFromIISUser(sender.Get())) {
            m_bCreditsUpdateWithoutPopup = TRUE;
            CallWebserviceToUpdateCredits();
        }
        return;
    case AIMSGID_PARTNER_EDIT_MY_CARD: {
        auto card = AIMsgAs<CImplAIMsg_PARTNER_EDIT_MY_CARD>(message);
        if (!card)
            return;
        LogWrite(VELMODLG_LOG(LOG_INFO), u"received message PARTNER_EDIT_MY_CARD");
        LogWrite(VELMODLG_LOG(LOG_INFO), u"PARTNER_EDIT_MY_CARD display name [%s] --> updating vcard",
                 card->GetText().c_str());
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->SetDisplayName(card->GetText());
        if (m_pJabberCtx)
            m_pJabberCtx->SaveSelfVCard(1);
        me->NotifyChanged(2);
        return;
    }
    case AIMSGID_PARTNER_CHANGE_PASSWORD: {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"received PARTNER_CHANGE_PASSWORD --> this resource was the one that has changed the password [%ld]",
                 static_cast<int32_t>(m_bPasswordChangedHere));
        if (delayed || m_bPasswordChangedHere)
            return;
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                           i18n::MsgCatalog::GetText(u"Your password was changed.\nClick OK to log out and then log "
                                                     u"in using your new password."),
                           false);
        box.DoModal();
        SignOutOrSignIn();
        return;
    }
    case AIMSGID_BUDDY_VIDEO_MESSAGE:
        // Acts on the account's stores: the service's accounts only.
        if (auto buddy = AIMsgAs<CImplAIMsg_BUDDY_VIDEO_MESSAGE>(message); buddy && IsReceivedFromIISUser(sender.Get())) {
            m_strPendingBuddyMsgId = buddy->GetText();
            SetTimer(kTimerBuddyMessage, kBuddyMessageDelay);
        }
        return;
    case AIMSGID_PHONE_BOOK_MESSAGE:
        if (IsReceivedFromIISUser(sender.Get()))
            if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance())
                roster->PhoneBookGet(false);
        return;
    case AIMSGID_USER_ENTER_HANGOUT_MODE:
        OnHangoutNotice(from, sender.Get(), AIMsgAs<CImplAIMsg_USER_ENTER_HANGOUT_MODE>(message).Get());
        return;
    default:
        return;
    }
}

void CVelmoDlg::OnRoomInvitation(const std::u16string& from, const std::u16string& fullAddress,
                                 CImplAIMsg_VIDEO_CALL_QUERY_ROOM* invitation)
{
    const std::u16string& server = invitation->GetText3();
    const std::u16string& group = invitation->GetText4();
    const std::u16string& roomId = invitation->GetText5();
    CObjPtr<ROOMPARAM> room(
        new ROOMPARAM(server, group, roomId, GetRoomName(roomId)));
    const bool inRoom = CallMgr().IsCurrentRoom(server, group, roomId);
    const bool full =
        static_cast<int64_t>(CallMgr().GetRegularUsersCount()) >= static_cast<int64_t>(m_dwMaxVideoUsers) - 1;
    const bool owner = invitation->GetFlag() != 0;
    int kind;
    if (owner) {
        kind = !inRoom ? kPopupOwnerOtherRoom : full ? kPopupRoomFull : kPopupOwnerThisRoom;
    } else if (inRoom) {
        // Already in the room, which has places: nothing to ask.
        if (!full)
            return;
        kind = kPopupRoomFull;
    } else {
        CGlobalParams* params = CGlobalParams::GetInstance();
        kind = params && params->m_bParlorEnabled ? kPopupRoomRooms : kPopupRoom;
    }
    CObjPtr<CGUIUser> sender = GetUserById(from, false);
    if (sender && !sender->IsContact()) {
        sender->SetDisplayName(invitation->GetText1());
        sender->m_nUserTypeCache = kUserTypeRoomCaller;
        if (CObjPtr<CGUIUser> second = GetUserById(invitation->GetText2(), false))
            second->SetDisplayName(invitation->GetText1());
    }
    m_pPopupObject = room;
    ShowModule(MODULE_POP_DLG, ListOf(sender.Get()).Get(), u"", nullptr, kind, fullAddress, 0);
    m_pPopupObject = nullptr;
    if (owner && kind == kPopupRoomFull) {
        ComPtr<CImplAIMsg> answer = CreateAIMsg(AIMSGID_VIDEO_CALL_ANSWER_ROOM);
        AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER_ROOM>(answer.Get())->SetAnswer(kAnswerRoomFull);
        if (m_pJabberCtx && IsXmppConnected())
            m_pJabberCtx->SendAIMsg(from, answer.Get());
    } else if (kind != kPopupRoomRooms) {
        PlayCallSound(u"SOMEONE_CALLS_ME");
    }
}

void CVelmoDlg::OnHangoutNotice(const std::u16string& from, CGUIUser* sender, CImplAIMsg_USER_ENTER_HANGOUT_MODE* notice)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!notice || (params && !params->m_bParlorEnabled))
        return;
    LogWrite(VELMODLG_LOG(LOG_INFO), u" - received hangout mode for user [%s]", from.c_str());
    const std::u16string address = notice->GetText();
    if (address.empty()) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnAIMsg() - hangout message came with an empty url!!!! aborting.....");
        return;
    }
    // The pop-up opens the address: web addresses only.
    if (!IsWebAddress(address)) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnAIMsg() - hangout message is not a web address, dropped");
        return;
    }
    Modules().Prune();
    const std::u16string jid = sender ? sender->GetJid() : std::u16string();
    for (const auto& open : Modules().popups)
        if (open.kind == kPopupHangout && open.address == jid)
            return;
    ShowModule(MODULE_POP_DLG, ListOf(sender).Get(), address, nullptr, kPopupHangout, u"", 0);
}

std::u16string CVelmoDlg::BuildSendContactListXml(CGUIUsers* contacts)
{
    const CObjPtr<CGUIUsers> keep(contacts);
    std::u16string result;
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
        if (!doc)
            return result;
        SYSUtils::XmlElementPtr root = doc->createElement("send_clist");
        doc->appendChild(root);
        const size_t count = contacts ? contacts->GetCount() : 0;
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser> contact = contacts->GetAt(i);
            if (!contact)
                continue;
            SYSUtils::XmlElementPtr user = doc->createElement("user");
            if (!user)
                continue;
            SYSUtils::XmlSetAttribute(SYSUtils::VARIANT::Bstr(contact->GetJid()), user, u"jid");
            root->appendChild(user);
        }
        result = win::Utf8ToUtf16(SYSUtils::XmlDocumentTextInOrder(doc));
        if (result.size() <= kLoggedXmlLimit)
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::BuildSendContactListXml() - xml : %s", result.c_str());
    } catch (const std::exception&) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::BuildSendContactListXml() - failed to build xml!!!");
    }
    return result;
}

std::u16string CVelmoDlg::GetRoomName(const std::u16string& roomId) const
{
    return m_pLoginDlg ? m_pLoginDlg->GetRoomName(roomId) : std::u16string();
}

void CVelmoDlg::SendContactListToUsers(CGUIUsers* recipients, CGUIUsers* contacts)
{
    const CObjPtr<CGUIUsers> keepRecipients(recipients), keepContacts(contacts);
    if (!recipients || !contacts || recipients->GetCount() == 0)
        return;
    const std::u16string text = BuildSendContactListXml(contacts);
    try {
        ComPtr<CImplAIMsg> message = CreateAIMsg(AIMSGID_SEND_CLIST);
        AIMsgAs<CImplAIMsg_SEND_CLIST>(message.Get())->SetText(text);
        const size_t count = recipients->GetCount();
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser> recipient = recipients->GetAt(i);
            if (!recipient)
                continue;
            // Asked again for every recipient: one met while disconnected gets nothing.
            if (m_pJabberCtx && m_pJabberCtx->IsConnected())
                m_pJabberCtx->SendAIMsg(recipient->GetJid(), message.Get());
        }
    } catch (const std::exception&) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SendContactListToUsers() - failed to send contact list to users!!!");
    }
}

void CVelmoDlg::HandleReceiveContactList(const std::u16string& text, CGUIUsers* sender)
{
    const CObjPtr<CGUIUsers> keep(sender);
    // The list itself is the user's: it is not logged.
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::HandleReceiveContactList - receiving xml : ");
    ShowModule(MODULE_POP_DLG, sender, text, nullptr, kPopupContactList, u"", 0);
}
