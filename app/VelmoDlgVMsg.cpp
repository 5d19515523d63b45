// The main window's side of video messages: a recorded message handed over for sending, and the end of
// its upload with the notices to the recipients, the metric, the statistics and the sent state.
#include "app/VelmoDlg.h"

#include "guiutils/SndMan.h"
#include "im/AIMsg.h"
#include "im/JabberCtxVelmo.h"
#include "model/ClientMetric.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"
#include "services/AppShell.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The send window of a recorded video message.
constexpr int kModuleSendVideoMessage = 6;
// Usage statistics of a sent video message: its length in seconds, the notices sent by chat, the
// message itself, an audio-only message, a message with a flag 4, a message that went by e-mail to
// everyone and the e-mail deliveries.
constexpr DWORD kStatLength = 16, kStatChatNotices = 12, kStatSent = 11, kStatAudioOnly = 19, kStatFlag4 = 18,
                kStatAllByEmail = 62, kStatEmailDeliveries = 13;
constexpr DWORD kEntryFlag4 = 0x4;
} // namespace

void CVelmoDlg::OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra)
{
    ShowModule(kModuleSendVideoMessage, entry, extra);
}

std::unique_ptr<CMetricEvent_VMSent> CVelmoDlg::MakeVMSentMetric(const hist::CVODMgrEntry& entry, int recipients)
{
    std::unique_ptr<CMetricEvent_VMSent> metric = NewClientMetric<CMetricEvent_VMSent>();
    metric->m_strVMsgID = win::Utf16ToUtf8(entry.m_sId);
    metric->m_nPartsCount = recipients;
    metric->m_nDuration = static_cast<int32_t>(entry.m_nDuration / 1000);
    metric->m_strTextIncluded = entry.m_sSubject.empty() ? "0" : "1";
    return metric;
}

void CVelmoDlg::SendVMsg_OnSendFinish(hist::CVODMgrEntry* entry)
{
    if (!entry)
        return;
    // The notice the recipients' clients store the message from: its description, less the account's
    // password and key, which only the service's own request may carry.
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(entry->BuildSendXml(false)));
    Poco::XML::Element* root = doc ? doc->documentElement() : nullptr;
    if (!root) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SendVMsg_OnSendFinish() - failed to load xml");
        return;
    }
    root->removeAttribute("pwd");
    root->removeAttribute("authkey");
    ComPtr<CImplAIMsg> notice = CreateAIMsg(AIMSGID_RECORDED_VIDEO);
    AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(notice.Get())->SetText(win::Utf8ToUtf16(SYSUtils::XmlDocumentText(doc.get())));

    const DWORD flags = entry->m_dwFlags;
    const size_t recipients = entry->m_pUsers ? entry->m_pUsers->GetCount() : 0;
    int sent = 0;
    if (!(flags & hist::CVODMgrEntry::kFlagAllByEmail)) {
        for (size_t i = 0; i < recipients; ++i) {
            CObjPtr<CGUIUser> user = entry->m_pUsers->GetAt(i);
            if (!user || user->IsEmailUser() || user->IsPhoneUser() || user->IsYouTubeUser())
                continue;
            if (IsXmppConnected()) {
                m_pJabberCtx->SendAIMsg(user->GetJid(), notice.Get());
                ++sent;
            }
        }
    }
    // The service itself delivers the e-mail recipients' copies.
    const int byEmail = entry->CountEmailRecipients();
    AddMetric(MakeVMSentMetric(*entry, byEmail + sent).release());

    entry->SetInUse(false);
    if (!entry->SetState(hist::CVODMgrEntry::kStateSent, true))
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SendVMsg_OnSendFinish() - could not move message %s to sent",
                 entry->m_sId.c_str());

    PostStatistic(kStatLength, entry->m_nDuration / 1000);
    PostStatistic(kStatChatNotices, static_cast<DWORD>(sent));
    PostStatistic(kStatSent, 1);
    if (flags & hist::CVODMgrEntry::kFlagAudioOnly)
        PostStatistic(kStatAudioOnly, 1);
    if (flags & kEntryFlag4)
        PostStatistic(kStatFlag4, 1);
    if (flags & hist::CVODMgrEntry::kFlagAllByEmail) {
        PostStatistic(kStatAllByEmail, static_cast<DWORD>(recipients));
        PostStatistic(kStatEmailDeliveries, static_cast<DWORD>(recipients));
    } else {
        PostStatistic(kStatEmailDeliveries, static_cast<DWORD>(byEmail));
    }
    PlaySound_SendVMCompleted();
}
