// The Jabber layer's contact stanzas: own presence, subscriptions, roster, vCards, the privacy list
// "blist" and the private-storage preferences, sent and received.
#include "netutils/LayerJabber.h"

#include "netutils/JabberStanza.h"
#include "netutils/NetSocketStream.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <cstdlib>
#include <string>

namespace NETUtils {

using SYSUtils::WStrRef;
using namespace JabberXml;

namespace {

constexpr WCHAR kNsRoster[] = u"jabber:iq:roster";
constexpr WCHAR kNsPrivacy[] = u"jabber:iq:privacy";
constexpr WCHAR kNsPrivate[] = u"jabber:iq:private";
constexpr WCHAR kNsVCard[] = u"vcard-temp";
constexpr WCHAR kNsCaps[] = u"http://jabber.org/protocol/caps";
constexpr WCHAR kPrivacyList[] = u"blist";

WStrRef Decimal(long long value)
{
    const std::string digits = std::to_string(value);
    return MakeText(std::u16string(digits.begin(), digits.end()));
}

// Whether an available presence comes from a Velmo client (its capabilities name Velmo's node), whose
// priority carries its presence value.
bool FromVelmoClient(IXmlElement* presence)
{
    WStrRef node;
    IXmlElement* caps = ChildElement(presence, u"c");
    return caps && GetAttribute(caps, u"node", node) && node.View() == kJabberCapsNode;
}

// The presence value of another client's available presence, read from its `show` as the standard
// says: none or "chat" online, "away" and "xa" away, "dnd" busy; its priority says nothing of that.
LONG StandardPresenceValue(IXmlElement* presence)
{
    const std::u16string_view show = TextOf(ChildElement(presence, u"show")).View();
    if (show == u"away" || show == u"xa")
        return 4;
    if (show == u"dnd")
        return 1;
    return 2;
}

// The decimal value of a text as a 32-bit signed number (leading blanks and a sign allowed, digits
// up to the first other character); 0 when it starts with no number.
LONG ParseDecimal(const WStrRef& text)
{
    const std::string narrow = win::Utf16ToUtf8(text.View());
    const long long v = std::strtoll(narrow.c_str(), nullptr, 10);
    return static_cast<LONG>(static_cast<uint32_t>(v));
}

} // namespace

// ---- own presence ----------------------------------------------------------------------------------------

void CImplLayerJabber::SendPresence(LONG status, const WStrRef& text, IXmlElement* extra)
{
    CSerialLock lock(m_stackLock);
    const LONG code = status & 0xFF;
    bool invisibilityEnds = false;
    if (code == 3) {
        m_invisible = true;
    } else {
        if (code != 0)
            m_priority = code;
        if (m_invisible) {
            m_invisible = false;
            invisibilityEnds = true;
        }
    }
    m_ownStatus.Assign(text);
    m_extraPresence = extra;

    CBuilder presence(u"presence");
    presence.Attr(u"xmlns", u"jabber:client");
    if (status & 0x100)
        presence.Child(u"aaway", WStrRef(u"1"));
    if (m_invisible) {
        CBuilder bare(u"presence");
        SendNow(bare.Root());
        presence.Attr(u"type", u"invisible");
        presence.Child(u"statusDesc", WStrRef(u"Invisible"));
        SendNow(presence.Root());
        return;
    }
    if (invisibilityEnds) {
        presence.Attr(u"type", u"visible");
        SendNow(presence.Root());
        presence.ClearAttributes();
    }
    presence.Child(u"priority", Decimal(m_priority));
    IXmlElement* caps = presence.Child(u"c");
    AddAttribute(caps, u"xmlns", WStrRef(kNsCaps));
    AddAttribute(caps, u"ext", WStrRef(kJabberCapsExt));
    AddAttribute(caps, u"node", WStrRef(kJabberCapsNode));
    AddAttribute(caps, u"ver", WStrRef(kJabberCapsVer));
    presence.Child(u"status", m_ownStatus.Ptr() ? m_ownStatus : WStrRef(u""));
    if (m_vcardTitle != 0)
        presence.Child(u"TITLE", Decimal(m_vcardTitle));
    if (m_extraPresence)
        AppendCopy(presence.Root(), m_extraPresence, true);
    SendNow(presence.Root());
}

void CImplLayerJabber::SendOwnPresence(LONG status)
{
    const WStrRef text = m_ownStatus;
    const ComPtr<IXmlElement> extra = m_extraPresence;
    SendPresence(status, text, extra);
}

// ---- operations that need the login -------------------------------------------------------------------------

void CImplLayerJabber::PublishVCard(IXmlElement* content, bool resendPresence, LONG title)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    m_vcardTitle = static_cast<DWORD>(title);
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set").Attr(u"from", m_ownJid);
    IXmlElement* vcard = iq.Child(u"vCard");
    AddAttribute(vcard, u"xmlns", WStrRef(kNsVCard));
    const WStrRef titleText = Decimal(static_cast<DWORD>(title));
    AddChild(vcard, u"TITLE", &titleText);
    if (content)
        AppendCopy(vcard, content, true);
    SendRequest(iq, false, false);
    if (resendPresence && !m_invisible)
        SendOwnPresence(0);
}

