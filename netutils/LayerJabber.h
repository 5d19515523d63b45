// The Jabber layer: the instant-messaging client protocol (RFC 6120, RFC 6121) over the XMPP stream
// layer. It is a simple layer that the tunnel chainer stacks directly above the XMPP stream layer; it
// hears the received elements through an XMPP event marshaller and writes its stanzas through the
// XMPP layer's Send.
//
// It logs in (SASL with "DIGEST-MD5", "X-FACEBOOK-PLATFORM" or "X-VELMO-PLATFORM", or the older
// "jabber:iq:auth" digest login), binds the resource, opens the session and only then reports the
// chain as open. Afterwards it turns received presence, roster, vCard, privacy-list, private-storage
// and chat stanzas into typed events and the user's calls into stanzas.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/LayerXmpp.h"
#include "netutils/LayerXmppMarshaller.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "netutils/Sasl.h"
#include "netutils/Xml.h"
#include "runtime/AvlTree.h"
#include "runtime/StrRef.h"
#include "runtime/ObjBase.h"

#include <deque>
#include <memory>

namespace NETUtils {

// Answered by an XMPP layer of another make (a test double) to tell whether TLS carries its stream;
// the library's own XMPP layer is asked directly.
struct IXmppTlsState : IUnknown {
    static constexpr IID kIID = MakeGuid("5FA3EFB5-8760-44DA-B003-19F61E1A8426");
    virtual bool IsTlsInForce() = 0;
};
// Whether TLS carries the stream of `xmpp` (false when it cannot tell).
bool XmppTlsInForce(ILayerXmpp* xmpp);

struct ILayerJabber : ILayerSimple {
    static constexpr IID kIID = MakeGuid("2CCEEDD5-8AE7-4EF4-9390-44E6B291C1DE");

    // Codes of the layer's failures (the error object's code, with this interface's IID).
    enum : DWORD {
        ERR_NOTAUTHORIZED = 1,
    };

    // Fetch kinds.
    enum : LONG {
        FETCH_ROSTER = 0,
        FETCH_PRIVACY_LIST = 1,
        FETCH_OWN_VCARD = 2,
        FETCH_PRIVATE_PREFS = 3,
    };

    // The user's sink. Texts are passed as pointers to WStrRef; a bare JID is the "from" attribute
    // cut at its first "/", the resource the text after that "/" (empty when there is none). Every
    // event comes on the chain's serial processor; the user must not block there.
    struct IEvents : ILayerXmpp::IEvents {
        static constexpr IID kIID = MakeGuid("8211FAFD-CDB8-4D0B-8C56-CEE378118278");

        // OnXmppRcv (inherited) receives every element the layer does not consume.

        // A presence without type (priority from "priority", -1 when absent) or of type
        // "unavailable" (priority -1, status description from "statusDesc").
        virtual void OnJabberPresence(IXmlElement* stanza, const SYSUtils::WStrRef* bareJid,
                                      const SYSUtils::WStrRef* resource, LONG priority, const SYSUtils::WStrRef* status,
                                      const SYSUtils::WStrRef* statusDesc) = 0;
        // The roster: the reply iq and the first child of its query (walk the items as siblings).
        virtual void OnJabberRoster(IXmlElement* iq, IXmlNamedNode* firstItem) = 0;
        // A chat message; type is empty for "chat".
        virtual void OnJabberMsg(IXmlElement* stanza, const SYSUtils::WStrRef* bareJid,
                                 const SYSUtils::WStrRef* resource, const SYSUtils::WStrRef* body,
                                 const SYSUtils::WStrRef* type, bool composing, const SYSUtils::WStrRef* chatId,
                                 bool rtl) = 0;
        // A vCard: its first child (or null), whose it is, and whether it is the own one.
        virtual void OnJabberVCard(IXmlNamedNode* firstChild, const SYSUtils::WStrRef* bareJid, bool own,
                                   LONG reserved) = 0;
        // A vCard reply that holds an "error" element.
        virtual void OnJabberVCardError(IXmlElement* vcard, const SYSUtils::WStrRef* bareJid, bool own) = 0;
        // A contact asks to subscribe (true) or unsubscribes (false); text: the presence's first
        // child's text.
        virtual void OnJabberSubscribe(IXmlElement* stanza, const SYSUtils::WStrRef* bareJid, bool subscribe,
                                       const SYSUtils::WStrRef* text) = 0;
        // A contact accepted (true) or refused/cancelled (false) the subscription.
        virtual void OnJabberSubscribeReply(IXmlElement* stanza, const SYSUtils::WStrRef* bareJid, bool subscribed) = 0;
        // The stored preferences: the first child of the stored "arlim" element.
        virtual void OnJabberPrefs(IXmlNamedNode* first) = 0;
        // The privacy list "blist": its first item, or null.
        virtual void OnJabberBlacklist(IXmlNamedNode* firstItem) = 0;
        // The login is complete.
        virtual void OnJabberConnected() = 0;
        // The full JID the server bound.
        virtual void OnJabberBind(const SYSUtils::WStrRef* jid) = 0;
        // A roster push: the iq and the first child of its query.
        virtual void OnJabberXcpPush(IXmlElement* iq, IXmlNamedNode* firstItem) = 0;
        // A private-storage query: the iq and the first child of its query.
        virtual void OnJabberQueryPrivate(IXmlElement* iq, IXmlNamedNode* first) = 0;
        // The reply to a tracked request (a contact's vCard) carries no vCard.
        virtual void OnJabberRcvUnknown(const SYSUtils::WStrRef* bareJid, bool own) = 0;
    };

