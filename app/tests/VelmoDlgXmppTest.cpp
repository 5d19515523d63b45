// The main window over a signed-in own-service context on a private Prosody, with slixmpp contacts:
// what its timers and its file offers send, as the contacts see it.
#include "app/VelmoDlg.h"
#include "im/AIMsg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/threads/Tick.h"
#include "testing/RunTool.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

} // namespace
} // namespace jabber_worker_tests

namespace jabber_worker_tests {
namespace {

// The bodies of the messages a peer received from `from`, in order.
std::vector<std::string> BodiesFrom(const std::string& answer, const std::string& from)
{
    std::vector<std::string> out;
    std::string list = answer.size() > 1 ? answer.substr(1) : std::string();
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        const size_t a = item.find(':'), b = a == std::string::npos ? a : item.find(':', a + 1);
        if (b != std::string::npos && item.substr(a + 1, b - a - 1) == from)
            out.push_back(item.substr(b + 1));
        start = end + 1;
    }
    return out;
}

std::string HexUtf16(const std::u16string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char16_t c : text)
        for (int byte : {c & 0xFF, c >> 8}) {
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    return out;
}

// A stored files offer goes to each recipient as a file-offer application message with the offer
// document; without a document nothing goes out.
TEST_P(MainWindowPeers, AFilesOfferReachesEachRecipient)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    Peer bob, carol;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    users->SetAt(u"bob", jab->GetUser(u"bob@localhost", true, 0));
    users->SetAt(u"carol", jab->GetUser(u"carol@localhost", true, 0));
    CVelmoDlg dlg(jab.get(), nullptr);
    dlg.OnTransferFileNotify(u"", users.Get());
    const std::u16string offer = u"<item><file name='a.txt' wid='WM1.fms' size_bytes='3'/></item>";
    dlg.OnTransferFileNotify(offer, users.Get());
    const std::string expected = std::to_string(AIMSGID_SEND_FILES) + " t:" + HexUtf16(offer);
    for (Peer* peer : {&bob, &carol}) {
        std::string answer;
        ASSERT_TRUE(PeerUntil(*peer, "messages", [](const std::string& r) { return r.size() > 1; }, &answer));
        std::string chunks;
        for (const std::string& body : BodiesFrom(answer, "alice@localhost"))
            chunks += body + "\n";
        const auto read = testsupport::RunTool(
            {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py", "chunks-read"}, chunks);
        EXPECT_EQ(read.out, expected + "\n") << read.err << answer;
    }
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowPeers);

} // namespace
} // namespace jabber_worker_tests
