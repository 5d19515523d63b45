#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "testing/TestThread.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::kWaitLimitMs;

namespace {

using testing_threads::RunOnThread;

struct Handles {
    std::vector<HANDLE> list;
    ~Handles()
    {
        for (HANDLE h : list)
            CloseHandle(h);
    }
    HANDLE Add(HANDLE h)
    {
        list.push_back(h);
        return h;
    }
};

TEST(Events, ManualStaysSignalledAndAutoResetsAfterOneWait)
{
    Handles hs;
    HANDLE manual = hs.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE autoEv = hs.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(autoEv, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
}

TEST(Events, SetFromAnotherThreadWakesABlockedWait)
{
    Handles hs;
    HANDLE go = hs.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE back = hs.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    DWORD seen = 0;
    HANDLE pair[2] = {go, back};
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* h = static_cast<HANDLE*>(p);
        DWORD r = WaitForSingleObject(h[0], kWaitLimitMs);
        SetEvent(h[1]);
        return r;
    }, pair, 0, nullptr);
    ASSERT_NE(t, nullptr);
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(back, kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &seen));
    EXPECT_EQ(seen, WAIT_OBJECT_0);
    CloseHandle(t);
}

TEST(Events, AnAutoResetEventReleasesExactlyOneOfTwoWaiters)
{
    Handles hs;
    HANDLE ev = hs.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE done = hs.Add(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    struct Ctx {
        HANDLE ev, done;
    } ctx{ev, done};
    auto proc = [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        DWORD r = WaitForSingleObject(c->ev, kWaitLimitMs);
        ReleaseSemaphore(c->done, 1, nullptr);
        return r;
    };
    HANDLE a = hs.Add(CreateThread(nullptr, 0, proc, &ctx, 0, nullptr));
    HANDLE b = hs.Add(CreateThread(nullptr, 0, proc, &ctx, 0, nullptr));
    SetEvent(ev);
    ASSERT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "one set released both waiters";
    SetEvent(ev);
    ASSERT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, kWaitLimitMs), WAIT_OBJECT_0);
}

TEST(Semaphores, CountDownAndRefuseToPassTheirMaximum)
{
    Handles hs;
    HANDLE s = hs.Add(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    LONG prev = -1;
    ASSERT_TRUE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(prev, 1);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

TEST(WaitForMultiple, TheLowestSignalledIndexWins)
{
    Handles hs;
    HANDLE e[3];
    for (auto& h : e)
        h = hs.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, kWaitLimitMs), WAIT_OBJECT_0 + 2);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, kWaitLimitMs), WAIT_OBJECT_0 + 1);
    SetEvent(e[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, kWaitLimitMs), WAIT_OBJECT_0);
}

TEST(WaitForMultiple, RejectsBadArguments)
{
    Handles hs;
    std::vector<HANDLE> many(65);
    for (auto& h : many)
        h = hs.Add(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    struct Case {
        const char* what;
        std::function<DWORD()> call;
        DWORD error;
    } cases[] = {
        {"65 handles", [&] { return WaitForMultipleObjects(65, many.data(), FALSE, 0); }, ERROR_INVALID_PARAMETER},
        {"64 handles with messages",
         [&] { return MsgWaitForMultipleObjects(64, many.data(), FALSE, 0, QS_ALLEVENTS); }, ERROR_INVALID_PARAMETER},
        {"no handles", [&] { return WaitForMultipleObjects(0, many.data(), FALSE, 0); }, ERROR_INVALID_PARAMETER},
        {"wait all", [&] { return WaitForMultipleObjects(2, many.data(), TRUE, 0); }, ERROR_NOT_SUPPORTED},
        {"closed handle", [&] { return WaitForSingleObject(reinterpret_cast<HANDLE>(0x7FFFFFF0), 0); },
         ERROR_INVALID_HANDLE},
    };
    for (auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(WaitForMultipleObjects(64, many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(63, many.data(), FALSE, 0, QS_ALLEVENTS), WAIT_OBJECT_0);
}

TEST(WaitForMultiple, AClosedHandleKeepsItsObjectAliveForAnotherHandle)
{
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandleSimple(e, &dup));
    CloseHandle(e);
    SetEvent(dup);
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
    CloseHandle(dup);
}

TEST(Mutexes, AreRecursiveForTheOwnerAndRefuseOthers)
{
    Handles hs;
    HANDLE m = hs.Add(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // recursion 2
    DWORD other = 0;
    RunOnThread([&] {
        other = WaitForSingleObject(m, 0);
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    RunOnThread([&] { other = WaitForSingleObject(m, 0); });
    EXPECT_EQ(other, WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
}

TEST(Mutexes, AMutexLeftByAnEndedThreadIsAbandoned)
{
    Handles hs;
    HANDLE m = hs.Add(CreateMutexW(nullptr, FALSE, nullptr));
    RunOnThread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(m));
}

TEST(Mutexes, ABlockedWaiterGetsTheMutexWhenItIsReleased)
{
    Handles hs;
    HANDLE m = hs.Add(CreateMutexW(nullptr, TRUE, nullptr));
    HANDLE waiting = hs.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    struct Ctx {
        HANDLE m, waiting;
    } ctx{m, waiting};
    HANDLE t = hs.Add(CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        SetEvent(c->waiting);
        DWORD r = WaitForSingleObject(c->m, kWaitLimitMs);
        ReleaseMutex(c->m);
        return r;
    }, &ctx, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(waiting, kWaitLimitMs), WAIT_OBJECT_0);
    ReleaseMutex(m);
    ASSERT_EQ(WaitForSingleObject(t, kWaitLimitMs), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
}

TEST(NamedObjects, ASecondCreationOpensTheFirstAndSaysSo)
{
    Handles hs;
    const WCHAR* name = u"velmo-test-named-event";
    HANDLE a = hs.Add(CreateEventW(nullptr, TRUE, FALSE, name));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE b = hs.Add(CreateEventW(nullptr, TRUE, FALSE, name));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

    HANDLE m1 = hs.Add(CreateMutexW(nullptr, FALSE, u"velmo-test-named-mutex"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE m2 = hs.Add(CreateMutexW(nullptr, FALSE, u"velmo-test-named-mutex"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m1, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    RunOnThread([&] { other = WaitForSingleObject(m2, 0); });
    EXPECT_EQ(other, WAIT_TIMEOUT);
    ReleaseMutex(m2);
}

TEST(Sleeping, TimesOutWithoutAlertsAndReportsNothingRan)
{
    EXPECT_EQ(SleepEx(0, TRUE), 0u);
    EXPECT_EQ(SleepEx(1, FALSE), 0u);
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 5), WAIT_TIMEOUT);
    CloseHandle(e);
}

} // namespace