void CImplLayerJabber::SendOwnVCardRequest()
{
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"get").Attr(u"from", m_ownJid);
    IXmlElement* vcard = iq.Child(u"vCard");
    AddAttribute(vcard, u"xmlns", WStrRef(kNsVCard));
    SendRequest(iq, false, false);
}

void CImplLayerJabber::RequestVCard(const WStrRef& jid)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    if (IsOwnJid(jid)) {
        SendOwnVCardRequest();
        return;
    }
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"get").Attr(u"to", jid);
    IXmlElement* vcard = iq.Child(u"vCard");
    AddAttribute(vcard, u"xmlns", WStrRef(kNsVCard));
    SendRequest(iq, true, false);
}

void CImplLayerJabber::ReplySubscription(const WStrRef& jid, bool accept)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder presence(u"presence");
    presence.Attr(u"to", jid).Attr(u"type", accept ? u"subscribed" : u"unsubscribed");
    SendNow(presence.Root());
}

void CImplLayerJabber::Subscribe(const WStrRef& jid, IXmlElement* extra)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder presence(u"presence");
    presence.Attr(u"to", jid).Attr(u"type", u"subscribe");
    if (extra)
        AppendCopy(presence.Root(), extra, true);
    SendNow(presence.Root());
}

void CImplLayerJabber::RemoveContact(const WStrRef& jid, bool unsubscribeOnly)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    if (unsubscribeOnly) {
        CBuilder presence(u"presence");
        presence.Attr(u"to", jid).Attr(u"type", u"unsubscribe");
        SendNow(presence.Root());
        return;
    }
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsRoster));
    IXmlElement* item = AddChild(query, u"item");
    AddAttribute(item, u"jid", jid);
    AddAttribute(item, u"subscription", WStrRef(u"remove"));
    SendRequest(iq, false, false);
}

void CImplLayerJabber::RosterSetItem(const WStrRef& jid, const WStrRef& name, IXmlElement* extra)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsRoster));
    IXmlElement* item = AddChild(query, u"item");
    AddAttribute(item, u"jid", jid);
    AddAttribute(item, u"name", name.Ptr() ? name : WStrRef(u""));
    if (extra)
        AppendCopy(item, extra, true);
    SendRequest(iq, false, true);
}

void CImplLayerJabber::SetRoster(IXmlElement* element)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    if (element)
        AppendCopy(iq.Root(), element, false);
    SendRequest(iq, false, true);
}

void CImplLayerJabber::SendRosterQuery(IXmlElement* items)
{
    ComPtr<IXmlElement> query = NewElement(u"query");
    AddAttribute(query, u"xmlns", WStrRef(u"jabber:iq:roster"));
    if (items)
        AppendCopy(query, items, true);
    SetRoster(query);
}

void CImplLayerJabber::SetPrivatePrefs(IXmlElement* element)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsPrivate));
    IXmlElement* arlim = AddChild(query, u"arlim");
    AddAttribute(arlim, u"xmlns", WStrRef(u"arlim:prefs"));
    if (element)
        AppendCopy(arlim, element, true);
    SendRequest(iq, false, false);
}

void CImplLayerJabber::SetPrivacyList(IXmlElement* items)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsPrivacy));
    IXmlElement* list = AddChild(query, u"list");
    AddAttribute(list, u"name", WStrRef(kPrivacyList));
    if (items)
        AppendCopy(list, items, true);
    SendRequest(iq, false, false);
    SendListActivation();
    if (!m_invisible)
        SendOwnPresence(0);
}

void CImplLayerJabber::SendUnavailable(const WStrRef& jid)
{
    CSerialLock lock(m_stackLock);
    if (!m_sessionEstablished)
        return;
    CBuilder presence(u"presence");
    presence.Attr(u"to", jid).Attr(u"type", u"unavailable");
    SendNow(presence.Root());
}