    using ILayerSimple::Send;
    using ILayerSimple::SetEvents;

    // Keeps the XMPP layer below and makes it report to this layer; writes the domain into its stream
    // header. Call after the chainer attached this layer.
    virtual void SetXmppLayer(ILayerXmpp* xmpp) = 0;
    virtual ILayerXmpp* GetXmppLayer() = 0; // no reference added
    virtual void SetEvents(IEvents* events) = 0;
    virtual IEvents* GetEvents() = 0; // no reference added
    virtual void SetDomain(const SYSUtils::WStrRef& domain) = 0;
    virtual void GetDomain(SYSUtils::WStrRef& out) = 0;
    virtual void SetUser(const SYSUtils::WStrRef& user) = 0;
    virtual void GetUser(SYSUtils::WStrRef& out) = 0;
    // For the social network's mechanism the password holds the whole sign-in text.
    virtual void SetPassword(const SYSUtils::WStrRef& password) = 0;
    virtual void GetPassword(SYSUtils::WStrRef& out) = 0;
    virtual void SetResource(const SYSUtils::WStrRef& resource) = 0;
    virtual void GetResource(SYSUtils::WStrRef& out) = 0;
    // The own presence: status low byte = status code (3 invisible; other non-zero codes become the
    // priority), bit 8 = auto-away; the text and the extra element are kept for later presences.
    virtual void SendPresence(LONG status, const SYSUtils::WStrRef& text, IXmlElement* extra) = 0;
    virtual void SendChatMessage(const SYSUtils::WStrRef& to, const SYSUtils::WStrRef& body,
                                 const SYSUtils::WStrRef& type, bool composing, const SYSUtils::WStrRef& chatId,
                                 IXmlElement* extra, bool rtl) = 0;
    virtual void SendNamedChatMessage(const SYSUtils::WStrRef& to, const SYSUtils::WStrRef& displayName,
                                      const SYSUtils::WStrRef& body, const SYSUtils::WStrRef& type, bool composing,
                                      const SYSUtils::WStrRef& chatId, IXmlElement* extra, bool rtl) = 0;
    // Kept for the user only.
    virtual void SetServer(const SYSUtils::WStrRef& server) = 0;
    virtual void GetServer(SYSUtils::WStrRef& out) = 0;
    // The operations below up to SendUnavailable do nothing before the login is complete.
    virtual void PublishVCard(IXmlElement* content, bool resendPresence, LONG title) = 0;
    virtual void RequestVCard(const SYSUtils::WStrRef& jid) = 0;
    virtual void ReplySubscription(const SYSUtils::WStrRef& jid, bool accept) = 0;
    virtual void Subscribe(const SYSUtils::WStrRef& jid, IXmlElement* extra) = 0;
    virtual void RemoveContact(const SYSUtils::WStrRef& jid, bool unsubscribeOnly) = 0;
    virtual void RosterSetItem(const SYSUtils::WStrRef& jid, const SYSUtils::WStrRef& name, IXmlElement* extra) = 0;
    virtual void SetRoster(IXmlElement* element) = 0;
    // An iq of type "set" with a "jabber:iq:roster" query holding copies of `items` and its siblings
    // (prepared roster items).
    virtual void SendRosterQuery(IXmlElement* items) = 0;
    virtual void SetPrivatePrefs(IXmlElement* element) = 0;
    virtual void SetPrivacyList(IXmlElement* items) = 0;
    virtual void SendUnavailable(const SYSUtils::WStrRef& jid) = 0;
    // Whether Fetch(FETCH_OWN_VCARD) asks for the own vCard (default true).
    virtual void SetOwnVCardRequests(bool on) = 0;
    virtual bool GetOwnVCardRequests() = 0;
    // The name of the service the connection is made for ("velmo", "facebook"); kept for the user.
    virtual void SetServiceName(const SYSUtils::WStrRef& name) = 0;
    virtual void GetServiceName(SYSUtils::WStrRef& out) = 0;
    // Asks the server for the roster, the privacy list, the own vCard or the stored preferences.
    virtual void Fetch(LONG kind) = 0;
    // Writes an element as it is.
    virtual void SendElement(IXmlElement* element) = 0;
};

// Texts of the layer's failure.
inline constexpr WCHAR kJabberErrorSource[] = u"Jabber Protocol";
inline constexpr WCHAR kJabberErrorNotAuthorized[] = u"Not Authorized";

// The capabilities (XEP-0115) the own presence announces.
inline constexpr WCHAR kJabberCapsNode[] = u"http://www.velmo.com/xmpp/caps";
inline constexpr WCHAR kJabberCapsExt[] = u"ca cs ep-notify html";
inline constexpr WCHAR kJabberCapsVer[] = u"3.2.0.32";

// A throttled request waits in the queue while more than this many are unanswered, so at most one
// more than this are in flight at a time.
inline constexpr size_t kJabberMaxInFlight = 4;
// The largest roster result taken while the own roster is being fetched (every other stanza keeps
// the reader's kXmlMaxElementBytes): the whole roster comes in one stanza, about 105 bytes a contact,
// so this holds some 150,000 contacts while still bounding what a hostile server can make us collect.
inline constexpr DWORD kJabberMaxRosterBytes = 16u << 20;

// A set of request ids: a balanced tree keyed by the id text, owning its nodes.
class CJabberIdSet {
public:
    CJabberIdSet() = default;
    ~CJabberIdSet() { Clear(); }
    CJabberIdSet(const CJabberIdSet&) = delete;
    CJabberIdSet& operator=(const CJabberIdSet&) = delete;

