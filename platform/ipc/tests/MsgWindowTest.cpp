#include "platform/ipc/MsgWindow.h"

#include "platform/ui/GuiLoopFactory.h"
#include "platform/ui/QtLoop.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace win::ipc;
using win::ui::GuiLoopKind;

constexpr char16_t kClass[] = u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41";

// A raw peer: connected, sends what the test writes.
int ConnectRaw(const std::string& folder)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = SocketPath(folder, kClass);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class MsgWindowTest : public ::testing::TestWithParam<GuiLoopKind> {
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_folder = (fs::path(::testing::TempDir()) / ("mw" + std::to_string(::getpid()) + "_" + std::to_string(++serial)))
                       .string();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        if (GetParam() == GuiLoopKind::Qt)
            win::ui::QtLoop::EnsureApplication();
        m_loop = win::ui::MakeGuiLoop(GetParam());
    }
    void TearDown() override
    {
        m_loop.reset();
        fs::remove_all(m_folder);
    }

    bool Run(const std::function<bool()>& done) { return m_loop->RunUntil(done, testsupport::kWaitLimitMs); }

    std::string m_folder;
    std::unique_ptr<win::ui::IGuiLoop> m_loop;
};

TEST_P(MsgWindowTest, EachMessageReachesTheHandlerWithItsSenderAndIsAnsweredWithItsResult)
{
    MsgWindow window(*m_loop);
    struct Seen {
        uint8_t kind;
        std::string text;
        MsgSender sender;
        bool onGui;
        bool peerIsWindow;
    };
    std::vector<Seen> seen;
    std::vector<HWND> gone;
    window.SetPeerGoneHandler([&](HWND peer) { gone.push_back(peer); });
    ASSERT_TRUE(window.Create(m_folder, kClass, [&](const Datagram& d, const MsgSender& s) -> int64_t {
        seen.push_back({d.kind, std::string(d.data.begin(), d.data.end()), s, m_loop->IsGuiThread(),
                        ::IsWindow(s.peer) != FALSE});
        return 100 + static_cast<int64_t>(seen.size());
    }));
    EXPECT_TRUE(window.IsWindow());

    bool found = false, sentL = false, sentC = false;
    int64_t answerL = 0, answerC = 0;
    std::thread peer([&] {
        found = FindWindow(m_folder, kClass); // a probe that ends without a datagram
        sentL = SendCopyData(m_folder, kClass, kKindSelfCopyData, 0, "CALL alice", 10, testsupport::kWaitLimitMs,
                             answerL);
        sentC = SendCopyData(m_folder, kClass, kKindCopyData, 9, "HELLO", 5, testsupport::kWaitLimitMs, answerC);
    });
    ASSERT_TRUE(Run([&] { return seen.size() == 2; }));
    peer.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(sentL);
    EXPECT_TRUE(sentC);
    EXPECT_EQ(answerL, 101);
    EXPECT_EQ(answerC, 102);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, kKindSelfCopyData);
    EXPECT_EQ(seen[0].text, "CALL alice");
    EXPECT_EQ(seen[1].kind, kKindCopyData);
    EXPECT_EQ(seen[1].text, "HELLO");
    for (const Seen& s : seen) {
        EXPECT_EQ(s.sender.pid, ::getpid());
        EXPECT_EQ(s.sender.uid, ::geteuid());
        EXPECT_TRUE(s.sender.sameExecutable);
        EXPECT_NE(s.sender.connection, nullptr);
        EXPECT_TRUE(s.onGui);
        // Each connection is a window of its own while it is open.
        EXPECT_TRUE(s.peerIsWindow);
    }
    EXPECT_NE(seen[0].sender.peer, seen[1].sender.peer);
    // Every peer has gone: the window forgets them, and their ids are windows no more.
    ASSERT_TRUE(Run([&] { return window.ConnectionCount() == 0; }));
    EXPECT_EQ(gone.size(), 3u); // the probe too
    for (HWND peer : gone)
        EXPECT_FALSE(::IsWindow(peer));

    // Its own process's message runs the handler at once.
    EXPECT_EQ(window.SendToSelf(kKindSelfCopyData, 0, "ACTIVATE", 8), 103);
    EXPECT_EQ(seen.back().text, "ACTIVATE");
    EXPECT_EQ(seen.back().sender.connection, nullptr);
    EXPECT_TRUE(seen.back().sender.sameExecutable);

    window.Destroy();
    EXPECT_FALSE(window.IsWindow());
    EXPECT_FALSE(FindWindow(m_folder, kClass));
    EXPECT_EQ(window.SendToSelf(kKindSelfCopyData, 0, "x", 1), 0);
}

