#include "platform/net/ConnectivityWatch.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace win::net;

// The flags follow the namespace's interfaces and routes, and the watcher reports each change.
TEST(ConnectivityWatch, FlagsFollowAddressesAndDefaultRoutes)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    EXPECT_EQ(CurrentConnectivity(), 0u) << "loopback alone is no connectivity";

    std::mutex lock;
    std::condition_variable changed;
    std::vector<DWORD> seen;
    ConnectivityWatcher watcher;
    ASSERT_TRUE(watcher.Start(0, [&](DWORD flags) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(flags);
        changed.notify_all();
    }));
    auto waitFor = [&](DWORD flags) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20),
                                [&] { return !seen.empty() && seen.back() == flags; });
    };

    ASSERT_EQ(testsupport::RunShell("ip link add d0 type veth peer name p0 && ip addr add 192.0.2.10/24 dev d0 && "
                                    "ip link set p0 up && ip link set d0 up")
                  .status,
              0);
    ASSERT_TRUE(waitFor(kConnectivityIPv4Local));

    ASSERT_EQ(testsupport::RunShell("ip route add default via 192.0.2.1").status, 0);
    ASSERT_TRUE(waitFor(kConnectivityIPv4Local | kConnectivityIPv4Internet));

    ASSERT_EQ(testsupport::RunShell("ip route del default").status, 0);
    ASSERT_TRUE(waitFor(kConnectivityIPv4Local));

    watcher.Stop();
    EXPECT_FALSE(watcher.IsRunning());
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << "only changes are reported";
}

} // namespace
