// The service's relay servers: the list from the sign-in reply and from the web method that refreshes
// it, the "Servers" call option that overrides both, the order kept after joins, and the web replies
// that let a call waiting for the list go on.
#include "vcall/VideoCallMgr.h"

#include "model/XmlChildReaders.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"
#include "vcall/CallEvents.h"

#include <algorithm>
#include <utility>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// The first element named "name" at or under the node, depth first; null when there is none.
NETUtils::IXmlNamedNode* FindNameElement(NETUtils::IXmlNamedNode* node, int depth = 0)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    if (!element || depth > 8)
        return nullptr;
    SYSUtils::WStrRef name;
    node->GetName(name);
    if (name.View() == u"name")
        return node;
    for (NETUtils::IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext()) {
        if (NETUtils::IXmlNamedNode* found = FindNameElement(child, depth + 1))
            return found;
    }
    return nullptr;
}

std::u16string Trimmed(std::u16string text)
{
    text.erase(0, text.find_first_not_of(u" \t\r\n"));
    text.erase(text.find_last_not_of(u" \t\r\n") + 1);
    return text;
}

// The hosts of "host:port;host:port", in order. Ports are dropped: sessions on the service's relay
// servers always use port 443.
std::vector<std::u16string> ServerHosts(const std::u16string& text)
{
    std::vector<std::u16string> hosts;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find(u';', pos), text.size());
        const std::u16string piece = text.substr(pos, end - pos);
        std::u16string host = Trimmed(piece.substr(0, piece.find(u':')));
        if (!host.empty())
            hosts.push_back(std::move(host));
        pos = end + 1;
    }
    return hosts;
}

} // namespace

bool CVideoCallMgr::ParseServerListReply(NETUtils::IXmlNamedNode* reply, std::u16string& text)
{
    try {
        NETUtils::IXmlNamedNode* name = FindNameElement(reply);
        if (!name)
            return false;
        text = XmlElementText(name);
        return true;
    } catch (...) {
        return false;
    }
}

bool CVideoCallMgr::UpdateServerList(const std::u16string& text, bool apply)
{
    if (!apply) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Get update outer server list");
        return false;
    }
    const std::u16string& used = m_ServersOverride.empty() ? text : m_ServersOverride;
    LogWrite(VC_LOG(LOG_INFO), u"VCALL: Updating AVS server list: '%s'", used.c_str());
    m_AvsServers = ServerHosts(used);
    if (m_AvsServers.empty()) {
        LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Can't get servers list");
        return false;
    }
    return true;
}

void CVideoCallMgr::SetServerList(const std::u16string& text)
{
    if (text.empty()) {
        LogWrite(VC_LOG(LOG_INFO), u"VCALL: Server list is empty");
        return;
    }
    if (UpdateServerList(text, true))
        ScheduleServerCheck();
}

void CVideoCallMgr::ReorderServerList()
{
    if (!m_AvsServers.empty() && m_AvsServers.front() == m_CenterServer)
        ReverseServerList();
}

void CVideoCallMgr::RequestServerList()
{
    try {
        // The request carries the signed-in user's account.
        SOAPUtils::Common::CInput_GetVideoServices2 input;
        input.Send(this, SOAPUtils::COwner{m_NetUsage});
    } catch (...) {
        // Nothing was queued: the waiting call goes on as after a failed reply.
        OnWebErr(nullptr);
    }
}

void CVideoCallMgr::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    std::u16string text;
    const bool updated = ParseServerListReply(result, text) && UpdateServerList(text, true);
    const bool endsCall = std::exchange(m_bListFailureEndsCall, 0) != 0;
    CObjPtr<CSendCall> pending = std::move(m_pPendingSendCall);
    if (pending && (m_bLocalServerCall || updated || !endsCall)) {
        m_CenterServer = m_AvsServers.empty() ? std::u16string() : m_AvsServers.front();
        ProcessEvent(vcSendCall, pending.Get());
    } else if (pending && endsCall) {
        ProcessEvent(vcEndOfCall, nullptr);
    } else if (m_pAnsweredQuery) {
        CObjPtr<CCallQuery> delayed = m_pAnsweredQuery;
        ProcessEvent(vcDelayedQuery, delayed.Get());
    }
}

void CVideoCallMgr::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    SYSUtils::WStrRef description;
    if (error)
        error->GetDescription(description);
    LogWrite(VC_LOG(LOG_ERROR), u"VCALL: Web service error: %s ", std::u16string(description.View()).c_str());
    m_bWebRequestActive = 0;
    const bool endsCall = std::exchange(m_bListFailureEndsCall, 0) != 0;
    CObjPtr<CSendCall> pending = std::move(m_pPendingSendCall);
    if (pending && endsCall) {
        ProcessEvent(vcEndOfCall, nullptr);
    } else if (pending) {
        // The call goes on with the list it had.
        if (!m_AvsServers.empty())
            m_CenterServer = m_AvsServers.front();
        ProcessEvent(vcSendCall, pending.Get());
    } else if (m_pAnsweredQuery) {
        CObjPtr<CCallQuery> delayed = m_pAnsweredQuery;
        ProcessEvent(vcDelayedQuery, delayed.Get());
    }
}
