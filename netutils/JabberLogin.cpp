// The Jabber layer's login: SASL (start, challenges, success, failure), the older "jabber:iq:auth"
// login, resource binding and the session.
#include "netutils/LayerJabber.h"

#include "netutils/JabberStanza.h"
#include "netutils/Sasl.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <string>

namespace NETUtils {

using SYSUtils::WStrRef;
using namespace JabberXml;

namespace {

constexpr WCHAR kNsSasl[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr WCHAR kNsTls[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr WCHAR kNsBind[] = u"urn:ietf:params:xml:ns:xmpp-bind";
constexpr WCHAR kNsSession[] = u"urn:ietf:params:xml:ns:xmpp-session";

// A login text in the thread's ANSI code page (UTF-8 here), as the mechanisms take it.
std::string NarrowLoginText(const WStrRef& text)
{
    return win::Utf16ToUtf8(text.View());
}

// The mechanisms a features element offers, for the log: "A B C", or "(none)".
std::u16string OfferedMechanisms(IXmlElement* mechanisms)
{
    std::u16string list;
    for (IXmlNamedNode* child = mechanisms ? mechanisms->GetFirstChild() : nullptr; child; child = child->GetNext()) {
        if (child->GetKind() != XML_NODE_ELEMENT || !NameIs(child, u"mechanism"))
            continue;
        if (!list.empty())
            list += u' ';
        list += TextOf(static_cast<IXmlElement*>(child)).View();
    }
    return list.empty() ? u"(none)" : list;
}

} // namespace

void CImplLayerJabber::FailNotAuthorized(const WCHAR* why)
{
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerJabber::FailNotAuthorized() - login failed: %s", why);
    const WStrRef source(kJabberErrorSource);
    const WStrRef description(kJabberErrorNotAuthorized);
    SYSUtils::RaiseError(E_FAIL, &ILayerJabber::kIID, ERR_NOTAUTHORIZED, &source, &description);
}

bool CImplLayerJabber::TlsInForce()
{
    return XmppTlsInForce(m_xmpp);
}

bool CImplLayerJabber::TlsOutstanding()
{
    return m_xmpp && m_xmpp->GetStartTls() && !TlsInForce();
}

void CImplLayerJabber::BuildOwnJid()
{
    std::u16string jid(m_user.View());
    jid += u'@';
    jid += m_domain.View();
    m_ownJid = MakeText(jid);
}

bool CImplLayerJabber::OnFeaturesBeforeAuth(IXmlElement* features, int* result)
{
    if (!FindElement(features->GetFirstChild())) {
        // No features at all: a server of the older kind. The stream is ready as it is, and the
        // chain starts this layer, which then sends the "jabber:iq:auth" login.
        *result = 2;
        return true;
    }
    IXmlElement* mechanisms = ChildElement(features, u"mechanisms");
    IXmlElement* starttls = ChildElement(features, u"starttls");
    WStrRef ns;
    m_mechanism = SASL_MECH_NONE;
    m_mechanismName.Clear();
    if (mechanisms && GetAttribute(mechanisms, u"xmlns", ns) && ns.View() == kNsSasl)
        m_mechanism = SaslChooseMechanism(mechanisms, m_mechanismName);

    if (TlsOutstanding()) {
        // STARTTLS was asked for and TLS is not running yet: these are the features of the plain
        // stream. The login waits for the features of the secured one.
        LogWrite(LOG_SITE("netu", LOG_INFO),
                 u"CImplLayerJabber::OnFeaturesBeforeAuth() - waiting for TLS before the login");
        return true;
    }
    if (m_mechanism == SASL_MECH_FACEBOOK_PLATFORM && starttls && !TlsInForce()) {
        CBuilder tls(u"starttls");
        tls.Attr(u"xmlns", kNsTls);
        SendNow(tls.Root());
        *result = 3;
        return true;
    }
    if (m_mechanism == SASL_MECH_NONE) {
        // Nothing to log in with: waiting would only end in the caller's time-out, if it has one.
        const std::u16string why = u"no supported SASL mechanism among those offered: " + OfferedMechanisms(mechanisms);
        FailNotAuthorized(why.c_str());
    }
    BuildOwnJid();
    m_sasl = std::make_unique<CSaslContext>();
    m_saslStep = 1;
    CBuilder auth(u"auth");
    auth.Attr(u"xmlns", kNsSasl).Attr(u"mechanism", m_mechanismName);
    SendNow(auth.Root());
    return true;
}

void CImplLayerJabber::OnChallenge(IXmlElement* challenge)
{
    const std::string text = NarrowLoginText(TextOf(challenge));
    if (!m_sasl)
        m_sasl = std::make_unique<CSaslContext>();
    CBuilder response(u"response");
    response.Attr(u"xmlns", kNsSasl);
    if (m_saslStep == 1) {
        if (SaslSendsPlainCredential(m_mechanism) && TlsOutstanding())
            FailNotAuthorized(u"the credential would go out before TLS is in force");
        CByteBuffer out;
        SaslRespond(*m_sasl, m_mechanism, NarrowLoginText(m_user), NarrowLoginText(m_password), NarrowLoginText(m_domain), text, out);
        const std::string encoded = SaslBase64Encode(out);
        if (!encoded.empty())
            response.Root()->SetFirstChild(NewText(MakeText(win::Utf8ToUtf16(encoded))));
        SendNow(response.Root());
        ++m_saslStep;
        return;
    }
    if (m_saslStep == 2) {
        // DIGEST-MD5's second challenge carries the server's proof that it knows the password.
        if (m_mechanism == SASL_MECH_DIGEST_MD5 && !m_sasl->VerifyServerProof(text))
            FailNotAuthorized(u"the server's DIGEST-MD5 proof does not match");
        SendNow(response.Root());
        m_saslStep = 1;
        return;
    }
    // A challenge at an unexpected step is ignored.
}

void CImplLayerJabber::OnSaslSuccess(IXmlElement* success, int* result)
{
    if (m_mechanism == SASL_MECH_DIGEST_MD5) {
        // The proof may also come as the data of "success"; data after a checked proof is ignored.
        if (!m_sasl || !m_sasl->IsServerProofVerified()) {
            const std::string text = NarrowLoginText(TextOf(success));
            if (!m_sasl || text.empty() || !m_sasl->VerifyServerProof(text))
                FailNotAuthorized(u"the server did not prove the DIGEST-MD5 secret");
        }
    }
    m_authenticated = true;
    m_sasl.reset();
    m_saslStep = 1;
    *result = 1;
}

void CImplLayerJabber::OnFailure(IXmlElement* failure)
{
    WStrRef ns;
    GetAttribute(failure, u"xmlns", ns);
    if (ns.View() == kNsTls) {
        // STARTTLS refused: the server closes the stream, which ends the connection.
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerJabber::OnFailure() - the server refused STARTTLS");
        return;
    }
    WStrRef condition;
    SaslFailureCondition(failure, condition);
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerJabber::OnFailure() - SASL failure: %s", condition.c_str());
    FailNotAuthorized(u"SASL failure");
}

void CImplLayerJabber::StartLegacyAuth()
{
    BuildOwnJid();
    CBuilder iq(u"iq");
    iq.Attr(u"type", u"set").Attr(u"xmlns", u"jabber:client").Attr(u"id", u"auth-d").Attr(u"to", m_domain);
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(u"jabber:iq:auth"));
    AddChild(query, u"username", &m_user);
    AddChild(query, u"resource", &m_resource);
    // The password goes out in plain only inside TLS, and only when TLS was asked for.
    if (m_xmpp && m_xmpp->GetStartTls() && TlsInForce())
        AddChild(query, u"password", &m_password);
    WStrRef streamId;
    if (m_xmpp && GetAttribute(m_xmpp->GetPeerStreamHeader(), u"id", streamId)) {
        CSerialLock lock(m_stackLock);
        const WStrRef digest = MakeText(JabberAuthDigest(streamId.View(), m_password.View()));
        AddChild(query, u"digest", &digest);
    }
    SendNow(iq.Root());
}

void CImplLayerJabber::OnFeaturesAfterAuth(IXmlElement*)
{
    CBuilder iq(u"iq");
    iq.Attr(u"type", u"set").Attr(u"id", u"bind_1");
    IXmlElement* bind = iq.Child(u"bind");
    AddAttribute(bind, u"xmlns", WStrRef(kNsBind));
    AddChild(bind, u"resource", &m_resource);
    SendNow(iq.Root());
}

void CImplLayerJabber::OnBindReply(IXmlElement* iq)
{
    IXmlElement* bind = ChildElement(iq, u"bind");
    IXmlElement* jidElement = ChildElement(bind);
    const WStrRef jid = TextOf(jidElement);
    if (!jid.IsEmpty()) {
        // The server's form of the own JID is the one its stanzas carry.
        WStrRef bare, resource;
        SplitJid(jid, bare, resource);
        if (!bare.IsEmpty())
            m_ownJid = bare;
        if (ComPtr<ILayerJabber::IEvents> events = m_events)
            events->OnJabberBind(&jid);
    }
    CBuilder session(u"iq");
    session.Attr(u"type", u"set").Attr(u"id", u"auth-d").Attr(u"xmlns", u"jabber:client");
    IXmlElement* body = session.Child(u"session");
    AddAttribute(body, u"xmlns", WStrRef(kNsSession));
    SendNow(session.Root());
}

void CImplLayerJabber::OnSessionReply(IXmlElement*, const WStrRef& type)
{
    if (type.View() != u"result")
        FailNotAuthorized(u"the server refused the session");
    m_sessionEstablished = true;
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnJabberConnected();
    if (ComPtr<ILayerSimple::IEvents> context = m_context)
        context->OnTunnelState(StateOpen);
}

} // namespace NETUtils
