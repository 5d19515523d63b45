// Test support: a thread that runs a function object.
#pragma once

#include "platform/threads/Thread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>
#include "testing/WaitLimit.h"

#include <functional>

namespace testing_threads {

// Starts `fn` on a new thread; the caller waits for and closes the handle.
inline HANDLE StartThread(std::function<void()> fn)
{
    auto* f = new std::function<void()>(std::move(fn));
    HANDLE h = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return 0;
    }, f, 0, nullptr);
    if (!h)
        delete f;
    return h;
}

// Runs `fn` on a new thread and waits for it to end.
inline void RunOnThread(std::function<void()> fn)
{
    HANDLE h = StartThread(std::move(fn));
    EXPECT_EQ(WaitForSingleObject(h, testsupport::kWaitLimitMs), WAIT_OBJECT_0) << "the thread did not end";
    CloseHandle(h);
}

} // namespace testing_threads
