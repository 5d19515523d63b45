// Fonts and windows need a widget application; the offscreen platform gives one without a display
// (VELMO_TEST_QPA names another platform for a test's child process on a display of its own).
// Include this header in exactly one source file of a test binary, with VELMO_OFFSCREEN_APP_NAME set
// to the program name the application should carry.
#pragma once

#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

class OffscreenAppEnv : public ::testing::Environment {
public:
    explicit OffscreenAppEnv(const char* name) : m_name(name) {}
    void SetUp() override
    {
        // A child process that a test starts on a real display names that platform.
        const char* platform = std::getenv("VELMO_TEST_QPA");
        ::setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(m_name), nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        // Image painting hands work to Qt's pooled threads, which end on their own once idle for a
        // while: keep them until the application ends them all below, so none ends at a moment of
        // its own, such as while the process exits.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        m_app.reset();
        WaitUntilPooledThreadsAreGone();
    }

private:
    // Qt's threads are detached: the pool has them end and waits for their finished signal, but each
    // one still frees its thread-local storage after that. The leak check at process exit stops every
    // thread and reads that storage, and one caught halfway through crashes it; so the process waits
    // until the kernel no longer lists a pooled thread.
    static void WaitUntilPooledThreadsAreGone()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (AnyPooledThread() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static bool AnyPooledThread()
    {
        std::error_code error;
        for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
             task.increment(error)) {
            std::ifstream comm(task->path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "Thread (pooled)")
                return true;
        }
        return false;
    }

    const char* m_name;
    std::unique_ptr<QApplication> m_app;
};

} // namespace testsupport
