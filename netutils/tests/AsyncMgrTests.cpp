#include "netutils/AsyncMgr.h"
#include "platform/threads/Sync.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr DWORD kWaitLimitMs = 20000; // hang guard; no result depends on it

// A job receiver that runs a function for every packet and counts what it got.
class CJob : public CIoHandle {
public:
    explicit CJob(std::function<void(BOOL, DWORD, CAObject*)> fn = {}) : m_fn(std::move(fn)) {}
    ~CJob() override
    {
        if (onDestroy)
            SetEvent(onDestroy);
    }
    void OnProcessCompletion(BOOL bRes, DWORD dwBytes, CObjPtr<CAObject> payload) override
    {
        if (m_fn)
            m_fn(bRes, dwBytes, payload.Get());
        ++calls;
    }
    std::atomic<int> calls{0};
    HANDLE onDestroy = nullptr; // set when the job goes

private:
    std::function<void(BOOL, DWORD, CAObject*)> m_fn;
};

class CCounted : public CAObject {
public:
    explicit CCounted(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
    ~CCounted() override { --m_alive; }

private:
    std::atomic<int>& m_alive;
};

struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
    bool Wait(DWORD ms = kWaitLimitMs) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(h); }
};

// Every socket of the process completes on the one installed manager: a second user (a second
// media-session client beside the embedded server's owner) shares it, and only the last user's release
// takes it away, so no user's open sockets lose their port.
TEST(AsyncMgr, SocketLayerUsersShareOneManagerUntilTheLastLeaves)
{
    ASSERT_FALSE(CurrentAsyncMgr());
    ASSERT_TRUE(SockApiInitialize());
    CObjPtr<CAsyncMgr> first = CurrentAsyncMgr();
    ASSERT_TRUE(first && first->GetPort());
    ASSERT_TRUE(SockApiInitialize());
    EXPECT_EQ(CurrentAsyncMgr().Get(), first.Get());
    SockApiUninitialize();
    EXPECT_EQ(CurrentAsyncMgr().Get(), first.Get());
    EXPECT_TRUE(first->GetPort()) << "still running for the remaining user";
    first = nullptr;
    SockApiUninitialize();
    EXPECT_FALSE(CurrentAsyncMgr());
    SockApiUninitialize(); // one too many changes nothing
    EXPECT_FALSE(CurrentAsyncMgr());
    EXPECT_EQ(WaitAsyncWorkersEnded(kWaitLimitMs), DWORD(WAIT_OBJECT_0));
}

TEST(AsyncMgr, WorkerCountZeroMeansOnePerProcessor)
{
    CObjPtr<CAsyncMgr> perCpu = new CAsyncMgr(0);
    EXPECT_EQ(perCpu->GetWorkerCount(), std::max(1u, std::thread::hardware_concurrency()));
    CObjPtr<CAsyncMgr> two = new CAsyncMgr(2);
    EXPECT_EQ(two->GetWorkerCount(), 2u);
    EXPECT_NE(two->GetPort(), nullptr);
    two->zTerminate();
    EXPECT_EQ(two->GetPort(), nullptr);
    two->zTerminate(); // nothing left to do
    CObjPtr<CJob> job = new CJob;
    EXPECT_FALSE(two->PostStatus(job, nullptr));
    EXPECT_EQ(job->RefCountObj(), 1);
}

