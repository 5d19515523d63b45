#include "platform/threads/CompletionPort.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/threads/ThreadLocal.h"
#include "testing/TestThread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

using testsupport::kWaitLimitMs;

namespace {

using testing_threads::RunOnThread;
using testing_threads::StartThread;

TEST(Threads, TheHandleIsSignalledWithTheExitCodeWhenTheProcedureReturns)
{
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(p), kWaitLimitMs), WAIT_OBJECT_0);
        return 42;
    }, go, 0, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_EQ(GetThreadId(t), tid);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
    CloseHandle(go);
}

TEST(Threads, AThreadWhoseHandleIsClosedRunsOnToItsEnd)
{
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = StartThread([&] {
        EXPECT_EQ(WaitForSingleObject(go, kWaitLimitMs), WAIT_OBJECT_0);
        SetEvent(done);
    });
    CloseHandle(t);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(go);
    CloseHandle(done);
}

namespace {
// A thread-exit destructor, as libraries keep per-thread data: it says when it starts, waits to be let
// go and counts its end.
struct ExitStep {
    HANDLE started = nullptr, release = nullptr;
    std::atomic<int> finished{0};
};
ExitStep* g_exitStep = nullptr;
struct PerThreadData {
    bool used = false;
    ~PerThreadData()
    {
        if (!used)
            return;
        SetEvent(g_exitStep->started);
        EXPECT_EQ(WaitForSingleObject(g_exitStep->release, kWaitLimitMs), WAIT_OBJECT_0);
        g_exitStep->finished.fetch_add(1);
    }
};
thread_local PerThreadData t_data;
} // namespace

// A thread nobody holds a handle to any more still ends whole before the program goes on past
// JoinEndedThreads (as before its exit): its thread-exit destructors have run.
TEST(Threads, AThreadWithoutHandlesIsJoinedWithItsExitSteps)
{
    ExitStep step;
    step.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    step.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_exitStep = &step;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = StartThread([&] {
        EXPECT_EQ(WaitForSingleObject(go, kWaitLimitMs), WAIT_OBJECT_0);
        t_data.used = true;
    });
    CloseHandle(t); // before it ends: the thread drops the last reference itself
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(step.started, kWaitLimitMs), WAIT_OBJECT_0);
    SetEvent(step.release);
    win::JoinEndedThreads();
    EXPECT_EQ(step.finished.load(), 1);
    g_exitStep = nullptr;
    CloseHandle(go);
    CloseHandle(step.started);
    CloseHandle(step.release);
}

TEST(Threads, ANameShowsInTheTaskListCutToFifteenBytes)
{
    std::string comm;
    RunOnThread([&] {
        win::SetCurrentThreadName("CImplWorkerThread");
        std::ifstream f("/proc/self/task/" + std::to_string(GetCurrentThreadId()) + "/comm");
        std::getline(f, comm);
        EXPECT_EQ(win::CurrentThreadName(), "CImplWorkerThre");
    });
    EXPECT_EQ(comm, "CImplWorkerThre");
}

TEST(TickClock, TheOffsetMovesBothReadingsAcrossTheWrap)
{
    const int64_t saved = win::GetTickOffset();
    win::SetTickOffset(win::TickOffsetFor(0xFFFFFFF0u));
    const DWORD a = timeGetTime();
    const DWORD b = GetTickCount();
    win::SetTickOffset(win::GetTickOffset() + 0x20);
    const DWORD c = timeGetTime();
    win::SetTickOffset(saved);
    EXPECT_LT(a - 0xFFFFFFF0u, 60000u);
    EXPECT_LT(b - a, 60000u);
    EXPECT_LT(c, a) << "the 32-bit reading wrapped";
    EXPECT_LT(c - a, 60000u) << "while the distance stayed small";
}

