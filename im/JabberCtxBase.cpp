#include "im/JabberCtxBase.h"

#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsFolders.h"
#include "services/MainDlg.h"

#include <cstdio>
#include <cstdlib>

#define CTX_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxBase", level)

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

std::u16string ReadJabberLegacyDomain()
{
    CRegSettings settings;
    std::u16string value;
    if (settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        settings.ReadString(kJabberLegacyDomainValue, value, u"");
    return value;
}

CJabberCtxBase::CJabberCtxBase() = default;

CJabberCtxBase::~CJabberCtxBase()
{
    m_offlineChatSenders.clear();
    m_actionTimer.KillTimer();
    m_offlineMsgTimer.KillTimer();
    m_vcardQueue.Clear();
    m_configuredServers.RemoveAll();
    m_candidates.RemoveAll();
    m_roster.SetListener(nullptr);
    m_roster.CloseAndWait();
    m_rosterEvents.Detach(); // store results still queued for the GUI thread find nobody
    m_usage.Abort();
}

bool CJabberCtxBase::Init(const std::u16string& user, const std::u16string& password, const std::u16string& resource)
{
    try {
        InitGuarded(user, password, resource, false);
        m_signedIn = 1;
    } catch (...) {
        SYSUtils::IErrorInfoEx* error = ErrorInfoFromCurrentException();
        try {
            OnGuiError(error);
        } catch (...) {
        }
        if (error)
            error->Release();
        return false;
    }
    LogWrite(CTX_LOG(LOG_INFO), u"Finished executing CJabberCtxBase::Init");
    return true;
}

void CJabberCtxBase::Disconnect(bool clearServers)
{
    m_offlineMsgTimer.KillTimer();
    m_actionTimer.KillTimer();
    m_vcardQueue.Clear();
    if (!m_configuredServers.IsEmpty() && clearServers)
        m_configuredServers.RemoveAll();
    m_connected = 0;
    m_connecting = 0;
    if (clearServers)
        m_signedIn = 0;
    if (m_usage.GetToken()) {
        // The sending side is shut down in order before the connection is let go.
        if (m_tunnelConnected) {
            ComPtr<CTaskEx> flush(new CTaskEx_FlushOut);
            PostToWorker(flush);
        }
        m_usage.Abort();
    }
    m_tunnelConnected = 0;
    // Picture uploads and downloads still running belong to the old connection.
    CDynWebRequest::AbortAll();
    if (clearServers) {
        m_roster.Close();
        m_roster.SetListener(nullptr);
        m_proxyType = CSettingsReg::CConn::kProxyNone;
    }
    m_rosterState = GR_NONE;
}

void CJabberCtxBase::LoadRosterFromDB(bool)
{
    m_roster.SetListener(&m_rosterEvents);
    std::u16string path = GetCurrentUserFolder();
    AppendPathComponent(path, u"Roster.db");
    bool openedNow = false;
    std::u16string owner;
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        owner = me->GetJid();
    if (m_roster.InitDB(path, owner, openedNow))
        m_roster.GetRoster();
}

CObjPtr<CGUIUser> CJabberCtxBase::GetUser(std::u16string_view jid, bool requestVCard, int repairDomain)
{
    int created = 0;
    CObjPtr<CGUIUser> contact = GetOrCreateUser(jid, created, true);
    if (!contact)
        return {};
    if (repairDomain) {
        const ParsedJid parsed = CGUIUser::ParseJid(jid, false);
        const std::u16string oldDomain = contact->GetDomain();
        if (parsed.domain != oldDomain) {
            const std::u16string legacy = ReadJabberLegacyDomain();
            if (!legacy.empty() && EqualNoCase(parsed.domain, legacy))
                return {};
            const std::u16string oldJid = contact->GetJid();
            contact->SetJid(jid);
            m_roster.UpdateUserDomain(oldJid, contact->GetJid());
        }
    }
    if (requestVCard)
        RequestVCardIfNeeded(contact.Get());
    return contact;
}

CObjPtr<CGUIUser> CJabberCtxBase::GetUserEx(bool create, std::u16string_view jid, bool requestVCard)
{
    int created = 0;
    CObjPtr<CGUIUser> contact = GetOrCreateUser(jid, created, create);
    if (contact && requestVCard)
        RequestVCardIfNeeded(contact.Get());
    return contact;
}

void CJabberCtxBase::GetVCard(CObjPtr<CGUIUser>, bool) {}

void CJabberCtxBase::UpdateUserInDB(CGUIUser* contact) { m_roster.UpdateUser(CObjPtr<CGUIUser>(contact)); }

void CJabberCtxBase::RequestVCardIfNeeded(CGUIUser* contact)
{
    if (!contact)
        return;
    const std::u16string name = contact->GetUserName();
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (me && name == me->GetUserName())
        return;
    if (contact->GetUserType() != USER_REGULAR || !IsConnected() || CheckUserIdSyntax(name, false) != 0)
        return;
    GetVCard(CObjPtr<CGUIUser>(contact), true);
}

void CJabberCtxBase::SendPendingOfflineChat()
{
    if (!m_offlineChatSenders.empty())
        m_roster.SendOfflineChatMessageByJid(m_offlineChatSenders.front());
    else
        m_offlineMsgTimer.KillTimer();
}

void CJabberCtxBase::OnConnect(DWORD address, DWORD port)
{
    // The address is in network order: its first number is the lowest byte.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                  address >> 24);
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->SetIPInternal(win::Utf8ToUtf16(text));
        host->SetTlsPortMark(port == 443 || port == 5223);
    }
    m_tunnelConnected = 1;
}

