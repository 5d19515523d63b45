// What the application model asks of an XMPP context. The model declares it; the instant-messaging
// layer implements it with its two contexts (the service's own server and the social network's chat)
// and adds the rest of its operations.
#pragma once

#include "model/GUIUsers.h"

#include <string>
#include <string_view>

class CGlobalParams;

namespace NETUtils {
struct IXmlElement;
}

// The operations of an XMPP context that the GUI calls; the contexts answer every one.
struct IJabberCtx {
    // The context's user for an XMPP address: the contexts always make one, ask for its vCard when the
    // second argument is set and repair a changed domain when the third is non-zero.
    virtual CObjPtr<CGUIUser> GetUser(std::u16string_view address, bool requestVCard, int repairDomain) = 0;

    // Signed in with its connection object in place.
    virtual bool IsReady() = 0;
    // A connection attempt is under way: its parameters were built and it has neither failed nor
    // been ended.
    virtual bool IsConnecting() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsServerListReady() = 0;
    virtual bool HasConnected() = 0;
    // Starts a sign-in; false when it could not be started.
    virtual bool Init(const std::u16string& user, const std::u16string& password,
                      const std::u16string& resource) = 0;
    // Ends the connection; `clearServers` also forgets the server list and closes the roster store.
    virtual void Disconnect(bool clearServers) = 0;
    virtual void LoadRosterFromDB(bool ignored) = 0;
    // The user for an address, made only when `create` allows; the vCard is asked for when set.
    virtual CObjPtr<CGUIUser> GetUserEx(bool create, std::u16string_view address, bool requestVCard) = 0;
    virtual void SetPresence(bool flag) = 0;
    virtual void SetUser(CGUIUser* contact, bool store) = 0;
    virtual void SetGroup(CGUIUsers* contacts, bool store) = 0;
    virtual void RemoveUser(CGUIUser* contact, int flag) = 0;
    virtual void RemoveUsers(CGUIUsers* contacts) = 0;
    virtual void SaveSelfPrefs() = 0;
    virtual void SetBlacklist() = 0;
    virtual void SendDisconnectToUser(CGUIUser* contact) = 0;
    virtual void SetPrivacyFlags(bool acceptAnyCalls, bool showVideoAutomatically) = 0;
    virtual void SelfVCardUpdate(int flag) = 0;
    virtual void SelfPrefsUpdate() = 0;
    virtual void AllowSubscribtion(CGUIUser* contact, bool allow) = 0;
    virtual void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) = 0;
    virtual void SaveSelfPic() = 0;
    virtual void SaveSelfVCard(int flag) = 0;
    // Asks for the contact's vCard (from the local store when `fromStore`).
    virtual void GetVCard(CObjPtr<CGUIUser> contact, bool fromStore) = 0;
    virtual void UpdateJabberServer(const std::u16string& host) = 0;
    virtual void ReadXmppTag(const std::u16string& servers) = 0;
    virtual void SetUnknownMaxAllowed(int32_t count) = 0;
    virtual void SetJabberDomain(const std::u16string& domain) = 0;
    virtual std::u16string GetJabberDomain() = 0;
    virtual bool SendChatMsg(CGUIUser* contact, const std::u16string& text, bool composing,
                             const std::u16string& chatId, NETUtils::IXmlElement* group,
                             const std::u16string& resource, bool rightToLeft, void* parent) = 0;
    virtual void DisconnectKeepServers() = 0;
    virtual std::u16string GetServiceDomain() = 0;
    virtual void SetConnectionOption() = 0;
    virtual void UpdateUserInDB(CGUIUser* contact) = 0;
    virtual int CountAndClearContacts() = 0;

protected:
    virtual ~IJabberCtx() = default;
};

// A vCard request for the person is queued: its state reads 3 until the card arrives.
void MarkVCardRequestQueued(CVCard& card);
// A card with `revision` arrived for `user`: true when the person announced another revision since, so
// the card is asked for again (otherwise the picture is refreshed).
bool VCardNeedsRefetch(const CVCard& user, int32_t revision);
// The private-storage value "privacy"/"flags" (decimal text) into the global parameters' privacy flags.
// A value of 0, and a text that is not a decimal number, leave the flags as they are; true when taken.
bool ApplyPrivateStoragePrivacyFlags(std::u16string_view flagsText, CGlobalParams& params);
