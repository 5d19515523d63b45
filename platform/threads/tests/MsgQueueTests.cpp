#include "platform/threads/MsgQueue.h"
#include "platform/threads/Sync.h"
#include "platform/threads/ThreadRecord.h"
#include "testing/TestThread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <poll.h>
#include <thread>
#include <vector>

using testsupport::kWaitLimitMs;

namespace {

using testing_threads::RunOnThread;
using testing_threads::StartThread;

TEST(MessageQueue, PostedMessagesArePeekedInOrderAndDispatchedToTheirWindow)
{
    std::vector<UINT> seen;
    DWORD procThread = 0;
    HWND hwnd = win::CreateWindowId([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
        seen.push_back(msg);
        procThread = GetCurrentThreadId();
        return static_cast<LRESULT>(w);
    });
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(win::WindowThreadId(hwnd), GetCurrentThreadId());
    EXPECT_EQ(GetQueueStatus(QS_ALLEVENTS), 0u);

    RunOnThread([&] {
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 1, 11, 0));
        EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 2, 22, 0));
    });
    EXPECT_NE(GetQueueStatus(QS_ALLEVENTS) & QS_POSTMESSAGE, 0u);

    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE)) << "filtered by number";
    EXPECT_EQ(DispatchMessageW(&msg), 22);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&msg), 11);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetQueueStatus(QS_ALLEVENTS), 0u);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
    EXPECT_EQ(procThread, GetCurrentThreadId());

    win::DestroyWindowId(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(MessageQueue, AMessageEndsAMessageAwareWaitAfterTheHandles)
{
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0, first = 0, second = 0, plain = 0;
    HANDLE t = StartThread([&] {
        tid = GetCurrentThreadId();
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        SetEvent(waiting);
        first = MsgWaitForMultipleObjects(1, &ev, FALSE, kWaitLimitMs, QS_ALLEVENTS);
        SetEvent(ev);
        // With a handle signalled too, the handle wins; a plain wait ignores the message.
        second = MsgWaitForMultipleObjects(1, &ev, FALSE, kWaitLimitMs, QS_ALLEVENTS);
        ResetEvent(ev);
        plain = WaitForSingleObject(ev, 0);
        EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, WM_APP);
        EXPECT_EQ(m.hwnd, nullptr);
    });
    ASSERT_EQ(WaitForSingleObject(waiting, kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(PostThreadMessageW(tid, WM_APP, 0, 0));
    EXPECT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(first, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(second, WAIT_OBJECT_0);
    EXPECT_EQ(plain, WAIT_TIMEOUT);
    EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0)) << "the thread has ended";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(t);
    CloseHandle(ev);
    CloseHandle(waiting);
}

TEST(MessageQueue, WakeDescriptorsPollReadableWhileTheirQueueHoldsSomething)
{
    auto rec = win::CurrentThreadRecord();
    auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    EXPECT_FALSE(readable(rec->MsgWakeFd()));
    EXPECT_FALSE(readable(rec->ApcWakeFd()));
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    rec->QueueApc([] {});
    EXPECT_TRUE(readable(rec->MsgWakeFd()));
    EXPECT_TRUE(readable(rec->ApcWakeFd()));
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_TRUE(rec->RunApcs());
    EXPECT_FALSE(readable(rec->MsgWakeFd()));
    EXPECT_FALSE(readable(rec->ApcWakeFd()));
}

// Calls a thread queues for itself outside its drain need no wake while only its own waits watch the
// queue (they run it before they poll); the first look at the wake descriptor from elsewhere (a foreign
// event loop) finds them, and from then on every call wakes.
TEST(MessageQueue, SelfQueuedCallsWakeOnlyAWatcher)
{
    testing_threads::RunOnThread([] {
        auto rec = win::CurrentThreadRecord();
        auto readable = [](int fd) {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1;
        };
        int ran = 0;
        rec->QueueApc([&] { ++ran; });
        EXPECT_FALSE(readable(rec->OwnWaitApcFd()));
        EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
        EXPECT_EQ(ran, 1);
        rec->QueueApc([&] { ++ran; });
        EXPECT_TRUE(readable(rec->ApcWakeFd())) << "a new watcher must find the call";
        EXPECT_TRUE(rec->RunApcs());
        EXPECT_FALSE(readable(rec->ApcWakeFd()));
        rec->QueueApc([&] { ++ran; });
        EXPECT_TRUE(readable(rec->ApcWakeFd()));
        EXPECT_TRUE(rec->RunApcs());
        EXPECT_EQ(ran, 3);
    });
}

// Calls the thread queues for itself while it runs its queue are run there without a wake; one left
// behind by a routine that throws wakes the thread's next wait, as one queued from outside does.
TEST(MessageQueue, SelfQueuedCallsRunInTheSameDrainAndLeftoversStayReadable)
{
    auto rec = win::CurrentThreadRecord();
    auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    std::vector<int> ran;
    rec->QueueApc([&] {
        ran.push_back(1);
        rec->QueueApc([&] { ran.push_back(2); });
    });
    EXPECT_TRUE(rec->RunApcs());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(readable(rec->ApcWakeFd()));

    rec->QueueApc([&] {
        rec->QueueApc([&] { ran.push_back(3); });
        throw std::runtime_error("routine failed");
    });
    EXPECT_THROW(rec->RunApcs(), std::runtime_error);
    EXPECT_TRUE(readable(rec->ApcWakeFd())) << "the call left behind must wake the next wait";
    EXPECT_TRUE(rec->RunApcs());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(readable(rec->ApcWakeFd()));
}

TEST(MessageQueue, RegisteredNamesKeepOneNumberFromAnyThread)
{
    const UINT first = RegisterWindowMessageW(u"velmo-test-message-a");
    UINT fromThread = 0;
    std::thread([&] { fromThread = RegisterWindowMessageW(u"velmo-test-message-a"); }).join();
    const UINT other = RegisterWindowMessageW(u"velmo-test-message-b");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(fromThread, first);
    EXPECT_NE(other, first);
    EXPECT_GE(other, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

} // namespace