void CImplLayerJabber::SendListActivation()
{
    CBuilder iq(u"iq", true);
    iq.Attr(u"type", u"set");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsPrivacy));
    IXmlElement* active = AddChild(query, u"active");
    AddAttribute(active, u"name", WStrRef(kPrivacyList));
    SendRequest(iq, false, false);
}

void CImplLayerJabber::SendPrivacyListFetch()
{
    CBuilder iq(u"iq");
    iq.Attr(u"type", u"get").Attr(u"id", u"blist-d");
    IXmlElement* query = iq.Child(u"query");
    AddAttribute(query, u"xmlns", WStrRef(kNsPrivacy));
    IXmlElement* list = AddChild(query, u"list");
    AddAttribute(list, u"name", WStrRef(kPrivacyList));
    SendRequest(iq, false, false);
    SendListActivation();
}

void CImplLayerJabber::Fetch(LONG kind)
{
    CSerialLock lock(m_stackLock);
    switch (kind) {
    case FETCH_ROSTER: {
        CBuilder iq(u"iq");
        iq.Attr(u"type", u"get").Attr(u"id", u"rost-1");
        AddAttribute(iq.Child(u"query"), u"xmlns", WStrRef(kNsRoster));
        // The answer holds the whole roster: a large one is taken until it came.
        if (m_xmpp)
            m_xmpp->SetStanzaLimit(kJabberMaxRosterBytes);
        SendRequest(iq, false, false);
        break;
    }
    case FETCH_PRIVACY_LIST:
        SendPrivacyListFetch();
        break;
    case FETCH_OWN_VCARD:
        if (m_ownVCardRequests)
            SendOwnVCardRequest();
        break;
    case FETCH_PRIVATE_PREFS: {
        CBuilder iq(u"iq");
        iq.Attr(u"type", u"get").Attr(u"id", u"prefs-1");
        IXmlElement* query = iq.Child(u"query");
        AddAttribute(query, u"xmlns", WStrRef(kNsPrivate));
        IXmlElement* arlim = AddChild(query, u"arlim");
        AddAttribute(arlim, u"xmlns", WStrRef(u"arlim:prefs"));
        SendRequest(iq, false, false);
        break;
    }
    default:
        break;
    }
}

// ---- received presence -----------------------------------------------------------------------------------

bool CImplLayerJabber::OnPresence(IXmlElement* presence, const WStrRef& type)
{
    WStrRef from, bare, resource;
    GetAttribute(presence, u"from", from);
    SplitJid(from, bare, resource);
    ComPtr<ILayerJabber::IEvents> events = m_events;
    const std::u16string_view t = type.View();
    if (!type.Ptr()) {
        const bool own = IsOwnJid(bare);
        // A bare presence of the own account (the first half of going invisible) says nothing; from
        // anyone else it is another client's plain "available".
        if (own && !ChildElement(presence))
            return false;
        IXmlElement* priorityElement = ChildElement(presence, u"priority");
        const LONG priority = priorityElement ? ParseDecimal(TextOf(priorityElement)) : -1;
        const WStrRef status = TextOf(ChildElement(presence, u"status"));
        if (events) {
            const WStrRef none;
            const LONG value = own || FromVelmoClient(presence) ? priority : StandardPresenceValue(presence);
            events->OnJabberPresence(presence, &bare, &resource, value, &status, &none);
        }
        if (own) {
            // The server's echo of the own presence.
            m_ownStatus = status;
            m_priority = priority;
        }
        return false;
    }
    if (t == u"unavailable") {
        const WStrRef status = TextOf(ChildElement(presence, u"status"));
        const WStrRef description = TextOf(ChildElement(presence, u"statusDesc"));
        if (events)
            events->OnJabberPresence(presence, &bare, &resource, -1, &status, &description);
    } else if (t == u"subscribe" || t == u"unsubscribe") {
        const bool subscribe = t == u"subscribe";
        if (!subscribe) {
            CBuilder answer(u"presence");
            answer.Attr(u"to", bare).Attr(u"type", u"unsubscribed");
            SendNow(answer.Root());
        }
        const WStrRef text = TextOf(ChildElement(presence));
        if (events)
            events->OnJabberSubscribe(presence, &bare, subscribe, &text);
    } else if (t == u"subscribed" || t == u"unsubscribed") {
        if (events)
            events->OnJabberSubscribeReply(presence, &bare, t == u"subscribed");
    }
    return true;
}

