// The main window signed in on a private Prosody (mod_privacy_lists): the contacts the blocked-users
// settings page unblocks leave the privacy list on the server, as another session of the account reads
// it there.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/VelmoDlg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "settings/tests/SettingsTestSupport.h"

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

class MainWindowSettingsXmpp : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        auto& makers = SettingsPageMakers();
        for (auto& maker : makers)
            maker = [this](CSettingsDlg& owner, const SettingsPageInfo& info, const std::u16string& title)
                -> std::unique_ptr<CSettingsPageBase> {
                return std::make_unique<settingstest::StubPage>(&owner, info, title,
                                                                scripts[static_cast<size_t>(info.id)], log);
            };
    }
    void TearDown() override
    {
        SettingsPageMakers() = DefaultSettingsPageMakers();
        JabberCtxVelmoPeers::TearDown();
    }
    // The privacy list "blist" as alice's other session reads it from the server.
    std::string ServerList()
    {
        // The own private preferences come back only after the server handled what was sent before.
        const int before = jab->Count("Prefs");
        ComPtr<CTaskEx> fetch(new CTaskEx_JabOut_DoAuthorization(NETUtils::ILayerJabber::FETCH_PRIVATE_PREFS));
        PostTask(fetch);
        if (!Run([&] { return jab->Count("Prefs") > before; }))
            return "no round trip";
        Peer elsewhere;
        std::string answer;
        if (!elsewhere.Start(prosody.Port(), "alice@localhost/slix", "pw-alice") ||
            !elsewhere.Cmd("privacy blist", &answer))
            return "no peer";
        elsewhere.Quit();
        return answer;
    }

    apptest::UserFolders folders{"vsetx"};
    std::array<settingstest::PageScript, kSettingsPageCount> scripts{};
    std::vector<std::string> log;
};

TEST_P(MainWindowSettingsXmpp, UnblockedContactsLeaveTheServersPrivacyList)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    CObjPtr<CGUIUser> bob = jab->GetUser(u"bob@localhost", true, 0), carol = jab->GetUser(u"carol@localhost", true, 0);
    ASSERT_TRUE(bob && carol);
    for (CGUIUser* user : {bob.Get(), carol.Get()})
        user->SetSubscriptionFlags(user->m_dwSubscription | 0x8);
    jab->SetBlacklist();
    ASSERT_EQ(ServerList(), " deny,jid,bob@localhost,1,message+iq+presence-out;"
                            "deny,jid,carol@localhost,2,message+iq+presence-out;allow,,,3,");

    auto* settings = dynamic_cast<CSettingsDlg*>(dlg->ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, 6, u"", 0));
    ASSERT_NE(settings, nullptr);
    CObjPtr<CGUIUsers> unblock(new CGUIUsers);
    unblock->SetAt(bob->GetUserName(), bob.Get());
    settings->GetPage(6)->SendSettingsEvent(new CEvSU_UnblockUsers(unblock.Get()));
    EXPECT_EQ(bob->m_dwSubscription & 0x8, 0u);
    EXPECT_EQ(carol->m_dwSubscription & 0x8, 0x8u);
    EXPECT_EQ(ServerList(), " deny,jid,carol@localhost,1,message+iq+presence-out;allow,,,2,");
    settings->SendMessage(WM_CLOSE, 0, 0);
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowSettingsXmpp);

} // namespace
} // namespace jabber_worker_tests
