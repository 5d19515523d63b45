// The XMPP context of the social network's chat service: sign-in with the user's stored access token,
// the user's friends as contacts with their online state and pictures, and chat text with them. It has
// no server list, no roster or privacy changes, no subscriptions and no application messages; vCards
// are only read, for names and pictures.
#pragma once

#include "im/JabberCtxBase.h"
#include "model/GUIUsers.h"
#include "services/TimerNode.h"

#include <functional>
#include <string>
#include <vector>

class CJabberCtxFacebook : public CJabberCtxBase {
public:
    // The context's fixed key on the shared worker and for its owner token.
    static const GUID kContextGuid;
    // The chat service's port, and the Conn setting that replaces it (for a test service).
    static constexpr uint16_t kSocialChatPortDefault = 5222;
    static constexpr char16_t kSocialChatPortValue[] = u"Social Chat Port";
    // How long after a sign-in the logged-in timer fires.
    static constexpr UINT kLoggedInTimerMs = 20000;
    // The largest picture taken from a vCard photo (decoded bytes).
    static constexpr size_t kMaxPictureBytes = 1024 * 1024;

    CJabberCtxFacebook();
    ~CJabberCtxFacebook() override;

    void Disconnect(bool clearServers) override;
    // Always a bare "presence": the social network sees the user as available whatever the own status.
    void SetPresence(bool flag) override;
    void GetVCard(CObjPtr<CGUIUser> contact, bool fromStore) override;
    // The number of friends of the last roster; the list is emptied.
    int CountAndClearContacts() override;

    // Nothing of these exists for the social network's chat.
    void SetUser(CGUIUser*, bool) override {}
    void SetGroup(CGUIUsers*, bool) override {}
    void RemoveUser(CGUIUser*, int) override {}
    void RemoveUsers(CGUIUsers*) override {}
    void SaveSelfPrefs() override {}
    void SetBlacklist() override {}
    void SendDisconnectToUser(CGUIUser*) override {}
    void SetPrivacyFlags(bool, bool) override {}
    void SelfVCardUpdate(int) override {}
    void SelfPrefsUpdate() override {}
    void AllowSubscribtion(CGUIUser*, bool) override {}
    void RequestSubscribtion(CGUIUser*, const std::u16string&, bool) override {}
    void UpdateJabberServer(const std::u16string&) override {}
    void OnDBOfflineAction(int32_t, const std::u16string&, const std::u16string&) override {}
    void OnDBOfflineRequestSubscribtion(const std::u16string&, const std::u16string&) override {}
    void OnDBRemoveUsers(CGUIUsers*) override {}
    void OnDBGetRoster(CGUIUsers*) override {}
    void OnDBVCardNotAlive(CGUIUser*) override {}

    // ---- events (GUI thread) ----
    void OnError(SYSUtils::IErrorInfoEx* error) override;
    void OnJabberBind(const WStrRef& jid) override;
    void OnJabberConnected() override;
    void OnJabberRoster(Element* element, Element* firstItem) override;
    void OnJabberPresence(Element* presence, const WStrRef& jid, const WStrRef& resource, int32_t priority,
                          const WStrRef& status, const WStrRef& statusDesc) override;
    void OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource, const WStrRef& body,
                     const WStrRef& type, bool composing, const WStrRef& chatId, bool rightToLeft) override;
    void OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second) override;
    void OnJabberVCardError(Element* error, const WStrRef& jid, bool own) override;
    void OnJabberRcvUnknown(const WStrRef& jid, bool own) override;
    void OnDBGetUserVCard(CVCard* card) override { OnVCard(card, true); }

    // The bare own jid of the session (empty before the bind).
    const std::u16string& OwnJid() const { return m_ownJid; }
    bool LoggedInTimerArmed() const { return m_loggedInTimer.IsArmed(); }

    // Worker posts go through here; a test may watch them (the task is still posted afterwards).
    std::function<void(CTaskEx*)> onPost;

    // Reads a vCard (its first child and the siblings after it) into a card for names and pictures: the display name from "FN", the
    // revision from "TITLE" and, into `picture`, the decoded bytes of the photo's "BINVAL" (left empty
    // when it is missing, not Base64 or larger than kMaxPictureBytes). Null only for no element.
    static CObjPtr<CVCard> ReadVCard(Element* vcard, std::u16string_view jid, std::string& picture,
                                     bool& pictureFailed);

protected:
    const GUID& ContextGuid() const override { return kContextGuid; }
    bool IsSocialContext() const override { return true; }
    void InitGuarded(const std::u16string& user, const std::u16string& credentials, const std::u16string& resource,
                     bool silent) override;
    void OnVCard(CVCard* card, bool fromStore) override;
    CObjPtr<CVCard> Xml2VCard(Element* vcard, const WStrRef& jid) override;
    bool VCard2Xml(CGUIUser*, ComPtr<NETUtils::IXmlElement>&) override { return true; }
    bool BuildConnectionParams(bool& disconnect) override;
    void PostOut(CTaskEx* task) override { Post(task); }

private:
    void Post(CTaskEx* task);

    class LoggedInTimer final : public CTimerNode {
    public:
        void OnTimer() override;
    };

    LoggedInTimer m_loggedInTimer;
    std::string m_picture; // the photo of the last card read, taken by the next OnVCard
    std::u16string m_ownJid;
    CObjPtr<CGUIUsers> m_contacts;
    std::u16string m_userName;
    std::u16string m_credentials; // never logged
};
