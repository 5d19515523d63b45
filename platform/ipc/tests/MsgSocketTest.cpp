#include "platform/ipc/MsgSocket.h"

#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace win::ipc;

constexpr char16_t kClass[] = u"7BAF7EDF-EF94-397d-4563-BFA202CC1E41";

bool WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(testsupport::kWaitLimitMs)) == 1;
}

class MsgSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = (fs::path(::testing::TempDir()) /
                    ("velmo_sock_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                       .string();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string m_folder;
};

TEST_F(MsgSocketTest, CopyDataIsAnsweredAfterItsHandlerRan)
{
    EXPECT_FALSE(FindWindow(m_folder, kClass));
    int64_t result = -1;
    int error = 0;
    EXPECT_FALSE(SendCopyData(m_folder, kClass, kKindSelfCopyData, 0, "x", 1, 1000, result, &error));
    EXPECT_EQ(error, ENOENT);

    Listener listener;
    ASSERT_TRUE(listener.Listen(m_folder, kClass));
    struct stat st {};
    ASSERT_EQ(::lstat(SocketPath(m_folder, kClass).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    bool sent = false;
    int64_t answer = 0;
    std::thread sender([&] {
        const std::string text = "CALL alice";
        sent = SendCopyData(m_folder, kClass, kKindSelfCopyData, 0, text.data(), text.size(),
                            testsupport::kWaitLimitMs, answer);
    });
    ASSERT_TRUE(WaitReadable(listener.Fd()));
    std::unique_ptr<Connection> conn = listener.Accept();
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->Uid(), ::geteuid());
    EXPECT_TRUE(conn->SameExecutable());
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(conn->ExecutablePath(), self);
    ASSERT_TRUE(WaitReadable(conn->Fd()));
    Datagram d;
    ASSERT_EQ(conn->Receive(d), Connection::Read::Datagram);
    EXPECT_EQ(d.kind, kKindSelfCopyData);
    EXPECT_EQ(std::string(d.data.begin(), d.data.end()), "CALL alice");
    EXPECT_TRUE(conn->Acknowledge(d.sequence, 42));
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 42);
    ASSERT_TRUE(WaitReadable(conn->Fd()));
    EXPECT_EQ(conn->Receive(d), Connection::Read::Closed);
}

TEST_F(MsgSocketTest, UnansweredSendEndsAtItsTimeOut)
{
    Listener listener;
    ASSERT_TRUE(listener.Listen(m_folder, kClass));
    EXPECT_TRUE(FindWindow(m_folder, kClass));
    int64_t result = -1;
    int error = 0;
    // Nobody answers: the connection waits in the backlog and the sender gives up.
    EXPECT_FALSE(SendCopyData(m_folder, kClass, kKindCopyData, 1, "x", 1, 50, result, &error));
    EXPECT_EQ(error, ETIMEDOUT);
}

TEST_F(MsgSocketTest, PeerOfAnotherUserIsClosedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a peer as another user needs root";
    Listener listener;
    ASSERT_TRUE(listener.Listen(m_folder, kClass));
    // Opened to everyone here only so that the other user reaches the credential check.
    ASSERT_EQ(::chmod(m_folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(SocketPath(m_folder, kClass).c_str(), 0666), 0);
    const std::string command = "printf 'L\\001\\000\\000\\000\\000\\000\\000\\000EXIT' | setpriv --reuid=65534 "
                                "--regid=65534 --clear-groups socat -t 5 - UNIX-CONNECT:" +
                                SocketPath(m_folder, kClass) + ",type=5 2>/dev/null";
    FILE* peer = ::popen(command.c_str(), "r");
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitReadable(listener.Fd()));
    EXPECT_FALSE(listener.Accept());
    ::pclose(peer);
}

} // namespace