bool CJabberCtxBase::IsSocialContext() const { return !m_host.empty() && m_host == GetSocialChatDomain(); }

void CJabberCtxBase::OnDisconnect()
{
    m_tunnelConnected = 0;
    if (IsSocialContext()) {
        // The drop ends the session here: a server that went away without a word sends no failure after
        // it, and timer 16 connects again only a context that is neither connected nor connecting.
        m_connected = 0;
        m_connecting = 0;
        MarkSocialContactsOfflineAndScheduleReconnect();
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost()) {
        host->SetXmppConnectedMark(false);
        host->NotifyJabberDisconnected();
    }
}

void CJabberCtxBase::MarkSocialContactsOfflineAndScheduleReconnect()
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    const std::u16string myJid = me ? me->GetJid() : std::u16string();
    UserMap& directory = GetUserDirectory();
    for (size_t i = 0, n = directory.GetCount(); i < n; ++i) {
        CObjPtr<CGUIUser> contact = directory.GetAt(i);
        if (!contact || contact->GetUserType() != USER_FACEBOOK || contact->GetJid() == myJid)
            continue;
        contact->m_nPreviousPresence = contact->m_nPresence;
        contact->m_nPresence = PRESENCE_OFFLINE;
        contact->NotifyChanged(USER_CHANGE_STATUS);
    }
    // 30000 to 60000 ms, so that many clients do not come back at once.
    const UINT delay = static_cast<UINT>((static_cast<double>(std::rand() % 32768) / 32767.0 + 1.0) * 30000.0);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->ScheduleFacebookReconnect(delay);
}

void CJabberCtxBase::OnJabberVCard(Element* vcard, const WStrRef& jid, bool, bool)
{
    CObjPtr<CVCard> card = Xml2VCard(vcard, jid);
    OnVCard(card.Get(), false);
}

void CJabberCtxBase::StartConnection(const std::string& domain, const std::string& user, const std::string& password,
                                     const std::string& resource, const std::string& host, uint16_t port,
                                     bool requestOwnVCard)
{
    m_usage.Init(ContextGuid());
    m_connecting = 1;
    ComPtr<CTaskEx_JabInit> init(new CTaskEx_JabInit);
    init->m_domain = SYSUtils::AStr(domain);
    init->m_user = SYSUtils::AStr(user);
    init->m_password = SYSUtils::AStr(password);
    init->m_resource = SYSUtils::AStr(resource);
    init->m_host = SYSUtils::AStr(host);
    init->m_port = port;
    init->m_requestOwnVCard = requestOwnVCard;
    init->m_ctxGuid = ContextGuid();
    init->m_ctx = this;
    init->m_serviceName = m_serviceName;
    init->m_proxyMode = m_proxyType;
    init->PostToWorker(m_usage);
}

bool CJabberCtxBase::PostToWorker(CTaskEx* task)
{
    if (!m_usage.GetToken())
        return false;
    task->PostToWorker(m_usage);
    return true;
}

void CJabberCtxBase::SendJabberActionTimer::OnTimer()
{
    LogWrite(CTX_LOG(LOG_INFO), u"CJabberCtxVelmo::SendJabberActionTimer::OnTimer() - received timer for jabber action");
    m_ctx->m_roster.SendOfflineAction();
}

void CJabberCtxBase::SendJabberOfflineMsgTimer::OnTimer()
{
    LogWrite(CTX_LOG(LOG_INFO),
             u"CJabberCtxVelmo::SendJabberOfflineMsgTimer::OnTimer() - received timer for jabber offline msg");
    m_ctx->SendPendingOfflineChat();
}
