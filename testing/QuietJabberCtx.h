// A quiet XMPP context for tests: every operation answers "not connected, nothing there" and does
// nothing. A test double overrides what it watches.
#pragma once

#include "model/JabberCtx.h"

namespace testsupport {

struct QuietJabberCtx : IJabberCtx {
    // Users come from the model's user directory, made only when the second argument allows.
    CObjPtr<CGUIUser> GetUser(std::u16string_view address, bool create, int reserved) override
    {
        (void)reserved;
        int created = 0;
        return GetOrCreateUser(address, created, create);
    }
    bool IsReady() override { return false; }
    bool IsConnecting() override { return false; }
    bool IsConnected() override { return false; }
    bool IsServerListReady() override { return false; }
    bool HasConnected() override { return false; }
    bool Init(const std::u16string& /*user*/, const std::u16string& /*password*/,
              const std::u16string& /*resource*/) override
    {
        return false;
    }
    void Disconnect(bool /*clearServers*/) override {}
    void LoadRosterFromDB(bool /*ignored*/) override {}
    CObjPtr<CGUIUser> GetUserEx(bool create, std::u16string_view address, bool /*requestVCard*/) override
    {
        int created = 0;
        return GetOrCreateUser(address, created, create);
    }
    void SetPresence(bool /*flag*/) override {}
    void SetUser(CGUIUser* /*contact*/, bool /*store*/) override {}
    void SetGroup(CGUIUsers* /*contacts*/, bool /*store*/) override {}
    void RemoveUser(CGUIUser* /*contact*/, int /*flag*/) override {}
    void RemoveUsers(CGUIUsers* /*contacts*/) override {}
    void SaveSelfPrefs() override {}
    void SetBlacklist() override {}
    void SendDisconnectToUser(CGUIUser* /*contact*/) override {}
    void SetPrivacyFlags(bool /*acceptAnyCalls*/, bool /*showVideoAutomatically*/) override {}
    void SelfVCardUpdate(int /*flag*/) override {}
    void SelfPrefsUpdate() override {}
    void AllowSubscribtion(CGUIUser* /*contact*/, bool /*allow*/) override {}
    void RequestSubscribtion(CGUIUser* /*contact*/, const std::u16string& /*text*/, bool /*list*/) override {}
    void SaveSelfPic() override {}
    void SaveSelfVCard(int /*flag*/) override {}
    void GetVCard(CObjPtr<CGUIUser> /*contact*/, bool /*fromStore*/) override {}
    void UpdateJabberServer(const std::u16string& /*host*/) override {}
    void ReadXmppTag(const std::u16string& /*servers*/) override {}
    void SetUnknownMaxAllowed(int32_t /*count*/) override {}
    void SetJabberDomain(const std::u16string& /*domain*/) override {}
    std::u16string GetJabberDomain() override { return {}; }
    bool SendChatMsg(CGUIUser* /*contact*/, const std::u16string& /*text*/, bool /*composing*/,
                     const std::u16string& /*chatId*/, NETUtils::IXmlElement* /*group*/,
                     const std::u16string& /*resource*/, bool /*rightToLeft*/, void* /*parent*/) override
    {
        return false;
    }
    void DisconnectKeepServers() override { Disconnect(false); }
    std::u16string GetServiceDomain() override { return {}; }
    void SetConnectionOption() override {}
    void UpdateUserInDB(CGUIUser* /*contact*/) override {}
    int CountAndClearContacts() override { return 0; }
};

} // namespace testsupport
