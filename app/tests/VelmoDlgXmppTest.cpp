// The main window over a signed-in own-service context on a private Prosody, with slixmpp contacts:
// what its timers and its file offers send, as the contacts see it.
#include "app/VelmoDlg.h"
#include "im/AIMsg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/threads/Tick.h"

#include <algorithm>
#include <functional>
#include <string>

namespace jabber_worker_tests {
namespace {

class MainWindowPeers : public JabberCtxVelmoPeers {
protected:
    // Asks the peer until its answer is as wanted (at most 20 s).
    static bool PeerUntil(Peer& peer, const std::string& command, const std::function<bool(const std::string&)>& done,
                          std::string* answer = nullptr)
    {
        std::string reply;
        const int64_t start = win::RealTickCount64();
        while (win::RealTickCount64() - start < 20000) {
            if (!peer.Cmd(command, &reply))
                return false;
            if (done(reply)) {
                if (answer)
                    *answer = reply;
                return true;
            }
        }
        if (answer)
            *answer = reply;
        return false;
    }
    static size_t Requests(const std::string& answer)
    {
        return answer.size() > 1 ? size_t(std::count(answer.begin(), answer.end(), ';')) + 1 : 0;
    }
};

// The re-subscription timer asks again exactly the contacts the roster holds with no subscription and
// no request pending: bob, while his answer is pending, is not asked again; once the roster shows
// nothing pending he is, once; carol, a two-way contact, never.
TEST_P(MainWindowPeers, TheResubscriptionTimerAsksTheUnansweredContactsAgain)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carolPeer;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(bob.Cmd("answer off"));
    CObjPtr<CGUIUser> b = jab->GetUser(u"bob@localhost", false, 0);
    jab->RequestSubscribtion(b.Get(), u"", true);
    std::string answer;
    ASSERT_TRUE(PeerUntil(bob, "requests", [](const std::string& r) { return Requests(r) == 1; }, &answer)) << answer;
    ASSERT_EQ(b->m_dwSubscription & 0x67, 0x22u) << b->m_dwSubscription; // in the roster, asked
    CObjPtr<CGUIUser> carol = Befriend(u"carol");
    ASSERT_TRUE(carol);
    std::string carolRequests;
    ASSERT_TRUE(carolPeer.Cmd("requests", &carolRequests));
    ASSERT_EQ(Requests(carolRequests), 1u) << carolRequests;

    CVelmoDlg dlg(jab.get(), nullptr);
    const auto fire = [&] {
        dlg.m_nResubscribeTimer = 8;
        dlg.OnTimer(8);
        EXPECT_EQ(dlg.m_nResubscribeTimer, 0u);
    };
    fire(); // bob's request is still pending
    // The roster as it stands once the request is gone unanswered: bob with no subscription at all.
    b->SetSubscriptionFlags(0x20);
    fire();
    ASSERT_TRUE(PeerUntil(bob, "requests", [](const std::string& r) { return Requests(r) >= 2; }, &answer)) << answer;
    EXPECT_EQ(answer, " alice@localhost:;alice@localhost:");
    EXPECT_EQ(b->m_dwSubscription & 0x67, 0x22u) << "asked again";
    ASSERT_TRUE(carolPeer.Cmd("requests", &carolRequests));
    EXPECT_EQ(Requests(carolRequests), 1u) << carolRequests;
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowPeers);

} // namespace
} // namespace jabber_worker_tests