    void Insert(const SYSUtils::WStrRef& id);
    bool Contains(const WCHAR* id) const;
    // Removes one entry with this id; false when there is none.
    bool Remove(const WCHAR* id);
    void Clear();
    size_t Count() const { return m_count; }
    bool Validate() const { return m_tree.Validate(); }

private:
    using Tree = AvlTree<SYSUtils::WStrRef>;
    Tree m_tree;
    size_t m_count = 0;
};

class CImplLayerJabber final : public CImplObj<ILayerJabber> {
public:
    CImplLayerJabber();

    void* FindInterface(REFIID iid) override;

    // ILayerSimple
    void Reset() override;
    void Start() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* context) override;
    void OnLowerWritable() override;
    void OnLowerData(const SYSUtils::BufferRef* data) override;

    // ILayerJabber
    void SetXmppLayer(ILayerXmpp* xmpp) override;
    ILayerXmpp* GetXmppLayer() override { return m_xmpp.Get(); }
    void SetEvents(ILayerJabber::IEvents* events) override;
    ILayerJabber::IEvents* GetEvents() override { return m_events.Get(); }
    void SetDomain(const SYSUtils::WStrRef& domain) override;
    void GetDomain(SYSUtils::WStrRef& out) override;
    void SetUser(const SYSUtils::WStrRef& user) override;
    void GetUser(SYSUtils::WStrRef& out) override;
    void SetPassword(const SYSUtils::WStrRef& password) override;
    void GetPassword(SYSUtils::WStrRef& out) override;
    void SetResource(const SYSUtils::WStrRef& resource) override;
    void GetResource(SYSUtils::WStrRef& out) override;
    void SendPresence(LONG status, const SYSUtils::WStrRef& text, IXmlElement* extra) override;
    void SendChatMessage(const SYSUtils::WStrRef& to, const SYSUtils::WStrRef& body, const SYSUtils::WStrRef& type,
                         bool composing, const SYSUtils::WStrRef& chatId, IXmlElement* extra, bool rtl) override;
    void SendNamedChatMessage(const SYSUtils::WStrRef& to, const SYSUtils::WStrRef& displayName,
                              const SYSUtils::WStrRef& body, const SYSUtils::WStrRef& type, bool composing,
                              const SYSUtils::WStrRef& chatId, IXmlElement* extra, bool rtl) override;
    void SetServer(const SYSUtils::WStrRef& server) override;
    void GetServer(SYSUtils::WStrRef& out) override;
    void PublishVCard(IXmlElement* content, bool resendPresence, LONG title) override;
    void RequestVCard(const SYSUtils::WStrRef& jid) override;
    void ReplySubscription(const SYSUtils::WStrRef& jid, bool accept) override;
    void Subscribe(const SYSUtils::WStrRef& jid, IXmlElement* extra) override;
    void RemoveContact(const SYSUtils::WStrRef& jid, bool unsubscribeOnly) override;
    void RosterSetItem(const SYSUtils::WStrRef& jid, const SYSUtils::WStrRef& name, IXmlElement* extra) override;
    void SetRoster(IXmlElement* element) override;
    void SendRosterQuery(IXmlElement* items) override;
    void SetPrivatePrefs(IXmlElement* element) override;
    void SetPrivacyList(IXmlElement* items) override;
    void SendUnavailable(const SYSUtils::WStrRef& jid) override;
    void SetOwnVCardRequests(bool on) override { m_ownVCardRequests = on; }
    bool GetOwnVCardRequests() override { return m_ownVCardRequests; }
    void SetServiceName(const SYSUtils::WStrRef& name) override;
    void GetServiceName(SYSUtils::WStrRef& out) override;
    void Fetch(LONG kind) override;
    void SendElement(IXmlElement* element) override;

