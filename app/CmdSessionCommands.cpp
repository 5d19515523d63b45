// The desktop command API's sessions of outside programs: SET SESSION has the service name the
// program an application key was given to, the user consents once, every time or never (kept in the
// external-applications history), and the program is accepted or refused with the attach answer;
// GET SESSION ends a session.
#include "app/CmdWnd.h"

#include "model/EAMgr.h"
#include "netutils/JabberStanza.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"

#include <memory>
#include <string>

namespace {

// The text of the child element `name` of the answer; empty when there is none.
std::u16string CmdSessionCommandsChildText(NETUtils::IXmlNamedNode* node, const WCHAR* name)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    return NETUtils::JabberXml::TextOf(NETUtils::JabberXml::ChildElement(element.Get(), name)).Str();
}

} // namespace

void CCmdWnd::ClientState::OnSetSession(const std::u16string& argument, const std::u16string& /*rest*/, bool get)
{
    if (get) {
        // The session ends; the controls an outside program may have disabled come back for the
        // user. Nothing of this record is used after the detach, which deletes it.
        if (CVideoCallMgr* mgr = GetVideoCallMgr())
            mgr->EnableCallControls(true, 0xFFFFFFFF);
        m_wnd.DetachClient(Key());
        return;
    }
    publisher.appKey = argument;
    try {
        SOAPUtils::API::CInput_QueryAPIPublisher request;
        request.Group("params")["appKey"] = argument;
        request.Send(&publisher, SOAPUtils::COwner{publisher.usage});
    } catch (...) {
        publisher.OnWebErr(nullptr);
    }
}

void CCmdWnd::ClientState::Publisher::OnSoapRes(NETUtils::IXmlNamedNode* result) { m_client.OnPublisherResult(result); }

void CCmdWnd::ClientState::Publisher::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    CCmdWnd& wnd = m_client.Window();
    wnd.SendAttach(m_client.Key(), 0, kAttachRefused);
    AbortQuietly(usage);
    wnd.EndPendingClient(&m_client);
}

void CCmdWnd::ClientState::OnPublisherResult(NETUtils::IXmlNamedNode* result)
{
    const std::u16string appKey = CmdSessionCommandsChildText(result, u"appKey");
    const std::u16string appName = CmdSessionCommandsChildText(result, u"appName");
    const std::u16string publisherName = CmdSessionCommandsChildText(result, u"publisher");
    const std::u16string domain = CmdSessionCommandsChildText(result, u"domain");
    AbortQuietly(publisher.usage);

    // From here the record is this function's: a new request of the client, or its going, while the
    // user is asked leaves it alone. A record that is not pending (a trusted client's) is looked up
    // again after the question instead.
    CCmdWnd& wnd = m_wnd;
    const ClientKey client = Key();
    ClientState* const self = this;
    std::unique_ptr<ClientState> owned = wnd.TakePendingClient(this);

    // The service answered for another key: accepting on that key's consent would let one program
    // ride on the consent the user gave another.
    if (appKey.empty() || appKey != publisher.appKey) {
        wnd.SendAttach(client, 0, kAttachRefused);
        return;
    }

    const hist::CHistoryMgrPtr<hist::CEAMgr> store(hist::GetEAMgr());
    hist::CEAMgrEntry* found = store->Find(appKey);
    hist::DynObjPtr<hist::CEAMgrEntry> entry(found ? found : new hist::CEAMgrEntry);
    if (!found) {
        entry->m_sAppKey = appKey;
        entry->m_nConsent = hist::kConsentAskAgain;
        store->AddEntry(entry.Get());
        store->OnChanged(0);
    }
    const bool changed =
        entry->m_sAppName != appName || entry->m_sPublisher != publisherName || entry->m_sDomain != domain;
    entry->m_sAppName = appName;
    entry->m_sPublisher = publisherName;
    entry->m_sDomain = domain;
    if (changed && found)
        store->OnChanged(0);

    // An entry without a stored answer asks as one that asks every time.
    bool accept = entry->m_nConsent != hist::kConsentNever;
    if (entry->m_nConsent == hist::kConsentAskAgain || entry->m_nConsent == hist::kConsentNone) {
        const int answer = wnd.AskConsent(*entry.Get());
        // Only a Yes lets the program in; a dialog merely dismissed refuses it this time.
        accept = answer == hist::kConsentAlways || answer == hist::kConsentAskAgain;
        if (!owned && wnd.FindClient(client) != self)
            return; // the trusted client went while the user was asked
    }

    if (!accept) {
        PostStatistic(kStatisticSessionRefused, 1);
        wnd.SendAttach(client, 0, kAttachRefused);
        return;
    }
    PostStatistic(kStatisticSessionAccepted, 1);
    if (!wnd.SendAttach(client, kCmdWndParam, kAttachAccepted))
        return; // not delivered: nothing is attached
    ClientState* attached = wnd.AddClient(client);
    entry->m_hWnd = client;
    if (IMainDlgHost* host = GetMainDlgHost()) {
        if (CSubject* subject = host->MainWindowSubject()) {
            subject->Attach(&attached->user);
            subject->Attach(&attached->vclr);
        }
        host->AttachObserverToChatWindows(&attached->chat, true);
    }
}