TEST_P(MsgWindowTest, BadDatagramsAreDroppedAndTheConnectionStaysUsable)
{
    MsgWindow window(*m_loop);
    std::vector<std::string> texts;
    ASSERT_TRUE(window.Create(m_folder, kClass, [&](const Datagram& d, const MsgSender&) -> int64_t {
        texts.emplace_back(d.data.begin(), d.data.end());
        return 1;
    }));
    const int fd = ConnectRaw(m_folder);
    ASSERT_GE(fd, 0);
    const std::vector<std::vector<uint8_t>> datagrams{
        {'C', 1, 0},                    // too short for its kind
        EncodeAck(2, 1, 5),             // an answer nobody asked for
        std::vector<uint8_t>(kMaxDatagram + 1, 'C'), // too long
        EncodeCopyData(kKindSelfCopyData, 7, 0, "OK", 2),
    };
    for (const auto& d : datagrams)
        ASSERT_EQ(::send(fd, d.data(), d.size(), MSG_NOSIGNAL), static_cast<ssize_t>(d.size()));
    ASSERT_TRUE(Run([&] { return !texts.empty(); }));
    EXPECT_EQ(texts, (std::vector<std::string>{"OK"}));
    // Only the good one is answered.
    std::vector<uint8_t> buffer(64);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(testsupport::kWaitLimitMs)), 1);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    Datagram ack;
    ASSERT_TRUE(DecodeDatagram(buffer.data(), static_cast<size_t>(n), ack));
    EXPECT_EQ(ack.kind, kKindAck);
    EXPECT_EQ(ack.answered, 7u);
    ::close(fd);
}

TEST_P(MsgWindowTest, APeerSendingWithoutWaitingIsServedInRoundsAndLosesNothing)
{
    MsgWindow window(*m_loop);
    std::vector<uint32_t> handled;
    ASSERT_TRUE(window.Create(m_folder, kClass, [&](const Datagram& d, const MsgSender&) -> int64_t {
        handled.push_back(d.dwData);
        return d.dwData;
    }));
    const int fd = ConnectRaw(m_folder);
    ASSERT_GE(fd, 0);
    constexpr uint32_t kCount = 3 * MsgWindow::kDatagramsPerRound + 1;
    for (uint32_t i = 0; i < kCount; ++i) {
        const auto d = EncodeCopyData(kKindCopyData, i, i, "x", 1);
        ASSERT_EQ(::send(fd, d.data(), d.size(), MSG_NOSIGNAL), static_cast<ssize_t>(d.size()));
    }
    ASSERT_TRUE(Run([&] { return handled.size() == kCount; }));
    for (uint32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(handled[i], i);
        std::vector<uint8_t> buffer(64);
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, static_cast<int>(testsupport::kWaitLimitMs)), 1);
        Datagram ack;
        ASSERT_TRUE(DecodeDatagram(buffer.data(), static_cast<size_t>(::recv(fd, buffer.data(), buffer.size(), 0)), ack));
        EXPECT_EQ(ack.answered, i);
        EXPECT_EQ(ack.result, static_cast<int64_t>(i));
    }
    ::close(fd);
}

TEST_P(MsgWindowTest, AHandlerMayDestroyItsWindowAndThePeerSeesNoAnswer)
{
    MsgWindow window(*m_loop);
    int calls = 0;
    ASSERT_TRUE(window.Create(m_folder, kClass, [&](const Datagram&, const MsgSender&) -> int64_t {
        ++calls;
        window.Destroy();
        return 1;
    }));
    bool sent = true;
    int error = 0;
    std::thread peer([&] {
        int64_t answer = 0;
        sent = SendCopyData(m_folder, kClass, kKindSelfCopyData, 0, "EXIT", 4, testsupport::kWaitLimitMs, answer,
                            &error);
    });
    ASSERT_TRUE(Run([&] { return calls == 1; }));
    peer.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_FALSE(window.IsWindow());
}

TEST_P(MsgWindowTest, PeersBeyondTheLimitAreClosed)
{
    MsgWindow window(*m_loop);
    ASSERT_TRUE(window.Create(m_folder, kClass, [](const Datagram&, const MsgSender&) -> int64_t { return 1; }));
    std::vector<int> fds;
    // One at a time: the listening backlog is shorter than the limit.
    for (size_t i = 0; i < MsgWindow::kMaxConnections; ++i) {
        fds.push_back(ConnectRaw(m_folder));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(Run([&] { return window.ConnectionCount() == i + 1; }));
    }
    const int extra = ConnectRaw(m_folder);
    ASSERT_GE(extra, 0);
    bool closed = false;
    ASSERT_TRUE(Run([&] {
        pollfd p{extra, POLLIN, 0};
        closed = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
        return closed;
    }));
    EXPECT_EQ(window.ConnectionCount(), MsgWindow::kMaxConnections);
    for (int fd : fds)
        ::close(fd);
    ::close(extra);
    ASSERT_TRUE(Run([&] { return window.ConnectionCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Loops, MsgWindowTest, ::testing::Values(GuiLoopKind::Headless, GuiLoopKind::Qt),
                         [](const auto& info) { return std::string(win::ui::GuiLoopKindName(info.param)); });

} // namespace
