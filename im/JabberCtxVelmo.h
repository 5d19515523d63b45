// The XMPP context of the service's own server: sign-in with its resource and server candidates, the
// work once the session is up, the own presence, and the roster and presence of the contacts.
#pragma once

#include "im/AIMsgChat.h"
#include "im/JabberCtxBase.h"
#include "model/CachedPictureReader.h"

#include <atomic>
#include <functional>
#include <memory>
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

// A contact's subscription flags as the own-service context keeps them.
enum : DWORD {
    SUB_TO = 0x1,            // we receive the contact's presence
    SUB_ASK = 0x2,           // our request is pending
    SUB_FROM = 0x4,          // the contact receives ours
    SUB_BLOCKED = 0x8,       // on the privacy list "blist"
    SUB_IN_ROSTER = 0x20,    // in the server's roster
    SUB_THEIR_REQUEST = 0x40 // the contact's request is pending
};
// The change bit that goes with "SUBS" when the privacy list clears a contact's blocked flag.
inline constexpr DWORD kBlockedListChange = 0x800000;

// A stored offline chat message read back (the XML the offline-chat writer made): the line, its chat,
// its direction, and the element sent beside it (the time it was written, an offline group chat, or a
// group chat's members), if any.
struct StoredOfflineChat {
    std::u16string body;
    std::u16string chatId;
    bool rightToLeft = false;
    ComPtr<NETUtils::IXmlElement> extension;
};
// False when the text is no XML document.
bool ReadOfflineChatXml(std::u16string_view text, StoredOfflineChat& out);

// Whether a user name is one of the service's own accounts: "iis%02d" of a number from 1 to 1000
// ("iis01" to "iis99", "iis100" to "iis1000"), without regard to case. Only at the service's own XMPP
// domain is such a name the service's.
bool IsServiceAccountName(std::u16string_view userName);

class CJabberCtxVelmo : public CJabberCtxBase {
public:
    // The context's fixed key on the shared worker and for its owner token.
    static const GUID kContextGuid;
    // Default period of the offline-action timer and its setting under HKCU\Software\Velmo\Main.
    static constexpr DWORD kSendJabberActionIntervalDefault = 500;
    // The usage-statistics event of a contact request sent for a referral.
    static constexpr DWORD kReferralStatistic = 26;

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

    // ---- private preferences: the status message and the privacy flags in private storage ----
    // Writes them to the server, then logs it.
    void SaveSelfPrefs() override;
    // From the settings: stores the flags in the global parameters and saves them when they changed.
    void SetPrivacyFlags(bool acceptAnyCalls, bool showVideoAuto) override;
    // Posts "gui" (the status message) and "privacy" (the flags in force) for private storage.
    void SelfPrefsUpdate() override;
    void OnJabberPrefs(Element* first) override;
    void OnJabberQueryPrivate(Element* iq, Element* data) override;

