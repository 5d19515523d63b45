#include "ServicesTestSupport.h"

#include "services/MainDlg.h"
#include "runtime/ThreadCtx.h"
#include "testing/WaitLimit.h"
#include "testing/ScriptedHosts.h"

#include <chrono>
#include <future>
#include <stdexcept>

using namespace services_tests;

namespace {

class NetUsageTest : public ServicesTest {
protected:
    static GUID Key(uint8_t n)
    {
        GUID g = MakeGuid("6D1C0000-0000-4000-8000-000000000000");
        g.Data4[7] = n;
        return g;
    }
};

// An activity whose worker context is stored by its first task, as downloads and SOAP requests do.
class TestRequest : public CTaskINet {
public:
    explicit TestRequest(std::atomic<bool>& gone) : m_gone(gone) {}
    void Run(IUnknown* context) override
    {
        if (!context)
            WorkerObjectMap()->Set(m_key, ComPtr<IUnknown>(static_cast<CUnknownGeneric*>(new TestContext(m_gone, -1))));
    }

private:
    std::atomic<bool>& m_gone;
};

TEST_P(NetUsageTest, ResultsQueuedBeforeAnAbortAreDropped)
{
    NetUsage usage;
    usage.Init(Key(1));
    ComPtr<CUIMarshal> token(usage.GetToken());
    std::atomic<bool> contextGone{false};
    int results = 0;

    // The worker stores the requester's context and posts a result; the GUI thread waits until the
    // result is queued before it aborts.
    std::promise<void> posted;
    ComPtr<FnTaskEx> request(new FnTaskEx([&](IUnknown* context) {
        EXPECT_EQ(context, nullptr);
        request->StoreContext(ComPtr<IUnknown>(static_cast<CUnknownGeneric*>(new TestContext(contextGone, -1))));
        request->GetOwner()->PostGuiTask(MakeTask([&] { ++results; }));
        posted.set_value();
    }));
    request->PostToWorker(usage);
    ASSERT_EQ(posted.get_future().wait_for(std::chrono::milliseconds(testsupport::kWaitLimitMs)), std::future_status::ready);
    EXPECT_EQ(queue->PendingCount(), 1u);

    usage.Abort();
    EXPECT_FALSE(token->IsAlive());
    EXPECT_EQ(usage.GetToken(), nullptr);
    token->PostGuiTask(MakeTask([&] { ++results; })); // after the abort: never queued
    EXPECT_EQ(queue->PendingCount(), 1u);

    WorkerBarrier(); // the kill ran after the request's task; the queued result came round too
    EXPECT_TRUE(contextGone);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(queue->PendingCount(), 0u);

    usage.Abort(); // a second abort does nothing
    EXPECT_EQ(usage.GetToken(), nullptr);
}

TEST_P(NetUsageTest, TasksFindTheirRequestersContextUntilItIsKilled)
{
    NetUsage usage;
    usage.Init(Key(2));
    std::atomic<bool> gone{false};
    IUnknown* stored = nullptr;
    IUnknown* seen = nullptr;
    ComPtr<FnTaskEx> first(new FnTaskEx([&](IUnknown*) {
        auto* c = new TestContext(gone, -1);
        stored = static_cast<CUnknownGeneric*>(c);
        first->StoreContext(stored);
    }));
    ComPtr<CTaskEx> second(new FnTaskEx([&](IUnknown* context) { seen = context; }));
    first->PostToWorker(usage);
    second->PostToWorker(usage);
    usage.Abort();
    IUnknown* afterKill = reinterpret_cast<IUnknown*>(1);
    NetUsage other;
    other.Init(Key(2)); // same key, new token: the context is gone by now
    ComPtr<CTaskEx> third(new FnTaskEx([&](IUnknown* context) { afterKill = context; }));
    third->PostToWorker(other);
    WorkerBarrier();
    EXPECT_EQ(seen, stored);
    EXPECT_TRUE(gone);
    EXPECT_EQ(afterKill, nullptr);
    other.Abort();
    WorkerBarrier();
}

TEST_P(NetUsageTest, AbortWithTheZeroKeyPostsNothingToTheWorker)
{
    NetUsage usage;
    usage.Init(GUID_NULL);
    ComPtr<CUIMarshal> token(usage.GetToken());
    usage.Abort();
    EXPECT_FALSE(token->IsAlive());
    EXPECT_EQ(WorkerRuntime::Instance()->Worker(), nullptr) << "no worker was needed";
}

TEST_P(NetUsageTest, StartingAgainAbortsThePreviousActivity)
{
    NetUsage usage;
    std::atomic<bool> firstGone{false}, secondGone{false};
    ComPtr<TestRequest> first(new TestRequest(firstGone));
    first->Start(usage);
    ComPtr<CUIMarshal> firstToken(usage.GetToken());
    EXPECT_TRUE(firstToken->GetKey() == first->GetKey());

    ComPtr<TestRequest> second(new TestRequest(secondGone));
    second->Start(usage);
    EXPECT_FALSE(firstToken->IsAlive());
    EXPECT_FALSE(second->GetKey() == first->GetKey());
    EXPECT_TRUE(usage.GetToken()->GetKey() == second->GetKey());

    WorkerBarrier();
    EXPECT_TRUE(firstGone) << "killed after its own task";
    EXPECT_FALSE(secondGone);
    usage.Abort();
    WorkerBarrier();
    EXPECT_TRUE(secondGone);
}

TEST_P(NetUsageTest, AHolderThatGoesAbortsItsActivity)
{
    std::atomic<bool> gone{false};
    ComPtr<CUIMarshal> token;
    {
        NetUsage usage;
        ComPtr<TestRequest> request(new TestRequest(gone));
        request->Start(usage);
        token = usage.GetToken();
    }
    EXPECT_FALSE(token->IsAlive()); // nothing more reaches the requester that went
    WorkerBarrier();
    EXPECT_TRUE(gone);
}

TEST_P(NetUsageTest, SoftAbortKeepsOnlyRequestsWaitingForTheirReply)
{
    struct Case {
        int keep;
        bool survives;
    } cases[] = {{1, true}, {0, false}, {-1, false}};
    for (const auto& c : cases) {
        NetUsage usage;
        usage.Init(Key(3));
        ComPtr<CUIMarshal> token(usage.GetToken());
        std::atomic<bool> gone{false};
        ComPtr<FnTaskEx> store(new FnTaskEx([&](IUnknown*) {
            store->StoreContext(ComPtr<IUnknown>(static_cast<CUnknownGeneric*>(new TestContext(gone, c.keep))));
        }));
        store->PostToWorker(usage);
        usage.SoftAbort();
        WorkerBarrier();
        EXPECT_EQ(!gone, c.survives) << "keep " << c.keep;
        EXPECT_TRUE(token->IsAlive()) << "a soft abort leaves the token alive";
        usage.Abort();
        WorkerBarrier();
        EXPECT_TRUE(gone);
    }
}

// The sign-out is asked for on the worker: its count is atomic.
struct CountingSignOutHost : velmo_test::ScriptedMainDlgHost {
    std::atomic<int> signOuts{0};
    CVelmoDlg* MainDlg() override { return reinterpret_cast<CVelmoDlg*>(this); }
    void DisconnectAll(CVelmoDlg*) override { ++signOuts; }
};

// A plain runtime task (not a CTaskEx) that fails on the worker.
class FailingPlainTask : public SYSUtils::ITaskProcessor::ITask {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IUnknown::kIID && iid != ITask::kIID)
            return E_NOINTERFACE;
        *out = static_cast<ITask*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    void Execute() override { SYSUtils::RaiseHResult(E_ACCESSDENIED); }

private:
    virtual ~FailingPlainTask() = default;
    std::atomic<ULONG> m_refs{0};
};

