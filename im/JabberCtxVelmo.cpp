#include "im/JabberCtxVelmo.h"

#include "im/JabberCtxHelpers.h"
#include "im/JabberSettings.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "model/UserDataFile.h"
#include "netutils/LayerJabber.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"
#include "services/SignInTrace.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

#define VELM_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)

const GUID CJabberCtxVelmo::kContextGuid = MakeGuid("08D3AD57-343B-4E8E-8506-C55C3B2EDC2B");

namespace {

} // namespace

void RandomResourceChars(size_t count, std::u16string& out)
{
    // Each character draws one byte for its class and one for its value; values are taken only from the
    // largest multiple of the class size, so that every character of a class is equally likely.
    while (count > 0) {
        unsigned char bytes[2];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("no random bytes for the XMPP resource");
        const bool digit = (bytes[0] & 1) != 0;
        const unsigned size = digit ? 10 : 26;
        if (bytes[1] >= 256 - 256 % size)
            continue;
        out += digit ? char16_t(u'0' + bytes[1] % size) : char16_t(u'a' + bytes[1] % size);
        --count;
    }
}

std::u16string MakeMultiLoginResource(std::u16string_view version)
{
    std::u16string resource = u"00";
    const size_t lastDot = version.rfind(u'.');
    if (lastDot == std::u16string_view::npos)
        return resource;
    std::u16string digits;
    for (char16_t c : version.substr(0, lastDot))
        if (c != u'.')
            digits += c;
    resource += u"-" + contact_text::Trim(digits) + u"-";
    RandomResourceChars(15, resource);
    return resource;
}

CJabberCtxVelmo::CJabberCtxVelmo()
{
    m_rosterState = GR_NONE;
    m_serviceDomain = ReadJabberLegacyDomain();
    SetServiceName(kJabberServiceVelmo);
}

CJabberCtxVelmo::~CJabberCtxVelmo()
{
    m_alive->store(false);
    CJabberCtxBase::Disconnect(true);
}

void CJabberCtxVelmo::Disconnect(bool clearServers)
{
    m_aiMsgJoiner = CAIMsgChunkJoiner();
    // The rest of the old connection's roster is not merged (its presence would go nowhere).
    m_rosterMerge.reset();
    CJabberCtxBase::Disconnect(clearServers);
}

void CJabberCtxVelmo::Post(CTaskEx* task)
{
    if (onPost)
        onPost(task);
    PostToWorker(task);
}

void CJabberCtxVelmo::InitGuarded(const std::u16string& user, const std::u16string& password,
                                  const std::u16string& resourceText, bool)
{
    Disconnect(false);
    m_resourceText = resourceText;
    m_tunnelConnected = 0;

    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (!me)
        throw std::runtime_error("no signed-in user");
    std::u16string resource = me->GetResource();
    if (resource.empty())
        resource = CGlobalParams::GetInstance()->m_bMultiLogin ? MakeMultiLoginResource(GetAppVersionString())
                                                               : std::u16string(u"home");
    resource = contact_text::ToLower(resource);
    me->SetJid(user + u"@" + m_xmppDomain + u"/" + resource);
    me->SetResource(resource);
    me->m_sStatusText.clear();
    CUserDataFile(kCustomPicFileSuffix, true).InitFolder(true);
    me->NotifyChanged(USER_CHANGE_NAME);

    IMainDlgHost* host = GetMainDlgHost();
    const bool requestOwnVCard = !(host && host->IsNewRegistration());
    unsigned long portNumber = 0;
    for (char16_t c : m_port) {
        if (c < u'0' || c > u'9')
            break;
        portNumber = portNumber * 10 + (c - u'0');
        if (portNumber > 0xFFFF)
            break;
    }
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::InitGuarded - connecting to jabber. %s:%d, proxy type:%d",
             m_xmppDomain.c_str(), static_cast<int>(portNumber), m_proxyType);
    StartConnection(win::Utf16ToUtf8(m_xmppDomain), win::Utf16ToUtf8(user), win::Utf16ToUtf8(password),
                    win::Utf16ToUtf8(resource), win::Utf16ToUtf8(m_host),
                    portNumber > 0xFFFF ? 0 : static_cast<uint16_t>(portNumber), requestOwnVCard);
}

