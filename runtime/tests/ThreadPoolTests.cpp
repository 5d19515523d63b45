#include "platform/threads/Sync.h"
#include "runtime/IServer.h"
#include "runtime/ObjBase.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/ThreadTestSupport.h"
#include "testing/WaitLimit.h"

#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using testsupport::kWaitLimitMs;

using namespace SYSUtils;
using namespace thread_tests;

namespace {

// An object that releases a semaphore when it goes.
class CSentinel : public CImplObj<IUnknown> {
public:
    explicit CSentinel(HANDLE gone) : m_gone(gone) {}
    ~CSentinel() override { ReleaseSemaphore(m_gone, 1, nullptr); }

private:
    HANDLE m_gone;
};

class ThreadPoolTest : public RuntimeThreads {
protected:
    void SetUp() override
    {
        RuntimeThreads::SetUp();
        m_savedIdle = ThreadPoolIdleTime();
        gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        started = CreateSemaphoreW(nullptr, 0, 100, nullptr);
        gone = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    }
    void TearDown() override
    {
        SetEvent(gate);
        pool.Reset();
        EXPECT_EQ(WaitThreadPoolsEnded(kWaitLimitMs), WAIT_OBJECT_0);
        SetThreadPoolIdleTime(m_savedIdle);
        CloseHandle(gate);
        CloseHandle(started);
        CloseHandle(gone);
        RuntimeThreads::TearDown();
    }
    void MakePool() { CreateThreadPool(0, &pool); }

    // A task that notes its thread, leaves a sentinel in that thread's context, says it started and
    // blocks until the gate opens.
    ComPtr<ITaskProcessor::ITask> Blocking(std::vector<DWORD>* threads = nullptr)
    {
        return Task([this, threads] {
            ComPtr<IThreadCtx> c;
            GetThreadCtx(&c);
            c->GetObjectMap()->Set(MakeGuid("5E5E5E5E-0000-0000-0000-000000000001"),
                                   ComPtr<IUnknown>(new CSentinel(gone)));
            if (threads)
                threads->push_back(GetCurrentThreadId());
            ReleaseSemaphore(started, 1, nullptr);
            EXPECT_EQ(WaitForSingleObject(gate, kWaitLimitMs), WAIT_OBJECT_0);
        });
    }

