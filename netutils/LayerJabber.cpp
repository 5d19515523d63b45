// The Jabber layer: object, interfaces, request machinery and the stanza dispatcher.
#include "netutils/LayerJabber.h"

#include "netutils/JabberStanza.h"
#include "netutils/NetSocketStream.h"
#include "runtime/Log.h"

#include <string>

namespace NETUtils {

using SYSUtils::WStrRef;
using namespace JabberXml;

bool XmppTlsInForce(ILayerXmpp* xmpp)
{
    if (!xmpp)
        return false;
    if (auto* own = dynamic_cast<CImplLayerXmpp*>(xmpp))
        return own->TlsInForce();
    ComPtr<IXmppTlsState> state;
    if (SUCCEEDED(xmpp->QueryInterface(IXmppTlsState::kIID, state.OutVoid())) && state)
        return state->IsTlsInForce();
    return false;
}

// ---- CJabberIdSet ------------------------------------------------------------------------------------------

void CJabberIdSet::Insert(const WStrRef& id)
{
    auto* node = new Tree::Node;
    node->key.Assign(id);
    if (!node->key.Ptr())
        node->key = WStrRef(u""); // a missing id is kept as the empty text
    try {
        m_tree.InsertNamed(node);
    } catch (...) {
        delete node;
        throw;
    }
    ++m_count;
}

bool CJabberIdSet::Contains(const WCHAR* id) const
{
    return m_tree.FindByName(id) != nullptr;
}

bool CJabberIdSet::Remove(const WCHAR* id)
{
    Tree::Node* node = m_tree.FindByName(id);
    if (!node)
        return false;
    m_tree.Remove(node);
    delete node;
    --m_count;
    return true;
}

void CJabberIdSet::Clear()
{
    while (Tree::Node* node = m_tree.Root()) {
        m_tree.Remove(node);
        delete node;
    }
    m_count = 0;
}

// ---- object ------------------------------------------------------------------------------------------------

CImplLayerJabber::CImplLayerJabber() = default;

CImplLayerJabber::~CImplLayerJabber()
{
    try {
        if (m_xmppEvents.m_marshaller)
            m_xmppEvents.m_marshaller->Marshal(nullptr, nullptr, false);
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"CImplLayerJabber::~CImplLayerJabber() - the marshaller failed to detach");
    }
}

void* CImplLayerJabber::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerJabber::kIID || iid == ILayerSimple::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerJabber*>(this);
    return nullptr;
}

void CImplLayerJabber::CEvents::OnXmppRcv(IXmlElement* element, int* result)
{
    ComPtr<CImplLayerJabber> hold(m_owner);
    int local = 0;
    m_owner->Dispatch(element, result ? result : &local);
}

// ---- ILayerSimple ------------------------------------------------------------------------------------------

void CImplLayerJabber::Reset()
{
    m_sessionEstablished = false;
    m_authenticated = false;
    m_vcardTitle = 0;
    m_priority = 0;
    m_invisible = false;
    m_ownStatus.Clear();
    m_extraPresence.Reset();
    if (m_xmppEvents.m_marshaller)
        m_xmppEvents.m_marshaller->Marshal(nullptr, nullptr, false);
    m_inFlight.Clear();
    m_queue.clear();
    m_tracked.Clear();
    m_sasl.reset();
}

void CImplLayerJabber::Start()
{
    if (!m_authenticated)
        StartLegacyAuth();
}

void CImplLayerJabber::ShutdownReceive() {}

void CImplLayerJabber::ShutdownSend()
{
    if (m_lower)
        m_lower->ShutdownSend();
}

DWORD CImplLayerJabber::Send(const SYSUtils::BufferRef*)
{
    RaiseUnexpected(ILayerJabber::kIID);
}

void CImplLayerJabber::SetEvents(ILayerSimple::IEvents* context)
{
    if (m_xmppEvents.m_marshaller)
        m_xmppEvents.m_marshaller->Marshal(nullptr, nullptr, false);
    m_context = context;
    m_lower = context ? context->GetLower() : nullptr;
    m_stackLock = context ? context->GetProcessor() : nullptr;
    if (!context)
        return;
    if (!m_xmppEvents.m_marshaller)
        CreateLayerXmppMarshaller(&m_xmppEvents.m_marshaller);
    m_xmppEvents.m_marshaller->Marshal(m_stackLock, static_cast<ILayerXmpp::IEvents*>(&m_xmppEvents), false);
    m_saslStep = 1;
}

