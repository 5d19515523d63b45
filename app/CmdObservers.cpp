// The notifications of the desktop command API: what a client's observers hear of its call, of the
// chat windows and of the contacts, as reply lines to the client.
#include "app/CmdWnd.h"

#include "guidlgs/ChatEvents.h"
#include "model/VCLRMgr.h"
#include "services/MainDlgEvents.h"
#include "vcall/CallRecords.h"

#include <string>

namespace {

std::u16string CmdObserversNumber(long long value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The word of a presence code in a contact's line: an invisible contact counts as offline.
const char16_t* PresenceWord(int16_t presence)
{
    switch (presence) {
    case -2:
    case -1:
    case 0:
    case 3: return u"OFFLINE";
    case 1: return u"BUSY";
    case 2: return u"ONLINE";
    case 4: return u"AWAY";
    case 5: return u"UNKNOWN";
    default: return u"";
    }
}

} // namespace

void CCmdWnd::ClientState::VCall::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvt_CALL_STATUS::kType && !callId.empty()) {
        const auto* status = static_cast<const CEvt_CALL_STATUS*>(event);
        const std::u16string id = callId;
        std::u16string text;
        switch (static_cast<WORD>(status->m_Status)) {
        case 0: text = u"STATUS REJECTED"; break;
        case 1: text = u"STATUS BUSY"; break;
        case 2:
            text = u"STATUS CALLING";
            closedByMe = accepted = 0;
            break;
        case 4:
            text = u"STATUS ACCEPTED";
            accepted = 1;
            break;
        case 5: closedByMe = 1; break;
        case 6: {
            text = u"STATUS CLOSE ";
            text += closedByMe ? u"BYME " : u"BYOTHER ";
            text += CmdObserversNumber(accepted ? status->m_Value : 0);
            // The call is over for the client: a new CALL makes a new id.
            callId.clear();
            closedByMe = accepted = 0;
            if (CSubject* subject = event->GetSubject())
                subject->Detach(this);
            break;
        }
        case 7: text = u"STATUS CANCELED"; break;
        case 8: text = u"STATUS JAVALINK " + status->m_Text; break;
        default: break;
        }
        if (!text.empty())
            m_client.SendReply(u"CALL", id, text);
    }
    CObserver::OnNotify(event);
}

void CCmdWnd::ClientState::Chat::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvt_CHAT_STATUS::kType) {
        const auto* status = static_cast<const CEvt_CHAT_STATUS*>(event);
        std::u16string text;
        switch (status->m_Status) {
        case CEvt_CHAT_STATUS::kUserAdded: text = u"ADDUSER " + status->m_Text; break;
        case CEvt_CHAT_STATUS::kUserLeft: text = u"EXITUSER " + status->m_Text; break;
        case CEvt_CHAT_STATUS::kMessage: text = u"MESSAGE " + status->m_Text; break;
        case CEvt_CHAT_STATUS::kClosed:
            text = u"STATUS CLOSE";
            if (CSubject* subject = event->GetSubject())
                subject->Detach(this);
            break;
        case CEvt_CHAT_STATUS::kOpen: text = u"STATUS OPEN " + status->m_Text; break;
        default: break;
        }
        if (!text.empty())
            m_client.SendReply(u"CHAT", status->m_ChatId, text);
    }
    CObserver::OnNotify(event);
}

void CCmdWnd::ClientState::VCLR::OnNotify(CEvtBase* event)
{
    using hist::CEvt_VCLR_STATUS;
    if (event && event->GetType() == CEvt_VCLR_STATUS::kType) {
        const auto* status = static_cast<const CEvt_VCLR_STATUS*>(event);
        const WORD code = status->m_Status;
        if (code == CEvt_VCLR_STATUS::kCreated || code == CEvt_VCLR_STATUS::kUploaded) {
            // The status codes are the document's filters of the one recording.
            const hist::CHistoryMgrPtr<hist::CVCLRMgr> mgr(hist::GetVCLRMgr());
            m_client.SendReply(u"RECORDED", code == CEvt_VCLR_STATUS::kCreated ? u"CREATED" : u"UPLOADED",
                               mgr->BuildRecordedFilesXml(code, status->m_Text));
        }
    }
    CObserver::OnNotify(event);
}

void CCmdWnd::ClientState::User::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvt_USER_STATE::kType) {
        const auto* state = static_cast<const CEvt_USER_STATE*>(event);
        const char16_t* change = nullptr;
        switch (state->m_State) {
        case 0: change = u"USERADD "; break;
        case 1: change = u"USERREMOVE "; break;
        case 2: change = u"USERSTATUS "; break;
        default: break;
        }
        if (change)
            m_client.SendReply(u"USERSTATE", state->m_UserName,
                               change + std::u16string(PresenceWord(static_cast<int16_t>(state->m_SubState))));
    }
    CObserver::OnNotify(event);
}