    // State for tests and diagnostics.
    bool IsSessionEstablished() const { return m_sessionEstablished; }
    bool IsAuthenticated() const { return m_authenticated; }
    const SYSUtils::WStrRef& OwnJid() const { return m_ownJid; }
    LONG Priority() const { return m_priority; }
    DWORD VCardTitle() const { return m_vcardTitle; }
    size_t InFlightCount() const { return m_inFlight.Count(); }
    size_t QueuedCount() const { return m_queue.size(); }
    size_t TrackedCount() const { return m_tracked.Count(); }

    // The element builder of the layer's stanzas: appends attributes and children in call order to
    // the element that currently receives them, and knows whether the stanza still needs a
    // generated id.
    class CBuilder;

private:
    ~CImplLayerJabber() override;

    // Receives the XMPP layer's elements (through the marshaller) and runs the stanza dispatcher.
    class CEvents final : public SYSUtils::CImplEmbedded<ILayerXmpp::IEvents> {
    public:
        explicit CEvents(CImplLayerJabber* owner) : m_owner(owner) {}
        void OnXmppRcv(IXmlElement* element, int* result) override;

        ComPtr<SYSUtils::IMarshaller> m_marshaller;

    private:
        CImplLayerJabber* const m_owner;
    };

    // ---- dispatcher (LayerJabber.cpp) ----
    void Dispatch(IXmlElement* element, int* result);
    // True when the iq was consumed.
    bool OnIq(IXmlElement* iq);
    void PassOn(IXmlElement* element, int* result);