void CImplLayerJabber::OnLowerWritable() {}

void CImplLayerJabber::OnLowerData(const SYSUtils::BufferRef*)
{
    RaiseUnexpected(ILayerJabber::kIID);
}

// ---- ILayerJabber: set-up ----------------------------------------------------------------------------------

void CImplLayerJabber::SetXmppLayer(ILayerXmpp* xmpp)
{
    CSerialLock lock(m_stackLock);
    m_xmpp = xmpp;
    if (!xmpp)
        return;
    ILayerXmpp::IEvents* proxy = nullptr;
    if (m_xmppEvents.m_marshaller)
        proxy = EventsProxy<ILayerXmpp::IEvents>(m_xmppEvents.m_marshaller.Get());
    xmpp->SetEvents(proxy);
    SetDomain(m_domain);
}

void CImplLayerJabber::SetEvents(ILayerJabber::IEvents* events)
{
    CSerialLock lock(m_stackLock);
    m_events = events;
}

void CImplLayerJabber::SetDomain(const WStrRef& domain)
{
    CSerialLock lock(m_stackLock);
    WStrRef kept;
    kept.Assign(domain);
    m_domain = kept;
    if (!m_xmpp)
        return;
    IXmlElement* header = m_xmpp->GetStreamHeader();
    if (!header)
        return;
    if (IXmlAttribute* to = FindObjectByName(header->GetFirstAttribute(), u"to")) {
        to->SetValue(m_domain);
        return;
    }
    PrependAttribute(header, u"to", m_domain);
}

void CImplLayerJabber::GetDomain(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_domain;
}

void CImplLayerJabber::SetUser(const WStrRef& user)
{
    CSerialLock lock(m_stackLock);
    m_user.Assign(user);
}

void CImplLayerJabber::GetUser(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_user;
}

void CImplLayerJabber::SetPassword(const WStrRef& password)
{
    CSerialLock lock(m_stackLock);
    m_password.Assign(password);
}

void CImplLayerJabber::GetPassword(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_password;
}

void CImplLayerJabber::SetResource(const WStrRef& resource)
{
    CSerialLock lock(m_stackLock);
    m_resource.Assign(resource);
}

void CImplLayerJabber::GetResource(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_resource;
}

void CImplLayerJabber::SetServer(const WStrRef& server)
{
    CSerialLock lock(m_stackLock);
    m_server.Assign(server);
}

void CImplLayerJabber::GetServer(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_server;
}

void CImplLayerJabber::SetServiceName(const WStrRef& name)
{
    CSerialLock lock(m_stackLock);
    m_serviceName.Assign(name);
}

void CImplLayerJabber::GetServiceName(WStrRef& out)
{
    CSerialLock lock(m_stackLock);
    out = m_serviceName;
}

void CImplLayerJabber::SendElement(IXmlElement* element)
{
    if (element && m_xmpp)
        m_xmpp->Send(element);
}

// ---- requests ----------------------------------------------------------------------------------------------

WStrRef CImplLayerJabber::NextId(const WCHAR* prefix)
{
    std::u16string id(prefix);
    for (char c : std::to_string(m_idCounter))
        id += static_cast<char16_t>(c);
    ++m_idCounter;
    return MakeText(id);
}

void CImplLayerJabber::SendNow(IXmlElement* element)
{
    if (m_xmpp)
        m_xmpp->Send(element);
}

void CImplLayerJabber::SendRequest(CBuilder& builder, bool track, bool queue)
{
    IXmlElement* root = builder.Root();
    if (builder.NeedsId())
        builder.Attr(u"id", NextId(u"aut"));
    WStrRef id;
    GetAttribute(root, u"id", id);
    if (track)
        m_tracked.Insert(id);
    if (!queue) {
        SendNow(root);
        return;
    }
    if (m_inFlight.Count() > kJabberMaxInFlight) {
        m_queue.emplace_back(root);
        return;
    }
    m_inFlight.Insert(id);
    SendNow(root);
}