    ComPtr<IThreadPool> pool;
    HANDLE gate = nullptr, started = nullptr, gone = nullptr;

private:
    DWORD m_savedIdle = 0;
};

TEST_F(ThreadPoolTest, TasksRunOnPoolThreadsAndANullTaskIsRefused)
{
    MakePool();
    EXPECT_EQ(pool->GetThreadCount(), 1u);
    EXPECT_EQ(pool->GetMinThreads(), 1u);
    EXPECT_EQ(pool->GetMaxThreads(), 0xFFFFFFFFu);
    ComPtr<IThreadContainer> asContainer;
    EXPECT_EQ(pool->QueryInterface(IThreadContainer::kIID, asContainer.OutVoid()), S_OK);
    EXPECT_EQ(pool->GetHomeTaskProcessor(), ctx->GetTaskProcessor());

    DWORD ranOn = 0;
    pool->GetTaskProcessor()->Push(Task([&] {
        ranOn = GetCurrentThreadId();
        ReleaseSemaphore(started, 1, nullptr);
    }));
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_NE(ranOn, 0u);
    EXPECT_NE(ranOn, GetCurrentThreadId());

    Raised r = RaisedBy([&] { pool->GetTaskProcessor()->Push(nullptr); });
    EXPECT_EQ(r.hr, E_POINTER);
    EXPECT_EQ(r.iid, ITaskProcessor::kIID);
}

TEST_F(ThreadPoolTest, GrowsByOneWhileEveryThreadIsBusyUpToItsMaximumAndShrinksWhenIdle)
{
    SetThreadPoolIdleTime(20);
    MakePool();
    pool->SetMaxThreads(3);
    std::vector<DWORD> threads;
    for (int i = 0; i < 3; ++i) {
        pool->GetTaskProcessor()->Push(Blocking(&threads));
        EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    }
    EXPECT_EQ(pool->GetThreadCount(), 3u);
    EXPECT_EQ(std::set<DWORD>(threads.begin(), threads.end()).size(), 3u) << "three threads at once";

    // Idle again: two of the three retire (their contexts, with the sentinels, are released).
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(gone, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(gone, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(pool->GetThreadCount(), 1u);
}

TEST_F(ThreadPoolTest, WithMaximumOneThePoolNeverGrows)
{
    MakePool();
    pool->SetMaxThreads(0); // acts as 1
    EXPECT_EQ(pool->GetMaxThreads(), 1u);
    std::vector<DWORD> threads;
    pool->GetTaskProcessor()->Push(Blocking(&threads));
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(pool->GetThreadCount(), 1u);
    pool->GetTaskProcessor()->Push(Blocking(&threads));
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(threads[0], threads[1]);
}

TEST_F(ThreadPoolTest, MinimumAndMaximumKeepEachOtherInRange)
{
    MakePool();
    pool->SetMinThreads(0);
    EXPECT_EQ(pool->GetMinThreads(), 1u);
    pool->SetMaxThreads(2);
    pool->SetMinThreads(3);
    EXPECT_EQ(pool->GetMaxThreads(), 3u);
    EXPECT_EQ(pool->GetThreadCount(), 3u) << "threads started up to the new minimum";
    pool->SetMaxThreads(2);
    EXPECT_EQ(pool->GetMinThreads(), 2u);
}

TEST_F(ThreadPoolTest, ASerialProcessorRunsItsTasksInOrderOnOneDrain)
{
    MakePool();
    ComPtr<ITaskProcessorSerial> serial;
    pool->CreateSerialProcessor(&serial);
    std::vector<DWORD> threads;
    std::vector<int> order;
    serial->Push(Task([&] {
        threads.push_back(GetCurrentThreadId());
        ReleaseSemaphore(started, 1, nullptr);
        EXPECT_EQ(WaitForSingleObject(gate, kWaitLimitMs), WAIT_OBJECT_0);
        order.push_back(1);
    }));
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    // Pushed while the first runs: no second packet, so the same drain runs it right after.
    serial->Push(Task([&] {
        threads.push_back(GetCurrentThreadId());
        order.push_back(2);
        ReleaseSemaphore(started, 1, nullptr);
    }));
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
}

TEST_F(ThreadPoolTest, ASerialProcessorFedFromSeveralThreadsRunsEveryTaskOnceAloneAndInEachFeedersOrder)
{
    // Two feeders in full flow while the caller forces drains of its own now and then: the queue
    // changes hands between a feeder's push, a pool drain taking a batch and a forced drain.
    MakePool();
    pool->SetMinThreads(2);
    ComPtr<ITaskProcessorSerial> serial;
    pool->CreateSerialProcessor(&serial);
    constexpr int kFeeders = 2, kEach = 20000;
    std::vector<std::pair<int, int>> ran; // (feeder, sequence), written only by the running task
    std::atomic<int> running{0}, overlaps{0}, left{kFeeders * kEach};
    HANDLE allRan = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> feeders;
    for (int f = 0; f < kFeeders; ++f)
        feeders.emplace_back([&, f] {
            for (int i = 0; i < kEach; ++i)
                serial->Push(Task([&, f, i] {
                    if (running.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    ran.emplace_back(f, i);
                    running.fetch_sub(1);
                    if (left.fetch_sub(1) == 1)
                        SetEvent(allRan);
                }));
        });
    for (int i = 0; i < 50 && left.load() > 0; ++i) {
        EXPECT_TRUE(serial->Lock(true));
        serial->Unlock();
    }
    for (std::thread& t : feeders)
        t.join();
    ASSERT_EQ(WaitForSingleObject(allRan, kWaitLimitMs), WAIT_OBJECT_0);
    CloseHandle(allRan);
    ASSERT_TRUE(serial->Lock(false)) << "nothing is left queued";
    serial->Unlock();
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(ran.size(), size_t(kFeeders * kEach));
    std::vector<int> next(kFeeders, 0);
    for (const auto& [f, i] : ran) {
        ASSERT_EQ(i, next[f]) << "feeder " << f;
        ++next[f];
    }
}

TEST_F(ThreadPoolTest, TheSerialLockRefusesWhileTasksWaitAndAForcedLockRunsThemOnTheCaller)
{
    MakePool();
    ComPtr<ITaskProcessorSerial> serial;
    pool->CreateSerialProcessor(&serial);
    ASSERT_TRUE(serial->Lock(false)); // holding it keeps the pool from draining
    std::vector<DWORD> ranOn;
    serial->Push(Task([&] { ranOn.push_back(GetCurrentThreadId()); }));
    serial->Push(Task([&] { ranOn.push_back(GetCurrentThreadId()); }));
    EXPECT_FALSE(serial->Lock(false));
    EXPECT_TRUE(ranOn.empty());
    EXPECT_TRUE(serial->Lock(true));
    EXPECT_EQ(ranOn, (std::vector<DWORD>{GetCurrentThreadId(), GetCurrentThreadId()}));
    serial->Unlock();
    serial->Unlock();

    // A task of the processor that takes its own lock with force does not run the queue again.
    int runs = 0;
    serial->Push(Task([&] {
        ++runs;
        serial->Lock(true);
        serial->Unlock();
        ReleaseSemaphore(started, 1, nullptr);
    }));
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(runs, 1);
}

TEST_F(ThreadPoolTest, DelayedAndHandleTasksRunOnTheHomeThread)
{
    MakePool();
    ComPtr<IThreadCtx::IScheduleManual> done;
    ctx->CreateScheduleManual(&done);
    DWORD timerThread = 0, handleThread = 0;
    int cancelledRuns = 0;
    ComPtr<IUnknown> timerGuard, handleGuard, cancelled;
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);

    // Cancelled before the home thread saw it: never armed.
    pool->ScheduleTimer(0, Task([&] { ++cancelledRuns; }), cancelled.ReleaseAndGetAddressOf());
    cancelled.Reset();
    int ran = 0;
    auto finish = [&] {
        if (++ran == 2)
            done->Signal(true);
    };
    pool->ScheduleTimer(0, Task([&] {
        timerThread = GetCurrentThreadId();
        finish();
    }), timerGuard.ReleaseAndGetAddressOf());
    pool->ScheduleHandle(ev, nullptr, true, Task([&] {
        handleThread = GetCurrentThreadId();
        finish();
    }), handleGuard.ReleaseAndGetAddressOf());
    EXPECT_TRUE(done->Wait());
    done->Signal(false);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(timerThread, GetCurrentThreadId());
    EXPECT_EQ(handleThread, GetCurrentThreadId());
    EXPECT_EQ(cancelledRuns, 0);

    Raised r = RaisedBy([&] { pool->ScheduleTimer(5, nullptr, timerGuard.ReleaseAndGetAddressOf()); });
    EXPECT_EQ(r.hr, E_POINTER);
    EXPECT_EQ(r.iid, IThreadContainer::kIID);
    timerGuard.Reset();
    handleGuard.Reset();
    EXPECT_TRUE(ctx->RunSchedules()); // the cancellations reach the home thread
    CloseHandle(ev);
}

TEST_F(ThreadPoolTest, PoolThreadsSeeThePoolAsTheirContainerAndHoldThreadLocks)
{
    MakePool();
    struct Seen {
        IThreadContainer* container = nullptr;
        ICompletionPort* port = nullptr;
        IObjGuidMap* map = nullptr;
        bool lock = false;
    } seen;
    pool->GetTaskProcessor()->Push(Task([&] {
        ComPtr<IThreadContainer> c;
        GetThreadContainer(&c);
        seen.container = c.Get();
        seen.port = c->GetCompletionPort();
        seen.map = c->GetObjectMap();
        ComPtr<IUnknown> lock;
        c->LockThread(lock.ReleaseAndGetAddressOf());
        seen.lock = lock != nullptr;
        ReleaseSemaphore(started, 1, nullptr);
    }));
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_NE(seen.container, nullptr);
    EXPECT_EQ(seen.port, pool->GetCompletionPort());
    EXPECT_EQ(seen.map, pool->GetObjectMap());
    EXPECT_TRUE(seen.lock);
    ComPtr<IUnknown> mine;
    pool->LockThread(mine.ReleaseAndGetAddressOf());
    EXPECT_EQ(mine.Get(), nullptr) << "not a pool thread";
}

class CCompletion : public COverlappedBase {
public:
    explicit CCompletion(HANDLE done) : m_done(done) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = iid == IUnknown::kIID ? static_cast<IUnknown*>(this) : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    void OnComplete(BOOL ok, DWORD bytes, ULONG_PTR key) override
    {
        result = {ok, bytes, key, GetCurrentThreadId()};
        SetEvent(m_done);
        Release(); // the posted packet's reference passes to the operation
    }
    struct {
        BOOL ok;
        DWORD bytes;
        ULONG_PTR key;
        DWORD thread;
    } result{};

private:
    virtual ~CCompletion() = default;
    std::atomic<ULONG> m_refs{0};
    HANDLE m_done;
};

TEST_F(ThreadPoolTest, PostedCompletionsReachTheirOperationOnAPoolThread)
{
    MakePool();
    ICompletionPort* port = pool->GetCompletionPort();
    ASSERT_NE(port, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ComPtr<CCompletion> op(new CCompletion(done));
    EXPECT_EQ(OverlappedOf(op.Get()), &op->m_overlapped);
    port->Post(12, 34, op);
    EXPECT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(op->result.ok);
    EXPECT_EQ(op->result.bytes, 12u);
    EXPECT_EQ(op->result.key, 34u);
    EXPECT_NE(op->result.thread, GetCurrentThreadId());

    for (const Raised& r : {RaisedBy([&] { port->Post(0, 0, nullptr); }),
                            RaisedBy([&] { port->Associate(INVALID_HANDLE_VALUE, 0); })}) {
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.iid, ICompletionPort::kIID);
    }
    EXPECT_EQ(RaisedBy([&] { port->Associate(INVALID_HANDLE_VALUE, 0); }).hr, E_INVALIDARG);
    CloseHandle(done);
}

TEST_F(ThreadPoolTest, ShutdownLeavesAStuckThreadRunningAndItsStateLivesUntilItEnds)
{
    MakePool();
    pool->SetMaxThreads(1);
    pool->GetTaskProcessor()->Push(Blocking());
    EXPECT_EQ(WaitForSingleObject(started, kWaitLimitMs), WAIT_OBJECT_0);
    pool.Reset(); // gives up on the stuck thread after the shutdown budget (a second per thread)
    EXPECT_EQ(WaitThreadPoolsEnded(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stuck thread holds the state";
    SetEvent(gate);
    EXPECT_EQ(WaitThreadPoolsEnded(kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(gone, kWaitLimitMs), WAIT_OBJECT_0) << "its context was released";
}

} // namespace
