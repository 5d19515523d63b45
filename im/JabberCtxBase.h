// The common part of the two XMPP contexts (the service's own server and the social network's chat):
// the GUI-thread object through which the client uses one XMPP account. It owns the roster store and
// the context timers, talks to its connection on the shared web worker only through worker tasks
// posted under its owner token, and hears from it only through GUI tasks.
#pragma once

#include "im/JabberEventTasks.h"
#include "im/JabberServerList.h"
#include "im/JabberTasks.h"
#include "im/RequestQueue.h"
#include "im/RosterMgr.h"
#include "model/JabberCtx.h"
#include "model/PicTransfer.h"
#include "services/NetUsage.h"
#include "services/TimerNode.h"

#include <cstdint>
#include <string>
#include <vector>

// The name of the Conn value that holds the service's legacy XMPP domain: a contact address of that
// domain never replaces a contact's stored domain. Empty or missing: no domain is refused.
inline constexpr char16_t kJabberLegacyDomainValue[] = u"Jabber Legacy Domain";

// The legacy domain of the Conn settings (empty when not set).
std::u16string ReadJabberLegacyDomain();

// Chat text for clients from 1.0.3.70 on, which decode it: "%" -> "%%", "&" -> "%3", "<" -> "%1",
// ">" -> "%2".
std::u16string EscapeChatText(std::u16string_view text);
// The XML text of an offline chat record: "chat" with "Text", "ChatID" and "RTL"; for a group chat an
// empty "c_off" or the "c_members" list (the first of the two names met in the group element and the
// elements after it), for a one-to-one chat (no group element) "c_time" with `utcNow` in decimal.
std::u16string MakeOfflineChatXml(std::u16string_view text, std::u16string_view chatId,
                                  NETUtils::IXmlElement* group, bool rightToLeft, uint64_t utcNow);

class CJabberCtxBase : public IJabberCtx, public IJabberGuiEvents, public IPicUploadEvents {
public:
    // Roster states.
    enum : int32_t { GR_NONE = 0, GR_ASKED = 1, GR_ALREADY_GOT = 2 };

    CJabberCtxBase();
    ~CJabberCtxBase() override;
    CJabberCtxBase(const CJabberCtxBase&) = delete;
    CJabberCtxBase& operator=(const CJabberCtxBase&) = delete;

    // ---- IJabberCtx ----
    bool IsReady() override { return m_signedIn != 0 && m_usage.GetToken() != nullptr; }
    bool IsConnecting() override { return m_connecting != 0 && m_connected == 0; }
    bool IsConnected() override { return m_connected == 1 && m_usage.GetToken() != nullptr; }
    bool IsServerListReady() override { return m_serverListReady == 1; }
    bool HasConnected() override { return m_hasConnected != 0; }
    // Runs InitGuarded (not silent); a failure goes to OnGuiError and gives false.
    bool Init(const std::u16string& user, const std::u16string& password, const std::u16string& resource) override;
    void Disconnect(bool clearServers) override;
    void LoadRosterFromDB(bool ignored) override;
    // Always makes the contact; `requestVCard` asks for its card when needed, `repairDomain` (non-zero)
    // takes a changed domain over unless it is the legacy domain.
    CObjPtr<CGUIUser> GetUser(std::u16string_view jid, bool requestVCard, int repairDomain) override;
    CObjPtr<CGUIUser> GetUserEx(bool create, std::u16string_view jid, bool requestVCard) override;
    void GetVCard(CObjPtr<CGUIUser> contact, bool fromStore) override;
    void SetUnknownMaxAllowed(int32_t count) override { m_unknownMaxAllowed = count; }
    void SetJabberDomain(const std::u16string& domain) override { m_xmppDomain = domain; }
    std::u16string GetJabberDomain() override { return m_xmppDomain; }
    void DisconnectKeepServers() override { Disconnect(false); }
    std::u16string GetServiceDomain() override { return m_serviceDomain; }
    void UpdateUserInDB(CGUIUser* contact) override;
    // The server candidates: the list text replaces the configured servers, then SetConnectionOption.
    void ReadXmppTag(const std::u16string& servers) override;
    // The first candidate of the current connection mode becomes host and port ("0" when none).
    void SetConnectionOption() override;
    // The host of the next attempt; the Conn value "JabberServer", when set, takes its place.
    void UpdateJabberServer(const std::u16string& host) override;
    // Rebuilds the remaining candidates from the configured servers for the current connection mode.
    void BuildCandidateList();
    // A chat line or composing notice: posted while connected, kept as an offline chat record while not.
    bool SendChatMsg(CGUIUser* contact, const std::u16string& text, bool composing, const std::u16string& chatId,
                     NETUtils::IXmlElement* group, const std::u16string& resource, bool rightToLeft,
                     void* parent) override;