TEST(AsyncMgr, PostedJobsRunWithTheirPayloadAndSignalTheirEventAfterward)
{
    CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(2);
    std::atomic<int> alive{0};
    Event gate;
    std::atomic<bool> returned{false};
    CObjPtr<CJob> job = new CJob([&](BOOL bRes, DWORD bytes, CAObject* payload) {
        EXPECT_TRUE(bRes);
        EXPECT_EQ(bytes, 0u);
        EXPECT_NE(payload, nullptr);
        gate.Wait();
        returned = true;
    });
    EXPECT_FALSE(mgr->PostStatus(nullptr, nullptr));

    auto* record = new OVERLAPPEDEX(CObjPtr<CAObject>(new CCounted(alive)));
    record->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = nullptr;
    ASSERT_TRUE(DuplicateHandleSimple(record->hEvent, &done));
    ASSERT_TRUE(mgr->PostStatus(job, record));
    record->Release(); // the packet holds the record now
    EXPECT_NE(WaitForSingleObject(done, 50), WAIT_OBJECT_0); // the handler is still held
    gate.Set();
    ASSERT_EQ(WaitForSingleObject(done, kWaitLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(returned);
    CloseHandle(done);
    mgr = nullptr; // joins the workers: every packet reference is given back
    EXPECT_EQ(job->calls, 1);
    EXPECT_EQ(job->RefCountObj(), 1);
    EXPECT_EQ(alive, 0);
}

TEST(AsyncMgr, AThrowingHandlerDoesNotStopItsWorker)
{
    CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(1);
    Event second;
    std::atomic<int> n{0};
    CObjPtr<CJob> job = new CJob([&](BOOL, DWORD, CAObject*) {
        if (++n == 1)
            throw 42;
        second.Set();
    });
    ASSERT_TRUE(mgr->PostStatus(job, nullptr));
    ASSERT_TRUE(mgr->PostStatus(job, nullptr));
    EXPECT_TRUE(second.Wait());
    mgr = nullptr;
    EXPECT_EQ(job->RefCountObj(), 1);
}

TEST(AsyncMgr, HandlersMayPostToTheirOwnManager)
{
    CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(2);
    Event last;
    std::atomic<int> n{0};
    CJob* self = nullptr;
    CObjPtr<CJob> job = new CJob([&](BOOL, DWORD, CAObject*) {
        if (++n < 100)
            EXPECT_TRUE(mgr->PostStatus(self, nullptr));
        else
            last.Set();
    });
    self = job.Get();
    ASSERT_TRUE(mgr->PostStatus(job, nullptr));
    EXPECT_TRUE(last.Wait());
    mgr->zTerminate();
    EXPECT_EQ(n, 100);
}

class AsyncMgrLogTest : public log_tests::LogTest {};

// A worker held in its handler past the stop limit is let go, not killed: the manager's shutdown ends
// while the handler still waits, with the warning, and the worker finishes its packet later without
// leaking.
TEST_F(AsyncMgrLogTest, AWorkerHeldPastTheStopLimitIsLetGo)
{
    LogInit();
    { CObjPtr<CAsyncMgr> idle = new CAsyncMgr(2); } // idle workers end at their stop packets, unlogged
    std::atomic<int> alive{0};
    Event entered, release, jobGone;
    std::atomic<bool> released{false};
    {
        CObjPtr<CJob> job = new CJob([&](BOOL, DWORD, CAObject*) {
            entered.Set();
            released = release.Wait(); // held until the manager is gone
        });
        job->onDestroy = jobGone.h;
        CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(1);
        auto* record = new OVERLAPPEDEX(CObjPtr<CAObject>(new CCounted(alive)));
        ASSERT_TRUE(mgr->PostStatus(job, record));
        record->Release();
        ASSERT_TRUE(entered.Wait());
        mgr = nullptr; // returns after the stop limit although the handler still runs
        EXPECT_EQ(alive, 1);
    }
    release.Set();
    ASSERT_TRUE(jobGone.Wait()); // the worker gave the packet's references back
    EXPECT_TRUE(released);
    EXPECT_EQ(alive, 0);
    // The worker let go still logs its end: it is waited for before the log goes.
    ASSERT_EQ(WaitAsyncWorkersEnded(kWaitLimitMs), DWORD(WAIT_OBJECT_0));
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    int warned = 0;
    for (const auto& r : log.records)
        if (r.text == u"CAcyncMgr::zTerminate -> TerminateThread") {
            ++warned;
            EXPECT_EQ(r.level, uint32_t(LOG_WARNING));
            EXPECT_EQ(r.file, u"AsyncMgr");
        }
    EXPECT_EQ(warned, 1);
}

// The last reference to a manager may go inside one of its own handlers: that worker does not wait
// for itself (no stop-limit warning), the other ends at once, and the caller's own worker ends at its
// stop packet once the handler returns.
TEST_F(AsyncMgrLogTest, TheLastReferenceMayGoOnItsOwnWorker)
{
    LogInit();
    Event posted, dropped;
    CObjPtr<CAsyncMgr> slot = new CAsyncMgr(2);
    CObjPtr<CJob> job = new CJob([&](BOOL, DWORD, CAObject*) {
        posted.Wait();
        CObjPtr<CAsyncMgr> last = std::move(slot);
        last = nullptr; // terminates the manager here, on its worker
        dropped.Set();
    });
    ASSERT_TRUE(slot->PostStatus(job, nullptr));
    posted.Set();
    ASSERT_TRUE(dropped.Wait());
    ASSERT_EQ(WaitAsyncWorkersEnded(kWaitLimitMs), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(job->calls, 1);
    EXPECT_EQ(job->RefCountObj(), 1) << "the packet's reference was given back";
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    int warned = 0, ended = 0;
    for (const auto& r : log.records) {
        warned += r.text == u"CAcyncMgr::zTerminate -> TerminateThread";
        ended += r.text == u"CAcyncMgr::IoCompProc -> finis thread loop";
    }
    EXPECT_EQ(warned, 0);
    EXPECT_EQ(ended, 2);
}

} // namespace