TEST_P(NetUsageTest, WorkerErrorsReachTheGuiThreadAndTheWorkerGoesOn)
{
    CountingSignOutHost host;
    SetMainDlgHost(&host);
    NetUsage usage;
    usage.Init(Key(4));

    // Silent by default.
    ComPtr<CTaskEx> failing(new FnTaskEx([](IUnknown*) { throw std::runtime_error("worker task failed"); }));
    failing->PostToWorker(usage);
    WorkerBarrier();
    EXPECT_EQ(host.signOuts, 0);

    SetDumpErrors(1);
    ComPtr<CTaskEx> again(new FnTaskEx([](IUnknown*) { SYSUtils::RaiseHResult(E_FAIL); }));
    again->PostToWorker(usage);
    WorkerBarrier();
    EXPECT_EQ(host.signOuts, 1) << "a CTaskEx error signs out";

    // Other tasks on the worker reach the filter installed by the worker's first task.
    WorkerRuntime::Instance()->Worker()->Push(ComPtr<SYSUtils::ITaskProcessor::ITask>(new FailingPlainTask));
    WorkerBarrier();
    EXPECT_EQ(host.signOuts, 2) << "the worker's error filter takes the same path";

    usage.Abort();
    SetMainDlgHost(nullptr);
}

TEST_P(NetUsageTest, CommandsWithoutARequesterStillRun)
{
    std::atomic<bool> ran{false};
    CUIMarshal* owner = nullptr;
    ComPtr<FnTaskEx> command(new FnTaskEx([&](IUnknown* context) {
        EXPECT_EQ(context, nullptr);
        ran = true;
    }));
    PostWorkerCommand(command);
    owner = command->GetOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(owner->IsAlive()) << "the temporary token is aborted at once";
    WorkerBarrier();
    EXPECT_TRUE(ran) << "a dead token does not stop a worker task";
}

TEST_P(NetUsageTest, ActivityRecordsMarkInitAndAbort)
{
    // The records only last for the call: nothing is left behind on the GUI thread.
    SYSUtils::IThreadCtx* ctx = WorkerRuntime::Instance()->ThreadCtx();
    void* before = ctx->GetThreadValue();
    NetUsage usage;
    usage.Init(GUID_NULL);
    usage.Abort();
    EXPECT_EQ(ctx->GetThreadValue(), before);
}

TEST_P(NetUsageTest, StoppingTheWorkerRuntimeRunsWhatWasQueued)
{
    NetUsage none;
    std::atomic<bool> ran{false};
    ComPtr<CTaskEx> last(new FnTaskEx([&](IUnknown*) { ran = true; }));
    last->PostToWorker(none);
    DestroyGuiTaskQueue();
    DestroyWorkerRuntime();
    EXPECT_TRUE(ran);
    EXPECT_EQ(WorkerRuntime::Instance(), nullptr);
    ComPtr<CTaskEx> refused(new FnTaskEx([](IUnknown*) {}));
    EXPECT_THROW(refused->PostToWorker(none), SYSUtils::SYSUtilsException);
}

INSTANTIATE_ON_BOTH_LOOPS(NetUsageTest);

} // namespace