    // Completed by each context.
    void SetPresence(bool flag) override = 0;
    void SetUser(CGUIUser* contact, bool store) override = 0;
    void SetGroup(CGUIUsers* contacts, bool store) override = 0;
    void RemoveUser(CGUIUser* contact, int flag) override = 0;
    void RemoveUsers(CGUIUsers* contacts) override = 0;
    void SaveSelfPrefs() override = 0;
    void SetBlacklist() override = 0;
    void SendDisconnectToUser(CGUIUser* contact) override = 0;
    void SetPrivacyFlags(bool acceptAnyCalls, bool showVideoAutomatically) override = 0;
    void SelfVCardUpdate(int flag) override = 0;
    void SelfPrefsUpdate() override = 0;
    void AllowSubscribtion(CGUIUser* contact, bool allow) override = 0;
    void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) override = 0;
    int CountAndClearContacts() override = 0;

    // Uploads the signed-in user's picture to the service's file web service (nothing before the first
    // sign-in); the upload listener hears how it ended.
    void SaveSelfPic() override;
    // Publishes the own vCard while connected; otherwise only logs.
    void SaveSelfVCard(int flag) override;

    // Queues the contact for a server vCard request unless it is the signed-in user or not idle; the
    // first contact queued is requested at once.
    void EnqueueVCardRequest(CGUIUser* contact);
    // Requests the queue's first contact and (re)starts the answer time-out.
    void RequestNextVCard();
    const CRequestQueue::CServerRequestTimer& VCardQueue() const { return m_vcardQueue; }

    // ---- the worker's and the roster store's events (GUI thread) ----
    void OnConnect(DWORD address, DWORD port) override;
    void OnDisconnect() override;
    void OnError(SYSUtils::IErrorInfoEx*) override {}
    void OnJabberBind(const WStrRef&) override {}
    void OnJabberPresence(Element*, const WStrRef&, const WStrRef&, int32_t, const WStrRef&, const WStrRef&) override {}
    void OnJabberRoster(Element*, Element*) override {}
    void OnJabberXcpPush(Element*, Element*) override {}
    void OnJabberQueryPrivate(Element*, Element*) override {}
    void OnJabberMsg(Element*, const WStrRef&, const WStrRef&, const WStrRef&, const WStrRef&, bool, const WStrRef&,
                     bool) override
    {
    }
    // Turns the card into a vCard record and hands it to OnVCard.
    void OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second) override;
    void OnJabberVCardError(Element*, const WStrRef&, bool) override {}
    void OnJabberSubscribe(Element*, const WStrRef&, bool, const WStrRef&) override {}
    void OnJabberSubscribeReply(Element*, const WStrRef&, bool) override {}
    void OnJabberPrefs(Element*) override {}
    void OnJabberBlacklist(Element*) override {}
    void OnJabberConnected() override {}
    void OnJabberRcvUnknown(const WStrRef&, bool) override {}

    // ---- IPicUploadEvents: nothing in the base ----
    void OnPicUploaded() override {}
    void OnPicUploadFailed() override {}

    void SetServiceName(const std::u16string& name) { m_serviceName = name; }
    const std::u16string& GetServiceName() const { return m_serviceName; }
    // Asks for the contact's vCard unless it is the signed-in user, a typed contact, an id that fails
    // the syntax check, or the context is not connected.
    void RequestVCardIfNeeded(CGUIUser* contact);
    // The offline-chat timer's work: the stored chat of the first waiting sender, or the timer stops.
    void SendPendingOfflineChat();

    // State for the contexts and for tests.
    int32_t RosterState() const { return m_rosterState; }
    bool TunnelConnected() const { return m_tunnelConnected != 0; }
    int32_t ProxyType() const { return m_proxyType; }
    const ServerEntryList& ConfiguredServers() const { return m_configuredServers; }
    const ServerEntryList& Candidates() const { return m_candidates; }
    const std::u16string& Host() const { return m_host; }
    const std::u16string& Port() const { return m_port; }
    CRosterMgr& RosterStore() { return m_roster; }
    NetUsage& Usage() { return m_usage; }

