// The main window signed in on a private Prosody with a slixmpp contact: the contact's presence as the
// main window announces it (the signed-in pop-up and its sound), and the server's loss as the contact
// list shows it.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "app/VelmoDlg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "runtime/SettingsReg.h"

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {


class MainWindowPresence : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().playSound = [this](UINT id) { sounds.push_back(id); };
        CurrentModuleFactories().makePopup = [this](int, int, bool) {
            auto p = std::make_unique<apptest::RecordingPopup>();
            popups.push_back({p->kind, p->address});
            latest = p.get();
            return p;
        };
        notify.Reset();
        notify.Save();
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        notify.Reset();
        notify.Save();
        JabberCtxVelmoPeers::TearDown();
    }
    // The contact's presence after a peer command, once it has arrived.
    bool PresenceBecomes(Peer& peer, const std::string& command, CGUIUser* contact, int presence)
    {
        return peer.Cmd(command) && Run([&] { return contact->m_nPresence == presence; });
    }
    size_t Popups() const { return popups.size(); }

    // The notification settings are this process's own.
    apptest::UserFolders folders{"vpres"};
    ModuleFactories saved;
    CSettingsReg::CNotifications notify;
    std::vector<UINT> sounds;
    std::vector<std::pair<int, std::u16string>> popups;
    apptest::RecordingPopup* latest = nullptr;
};

// Carol's coming online opens one signed-in pop-up with its sound; her replayed (delay-stamped)
// presence, her away and busy changes and her going offline open none; with the "LoggedIn" setting off
// the sound plays and no pop-up opens. When the server goes, carol shows offline, the unknown contact
// stays unknown and the own presence stays.
TEST_P(MainWindowPresence, AContactComingOnlineOpensTheSignedInPopup)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    Peer carolPeer;
    ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    CObjPtr<CGUIUser> carol = Befriend(u"carol");
    ASSERT_TRUE(carol);
    carol->Attach(dlg);
    CObjPtr<CGUIUser> dave = jab->GetUser(u"dave@localhost", true, 0);
    ASSERT_TRUE(dave);
    dave->Attach(dlg);
    ASSERT_EQ(dave->m_nPresence, PRESENCE_UNKNOWN);

    ASSERT_TRUE(PresenceBecomes(carolPeer, "unavailable", carol.Get(), -1));
    EXPECT_EQ(Popups(), 0u);
    ASSERT_TRUE(PresenceBecomes(carolPeer, "presence 2 back", carol.Get(), 2));
    ASSERT_EQ(Popups(), 1u);
    EXPECT_EQ(latest->kind, 0);
    EXPECT_EQ(latest->address, u"carol@localhost");
    EXPECT_EQ(sounds, std::vector<UINT>{4});

    ASSERT_TRUE(PresenceBecomes(carolPeer, "presence 4 away", carol.Get(), 4));
    ASSERT_TRUE(PresenceBecomes(carolPeer, "presence 1 busy", carol.Get(), 1));
    ASSERT_TRUE(PresenceBecomes(carolPeer, "presence 2 here", carol.Get(), 2));
    ASSERT_TRUE(PresenceBecomes(carolPeer, "unavailable", carol.Get(), -1));
    ASSERT_TRUE(PresenceBecomes(carolPeer, "delayed 2 2020-01-02T03:04:05Z", carol.Get(), 2));
    EXPECT_EQ(Popups(), 1u);
    EXPECT_EQ(sounds.size(), 1u);

    notify.Reset();
    notify.LoggedIn = 0;
    ASSERT_TRUE(notify.Save());
    ASSERT_TRUE(PresenceBecomes(carolPeer, "unavailable", carol.Get(), -1));
    ASSERT_TRUE(PresenceBecomes(carolPeer, "presence 2 again", carol.Get(), 2));
    EXPECT_EQ(Popups(), 1u);
    EXPECT_EQ(sounds, (std::vector<UINT>{4, 4}));

    const int ownPresence = me->m_nPresence;
    jab->realErrors = true;
    prosody.Stop();
    ASSERT_TRUE(Run([&] { return carol->m_nPresence == 0; })) << carol->m_nPresence;
    EXPECT_EQ(carol->m_nPreviousPresence, 2);
    EXPECT_TRUE(carol->GetResources().empty());
    EXPECT_EQ(dave->m_nPresence, PRESENCE_UNKNOWN);
    EXPECT_EQ(me->m_nPresence, ownPresence);
    EXPECT_EQ(Popups(), 1u);
    carol->Detach(dlg);
    dave->Detach(dlg);
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowPresence);

} // namespace
} // namespace jabber_worker_tests