TEST(TickClock, AFrozenClockMovesOnlyWithTheOffsetAndGoesOnFromThereWhenReleased)
{
    const int64_t saved = win::GetTickOffset();
    win::FreezeTickClock(true);
    const int64_t a = win::TickCount64();
    // A real wait: the frozen reading does not move with it.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(never);
    EXPECT_EQ(win::TickCount64(), a);
    win::SetTickOffset(win::GetTickOffset() + 1000);
    EXPECT_EQ(win::TickCount64(), a + 1000);
    const int64_t base = win::TickCount64() - win::GetTickOffset();
    EXPECT_EQ(static_cast<DWORD>(base + win::TickOffsetFor(0x12345678u)), 0x12345678u) << "offsets count from the frozen reading";
    win::FreezeTickClock(false);
    const int64_t b = win::TickCount64();
    EXPECT_GE(b, a + 1000) << "released, the clock goes on from the frozen reading";
    EXPECT_LT(b, a + 1000 + 60000);
    win::SetTickOffset(saved);
}

TEST(ThreadLocalSlots, ValuesArePerThreadAndAFreedSlotComesBackEmpty)
{
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    EXPECT_NE(slot, 0u);
    int mine = 1;
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    void* other = &mine;
    RunOnThread([&] {
        other = TlsGetValue(slot);
        int theirs = 2;
        TlsSetValue(slot, &theirs);
    });
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    ASSERT_TRUE(TlsFree(slot));
    EXPECT_FALSE(TlsSetValue(slot, &mine));
    DWORD again = TlsAlloc();
    ASSERT_EQ(again, slot) << "the lowest free slot is reused";
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

TEST(CompletionPorts, PacketsComeOutInOrderAndAnEmptyPortTimesOut)
{
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    OVERLAPPED ov;
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 5, nullptr));
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 7, 6, &ov));
    DWORD bytes = 99;
    ULONG_PTR key = 0;
    OVERLAPPED* got = &ov;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &got, 0));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(key, 5u);
    EXPECT_EQ(got, nullptr);
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &got, kWaitLimitMs));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 6u);
    EXPECT_EQ(got, &ov);
    SetLastError(0);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &got, 1));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    CloseHandle(port);
}

// Several packets are taken at once in their order, no more than asked for; an empty port times out.
TEST(CompletionPorts, PacketsAreTakenSeveralAtOnceInOrder)
{
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    OVERLAPPED ov[5];
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(PostQueuedCompletionStatus(port, DWORD(10 + i), ULONG_PTR(i + 1), i % 2 ? &ov[i] : nullptr));
    OVERLAPPED_ENTRY entries[8];
    ULONG removed = 99;
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port, entries, 3, &removed, 0, FALSE));
    ASSERT_EQ(removed, 3u);
    ASSERT_TRUE(GetQueuedCompletionStatusEx(port, entries + 3, 8, &removed, kWaitLimitMs, FALSE));
    ASSERT_EQ(removed, 2u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].lpCompletionKey, ULONG_PTR(i + 1));
        EXPECT_EQ(entries[i].dwNumberOfBytesTransferred, DWORD(10 + i));
        EXPECT_EQ(entries[i].lpOverlapped, i % 2 ? &ov[i] : nullptr);
        EXPECT_EQ(entries[i].Internal, 0u);
    }
    SetLastError(0);
    EXPECT_FALSE(GetQueuedCompletionStatusEx(port, entries, 8, &removed, 1, FALSE));
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);
    EXPECT_FALSE(GetQueuedCompletionStatusEx(port, entries, 0, &removed, 0, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // A taker waiting on an empty port gets a packet posted by another thread.
    ULONG_PTR key = 0;
    HANDLE t = StartThread([&] {
        OVERLAPPED_ENTRY e[4];
        ULONG n = 0;
        if (GetQueuedCompletionStatusEx(port, e, 4, &n, kWaitLimitMs, FALSE) && n == 1)
            key = e[0].lpCompletionKey;
    });
    PostQueuedCompletionStatus(port, 0, 88, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(key, 88u);
    CloseHandle(t);
    CloseHandle(port);
}

TEST(CompletionPorts, AWaitingThreadReceivesAPostFromAnother)
{
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ULONG_PTR key = 0;
    HANDLE t = StartThread([&] {
        DWORD bytes;
        OVERLAPPED* ov;
        GetQueuedCompletionStatus(port, &bytes, &key, &ov, kWaitLimitMs);
    });
    PostQueuedCompletionStatus(port, 1, 77, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(key, 77u);
    CloseHandle(t);
    CloseHandle(port);
}

} // namespace
