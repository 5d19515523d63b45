// Tests that need a network of their own (servers on fixed ports, interfaces of known addresses) run
// again in a child process inside a fresh network namespace.
#pragma once

#include "testing/RunTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace testsupport {

// In the parent: runs the current test again in a child inside a new network namespace, after the
// shell commands `setup`, checks that it passed there and answers true (the parent should return).
// In that child: false, and the test goes on. `unshareFlags` may ask for more namespaces of its own
// ("-n -m": also mounts that no one else sees); the child is stopped after `limitSeconds`.
inline bool RerunInOwnNetworkNamespace(const std::string& setup = "ip link set lo up",
                                       const std::string& unshareFlags = "-n", int limitSeconds = 120)
{
    if (std::getenv("VELMO_IN_NETNS"))
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string command = "VELMO_IN_NETNS=1 timeout " + std::to_string(limitSeconds) + " unshare " + unshareFlags + " sh -c '" + setup + " && exec /proc/" +
                                std::to_string(::getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" + filter + "' 2>&1";
    // The run's own bound is the time-out's: the shell is given a little longer to report it, so that a
    // rerun is not killed at the tool runner's default bound while the test still runs, leaving its
    // processes behind.
    const ToolRun child = RunShell(command, {}, {}, (limitSeconds + 30) * 1000);
    EXPECT_EQ(child.status, 0) << child.out;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    // The figures the test printed there (lines beginning "[ figure   ]"), here as well.
    for (size_t at = child.out.find("[ figure   ]"); at != std::string::npos; at = child.out.find("[ figure   ]", at + 1))
        std::cout << child.out.substr(at, child.out.find('\n', at) - at) << std::endl;
    return true;
}

} // namespace testsupport
