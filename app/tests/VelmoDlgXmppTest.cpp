// The main window over a signed-in own-service context on a private Prosody, with slixmpp contacts:
// what its timers and its file offers send, as the contacts see it.
#include "app/VelmoDlg.h"
#include "im/AIMsg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/AppHelpers.h"
#include "model/VODMgr.h"
#include "services/AppShell.h"
#include "services/MetricEvents.h"
#include "platform/threads/Tick.h"
#include "testing/RunTool.h"
#include "testing/XmlReply.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>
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


// After a registration each person the FindUsersAfterRegistration reply names gets one contact request
// with the reply's mail text, in the own XMPP domain when the reply names none; an entry without an id
// is passed over. A failed request only sets the failed mark.
TEST_P(MainWindowPeers, EachPersonFoundAfterARegistrationIsAskedOnce)
{
    ASSERT_TRUE(StartServer({"carol"}));
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    jab->SetJabberDomain(u"localhost");
    Peer bob, carol;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    ASSERT_TRUE(carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    ASSERT_TRUE(bob.Cmd("answer off"));
    ASSERT_TRUE(carol.Cmd("answer off"));
    CVelmoDlg dlg(jab.get(), nullptr);
    ComPtr<NETUtils::IXmlNamedNode> reply =
        testsupport::ParseReply("<sn><contact velmo_uid='bob' mail='bob@mail.test'/><contact mail='nobody@mail.test'/>"
                                "<contact velmo_uid='carol' jabberdomain='localhost' mail='carol@mail.test'/></sn>");
    dlg.m_findUsers.OnSoapRes(reply.Get());
    std::string answer;
    const auto one = [](const std::string& r) { return Requests(r) >= 1; };
    ASSERT_TRUE(PeerUntil(bob, "requests", one, &answer)) << answer;
    EXPECT_EQ(answer, " alice@localhost:bob@mail.test");
    ASSERT_TRUE(PeerUntil(carol, "requests", one, &answer)) << answer;
    EXPECT_EQ(answer, " alice@localhost:carol@mail.test");
    CObjPtr<CGUIUser> b = jab->GetUser(u"bob@localhost", false, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->m_dwSubscription & 0x22, 0x22u) << "in the roster, asked";
    EXPECT_FALSE(dlg.m_bFindUsersFailed);
    dlg.m_findUsers.OnWebErr(nullptr);
    EXPECT_TRUE(dlg.m_bFindUsersFailed);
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

std::u16string FromHexUtf16(const std::string& hex)
{
    std::u16string out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
        const unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16), hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
        out += char16_t(lo | (hi << 8));
    }
    return out;
}

