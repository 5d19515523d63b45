#include "app/Velmo.h"

#include "platform/ipc/MsgSocket.h"
#include "app/tests/AppTestEnv.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace velmo_instance_test {

namespace {

namespace fs = std::filesystem;
using namespace win::ipc;

bool WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(testsupport::kWaitLimitMs)) == 1;
}

class VelmoInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = InstanceFolder();
        ASSERT_FALSE(m_folder.empty());
    }

    // The running instance's side of one forwarded command line: its text and the sender's marks.
    struct Received {
        std::string text;
        bool sameExecutable = false;
    };
    // FindWindow's probe connects and closes unread: connections are taken until one carries a datagram.
    Received ReceiveOne(Listener& listener)
    {
        Received r;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!WaitReadable(listener.Fd()))
                return r;
            std::unique_ptr<Connection> conn = listener.Accept();
            if (!conn || !WaitReadable(conn->Fd()))
                continue;
            Datagram d;
            if (conn->Receive(d) != Connection::Read::Datagram || d.kind != kKindSelfCopyData)
                continue;
            r.text.assign(d.data.begin(), d.data.end());
            r.sameExecutable = conn->SameExecutable();
            conn->Acknowledge(d.sequence, 1);
            return r;
        }
        return r;
    }

    apptest::UserFolders m_user{"vi"};
    const fs::path& m_root = m_user.root;
    std::string m_folder;
};

TEST_F(VelmoInstance, SecondInstanceForwardsItsCommandLine)
{
    CVelmoApp first;
    ASSERT_TRUE(first.IsFirstInstance());
    Listener listener;
    ASSERT_TRUE(listener.Listen(m_folder, kSingleInstanceName));

    struct Case {
        std::vector<std::u16string> args;
        std::string text;
    };
    for (const Case& c : {Case{{u"velmo:?call?alice"}, "CALL alice"}, Case{{}, "ACTIVATE"}}) {
        CVelmoApp second;
        second.m_cmdInfo.ParseCommandLine(c.args);
        bool firstInstance = true;
        std::thread start([&] { firstInstance = second.IsFirstInstance(); });
        const Received r = ReceiveOne(listener);
        start.join();
        EXPECT_FALSE(firstInstance);
        EXPECT_EQ(r.text, c.text);
        EXPECT_TRUE(r.sameExecutable);
    }
    // Once the first instance is gone, the next start is first.
    first.m_instanceLock.Release();
    CVelmoApp next;
    EXPECT_TRUE(next.IsFirstInstance());
}

TEST_F(VelmoInstance, SecondInstanceWithoutACommandWindowEndsAtOnce)
{
    CVelmoApp first;
    ASSERT_TRUE(first.IsFirstInstance());
    CVelmoApp second;
    second.m_cmdInfo.ParseCommandLine({u"velmo:?call?alice"});
    EXPECT_FALSE(second.IsFirstInstance());
}

TEST_F(VelmoInstance, ProgramStartedAgainHandsOverItsUrl)
{
    CVelmoApp first;
    ASSERT_TRUE(first.IsFirstInstance());
    Listener listener;
    ASSERT_TRUE(listener.Listen(m_folder, kSingleInstanceName));
    testsupport::ToolRun run;
    std::thread second([&] { run = testsupport::RunTool({std::string(VELMO_BINARY_DIR) + "/app/velmo", "velmo:?call?alice"}); });
    const Received r = ReceiveOne(listener);
    second.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(r.text, "CALL alice");
    // This test binary is not the program.
    EXPECT_FALSE(r.sameExecutable);
}

TEST_F(VelmoInstance, RegisterSwitchesMakeAndRemoveTheSchemeHandlers)
{
    const std::string velmo = std::string(VELMO_BINARY_DIR) + "/app/velmo";
    auto query = [](const std::string& scheme) {
        std::string out = testsupport::RunTool({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    testsupport::ToolRun run = testsupport::RunTool({velmo, "-regserver"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path entry = m_root / "data" / "applications" / "velmo.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(testsupport::RunTool({"desktop-file-validate", entry.string()}).status, 0);
    EXPECT_EQ(query("velmo"), "velmo.desktop");
    EXPECT_EQ(query("callto"), "velmo.desktop");
    run = testsupport::RunTool({velmo, "/Unregserver"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(query("velmo"), "");
    EXPECT_EQ(query("callto"), "");
}

} // namespace

} // namespace velmo_instance_test
