// The server candidates of an XMPP context: the configured servers from the sign-in reply, the ones the
// connection mode allows, and the host of the next attempt.
#include "im/JabberCtxBase.h"

#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/MainDlg.h"

#define CTX_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxBase", level)

void CJabberCtxBase::ReadXmppTag(const std::u16string& servers)
{
    m_configuredServers.RemoveAll();
    LogWrite(CTX_LOG(LOG_INFO), u"CJabberCtxBase::ReadXmppTag() - %s", servers.c_str());
    ParseXmppServerList(servers, m_configuredServers);
    SetConnectionOption();
}

void CJabberCtxBase::BuildCandidateList()
{
    m_candidates.RemoveAll();
    IMainDlgHost* host = GetMainDlgHost();
    const int32_t mode = host ? host->XmppConnectionMode() : XMPP_MODE_ANY;
    for (const ServerEntry& entry : m_configuredServers.Entries())
        if (ServerAllowedInMode(entry, mode))
            m_candidates.AddTail(entry);
}

void CJabberCtxBase::SetConnectionOption()
{
    if (!m_configuredServers.IsEmpty())
        PickCandidate();
}

bool CJabberCtxBase::PickCandidate()
{
    BuildCandidateList();
    m_serverListReady = 1;
    if (m_candidates.IsEmpty()) {
        m_port = u"0";
        return false;
    }
    TakeFirstCandidate();
    return true;
}

void CJabberCtxBase::TakeFirstCandidate()
{
    const ServerEntry first = m_candidates.RemoveHead();
    UpdateJabberServer(first.host);
    m_port = first.port;
}

void CJabberCtxBase::UpdateJabberServer(const std::u16string& host)
{
    CRegSettings settings;
    std::u16string value = host;
    if (settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        settings.ReadString(u"JabberServer", value, host);
    m_host = value;
    LogWrite(CTX_LOG(LOG_INFO), u"UpdateJabberServer: %s", m_host.c_str());
}
