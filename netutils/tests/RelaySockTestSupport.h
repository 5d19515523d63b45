// Helpers of the relay socket tests: loopback end points and system sockets, relay frames as bytes,
// and a fixture that runs the socket manager and reads back the log lines of one source.
#pragma once

#include "netutils/AvsMsg.h"
#include "netutils/NetUtils.h"
#include "netutils/SockAPI.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace relaysock_tests {

using Bytes = std::vector<uint8_t>;

using testsupport::kWaitLimitMs; // hang guard; no result depends on it

inline CIPEndPoint Loopback(WORD port) { return CIPEndPoint(htonl(INADDR_LOOPBACK), port); }

// The frame `msg` writes (up to 4096 bytes); empty when it does not fit.
inline Bytes Frame(CAvsMsg& msg)
{
    Bytes out(4096);
    DWORD n = 0;
    if (!msg.Write(out.data(), DWORD(out.size()), n))
        return {};
    out.resize(n);
    return out;
}

// A system socket bound to a loopback port of its own; a stream socket also listens with `backlog`.
struct SystemSocket {
    explicit SystemSocket(int type, int backlog = 4)
    {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (type == SOCK_STREAM) {
            EXPECT_EQ(::listen(fd, backlog), 0);
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SystemSocket() { ::close(fd); }
    SystemSocket(const SystemSocket&) = delete;
    SystemSocket& operator=(const SystemSocket&) = delete;
    int fd = -1;
    WORD port = 0;
};

class AsyncSockTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        SockApiInitialize();
    }
    void TearDown() override
    {
        SockApiUninitialize();
        EXPECT_EQ(SYSUtils::WaitThreadPoolsEnded(kWaitLimitMs), WAIT_OBJECT_0);
        // A worker let go under load must not run on into the log's and the runtime's teardown.
        EXPECT_EQ(WaitAsyncWorkersEnded(kWaitLimitMs), DWORD(WAIT_OBJECT_0));
        // The proxy tunnel starts the network layers.
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        LogTest::TearDown();
    }
    // The texts that the source `file` logged so far (logging ends here).
    std::vector<std::u16string> Logged(const std::u16string& file) { return LoggedBy(file); }
    static size_t Count(const std::vector<std::u16string>& texts, const std::u16string& text)
    {
        return size_t(std::count(texts.begin(), texts.end(), text));
    }
};

} // namespace relaysock_tests