// ---- received iq -----------------------------------------------------------------------------------------

bool CImplLayerJabber::IsOwnJid(const WStrRef& bareJid) const
{
    if (bareJid.IsEmpty() || m_ownJid.IsEmpty())
        return false;
    // JIDs compare without regard to the case of their node and domain.
    return win::WStrICmp(bareJid.c_str(), m_ownJid.c_str()) == 0;
}

bool CImplLayerJabber::FromOwnAccount(IXmlElement* stanza)
{
    WStrRef from, bare, resource;
    if (!GetAttribute(stanza, u"from", from))
        return true;
    SplitJid(from, bare, resource);
    return IsOwnJid(bare);
}

void CImplLayerJabber::AnswerPush(IXmlElement* iq)
{
    WStrRef id;
    CBuilder answer(u"iq");
    answer.Attr(u"type", u"result");
    if (GetAttribute(iq, u"id", id))
        answer.Attr(u"id", id);
    SendNow(answer.Root());
}

void CImplLayerJabber::OnRosterReply(IXmlElement* iq)
{
    IXmlElement* query = ChildElement(iq);
    if (!query)
        return;
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnJabberRoster(iq, query->GetFirstChild());
}

void CImplLayerJabber::OnPrivacyReply(IXmlElement* iq)
{
    IXmlElement* list = ChildElement(ChildElement(iq, u"query"), u"list");
    IXmlNamedNode* first = list ? list->GetFirstChild() : nullptr;
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnJabberBlacklist(first);
}

void CImplLayerJabber::OnPrefsReply(IXmlElement* iq)
{
    IXmlElement* query = ChildElement(iq, u"query");
    IXmlElement* arlim = ChildElement(query);
    if (!arlim)
        return;
    if (ComPtr<ILayerJabber::IEvents> events = m_events)
        events->OnJabberPrefs(arlim->GetFirstChild());
}

void CImplLayerJabber::OnQuery(IXmlElement* iq, IXmlElement* query, const WStrRef& type)
{
    WStrRef ns;
    GetAttribute(query, u"xmlns", ns);
    const std::u16string_view n = ns.View();
    const bool push = type.View() == u"set";
    ComPtr<ILayerJabber::IEvents> events = m_events;
    if (n == kNsRoster) {
        // Only the own account may push roster changes (RFC 6121).
        if (!push || !query->GetFirstChild() || !FromOwnAccount(iq))
            return;
        AnswerPush(iq);
        if (events)
            events->OnJabberXcpPush(iq, query->GetFirstChild());
    } else if (n == kNsPrivacy) {
        if (!push || !FromOwnAccount(iq))
            return;
        AnswerPush(iq);
        WStrRef name;
        if (GetAttribute(ChildElement(query), u"name", name) && name.View() == kPrivacyList)
            Fetch(FETCH_PRIVACY_LIST);
    } else if (n == kNsPrivate) {
        if (!query->GetFirstChild() || !FromOwnAccount(iq))
            return;
        if (events)
            events->OnJabberQueryPrivate(iq, query->GetFirstChild());
    }
}

void CImplLayerJabber::OnVCardReply(IXmlElement* iq, bool tracked)
{
    WStrRef from, bare, resource;
    IXmlElement* vcard = ChildElement(iq, u"vCard");
    if (GetAttribute(iq, u"from", from)) {
        SplitJid(from, bare, resource);
    } else if (vcard) {
        // Without "from" the answer comes from the own account (the own vCard).
        bare = m_ownJid;
    } else {
        return;
    }
    const bool own = IsOwnJid(bare);
    ComPtr<ILayerJabber::IEvents> events = m_events;
    if (!vcard) {
        if (tracked && events)
            events->OnJabberRcvUnknown(&bare, own);
        return;
    }
    if (IXmlElement* error = FindElement(vcard, u"error")) {
        (void)error;
        if (events)
            events->OnJabberVCardError(vcard, &bare, own);
        return;
    }
    if (own) {
        IXmlElement* title = ChildElement(vcard, u"TITLE");
        const WStrRef text = TextOf(title);
        if (!text.IsEmpty())
            m_vcardTitle = static_cast<DWORD>(ParseDecimal(text));
    }
    if (events)
        events->OnJabberVCard(vcard->GetFirstChild(), &bare, own, 0);
}

} // namespace NETUtils
