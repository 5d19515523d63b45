// The main window's video messages by id and its outbox: a message fetched from the service by its
// id and then viewed or downloaded, the newest message of the service's buddy, the outbox sent again on
// the timer; the alert badges of the three histories, and the audio devices' change.
#include "app/VelmoDlg.h"

#include "app/CampaignReplies.h"

#include "guiutils/SndMan.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/XmlDom.h"
#include "im/JabberCtxVelmo.h"
#include "services/DeviceEvents.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "services/SoapMethods.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <filesystem>
#include <vector>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The request document: "iq" with the account's "from", "pwd" and "authkey" (in this order) and the
// message's "msg"; `withSecrets` false leaves the password and the key out (the form that is logged).
std::u16string VMByMsgIdXml(const std::u16string& messageId, bool withSecrets)
{
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
    if (!doc)
        throw std::runtime_error("no XML document");
    CObjPtr<CGUIUser> me = GetSignedInUser();
    Poco::AutoPtr<Poco::XML::Element> iq = doc->createElement("iq");
    iq->setAttribute("from", win::Utf16ToUtf8(me ? me->GetUserName() : std::u16string()));
    if (withSecrets) {
        iq->setAttribute("pwd", win::Utf16ToUtf8(me ? me->GetPassword() : std::u16string()));
        iq->setAttribute("authkey", win::Utf16ToUtf8(me ? me->GetAuthKey() : std::u16string()));
    }
    doc->appendChild(iq);
    Poco::AutoPtr<Poco::XML::Element> msg = doc->createElement("msg");
    msg->setAttribute("id", win::Utf16ToUtf8(messageId));
    iq->appendChild(msg);
    return win::Utf8ToUtf16(SYSUtils::XmlDocumentTextInOrder(doc.get()));
}

} // namespace

// ---- the outbox ----

void CVelmoDlg::SendOutboxVideoMessages()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SendOutboxVideoMessages() ---  BEGIN --- ");
    try {
        hist::CHistoryMgrPtr<hist::CVODMgr> mgr(hist::GetVODMgr());
        // Taken first: opening a send window may change the list.
        std::vector<hist::DynObjPtr<hist::CVODMgrEntry>> outbox;
        mgr->ForEach([&](hist::CVODMgrEntry* entry) {
            if (entry->GetState() == hist::CVODMgrEntry::kStateOutbox)
                outbox.emplace_back(entry);
        });
        for (const hist::DynObjPtr<hist::CVODMgrEntry>& entry : outbox) {
            DWORD noYouTube = 1;
            const size_t count = entry->m_pUsers ? entry->m_pUsers->GetCount() : 0;
            for (size_t i = 0; i < count; ++i) {
                CObjPtr<CGUIUser> user = entry->m_pUsers->GetAt(i);
                if (user && user->IsYouTubeUser()) {
                    noYouTube = 0;
                    break;
                }
            }
            OnVMsgWndNotify(entry.Get(), noYouTube);
        }
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SendOutboxVideoMessages()");
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SendOutboxVideoMessages() ---  END --- ");
}

// ---- a message by its id ----

void CVelmoDlg::CallGetVMByMsgIdService(const std::u16string& messageId)
{
    try {
        // The password and the key go to the service only, never into the log.
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CallGetVMByMsgIdService() - calling method with xml : %s",
                 VMByMsgIdXml(messageId, false).c_str());
        SOAPUtils::Messages::CInput_GetVMByMsgId request;
        request.text() = VMByMsgIdXml(messageId, true);
        m_netUsage.Init(GUID{});
        request.Send(this, SOAPUtils::COwner{m_netUsage});
    } catch (...) {
        m_netUsage.Abort();
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::CallGetVMByMsgIdService() - Failed");
        ShowVideoMessageNotViewable();
    }
}

void CVelmoDlg::OnWebErr(SYSUtils::IErrorInfoEx*) { ShowVideoMessageNotViewable(); }

void CVelmoDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    try {
        hist::CHistoryMgrPtr<hist::CVODMgr> mgr(hist::GetVODMgr());
        NETUtils::IXmlNamedNode* msg = FindVMByMsgIdMessage(result);
        hist::CVODMgrEntry* entry = nullptr;
        if (!msg || !mgr->AddFromReply(msg, &entry) || !entry)
            return;
        OpenVideoMessageEntry(entry);
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnSoapRes() - error parsing result xml");
        ShowVideoMessageNotViewable();
    }
}

void CVelmoDlg::OpenVideoMessageEntry(hist::CVODMgrEntry* entry)
{
    const hist::DynObjPtr<hist::CVODMgrEntry> keep(entry);
    std::error_code error;
    const bool onDisk = std::filesystem::exists(std::filesystem::path(win::Utf16ToUtf8(entry->GetCurrentFilePath(false))), error);
    ShowModule(onDisk ? MODULE_VIEW_VIDEO_MESSAGE : MODULE_DOWNLOAD_VIDEO_MESSAGE, entry, 0);
}

void CVelmoDlg::ShowVideoMessageNotViewable()
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Record & send video message"),
                       i18n::MsgCatalog::GetText(u"This video message cannot be viewed."), false);
    box.DoModal();
}

LRESULT CVelmoDlg::OnOpenNewestBuddyVideoMessageMsg(WPARAM, LPARAM)
{
    hist::CHistoryMgrPtr<hist::CVODMgr> mgr(hist::GetVODMgr());
    hist::DynObjPtr<hist::CVODMgrEntry> latest = GetLatestBuddyVideoMessage();
    if (!latest) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                           i18n::MsgCatalog::GetText(u"No new video messages from Velmo."), false);
        box.DoModal();
        return 0;
    }
    OpenVideoMessageEntry(latest.Get());
    return 0;
}

// ---- the history badges ----

void CVelmoDlg::AttachHistoryListeners()
{
    m_filesNotifier.Attach();
    m_vcNotifier.Attach();
    m_vodNotifier.Attach();
}

void CVelmoDlg::DetachHistoryListeners()
{
    m_filesNotifier.Detach();
    m_vcNotifier.Detach();
    m_vodNotifier.Detach();
}

void CVelmoDlg::SetHistoryBadge(int kind, int count)
{
    // The tray icon's tip lists the same counts.
    int* pending = kind == 0 ? &m_nMissedCalls : kind == 1 ? &m_nNewMessages : kind == 2 ? &m_nNewFiles : nullptr;
    if (pending)
        *pending = count;
    if (m_pMainDlg)
        m_pMainDlg->SetAlertCount(kind, count);
    UpdateTrayIcon(0);
}

void CVelmoDlg::FilesMgr_Notifier::OnHistoryChanged(int)
{
    hist::CHistoryMgrPtr<hist::CFilesMgr> mgr(hist::GetFilesMgr());
    m_nCount = mgr->GetNewCount();
    m_dlg.SetHistoryBadge(2, m_nCount);
}

void CVelmoDlg::VCMgr_Notifier::OnHistoryChanged(int)
{
    hist::CHistoryMgrPtr<hist::CVCMgr> mgr(hist::GetVCMgr());
    m_nCount = mgr->GetNewMissed();
    // The count is kept even while it is not shown.
    if (m_dlg.m_pJabberCtx && m_dlg.m_pJabberCtx->IsReady())
        m_dlg.SetHistoryBadge(0, m_nCount);
}

void CVelmoDlg::VODMgr_Notifier::OnHistoryChanged(int)
{
    hist::CHistoryMgrPtr<hist::CVODMgr> mgr(hist::GetVODMgr());
    m_nCount = mgr->GetNewCount();
    m_dlg.SetHistoryBadge(1, m_nCount);
}

// ---- the audio devices ----

void CVelmoDlg::NotifyAudioDevChanged(const GUID& mic, const GUID& speaker, const GUID& appSpeaker)
{
    try {
        CObjPtr<CEvtAudioDevChanged> event(new CEvtAudioDevChanged(mic, speaker, appSpeaker));
        Notify(event.Get());
        // The sound manager reopens DirectSound on the ringing speaker now chosen.
        if (Snd::SndMan* sounds = Snd::SndMan::Get())
            sounds->PostInitDSound();
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::NotifyAudioDevChanged() - failed");
    }
}
