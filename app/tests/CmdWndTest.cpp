// The command window against a real outside program (tools/cmdapi_client.py) and against this test
// binary itself, which runs the same executable and so is a trusted client.
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "app/tests/TestInterpreter.h"

#include "platform/ipc/MsgSocket.h"
#include "platform/win/Text.h"
#include "testing/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cmd_wnd_test {

namespace {

using Key = CCmdWnd::ClientKey;
using apptest::kCmdWndClass;

struct Seen {
    Key key;
    bool trusted;
    std::u16string text;
};

class CmdWndTest : public apptest::CmdWndFixture {
protected:
    void SetUp() override
    {
        CmdWndFixture::SetUp();
        wnd.SetInterpreter(apptest::Interpreter([this](CCmdWnd::ClientState& client, const std::u16string& text) {
            seen.push_back({client.Key(), client.trusted, text});
            if (onCommand)
                onCommand(client, text);
        }));
    }

    std::vector<Seen> seen;
    std::function<void(CCmdWnd::ClientState&, const std::u16string&)> onCommand;
};

using Lines = std::vector<std::string>;

TEST_F(CmdWndTest, FindRequestAnswersNotReadyUntilSignedInAndGrantsNothing)
{
    EXPECT_EQ(RunClient({"find"}), (Lines{"attach 0 3", "ack 1"}));
    host.signedIn = true;
    EXPECT_EQ(RunClient({"find"}), (Lines{"attach 1 1", "ack 0"}));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(wnd.ClientCount(), 0u);
}

TEST_F(CmdWndTest, OutsideProgramIsHeardOnlyWhenItStartsASession)
{
    // "SET SESSION" is a whole word: followed by a blank or the end, never by more letters.
    const Lines out = RunClient({"send:CALL bob", "send:set session k", "send: SET SESSION k", "line:CALL bob",
                                 "send:SET SESSIONX key", "send:SET SESSION2", "send:SET SESSION\tkey",
                                 "send:SET SESSION", "sendnul:SET SESSION key", "exit"});
    EXPECT_EQ(out, (Lines{"ack 0", "ack 0", "ack 0", "ack 0", "ack 0", "ack 0", "ack 0", "ack 1", "ack 1", "ack 0"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].trusted);
    EXPECT_EQ(seen[0].text, u"SET SESSION");
    EXPECT_EQ(seen[1].text, u"SET SESSION key"); // the NUL ends the text
    EXPECT_EQ(seen[0].key, seen[1].key);
    // Never put into the client map; a second request replaced the first, and the closed
    // connection took its pending record along once the window heard the close (the program's exit
    // and the window's loop seeing it are two events).
    EXPECT_EQ(wnd.ClientCount(), 0u);
    EXPECT_TRUE(Run([&] { return wnd.PendingCount() == 0u; }));
}

TEST_F(CmdWndTest, SameProgramIsTrustedAndItsForwardedLineComesFromTheWindowItself)
{
    // This test binary is the same executable: its connection is trusted.
    const std::string text = "CALL alice";
    std::atomic<int> sends{0};
    int64_t results[2] = {};
    std::thread peer([&] {
        win::ipc::SendCopyData(m_folder, kCmdWndClass, win::ipc::kKindCopyData, 0, text.data(), text.size(),
                               testsupport::kWaitLimitMs, results[0]);
        ++sends;
        win::ipc::SendCopyData(m_folder, kCmdWndClass, win::ipc::kKindSelfCopyData, 0, text.data(), text.size(),
                               testsupport::kWaitLimitMs, results[1]);
        ++sends;
    });
    // Both were handled and so answered on the loop; the peer then needs nothing more of it.
    EXPECT_TRUE(Run([&] { return seen.size() == 2; }));
    peer.join();
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(wnd.SendToSelf(win::ipc::kKindSelfCopyData, 0, "SHOW", 4), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].trusted && seen[1].trusted && seen[2].trusted);
    const Key self = wnd.GetSafeHwnd();
    EXPECT_NE(seen[0].key, self);
    EXPECT_EQ(seen[1].key, self);
    EXPECT_EQ(seen[2].key, self);
    EXPECT_EQ(seen[2].text, u"SHOW");
    // The command window's own process: this test binary.
    std::u16string path;
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_GT(wnd.GetProcessImagePath(self, path), 0u);
    EXPECT_EQ(path, win::Utf8ToUtf16(exe));
    // The window's own record stays; the closed connection's went.
    EXPECT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    EXPECT_NE(wnd.FindClient(self), nullptr);
}

TEST_F(CmdWndTest, AcceptedClientIsDetachedAtSignOutWithItsObservers)
{
    CSubject mainWindow;
    host.subject = &mainWindow;
    CSubject chatSession;
    onCommand = [&](CCmdWnd::ClientState& pending, const std::u16string&) {
        // The key check consents: an attached record with its observers attached.
        CCmdWnd::ClientState* attached = wnd.AddClient(pending.Key());
        mainWindow.Attach(&attached->user);
        mainWindow.Attach(&attached->vclr);
        wnd.EndPendingClient(&pending);
    };
    auto client = Start({"send:SET SESSION k", "recv"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    EXPECT_EQ(wnd.PendingCount(), 0u);
    IAppCmdWnd& app = wnd; // as the main window reaches it through the application
    app.ObserveChatSession(&chatSession, true);
    EXPECT_EQ(chatSession.GetObserverCount(), 1u);
    // A trusted client of the window itself is detached too, but nothing goes to it.
    EXPECT_EQ(wnd.SendToSelf(win::ipc::kKindSelfCopyData, 0, "SHOW", 4), 1);
    EXPECT_EQ(wnd.ClientCount(), 2u);

    app.DetachAllClients();
    EXPECT_EQ(wnd.ClientCount(), 0u);
    EXPECT_EQ(mainWindow.GetObserverCount(), 0u);
    ASSERT_EQ(host.chatObservers.size(), 2u);
    EXPECT_FALSE(host.chatObservers[0].second);
    // The chat session's subject loses the observer when the record goes.
    EXPECT_EQ(chatSession.GetObserverCount(), 0u);
    ASSERT_TRUE(Run([&] { return client->Exited(); }));
    EXPECT_EQ(client->Lines(), (Lines{"ack 1", "attach 1 3"}));
}

TEST_F(CmdWndTest, ClientGoesWithItsConnectionOrItsFindRequestAndShutDownSendsNothing)
{
    size_t countAtFind = 99;
    struct Host : velmo_test::ScriptedMainDlgHost {
        std::function<void()> onSignedInAsked;
        bool WasSignedIn() override
        {
            onSignedInAsked();
            return false;
        }
    } findHost;
    findHost.onSignedInAsked = [&] { countAtFind = wnd.ClientCount(); };
    SetMainDlgHost(&findHost);
    onCommand = [&](CCmdWnd::ClientState& pending, const std::u16string&) { wnd.AddClient(pending.Key()); };

    EXPECT_EQ(RunClient({"send:SET SESSION k", "find"}), (Lines{"ack 1", "attach 0 3", "ack 1"}));
    EXPECT_EQ(countAtFind, 0u); // the find request removed the attached record first
    EXPECT_EQ(RunClient({"send:SET SESSION k"}), (Lines{"ack 1"}));
    EXPECT_TRUE(Run([&] { return wnd.ClientCount() == 0; }));

    // At shut-down the attached client hears nothing: its connection just closes.
    auto client = Start({"send:SET SESSION k", "recv"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    wnd.RemoveAllClients();
    wnd.Destroy();
    ASSERT_TRUE(Run([&] { return client->Exited(); }));
    EXPECT_EQ(client->Lines(), (Lines{"ack 1", "closed"}));
    SetMainDlgHost(&host);
}

TEST_F(CmdWndTest, RepliesGoInQueueOrderAndAClientThatStopsReadingIsDropped)
{
    onCommand = [&](CCmdWnd::ClientState& pending, const std::u16string&) { wnd.AddClient(pending.Key()); };
    auto hung = Start({"send:SET SESSION a", "hold"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    auto reader = Start({"send:SET SESSION b", "recv", "recv", "recv"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 2; }));
    ASSERT_EQ(seen.size(), 2u);
    CCmdWnd::ClientState* a = wnd.FindClient(seen[0].key);
    CCmdWnd::ClientState* b = wnd.FindClient(seen[1].key);
    ASSERT_TRUE(a && b);

    a->SendReply(u"CALL", u"", u"one");
    b->SendReply(u"CALL", u"2", u"two");
    b->SendError(0x10003);
    b->SendReply(u"", u"", u""); // an empty part still gives its blank
    // The hung client is dropped once its line timed out; the lines behind it then arrive in order.
    ASSERT_TRUE(Run([&] { return reader->Exited(); }));
    EXPECT_EQ(reader->Lines(), (Lines{"ack 1", "reply CALL 2 two", "reply ERROR 3 Syntax error", "reply  "}));
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 0; }));
    EXPECT_EQ(wnd.FindClient(seen[0].key), nullptr);
    hung->Release();
    ASSERT_TRUE(Run([&] { return hung->Exited(); }));
}

TEST_F(CmdWndTest, AClientThatStopsReadingCostsTheOthersOneTimeOutAndItsQueueIsBounded)
{
    onCommand = [&](CCmdWnd::ClientState& pending, const std::u16string&) { wnd.AddClient(pending.Key()); };
    auto hung = Start({"send:SET SESSION a", "hold"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    auto reader = Start({"send:SET SESSION b", "recv"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 2; }));
    ASSERT_EQ(seen.size(), 2u);
    const Key a = seen[0].key;
    std::u16string path;
    EXPECT_GT(wnd.GetProcessImagePath(a, path), 0u);
    EXPECT_NE(path.find(u"python"), std::u16string::npos) << "the outside program's own executable";

    // More lines than one client may leave untaken: the last ones are refused and the client goes;
    // the lines already queued for it are given up after its first time-out, not one by one.
    CCmdWnd::ClientState* hungRecord = wnd.FindClient(a);
    ASSERT_NE(hungRecord, nullptr);
    for (size_t i = 0; i < CCmdWnd::kMaxQueuedReplies + 10; ++i)
        hungRecord->SendReply(u"LINE", u"", std::u16string(1, u'x'));
    wnd.FindClient(seen[1].key)->SendReply(u"CALL", u"", u"after");
    ASSERT_TRUE(Run([&] { return wnd.FindClient(a) == nullptr; }));
    ASSERT_TRUE(Run([&] { return reader->Exited(); }));
    EXPECT_EQ(reader->Lines(), (Lines{"ack 1", "reply CALL after"}));
    hung->Release();
    ASSERT_TRUE(Run([&] { return hung->Exited(); }));
}

TEST_F(CmdWndTest, AClientThatGoesTakesItsRequestsAndObserversAlong)
{
    CSubject mainWindow;
    Key key = nullptr;
    onCommand = [&](CCmdWnd::ClientState& pending, const std::u16string&) {
        key = pending.Key();
        wnd.AddClient(key);
    };
    auto client = Start({"send:SET SESSION k", "hold"});
    ASSERT_TRUE(Run([&] { return wnd.ClientCount() == 1; }));
    CCmdWnd::ClientState* record = wnd.FindClient(key);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->trusted);
    record->userProp.usage.Init(GUID_NULL);
    record->publisher.usage.Init(GUID_NULL);
    const ComPtr<CUIMarshal> property(record->userProp.usage.GetToken());
    const ComPtr<CUIMarshal> publisher(record->publisher.usage.GetToken());
    mainWindow.Attach(&record->user);
    mainWindow.Attach(&record->vclr);
    ASSERT_TRUE(property && publisher && property->IsAlive() && publisher->IsAlive());

    // The client's connection closes: its record goes at once, its web requests are aborted (a late
    // reply is dropped) and its observers leave the subjects they watched.
    client->Release();
    ASSERT_TRUE(Run([&] { return client->Exited() && wnd.ClientCount() == 0; }));
    EXPECT_FALSE(property->IsAlive());
    EXPECT_FALSE(publisher->IsAlive());
    EXPECT_EQ(mainWindow.GetObserverCount(), 0u);
    std::u16string path;
    EXPECT_EQ(wnd.GetProcessImagePath(key, path), 0u) << "a closed connection is no window";
}

TEST_F(CmdWndTest, ShutDownWithAHungClientEndsTheSender)
{
    wnd.Destroy();
    auto local = std::make_unique<CCmdWnd>();
    ASSERT_TRUE(local->CreateIn(*m_loop, m_folder));
    Key key = nullptr;
    local->SetInterpreter(apptest::Interpreter([&](CCmdWnd::ClientState& pending, const std::u16string&) {
        key = pending.Key();
        local->AddClient(key);
    }));
    auto hung = Start({"send:SET SESSION a", "hold"});
    ASSERT_TRUE(Run([&] { return local->ClientCount() == 1; }));
    CCmdWnd::ClientState* client = local->FindClient(key);
    ASSERT_NE(client, nullptr);
    for (int i = 0; i < 5; ++i)
        client->SendReply(u"LINE", u"", std::u16string(1, static_cast<char16_t>(u'a' + i)));
    local->RemoveAllClients();
    local->Destroy();
    local.reset(); // returns once the blocked send gave up: the queue behind it is freed unsent
    hung->Release();
    ASSERT_TRUE(Run([&] { return hung->Exited(); }));
}

TEST_F(CmdWndTest, ExitRequestGoesToTheMainWindow)
{
    EXPECT_EQ(RunClient({"exit"}), (Lines{"ack 0"}));
    EXPECT_TRUE(host.posted.empty()); // no main window: only logged
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // any main window; only its presence is read
    EXPECT_EQ(RunClient({"exit"}), (Lines{"ack 0"}));
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0].message, kMainDlgMsgExitRequest);
}

} // namespace

} // namespace cmd_wnd_test