void CImplLayerJabber::OnReplyId(const WCHAR* id, bool& tracked)
{
    tracked = m_tracked.Remove(id);
    if (!m_inFlight.Remove(id) || m_queue.empty())
        return;
    ComPtr<IXmlElement> next = std::move(m_queue.front());
    m_queue.pop_front();
    WStrRef nextId;
    GetAttribute(next, u"id", nextId);
    m_inFlight.Insert(nextId);
    SendNow(next);
}

// ---- the stanza dispatcher -------------------------------------------------------------------------------

void CImplLayerJabber::PassOn(IXmlElement* element, int* result)
{
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnXmppRcv(element, result);
}

void CImplLayerJabber::Dispatch(IXmlElement* element, int* result)
{
    *result = 0;
    if (!element)
        return;
    WStrRef type;
    GetAttribute(element, u"type", type);
    bool consumed = false;
    if (NameIs(element, u"iq")) {
        consumed = OnIq(element);
    } else if (NameIs(element, u"stream:features")) {
        if (!m_authenticated)
            consumed = OnFeaturesBeforeAuth(element, result);
        else
            OnFeaturesAfterAuth(element);
    } else if (NameIs(element, u"challenge")) {
        if (element->GetFirstChild()) {
            OnChallenge(element);
            consumed = true;
        }
    } else if (NameIs(element, u"failure")) {
        OnFailure(element);
    } else if (NameIs(element, u"success")) {
        OnSaslSuccess(element, result);
        consumed = true;
    } else if (NameIs(element, u"presence")) {
        WStrRef from;
        if (GetAttribute(element, u"from", from))
            consumed = OnPresence(element, type);
    } else if (NameIs(element, u"message")) {
        WStrRef from;
        if (GetAttribute(element, u"from", from)) {
            OnMessage(element, type);
            consumed = true;
        }
    }
    if (!consumed)
        PassOn(element, result);
}

bool CImplLayerJabber::OnIq(IXmlElement* iq)
{
    WStrRef id, type;
    GetAttribute(iq, u"id", id);
    GetAttribute(iq, u"type", type);
    const bool error = type.View() == u"error";
    bool tracked = false;
    if (id.Ptr())
        OnReplyId(id.c_str(), tracked);

    const std::u16string_view idText = id.View();
    if (id.Ptr() && !m_sessionEstablished && idText == u"auth-d") {
        OnSessionReply(iq, type);
        return true;
    }
    if (id.Ptr() && idText == u"rost-1" && m_xmpp && FromOwnAccount(iq))
        m_xmpp->SetStanzaLimit(0); // the roster's answer came: back to the bound of every stanza
    if (id.Ptr() && (idText == u"rost-1" || idText == u"blist-d" || idText == u"prefs-1")) {
        // Answers about the own account come from the account itself (no "from", or the bare JID).
        if (!error && FromOwnAccount(iq)) {
            if (idText == u"rost-1")
                OnRosterReply(iq);
            else if (idText == u"blist-d")
                OnPrivacyReply(iq);
            else
                OnPrefsReply(iq);
        } else if (!error) {
            LogWrite(LOG_SITE("netu", LOG_WARNING),
                     u"CImplLayerJabber::OnIq() - reply %s from a foreign sender dropped", id.c_str());
        }
        return true;
    }
    if (id.Ptr() && idText == u"bind_1") {
        if (error) {
            LogWrite(LOG_SITE("netu", LOG_WARNING), u"CImplLayerJabber::OnIq() - resource binding refused");
            return true;
        }
        OnBindReply(iq);
    }
    if (IXmlElement* query = ChildElement(iq, u"query")) {
        if (error)
            return true;
        OnQuery(iq, query, type);
    }
    OnVCardReply(iq, tracked);
    return false;
}

void CreateLayerJabberObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplLayerJabber>(iid, out);
}

void CreateLayerJabber(ILayerJabber** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerJabber, CreateLayerJabberObject, out);
}

} // namespace NETUtils