    // ---- subscriptions and the privacy list ----
    // Sends the privacy list "blist" of every blocked contact and makes it the active list.
    void SetBlacklist() override;
    // Answers a contact's request: accepted, or the contact is removed.
    void AllowSubscribtion(CGUIUser* contact, bool allow) override;
    // Asks a contact for its presence; while disconnected the request is stored and sent at the next
    // sign-in. `list` also shows the contact in the main window's list.
    void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) override;
    void OnJabberSubscribe(Element* presence, const WStrRef& from, bool subscribe, const WStrRef& text) override;
    void OnJabberSubscribeReply(Element* presence, const WStrRef& from, bool subscribed) override;
    void OnJabberBlacklist(Element* firstItem) override;

    // ---- vCards ----
    // Asks for the contact's card: from the roster store first when `fromStore` (a fresh stored card of a
    // subscribed contact only refreshes its picture), else from the server through the request queue.
    void GetVCard(CObjPtr<CGUIUser> contact, bool fromStore) override;
    // Publishes the signed-in user's card with a new revision (`flag`: send the presence again).
    void SelfVCardUpdate(int flag) override;
    void OnJabberVCard(Element* vcard, const WStrRef& jid, bool own, bool second) override;
    void OnJabberVCardError(Element* element, const WStrRef& from, bool own) override;
    // A vCard reply without card and without error (a server's item-not-found).
    void OnJabberRcvUnknown(const WStrRef& from, bool own) override;
    void OnDBGetUserVCard(CVCard* card) override;
    void OnDBVCardNotAlive(CGUIUser* contact) override;
    // The own picture's upload: success publishes the card, failure tells the user.
    void OnPicUploaded() override;
    void OnPicUploadFailed() override;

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
    // One stored action handed back by the roster store (-1 and -2 end the two replays).
    void OnDBOfflineAction(int32_t type, const std::u16string& jid, const std::u16string& text) override;
    // Sends one stored chat message (the XML the offline-chat writer made) to the contact.
    void SendOfflinceChatMessage(const std::u16string& text, CGUIUser* contact);
    void OnDBOfflineRequestSubscribtion(const std::u16string& jid, const std::u16string& xml) override;
    void OnDBRemoveUsers(CGUIUsers* removed) override;

    // The offline-chat senders waiting for their stored chat.
    const std::vector<std::u16string>& OfflineChatSenders() const { return m_offlineChatSenders; }
    bool OfflineChatTimerArmed() const { return m_offlineMsgTimer.IsArmed(); }
    bool ActionTimerArmed() const { return m_actionTimer.IsArmed(); }

    // Worker posts go through here; a test may watch them (the task is still posted afterwards).
    std::function<void(CTaskEx*)> onPost;
    // How many items of the server's roster one GUI task merges: a large roster merges in several
    // tasks, one after the other in the server's order, so that the windows keep being drawn.
    static constexpr size_t kRosterSliceItems = 250;
    // Another slice size (at least one item).
    void SetRosterSliceItems(size_t items) { m_rosterSliceItems = items ? items : 1; }
    // Whether a server's roster is still being merged, or a stored one still being listed.
    bool IsMergingRoster() const { return m_rosterMerge != nullptr; }
    bool IsListingStoredRoster() const { return m_storedListing != nullptr; }
    // Whether the stored roster's pictures are still being read.
    bool IsReadingPictures() const { return m_pictureReader.Busy(); }
    size_t PendingAIMsgSenders() const { return m_aiMsgJoiner.PendingSenders(); }

protected:
    const GUID& ContextGuid() const override { return kContextGuid; }
    void InitGuarded(const std::u16string& user, const std::u16string& password, const std::u16string& resource,
                     bool silent) override;
    void OnVCard(CVCard* card, bool fromStore) override;
    CObjPtr<CVCard> Xml2VCard(Element* first, const WStrRef& jid) override;
    bool VCard2Xml(CGUIUser* contact, ComPtr<NETUtils::IXmlElement>& first) override;

    void PostOut(CTaskEx* task) override { Post(task); }

private:
    void Post(CTaskEx* task);
    // Whether `from` may send service notices (own account, the XMPP domain, a service account at
    // the XMPP domain, or a configured sender).
    bool IsServiceSender(const std::u16string& from);
    void ProcessRosterItem(Element* item, CGUIUsers* contacts, CGUIUsers* received, int32_t& counter);
    // The server's roster being merged: the items left and what the merged ones gave.
    struct RosterMerge;
    // The stored roster being handed to the main window's list.
    struct StoredListing {
        CObjPtr<CGUIUsers> contacts;
        size_t next = 0;
    };
    // One slice of the roster work: the stored roster is listed first, then the server's merged (in
    // the order they came). While work is left, the next slice is posted as a GUI task of its own.
    void RosterWork();
    void ListStoredSlice();
    void MergeRosterSlice();
    void FinishStoredListing(StoredListing& listing);
    void FinishRosterMerge(RosterMerge& merge);
    // After the first roster of a sign-in whose statistics were not sent yet: the referral of the web
    // registration (the inviting friend asked for presence, the registered display name taken).
    void TakeReferral();
    // The `group` children of a roster item for the contact's groups after the default one.
    void AddGroupChildren(Element* parent, CGUIUser* contact);

    std::unique_ptr<RosterMerge> m_rosterMerge;
    std::unique_ptr<StoredListing> m_storedListing;
    size_t m_rosterSliceItems = kRosterSliceItems;
    // A slice of the roster work waits in the GUI queue.
    bool m_rosterWorkPosted = false;
    // The stored roster's pictures, read off the GUI thread.
    CCachedPictureReader m_pictureReader;
    // Cleared when the context goes: a slice still queued then does nothing.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    std::u16string m_aiMsgType = u"arlmsg2";
    // Application messages being received, per sender.
    CAIMsgChunkJoiner m_aiMsgJoiner;
};
