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

// The operations of an XMPP context that the GUI calls. Every one has a quiet default here, so that
// the model's own stand-ins need not spell them out; the contexts replace them.
struct IJabberCtx {
    // The context's user for an XMPP address, or null. The model's stand-in makes a missing user only
    // when the second argument allows; the contexts always make one, ask for its vCard when the second
    // argument is set and repair a changed domain when the third is non-zero.
    virtual CObjPtr<CGUIUser> GetUser(std::u16string_view address, bool create, int reserved)
    {
        (void)reserved;
        int created = 0;
        return GetOrCreateUser(address, created, create);
    }

    // Signed in with its connection object in place.
    virtual bool IsReady() { return false; }
    // A connection attempt is under way: its parameters were built and it has neither failed nor
    // been ended.
    virtual bool IsConnecting() { return false; }
    virtual bool IsConnected() { return false; }
    virtual bool IsServerListReady() { return false; }
    virtual bool HasConnected() { return false; }
    // Starts a sign-in; false when it could not be started.
    virtual bool Init(const std::u16string& /*user*/, const std::u16string& /*password*/,
                      const std::u16string& /*resource*/)
    {
        return false;
    }
    // Ends the connection; `clearServers` also forgets the server list and closes the roster store.
    virtual void Disconnect(bool /*clearServers*/) {}
    virtual void LoadRosterFromDB(bool /*ignored*/) {}
    // The user for an address, made only when `create` allows; the vCard is asked for when set.
    virtual CObjPtr<CGUIUser> GetUserEx(bool create, std::u16string_view address, bool /*requestVCard*/)
    {
        int created = 0;
        return GetOrCreateUser(address, created, create);
    }
    virtual void SetPresence(bool /*flag*/) {}
    virtual void SetUser(CGUIUser* /*contact*/, bool /*store*/) {}
    virtual void SetGroup(CGUIUsers* /*contacts*/, bool /*store*/) {}
    virtual void RemoveUser(CGUIUser* /*contact*/, int /*flag*/) {}
    virtual void RemoveUsers(CGUIUsers* /*contacts*/) {}
    virtual void SaveSelfPrefs() {}
    virtual void SetBlacklist() {}
    virtual void SendDisconnectToUser(CGUIUser* /*contact*/) {}
    virtual void SetPrivacyFlags(bool /*acceptAnyCalls*/, bool /*showVideoAutomatically*/) {}
    virtual void SelfVCardUpdate(int /*flag*/) {}
    virtual void SelfPrefsUpdate() {}
    virtual void AllowSubscribtion(CGUIUser* /*contact*/, bool /*allow*/) {}
    virtual void RequestSubscribtion(CGUIUser* /*contact*/, const std::u16string& /*text*/, bool /*list*/) {}
    virtual void SaveSelfPic() {}
    virtual void SaveSelfVCard(int /*flag*/) {}
    // Asks for the contact's vCard (from the local store when `fromStore`).
    virtual void GetVCard(CObjPtr<CGUIUser> /*contact*/, bool /*fromStore*/) {}
    virtual void UpdateJabberServer(const std::u16string& /*host*/) {}
    virtual void ReadXmppTag(const std::u16string& /*servers*/) {}
    virtual void SetUnknownMaxAllowed(int32_t /*count*/) {}
    virtual void SetJabberDomain(const std::u16string& /*domain*/) {}
    virtual std::u16string GetJabberDomain() { return {}; }
    virtual bool SendChatMsg(CGUIUser* /*contact*/, const std::u16string& /*text*/, bool /*composing*/,
                             const std::u16string& /*chatId*/, NETUtils::IXmlElement* /*group*/,
                             const std::u16string& /*resource*/, bool /*rightToLeft*/, void* /*parent*/)
    {
        return false;
    }
    virtual void DisconnectKeepServers() { Disconnect(false); }
    virtual std::u16string GetServiceDomain() { return {}; }
    virtual void SetConnectionOption() {}
    virtual void UpdateUserInDB(CGUIUser* /*contact*/) {}
    virtual int CountAndClearContacts() { return 0; }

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
