// The main window's copy and move of a contact to a group over a private Prosody: the contact's
// roster item on the server carries the new groups, as another session of the same account sees them
// pushed and reads them back.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/ui/Messages.h"

#include <string>

namespace jabber_worker_tests {
namespace {

class MainWindowGroups : public JabberCtxVelmoPeers {
protected:
    apptest::UserFolders folders{"vgrp"};
};

TEST_P(MainWindowGroups, CopyAndMoveStoreTheContactsRosterGroups)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    Peer carolPeer;
    ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    const CObjPtr<CGUIUser> carol = Befriend(u"carol");
    ASSERT_TRUE(carol);
    // Another session of alice's hears the roster pushes and reads the roster back.
    Peer aliceElsewhere;
    ASSERT_TRUE(aliceElsewhere.Start(prosody.Port(), "alice@localhost/other", "pw-alice"));

    CObjPtr<CGUIUsers> target(new CGUIUsers);
    target->SetAt(carol->GetUserName(), carol);
    dlg->SetTargetUsers(11, target.Get());
    dlg->m_menuGroups = {u"Work", u"Chess"};
    const auto command = [&](UINT id) { dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); };

    command(2600);
    std::string reply;
    ASSERT_TRUE(aliceElsewhere.Cmd("pushed carol@localhost Work", &reply));
    EXPECT_EQ(reply, " Work");
    ASSERT_TRUE(aliceElsewhere.Cmd("roster carol@localhost", &reply));
    EXPECT_EQ(reply, " both Work");

    // Moving from "Work" to "Chess": the item ends in "Chess" only.
    dlg->m_strMenuCurrentGroup = u"Work";
    command(2801);
    ASSERT_TRUE(aliceElsewhere.Cmd("pushed carol@localhost Chess", &reply));
    EXPECT_EQ(reply, " Chess");
    ASSERT_TRUE(aliceElsewhere.Cmd("roster carol@localhost", &reply));
    EXPECT_EQ(reply, " both Chess");
    aliceElsewhere.Quit();
    carolPeer.Quit();
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowGroups);

} // namespace
} // namespace jabber_worker_tests