// Records the statistics the test's thread reports while it lives.
struct StatisticsRecord : IStatisticsTarget {
    StatisticsRecord() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~StatisticsRecord() { SetStatisticsTarget(0, nullptr); }
    std::vector<std::pair<DWORD, DWORD>> values;
    void Set(DWORD id, DWORD value) override { values.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
};

// An uploaded video message tells only its chat recipients, by a notice that carries the message but no
// account credentials: not the e-mail, phone and YouTube recipients, nobody while the connection is
// down and nobody when it went to everyone by e-mail. Each moves to the sent messages with its file
// and counts its deliveries.
TEST_P(MainWindowPeers, AnUploadedVideoMessageNoticesOnlyItsChatRecipients)
{
    ASSERT_TRUE(StartServer());
    StatisticsRecord stats;
    // The messages' files in a folder of the test's own, gone with the store at the end.
    struct MessagesFolder {
        MessagesFolder()
        {
            std::filesystem::remove_all(path);
            WriteFolderSetting(kFolderSettingVideoMessages, win::Utf8ToUtf16(path.string()));
        }
        ~MessagesFolder()
        {
            hist::CVODMgr::ReleaseHistoryMgr();
            WriteFolderSetting(kFolderSettingVideoMessages, u"");
            std::filesystem::remove_all(path);
        }
        const std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) / ("vmsg_" + std::to_string(::getpid()));
    } folder;
    hist::CVODMgr* mgr = hist::GetVODMgr();
    const auto outbox = [&](const std::u16string& id, DWORD flags) {
        hist::DynObjPtr<hist::CVODMgrEntry> e = hist::CVODMgrEntry::Create();
        e->m_sId = id;
        e->ChangeState(hist::CVODMgrEntry::kStateOutbox);
        e->m_dwFlags = flags;
        e->m_nDuration = 12500;
        e->m_sSubject = u"Hi";
        for (const char16_t* jid : {u"bob@localhost", u"EMAIL:eve@example.org", u"+15550001@phone", u"YOUTUBE:chan"})
            e->m_pUsers->SetAt(jid, jab->GetUser(jid, true, 0));
        std::ofstream(win::Utf16ToUtf8(e->GetCurrentFilePath(true))) << "flv";
        mgr->AddEntry(e.Get(), true);
        e->SetInUse(true);
        return e;
    };
    const auto sentWithItsFile = [](hist::CVODMgrEntry* e) {
        return e->GetState() == hist::CVODMgrEntry::kStateSent &&
               std::filesystem::exists(win::Utf16ToUtf8(e->GetFilePath(hist::CVODMgrEntry::kStateSent, false))) &&
               !std::filesystem::exists(win::Utf16ToUtf8(e->GetFilePath(hist::CVODMgrEntry::kStateOutbox, false)));
    };
    {
        CVelmoDlg offline(jab.get(), nullptr);
        auto e = outbox(u"vm0", 0);
        offline.SendVMsg_OnSendFinish(e.Get());
        EXPECT_TRUE(sentWithItsFile(e.Get()));
        // length 12 s, no chat notice, the message, one e-mail delivery
        EXPECT_EQ(stats.values, (std::vector<std::pair<DWORD, DWORD>>{{16, 12}, {12, 0}, {11, 1}, {13, 1}}));
    }
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    me->m_sPassword = u"pw-alice";
    me->m_sAuthKey = u"key-alice";
    Peer bob;
    ASSERT_TRUE(bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob"));
    CVelmoDlg dlg(jab.get(), nullptr);
    auto allByEmail = outbox(u"vm1", hist::CVODMgrEntry::kFlagAllByEmail | hist::CVODMgrEntry::kFlagAudioOnly);
    stats.values.clear();
    dlg.SendVMsg_OnSendFinish(allByEmail.Get());
    EXPECT_TRUE(sentWithItsFile(allByEmail.Get()));
    EXPECT_EQ(stats.values,
              (std::vector<std::pair<DWORD, DWORD>>{{16, 12}, {12, 0}, {11, 1}, {19, 1}, {62, 4}, {13, 4}}));
    auto one = outbox(u"vm2", 0x4);
    stats.values.clear();
    dlg.SendVMsg_OnSendFinish(one.Get());
    EXPECT_TRUE(sentWithItsFile(one.Get()));
    EXPECT_EQ(stats.values, (std::vector<std::pair<DWORD, DWORD>>{{16, 12}, {12, 1}, {11, 1}, {18, 1}, {13, 1}}));

    // bob's one notice is the second message's, as a client stores it.
    std::string answer;
    ASSERT_TRUE(PeerUntil(bob, "messages", [](const std::string& r) { return r.size() > 1; }, &answer));
    std::string chunks;
    for (const std::string& body : BodiesFrom(answer, "alice@localhost"))
        chunks += body + "\n";
    const auto read = testsupport::RunTool(
        {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py", "chunks-read"}, chunks);
    const std::string prefix = std::to_string(AIMSGID_RECORDED_VIDEO) + " t:";
    ASSERT_EQ(read.out.rfind(prefix, 0), 0u) << read.out << read.err;
    const std::u16string notice = FromHexUtf16(read.out.substr(prefix.size(), read.out.size() - prefix.size() - 1));
    EXPECT_NE(notice.find(u"from=\"alice@localhost\""), std::u16string::npos) << win::Utf16ToUtf8(notice);
    EXPECT_NE(notice.find(u"id=\"vm2\""), std::u16string::npos) << win::Utf16ToUtf8(notice);
    EXPECT_EQ(notice.find(u"pw-alice"), std::u16string::npos) << win::Utf16ToUtf8(notice);
    EXPECT_EQ(notice.find(u"key-alice"), std::u16string::npos) << win::Utf16ToUtf8(notice);
    // A receiving client's store takes the notice (here the same store, once the sent entry is gone).
    mgr->RemoveEntry(one.Get());
    hist::CVODMgrEntry* stored = nullptr;
    ASSERT_TRUE(mgr->AddNew(notice, &stored, true, u"alice@localhost")) << win::Utf16ToUtf8(notice);
    EXPECT_EQ(stored->m_sId, u"vm2");
    EXPECT_EQ(stored->m_sSubject, u"Hi");
}

// The sent-message metric counts the deliveries it is given and says whether the message has a text.
TEST(VMSentMetric, CarriesTheMessageItsDeliveriesLengthAndText)
{
    hist::DynObjPtr<hist::CVODMgrEntry> e = hist::CVODMgrEntry::Create();
    e->m_sId = u"vm\"3";
    e->m_nDuration = 61999;
    const std::string empty = CVelmoDlg::MakeVMSentMetric(*e.Get(), 3)->Serialize("");
    e->m_sSubject = u"Hi";
    const std::string text = CVelmoDlg::MakeVMSentMetric(*e.Get(), 3)->Serialize("");
    for (const char* part : {"\"ID\": \"1030\"", "\"VMsgID\": \"vm\\\"3\"", "\"PartsCount\": \"3\"", "\"Duration\": \"61\"",
                             "\"SubCT\": \"Win PC\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_NE(text.find("\"TextIncluded\": \"1\""), std::string::npos) << text;
    EXPECT_NE(empty.find("\"TextIncluded\": \"0\""), std::string::npos) << empty;
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowPeers);

} // namespace
} // namespace jabber_worker_tests