protected:
    // The context's fixed key on the shared worker.
    virtual const GUID& ContextGuid() const = 0;
    // Whether this is the social network's context (its host is the social chat host).
    virtual bool IsSocialContext() const;
    // A sign-in: Disconnect(false), a new owner token and a connect task (Parts of each context).
    virtual void InitGuarded(const std::u16string& user, const std::u16string& password,
                             const std::u16string& resource, bool silent) = 0;
    // A failure of the connection or of a sign-in (error may be null): a silent reconnect to the next
    // candidate or through a proxy, the proxy prompt, the stored roster, a sign-out with a text on the
    // sign-in pane, or the social context's delayed reconnect. Never raises.
    virtual void OnGuiError(SYSUtils::IErrorInfoEx* error);
    // The translated "Connection to Velmo was lost" or "Unable to log in to Velmo".
    static std::u16string GetConnectionFailedText(bool wasSignedIn);
    // Sign-in pane: the wrong-password text, and the password box selected with the focus.
    static void SelectPasswordAfterAuthFailure();
    // A failure without error object: an immediate sign-in when the network is back, else the sign-in
    // pane's retry timer.
    void HandleLostConnection(bool wasSignedIn);
    // Whether the computer has a network connection (modem, LAN or proxy).
    virtual bool IsInternetConnected();
    // The social context's reaction to a dropped connection: its chat contacts other than the signed-in
    // account go offline and the main window reconnects it in 30 to 60 s.
    void MarkSocialContactsOfflineAndScheduleReconnect();
    // The upload behind SaveSelfPic.
    void UploadSelfPicture();
    virtual void OnVCard(CVCard* card, bool fromStore) = 0;
    virtual CObjPtr<CVCard> Xml2VCard(Element* vcard, const WStrRef& jid) = 0;
    // The contact's card as the first of a chain of vCard elements; false when there is none.
    virtual bool VCard2Xml(CGUIUser* contact, ComPtr<NETUtils::IXmlElement>& first) = 0;
    // The host, port and proxy of the next connection; false (with `disconnect` telling whether to
    // end the sign-in) when none is left.
    virtual bool BuildConnectionParams(bool& disconnect) = 0;

    // Re-initialises the owner token with the context's key and posts a connect task for the worker.
    void StartConnection(const std::string& domain, const std::string& user, const std::string& password,
                         const std::string& resource, const std::string& host, uint16_t port, bool requestOwnVCard);
    // Rebuilds the candidates for the mode and takes the first as host and port; without one the port
    // is "0" and the result false.
    bool PickCandidate();
    // Takes the first remaining candidate as host and port.
    void TakeFirstCandidate();
    // Queues a worker task under the owner token; false (nothing queued) without a token.
    bool PostToWorker(CTaskEx* task);
    // The context's way to post outgoing work (a context may watch its posts).
    virtual void PostOut(CTaskEx* task) { PostToWorker(task); }
    // Keeps a chat line as an offline chat record; false when the store is full and the user was told.
    bool StoreOfflineChatMessage(CGUIUser* contact, const std::u16string& text, const std::u16string& chatId,
                                 NETUtils::IXmlElement* group, bool rightToLeft, void* parent);

    // Offline-action timer: each expiry asks the roster store for the next stored action.
    class SendJabberActionTimer final : public CTimerNode {
    public:
        explicit SendJabberActionTimer(CJabberCtxBase* ctx) : m_ctx(ctx) {}
        void OnTimer() override;

    private:
        CJabberCtxBase* const m_ctx;
    };
    // Offline-chat timer: each expiry sends the pending offline chat.
    class SendJabberOfflineMsgTimer final : public CTimerNode {
    public:
        explicit SendJabberOfflineMsgTimer(CJabberCtxBase* ctx) : m_ctx(ctx) {}
        void OnTimer() override;

    private:
        CJabberCtxBase* const m_ctx;
    };

    NetUsage m_usage;
    int32_t m_rosterState = GR_NONE;
    int32_t m_connected = 0;
    // A sign-in was started and not ended by a full disconnect; a connection attempt is under way.
    BYTE m_signedIn = 0;
    BYTE m_connecting = 0;
    BYTE m_hasConnected = 0;
    CRosterMgr m_roster;
    CJabRosterEvents m_rosterEvents{this};
    std::u16string m_serviceName;
    int32_t m_serverListReady = 0;
    ServerEntryList m_configuredServers;
    ServerEntryList m_candidates;
    BYTE m_tunnelConnected = 0;
    std::u16string m_port;
    int32_t m_proxyType = CSettingsReg::CConn::kProxyNone;
    std::u16string m_host;
    std::u16string m_resourceText;
    SendJabberActionTimer m_actionTimer{this};
    SendJabberOfflineMsgTimer m_offlineMsgTimer{this};
    CRequestQueue::CServerRequestTimer m_vcardQueue;
    std::vector<std::u16string> m_offlineChatSenders;
    std::u16string m_serviceDomain;
    std::u16string m_xmppDomain;
    int32_t m_unknownMaxAllowed = 0;
};
