// The contact commands and notifications of the desktop command API over a signed-in own-service
// context on a private Prosody, with a slixmpp contact whose presence changes: the contact list, a
// contact's status and the USERSTATE lines an attached client receives over the trusted connection.
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "services/MainDlgEvents.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

class CmdContactPeers : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        // The main window finds users by their id in the service's own domain, and tells its
        // observers of every contact's new state.
        host.userById = [this](const std::u16string& jid) -> CGUIUser* {
            const std::u16string id = jid.substr(0, jid.rfind(u'@'));
            CObjPtr<CGUIUser> user = jab->GetUserEx(false, id.c_str(), false);
            return user.Detach();
        };
        host.subject = &mainWindow;
        host.onUserState = [this](CGUIUser* contact, int state, int value) {
            mainWindow.Notify(new CEvt_USER_STATE(contact->GetUserName(), WORD(state), WORD(value)));
        };
        wnd.SetReplyWatcher([this](CCmdWnd::ClientKey client, const std::u16string&) { key = client; });
        std::filesystem::create_directories(folder.Path() + "/cw");
        ASSERT_TRUE(wnd.CreateIn(*loop, folder.Path() + "/cw"));
    }
    void TearDown() override
    {
        wnd.Destroy();
        host.onUserState = nullptr;
        host.subject = nullptr;
        JabberCtxVelmoPeers::TearDown();
    }
    std::string SocketPath() const { return win::ipc::SocketPath(folder.Path() + "/cw", apptest::kCmdWndClass); }
    // The reply of one command that answers with one line (notifications that come in between are
    // passed over).
    std::u16string Ask(apptest::OwnClient& own, const std::string& text)
    {
        const size_t from = own.Lines().size();
        own.Send(text);
        std::u16string reply = u"(no reply)";
        Run([&] {
            for (size_t i = from; i < own.Lines().size(); ++i)
                if (own.Lines()[i].rfind(u"USERSTATE ", 0) != 0) {
                    reply = own.Lines()[i];
                    return true;
                }
            return false;
        });
        return reply;
    }
    // Has the peer run the command, then waits until the client received the line after it (a
    // contact may repeat its presence, so earlier lines do not count).
    bool Heard(apptest::OwnClient& own, Peer& peer, const std::string& command, const std::u16string& line)
    {
        const size_t from = own.Lines().size();
        if (!peer.Cmd(command))
            return false;
        return Run([&] {
            const auto& lines = own.Lines();
            return std::find(lines.begin() + from, lines.end(), line) != lines.end();
        });
    }

    CSubject mainWindow;
    CCmdWnd wnd;
    CCmdWnd::ClientKey key = nullptr;
};

TEST_P(CmdContactPeers, TheContactListAndAContactsStatusFollowItsPresence)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer carolPeer;
    ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    CObjPtr<CGUIUser> carol = Befriend(u"carol");
    ASSERT_TRUE(carol);

    apptest::OwnClient own(*loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Ask(own, "SEARCH CONTACTS"), u"CONTACTS carol:Online:UB");
    EXPECT_EQ(Ask(own, "GET USER carol STATUS"), u"USER carol STATUS ONLINE");
    // The client watches the main window as an accepted outside program does.
    CCmdWnd::ClientState* record = wnd.FindClient(key);
    ASSERT_NE(record, nullptr);
    mainWindow.Attach(&record->user);

    EXPECT_TRUE(Heard(own, carolPeer, "presence 4 lunch", u"USERSTATE carol USERSTATUS AWAY"));
    // Invisible is reported offline, but the status asked for tells it.
    EXPECT_TRUE(Heard(own, carolPeer, "unavailable Invisible", u"USERSTATE carol USERSTATUS OFFLINE"));
    EXPECT_EQ(Ask(own, "GET USER carol STATUS"), u"USER carol STATUS INVISIBLE");
    EXPECT_EQ(Ask(own, "SEARCH CONTACTS"), u"CONTACTS carol:Invisible:UB");
    EXPECT_TRUE(Heard(own, carolPeer, "presence 2 back", u"USERSTATE carol USERSTATUS ONLINE"));
    EXPECT_EQ(Ask(own, "SEARCH CONTACTS"), u"CONTACTS carol:Online:UB");

    // Gone: offline in the list and in the notifications.
    EXPECT_TRUE(Heard(own, carolPeer, "unavailable", u"USERSTATE carol USERSTATUS OFFLINE"));
    EXPECT_EQ(carol->m_nPresence, PRESENCE_OFFLINE_UNSEEN);
    EXPECT_EQ(Ask(own, "SEARCH CONTACTS"), u"CONTACTS carol:Offline:UB");
    EXPECT_EQ(Ask(own, "GET USER carol STATUS"), u"USER carol STATUS UNKNOWN") << "no presence word for -1";
}

INSTANTIATE_ON_HEADLESS_LOOP(CmdContactPeers);

} // namespace
} // namespace jabber_worker_tests
