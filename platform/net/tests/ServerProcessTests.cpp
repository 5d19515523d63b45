// The test-support server runner: a port counts as ready only when the server itself holds it.
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket of this process on a free loopback port.
struct OwnListener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    OwnListener()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~OwnListener() { ::close(fd); }
};

TEST(ServerProcess, APortThatAnotherProcessHoldsIsNotReady)
{
    OwnListener other; // accepts connections, but is not the child's
    ASSERT_NE(other.port, 0);
    testsupport::ServerProcess child;
    ASSERT_TRUE(child.Start({"sleep", "60"}, "", ""));
    EXPECT_FALSE(child.WaitReady(other.port, /*tries=*/3, /*intervalMs=*/1));
    EXPECT_TRUE(child.IsRunning());
}

TEST(ServerProcess, AServerIsReadyOnceItHoldsItsPortAndADeadOneNever)
{
    for (auto transport : {testsupport::Transport::Tcp, testsupport::Transport::Udp}) {
        const bool tcp = transport == testsupport::Transport::Tcp;
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        const uint16_t port = testsupport::PickFreeLoopbackPort(transport);
        ASSERT_NE(port, 0);
        testsupport::ServerProcess server;
        const std::string listen = (tcp ? "TCP-LISTEN:" : "UDP-LISTEN:") + std::to_string(port) + ",bind=127.0.0.1";
        ASSERT_TRUE(server.Start({"socat", listen, "EXEC:cat"}, "", ""));
        EXPECT_TRUE(server.WaitBound(port, transport));
    }
    testsupport::ServerProcess dead;
    ASSERT_TRUE(dead.Start({"sh", "-c", "exec sleep 60"}, "", ""));
    dead.Stop();
    EXPECT_FALSE(dead.WaitReady(testsupport::PickFreeLoopbackPort()));
}

// A picked port lies below the ephemeral range (no outgoing connection is given it between the pick and
// the server's bind), is claimed against other processes, and is never picked twice.
TEST(ServerProcess, PickedPortsLieBelowTheEphemeralRangeAndAreClaimed)
{
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_GT(low, 0u);
    const uint16_t tcp = testsupport::PickFreeLoopbackPort();
    const uint16_t udp = testsupport::PickFreeLoopbackPort(testsupport::Transport::Udp);
    for (uint16_t port : {tcp, udp}) {
        ASSERT_NE(port, 0);
        EXPECT_LT(port, low);
        // Another process (a child, with its own open file description) cannot take the claim.
        const std::string file = "/tmp/velmo-test-ports/" + std::to_string(port);
        EXPECT_NE(testsupport::RunTool({"flock", "-n", file, "true"}).status, 0) << file;
    }
    EXPECT_NE(tcp, udp);
}

} // namespace