    // ---- login (JabberLogin.cpp) ----
    // True when the features were consumed.
    bool OnFeaturesBeforeAuth(IXmlElement* features, int* result);
    void OnFeaturesAfterAuth(IXmlElement* features);
    void OnChallenge(IXmlElement* challenge);
    void OnSaslSuccess(IXmlElement* success, int* result);
    // A SASL failure raises; a refused STARTTLS is left to the XMPP layer.
    void OnFailure(IXmlElement* failure);
    void StartLegacyAuth();
    void OnBindReply(IXmlElement* iq);
    void OnSessionReply(IXmlElement* iq, const SYSUtils::WStrRef& type);
    void BuildOwnJid();
    // Whether TLS was asked for and is not in force yet (nothing secret may go out then).
    bool TlsOutstanding();
    bool TlsInForce();
    [[noreturn]] void FailNotAuthorized(const WCHAR* why);

    // ---- requests ----
    // Gives the stanza its generated id when it needs one, records it as tracked, and sends it now
    // or (queue) through the throttle.
    void SendRequest(CBuilder& builder, bool track, bool queue);
    void SendNow(IXmlElement* element);
    // A reply arrived for `id`: forget it and send the next queued request.
    void OnReplyId(const WCHAR* id, bool& tracked);
    SYSUtils::WStrRef NextId(const WCHAR* prefix);

    // ---- contacts (JabberRoster.cpp) ----
    void SendOwnPresence(LONG status);
    void SendPrivacyListFetch();
    void SendListActivation();
    void SendOwnVCardRequest();
    bool OnPresence(IXmlElement* presence, const SYSUtils::WStrRef& type);
    void OnRosterReply(IXmlElement* iq);
    void OnPrivacyReply(IXmlElement* iq);
    void OnPrefsReply(IXmlElement* iq);
    // The query of an iq with a "query" child that is not an error reply.
    void OnQuery(IXmlElement* iq, IXmlElement* query, const SYSUtils::WStrRef& type);
    void OnVCardReply(IXmlElement* iq, bool tracked);
    // Whether a stanza comes from the own account: no "from", or the own bare JID.
    bool FromOwnAccount(IXmlElement* stanza);
    bool IsOwnJid(const SYSUtils::WStrRef& bareJid) const;
    void AnswerPush(IXmlElement* iq);

    // ---- messages (JabberMessages.cpp) ----
    void SendMessage(const SYSUtils::WStrRef& to, const SYSUtils::WStrRef* displayName, const SYSUtils::WStrRef& body,
                     const SYSUtils::WStrRef& type, bool composing, const SYSUtils::WStrRef& chatId, IXmlElement* extra,
                     bool rtl);
    void OnMessage(IXmlElement* message, const SYSUtils::WStrRef& type);

    ComPtr<ILayerSimple::IEvents> m_context;
    ComPtr<ITunnel> m_lower;
    ComPtr<ILayerJabber::IEvents> m_events;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_stackLock;
    CEvents m_xmppEvents{this};
    ComPtr<ILayerXmpp> m_xmpp;
    SYSUtils::WStrRef m_domain;
    SYSUtils::WStrRef m_user;
    SYSUtils::WStrRef m_password;
    SYSUtils::WStrRef m_ownJid;
    SYSUtils::WStrRef m_resource;
    DWORD m_vcardTitle = 0;
    SYSUtils::WStrRef m_server;
    SYSUtils::WStrRef m_serviceName;
    SYSUtils::WStrRef m_mechanismName;
    SaslMechanism m_mechanism = SASL_MECH_NONE;
    bool m_sessionEstablished = false;
    bool m_authenticated = false;
    LONG m_priority = 0;
    bool m_invisible = false;
    SYSUtils::WStrRef m_ownStatus;
    ComPtr<IXmlElement> m_extraPresence;
    bool m_ownVCardRequests = true;
    DWORD m_idCounter = 1;
    LONG m_saslStep = 1;
    // The SASL exchange from "auth" to "success" (the server's DIGEST-MD5 proof is checked in it).
    std::unique_ptr<CSaslContext> m_sasl;
    std::deque<ComPtr<IXmlElement>> m_queue;
    CJabberIdSet m_inFlight;
    CJabberIdSet m_tracked;
};

// Creation routine of the layer's class-factory record (answers ILayerJabber, ILayerSimple,
// ILayerBase).
void CreateLayerJabberObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerJabber(ILayerJabber** out);

} // namespace NETUtils
