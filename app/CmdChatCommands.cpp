// The desktop command API's chat, file, recording and video-message commands: a chat window's
// closing, invitations and messages, the members of a chat, the video-message and file-sending
// windows for listed contacts, the recorded calls as a "files" document and the video messages a
// banner or a link opens.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "app/CmdUsers.h"
#include "model/ChatDlg.h"
#include "model/GUIUsers.h"
#include "model/VCLRMgr.h"
#include "model/VODMgr.h"
#include "services/MainDlg.h"

#include <string>

namespace {

// The recipients of a list (cut at commas): contacts, and with `email` an item with "@" that names
// someone who is not a contact, as an e-mail recipient. False when a contact is pending: then
// nothing may open.
bool CollectRecipients(const std::u16string& list, bool email, CGUIUsers& recipients)
{
    return CmdForEachListItem(list, u",", [&](const std::u16string& item) {
        const CObjPtr<CGUIUser> user = CmdLookUpUser(item);
        if (!user)
            return true;
        if (user->IsContact()) {
            if (user->m_nPresence == PRESENCE_UNKNOWN)
                return false;
            recipients.SetAt(user->GetUserName(), user);
        } else if (email && item.find(u'@') != std::u16string::npos) {
            // A recipient of its own: the shared user of that id keeps its identity for everyone else.
            CObjPtr<CGUIUser> address(new CGUIUser);
            address->SetJid(u"EMAIL:" + item);
            recipients.SetAt(address->GetUserName(), address);
        }
        return true;
    });
}

// VOD and VODN: the first two words of the rest go to the main window's action; error 3 when one
// of them is missing.
void HandOnTwoWords(ICmdClientReplies& client, const std::u16string& rest,
                    void (IMainDlgHost::*action)(const std::u16string&, const std::u16string&))
{
    size_t pos = 0;
    const std::u16string first = CmdNextWord(rest, pos);
    const std::u16string second = CmdNextWord(rest, pos);
    if (first.empty() || second.empty()) {
        client.SendError(3);
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        (host->*action)(first, second);
}

} // namespace

void CCmdWnd::ClientState::OnChat(const std::u16string& rest)
{
    IMainDlgHost* host = CmdSignedInHost(*this, rest);
    if (!host)
        return;
    size_t pos = 0;
    const std::u16string chatId = CmdNextWord(rest, pos);
    const std::u16string verb = CmdNextWord(rest, pos);
    if (verb.empty()) {
        SendError(3);
        return;
    }
    CChatDlg* chat = host->FindChatWindow(chatId);
    if (!chat) {
        SendError(2);
        return;
    }
    // Everything after the blank that ends the verb, as it stands.
    const std::u16string text = CmdRestFrom(rest, pos);
    if (verb == u"CLOSE") {
        chat->CloseChatWindow();
        SendReply(u"CHAT", chatId, u"STATUS CLOSE");
        return;
    }
    if (verb == u"ADDUSERS") {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        const bool reachable = CmdForEachListItem(text, u",", [&](const std::u16string& item) {
            const CObjPtr<CGUIUser> user = CmdLookUpUser(item);
            if (!user || !user->IsContact())
                return true;
            if (!CmdIsReachable(user->m_nPresence) || chat->CheckUsersOffline())
                return false;
            users->SetAt(user->GetUserName(), user);
            return true;
        });
        if (!reachable) {
            SendError(14);
            return;
        }
        if (users->GetCount() == 0)
            SendError(3);
        // An empty set has the window show that nobody was invited.
        chat->InviteUsers(users.Get(), 1, 1);
        return;
    }
    if (verb == u"MESSAGE") {
        if (text.empty()) {
            SendError(3);
            return;
        }
        chat->SendChatMessage(text, FALSE, nullptr, FALSE, TRUE, 0, FALSE, u"");
        return;
    }
    SendError(3);
}

void CCmdWnd::ClientState::OnChatProperty(const std::u16string& argument, const std::u16string& rest, bool get)
{
    if (!get) {
        SendError(3);
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (argument == u"ACTIVE") {
        const std::u16string active = host ? host->GetActiveChatId() : std::u16string();
        SendReply(u"CHAT", active.empty() ? u"0" : active, u"ACTIVE");
    }
    if (rest != u"USERS")
        return;
    CChatDlg* chat = host ? host->FindChatWindow(argument) : nullptr;
    if (!chat) {
        SendError(2);
        return;
    }
    std::u16string text = u"USERS " + GetSignedInUserNameOfModel();
    CObjPtr<CGUIUsers> members;
    chat->GetChatSession(members);
    for (size_t i = 0; members && i < members->GetCount(); ++i)
        if (const CObjPtr<CGUIUser> member = members->GetAt(i))
            text += u"," + member->GetUserName();
    SendReply(u"CHAT", argument, text);
}

void CCmdWnd::ClientState::OnVideoMsg(const std::u16string& rest)
{
    const hist::DynObjPtr<hist::CVODMgrEntry> entry = hist::CVODMgrEntry::Create();
    if (!entry->m_pUsers)
        entry->m_pUsers = CObjPtr<CGUIUsers>(new CGUIUsers);
    if (!CollectRecipients(rest, true, *entry->m_pUsers)) {
        SendError(13);
        return;
    }
    // The window opens also for a message without recipients.
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->ShowMainWindow(true);
        host->ShowModuleVideoMessage(MODULE_RECORD_VIDEO_MESSAGE, entry.Get());
    }
}

void CCmdWnd::ClientState::OnSendFiles(const std::u16string& rest)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    if (!CollectRecipients(rest, false, *users)) {
        SendError(13);
        return;
    }
    if (users->GetCount() == 0) {
        SendError(3);
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->ShowMainWindow(true);
        host->ShowModule(MODULE_SELECT_FILES, users.Get(), {}, nullptr, 0, {}, 0);
    }
}