bool CJabberCtxVelmo::BuildConnectionParams(bool& failed)
{
    LogWrite(VELM_LOG(LOG_INFO), u"BuildConnectionParams");
    if (!m_serverListReady) {
        BuildCandidateList();
        m_serverListReady = 1;
    }
    bool result = true;
    if (m_candidates.IsEmpty()) {
        IMainDlgHost* host = GetMainDlgHost();
        if (m_proxyType == CSettingsReg::CConn::kProxyNone) {
            LogWrite(VELM_LOG(LOG_INFO), u"BuildConnectionParams:m_eUseProxy ==  PROXY_NONE");
            ComPtr<CTaskEx_GetProxy> discovery(new CTaskEx_GetProxy(m_host));
            int32_t found = CSettingsReg::CConn::kProxyNone;
            // Without an owner token the task would never run: nothing to wait for then.
            if (PostToWorker(discovery.Get())) {
                while (!discovery->Wait(60000)) {
                }
                found = discovery->ProxyType();
            }
            if (found == CSettingsReg::CConn::kProxyNone) {
                failed = true;
                if (host)
                    host->SetVelmoMode(OM_JABBER_DISCONNECTED);
                m_connected = 0;
                m_proxyType = CSettingsReg::CConn::kProxyNone;
                m_serverListReady = 0;
                result = false;
            } else {
                BuildCandidateList();
                m_proxyType = found;
            }
        } else {
            LogWrite(VELM_LOG(LOG_INFO), u"BuildConnectionParams:m_eUseProxy !=  PROXY_NONE");
            failed = true;
            if (host) {
                host->SetXmppConnectedMark(false);
                host->NotifyJabberDisconnected();
            }
            m_connected = 0;
            m_proxyType = CSettingsReg::CConn::kProxyNone;
            m_serverListReady = 0;
            result = false;
        }
        if (m_candidates.IsEmpty())
            return result;
    }
    TakeFirstCandidate();
    LogWrite(VELM_LOG(LOG_INFO), u"BuildConnectionParams: %s:%s", m_host.c_str(), m_port.c_str());
    return result;
}

void CJabberCtxVelmo::SetConnectionOption()
{
    if (m_configuredServers.IsEmpty())
        return;
    if (PickCandidate())
        LogWrite(VELM_LOG(LOG_INFO), u"SetConnectionOption: connect to %s:%s", m_host.c_str(), m_port.c_str());
}

void CJabberCtxVelmo::OnError(SYSUtils::IErrorInfoEx* error)
{
    m_tunnelConnected = 0;
    WStrRef description;
    if (error)
        error->GetDescription(description);
    const std::u16string text(description.View());
    LogWrite(VELM_LOG(LOG_ERROR), u"OnError : [%s]", text.c_str());
    OnGuiError(error);
}

void CJabberCtxVelmo::OnJabberBind(const WStrRef& jid)
{
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        me->SetJid(jid.View());
}

void CJabberCtxVelmo::OnJabberConnected()
{
    LogWrite(VELM_LOG(LOG_INFO), u"JWrap --- OnJabberConnected");
    sign_in_trace::SignedIn();
    IMainDlgHost* host = GetMainDlgHost();
    if (host) {
        host->SetXmppConnectedMark(true);
        host->NotifyJabberConnected();
    }
    m_connected = 1;
    m_hasConnected = 1;
    m_vcardQueue.Clear();
    m_roster.SetListener(&m_rosterEvents);
    for (LONG kind : {NETUtils::ILayerJabber::FETCH_PRIVATE_PREFS, NETUtils::ILayerJabber::FETCH_OWN_VCARD,
                      NETUtils::ILayerJabber::FETCH_PRIVACY_LIST}) {
        ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(kind));
        Post(fetch.Get());
    }
    m_roster.SendOfflineRequestSubscribtion();
    if (host)
        host->OnJabberConnectedWork();
    DWORD interval = kSendJabberActionIntervalDefault;
    CRegSettings settings;
    if (settings.OpenPath(u"Software\\Velmo\\Main", false)) {
        const DWORD stored = settings.ReadDword(u"SendJabberActionInterval");
        if (stored != static_cast<DWORD>(-1))
            interval = stored;
    }
    LogWrite(VELM_LOG(LOG_INFO), u"OnJabberConnected-> send jabber action timer is set to [%ld] mili-seconds",
             static_cast<long>(interval));
    m_actionTimer.SetTimer(interval);
}

void CJabberCtxVelmo::SetPresence(bool)
{
    if (!m_connected) {
        LogWrite(VELM_LOG(LOG_ERROR), u"######################## CJabberCtx::SetPresence() - Jabber is not "
                                      u"connected! ##########################");
        return;
    }
    if (m_rosterState != GR_ALREADY_GOT)
        return;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (!me)
        return;
    LogWrite(VELM_LOG(LOG_INFO), u"CJabberCtxVelmo::SetPresence() - StatusDesc : %s,Status : %ld",
             me->m_sStatusText.c_str(), static_cast<long>(me->m_nPresence));
    ComPtr<NETUtils::IXmlElement> room = MakeTextElement(u"roomurl", me->m_sProfileUrl);
    ComPtr<CTaskEx> presence(new CTaskEx_JabOut_SetPresence(me->m_nPresence, me->m_sStatusText, room.Get()));
    Post(presence.Get());
}
