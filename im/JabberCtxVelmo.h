// The XMPP context of the service's own server: sign-in with its resource and server candidates, the
// work once the session is up, the own presence, and the roster and presence of the contacts.
#pragma once

#include "im/AIMsgChat.h"
#include "im/JabberCtxBase.h"

#include <functional>
#include <string>
#include <string_view>

// Fills `out` with `count` random characters, each with equal chance a decimal digit or a lower-case
// letter, uniform within its class (OpenSSL's generator).
void RandomResourceChars(size_t count, std::u16string& out);
// The resource of a multi-login sign-in for the program version `version`: "00", then, when the version
// has a ".", "-", the version cut before its last "." without dots, "-" and 15 random characters.
std::u16string MakeMultiLoginResource(std::u16string_view version);
// Group names on the wire: a received name made only of "p" loses its first letter.
std::u16string UnescapeGroupName(std::u16string_view name);

class CJabberCtxVelmo : public CJabberCtxBase {
public:
    // The context's fixed key on the shared worker and for its owner token.
    static const GUID kContextGuid;
    // Default period of the offline-action timer and its setting under HKCU\Software\Velmo\Main.
    static constexpr DWORD kSendJabberActionIntervalDefault = 500;

    CJabberCtxVelmo();
    ~CJabberCtxVelmo() override;

    void Disconnect(bool clearServers) override;
    void SetPresence(bool flag) override;
    void SetUser(CGUIUser* contact, bool store) override;
    void SetGroup(CGUIUsers* contacts, bool store) override;
    void RemoveUser(CGUIUser* contact, int flag) override;
    void RemoveUsers(CGUIUsers* contacts) override;
    void SendDisconnectToUser(CGUIUser* contact) override;
    void SetConnectionOption() override;
    int CountAndClearContacts() override { return 0; }

    // Subscriptions, private preferences and the own vCard are built on this context elsewhere; until
    // then these do nothing.
    void SaveSelfPrefs() override {}
    void SetBlacklist() override {}
    void SetPrivacyFlags(bool, bool) override {}
    void SelfVCardUpdate(int) override {}
    void SelfPrefsUpdate() override {}
    void AllowSubscribtion(CGUIUser*, bool) override {}
    void RequestSubscribtion(CGUIUser*, const std::u16string&, bool) override {}

    // Chooses the next server to try after a failed attempt. False with `failed` set when every
    // candidate failed, through a proxy too, or no proxy was found.
    bool BuildConnectionParams(bool& failed) override;

    // ---- events (GUI thread) ----
    void OnError(SYSUtils::IErrorInfoEx* error) override;
    void OnJabberBind(const WStrRef& jid) override;
    void OnJabberConnected() override;
    void OnJabberRoster(Element* element, Element* firstItem) override;
    void OnJabberXcpPush(Element* element, Element* item) override;
    void OnJabberPresence(Element* presence, const WStrRef& from, const WStrRef& resource, int32_t priority,
                          const WStrRef& status, const WStrRef& statusDesc) override;
    void OnDBGetRoster(CGUIUsers* contacts) override;
    // A received message: "arlmsg2" carries an application message, an empty type is chat, any other
    // type is ignored.
    void OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource, const WStrRef& body,
                     const WStrRef& type, bool composing, const WStrRef& chatId, bool rightToLeft) override;
    // One chunk of an application message; raises when it is malformed.
    void OnJabberAIMsg(const std::u16string& from, const std::u16string& resource, const std::u16string& body,
                       bool delayed);
    // Sends an application message to a full or bare jid, one "arlmsg2" message per chunk. While
    // disconnected, file offers and recorded-video notices are also kept as offline actions.
    void SendAIMsg(const std::u16string& to, IAIMsg* message);
    void OnDBOfflineAction(int32_t, const std::u16string&, const std::u16string&) override {}
    void OnDBOfflineRequestSubscribtion(const std::u16string& jid, const std::u16string& xml) override;
    void OnDBRemoveUsers(CGUIUsers* removed) override;
    void OnDBGetUserVCard(CVCard*) override {}
    void OnDBVCardNotAlive(CGUIUser*) override {}

    // The offline-chat senders waiting for their stored chat.
    const std::vector<std::u16string>& OfflineChatSenders() const { return m_offlineChatSenders; }
    bool OfflineChatTimerArmed() const { return m_offlineMsgTimer.IsArmed(); }
    bool ActionTimerArmed() const { return m_actionTimer.IsArmed(); }

    // Worker posts go through here; a test may watch them (the task is still posted afterwards).
    std::function<void(CTaskEx*)> onPost;
    size_t PendingAIMsgSenders() const { return m_aiMsgJoiner.PendingSenders(); }

protected:
    const GUID& ContextGuid() const override { return kContextGuid; }
    void InitGuarded(const std::u16string& user, const std::u16string& password, const std::u16string& resource,
                     bool silent) override;
    void OnVCard(CVCard*, bool) override {}
    CObjPtr<CVCard> Xml2VCard(Element*, const WStrRef&) override { return {}; }
    bool VCard2Xml(CGUIUser*, ComPtr<NETUtils::IXmlElement>&) override { return false; }

    void PostOut(CTaskEx* task) override { Post(task); }

private:
    void Post(CTaskEx* task);
    // Whether `from` may send service notices (own account, the XMPP domain, or a configured sender).
    bool IsServiceSender(const std::u16string& from);
    void ProcessRosterItem(Element* item, CGUIUsers* contacts, CGUIUsers* received, int32_t& counter);
    // The `group` children of a roster item for the contact's groups after the default one.
    void AddGroupChildren(Element* parent, CGUIUser* contact);

    std::u16string m_aiMsgType = u"arlmsg2";
    // Application messages being received, per sender.
    CAIMsgChunkJoiner m_aiMsgJoiner;
};