void CCmdWnd::ClientState::OnRecordedProperty(const std::u16string& argument, const std::u16string& rest, bool get)
{
    using hist::CVCLRMgr;
    IMainDlgHost* host = GetMainDlgHost();
    if (!get && argument == u"UPLOAD") {
        size_t pos = 0;
        const std::u16string name = CmdNextWord(rest, pos);
        const std::u16string value = CmdNextWord(rest, pos);
        // Only a recording of the history is uploaded, named as the history names it: a client never
        // has the service receive some other file of the user.
        const hist::CHistoryMgrPtr<CVCLRMgr> mgr(hist::GetVCLRMgr());
        bool known = false;
        if (!name.empty())
            mgr->ForEach([&](hist::CVCLRMgrEntry* e) {
                known = known || (!e->IsLive() && (e->m_sName == name || CVCLRMgr::HasFileId(e, name)));
            });
        if (!known) {
            SendError(25);
            return;
        }
        if (host)
            host->ShowModuleForClient(MODULE_HISTORY_RECORDINGS, name, this, value, 1);
        return;
    }
    if (argument == u"LOCAL") {
        const hist::CHistoryMgrPtr<CVCLRMgr> mgr(hist::GetVCLRMgr());
        SendReply(u"RECORDED", u"LOCAL", mgr->BuildRecordedFilesXml(CVCLRMgr::kFilesLocal));
        return;
    }
    if (argument == u"PUBLISHED") {
        const hist::CHistoryMgrPtr<CVCLRMgr> mgr(hist::GetVCLRMgr());
        if (mgr->IsBusy()) {
            // The recorded-calls window answers the client once the list has loaded.
            if (host)
                host->ShowModuleForClient(MODULE_HISTORY_RECORDINGS, {}, this, {}, 3);
            return;
        }
        SendReply(u"RECORDED", u"PUBLISHED", mgr->BuildRecordedFilesXml(CVCLRMgr::kFilesPublished));
    }
}

void CCmdWnd::ClientState::OnVod(const std::u16string& rest)
{
    HandOnTwoWords(*this, rest, &IMainDlgHost::OnCommandVod);
}

void CCmdWnd::ClientState::OnVodn(const std::u16string& rest)
{
    HandOnTwoWords(*this, rest, &IMainDlgHost::OnCommandVodn);
}
