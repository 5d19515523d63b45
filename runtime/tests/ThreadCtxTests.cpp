#include "platform/threads/Sync.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"
#include "runtime/tests/ThreadTestSupport.h"

#include <string>
#include <vector>

using namespace SYSUtils;
using namespace thread_tests;

namespace {

using Timer = ComPtr<IThreadCtx::IScheduleTimer>;
using Handle = ComPtr<IThreadCtx::IScheduleHandle>;
using Manual = ComPtr<IThreadCtx::IScheduleManual>;

class TickOffsetScope {
public:
    TickOffsetScope() : m_saved(win::GetTickOffset()) {}
    ~TickOffsetScope() { win::SetTickOffset(m_saved); }

private:
    int64_t m_saved;
};

class ThreadCtxTest : public RuntimeThreads {
protected:
    Timer MakeTimer(std::function<bool()> fn = nullptr)
    {
        Timer t;
        ctx->CreateScheduleTimer(&t);
        if (fn)
            t->SetEvents(Sink(std::move(fn)));
        return t;
    }
    Manual MakeManual(std::function<bool()> fn = nullptr)
    {
        Manual m;
        ctx->CreateScheduleManual(&m);
        if (fn)
            m->SetEvents(Sink(std::move(fn)));
        return m;
    }
    Handle MakeHandle(HANDLE h, std::function<bool()> fn = nullptr)
    {
        Handle s;
        ctx->CreateScheduleHandle(&s);
        if (fn)
            s->SetEvents(Sink(std::move(fn)));
        s->SetHandle(h);
        return s;
    }
};

TEST_F(ThreadCtxTest, TimersFireInExpiryOrderOnBothSidesOfTheWrap)
{
    TickOffsetScope offset;
    win::SetTickOffset(win::TickOffsetFor(0xFFFFFF00u));
    std::vector<std::string> fired;
    auto rec = [&](const char* name) {
        return [&fired, name] {
            fired.push_back(name);
            return true;
        };
    };
    // Armed out of order: after the wrap, just before it, earlier before it.
    Timer afterWrap = MakeTimer(rec("after-wrap"));
    Timer beforeWrap = MakeTimer(rec("before-wrap"));
    Timer earliest = MakeTimer(rec("earliest"));
    afterWrap->Set(0x200);
    beforeWrap->Set(0x80);
    earliest->Set(0x40);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_TRUE(fired.empty()) << "nothing is due yet";

    win::SetTickOffset(win::GetTickOffset() + 0x1000); // the clock passes the wrap and all three
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(fired, (std::vector<std::string>{"earliest", "before-wrap", "after-wrap"}));
    EXPECT_EQ(afterWrap->GetRemaining(), INFINITE) << "one-shot";
}

TEST_F(ThreadCtxTest, TimerSetAndRemainingRules)
{
    int fired = 0;
    Timer t = MakeTimer([&] {
        ++fired;
        return true;
    });
    EXPECT_EQ(t->GetRemaining(), INFINITE);
    t->Set(1000);
    EXPECT_LE(t->GetRemaining(), 999u);
    EXPECT_GT(t->GetRemaining(), 0u);
    t->Set(0xFFFFFFFF); // only disarms
    EXPECT_EQ(t->GetRemaining(), INFINITE);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(fired, 0);

    t->Set(0);
    EXPECT_EQ(t->GetRemaining(), 0u);
    // A timer set with 0 fires at the next step with nothing of higher priority ready.
    Timer done = MakeTimer();
    done->Set(5);
    EXPECT_TRUE(done->Wait());
    EXPECT_EQ(fired, 1);
}

TEST_F(ThreadCtxTest, ASignalledManualScheduleStarvesTheKernelWaitUntilReset)
{
    std::vector<std::string> log;
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    Manual first, second;
    first = MakeManual([&] {
        log.push_back("first");
        if (log.size() == 3)
            first->Signal(false);
        return true;
    });
    second = MakeManual([&] {
        log.push_back("second");
        second->Signal(false);
        return true;
    });
    Handle h = MakeHandle(ev, [&] {
        log.push_back("handle");
        ResetEvent(ev);
        return true;
    });
    ctx->GetTaskProcessor()->Push(Task([&] { log.push_back("task"); }));
    first->Signal(true);
    second->Signal(true);
    EXPECT_TRUE(first->IsSignalled());

    EXPECT_TRUE(ctx->RunSchedules());
    ASSERT_GE(log.size(), 4u);
    // Nothing behind the kernel wait ran while a manual schedule stayed signalled, and the second
    // waited for the first to be reset.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"first", "first", "first", "second"}));
    EXPECT_EQ(log.size(), 6u);
    CloseHandle(ev);
}

TEST_F(ThreadCtxTest, AHundredHandleSchedulesAreAllSeenIncludingTheFirstLeftOutOfTheArray)
{
    constexpr int kCount = 100;
    std::vector<HANDLE> events(kCount);
    std::vector<Handle> schedules(kCount);
    std::vector<int> seen;
    Manual done = MakeManual();
    for (int i = 0; i < kCount; ++i) {
        events[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        schedules[i] = MakeHandle(events[i], [&, i] {
            seen.push_back(i);
            schedules[i]->SetHandle(nullptr); // once is enough
            if (seen.size() == 1 || seen.size() == kCount)
                done->Signal(true);
            return true;
        });
    }
    // Each new handle schedule goes to the head of the list, and the array takes 63 from the head:
    // schedule 36 is the first one left out.
    SetEvent(events[36]);
    ASSERT_TRUE(done->Wait());
    EXPECT_EQ(seen, std::vector<int>{36});

    done->Signal(false);
    for (HANDLE e : events)
        SetEvent(e);
    ASSERT_TRUE(done->Wait());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCount));
    for (HANDLE e : events)
        CloseHandle(e);
}

TEST_F(ThreadCtxTest, ACompletedScheduleEndsTheWaitOfAnotherUntilItIsWaitedFor)
{
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    Handle signalled = MakeHandle(ev); // no sink: completes when it fires
    Manual other = MakeManual();
    EXPECT_FALSE(other->Wait()) << "the handle schedule completed first";
    EXPECT_FALSE(other->Wait()) << "it stays pending at the head";
    signalled->SetHandle(nullptr);
    EXPECT_TRUE(signalled->Wait());
    other->Signal(true);
    EXPECT_TRUE(other->Wait());
    CloseHandle(ev);
}

TEST_F(ThreadCtxTest, ASinkThatThrowsCompletesItsSchedule)
{
    Timer t = MakeTimer([]() -> bool { throw std::runtime_error("sink failed"); });
    t->Set(0);
    EXPECT_TRUE(t->Wait());
}

TEST_F(ThreadCtxTest, ATaskPushedFromAnotherThreadRunsOnTheOwnerInsideAStep)
{
    ITaskProcessor* processor = ctx->GetTaskProcessor();
    const DWORD owner = GetCurrentThreadId();
    DWORD ranOn = 0;
    bool ranDuringPush = false;
    RunOnThread([&] {
        processor->Push(Task([&] { ranOn = GetCurrentThreadId(); }));
        ranDuringPush = ranOn != 0;
    });
    EXPECT_FALSE(ranDuringPush);
    EXPECT_EQ(ranOn, 0u);
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(ranOn, owner);
}

TEST_F(ThreadCtxTest, TasksRunInPushOrderAndAThrowingTaskDoesNotStopTheOthers)
{
    std::vector<int> order;
    ITaskProcessor* p = ctx->GetTaskProcessor();
    p->Push(Task([&] { order.push_back(1); }));
    p->Push(Task([&] { throw std::runtime_error("task failed"); }));
    p->Push(Task([&] { order.push_back(3); }));
    EXPECT_TRUE(ctx->RunSchedules());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST_F(ThreadCtxTest, NestedWaitsInsideASinkServeTheSameThread)
{
    std::vector<std::string> log;
    Timer inner = MakeTimer([&] {
        log.push_back("inner");
        return false;
    });
    Timer outer = MakeTimer([&] {
        log.push_back("outer-begins");
        inner->Set(0);
        EXPECT_TRUE(inner->Wait());
        log.push_back("outer-ends");
        return false;
    });
    outer->Set(0);
    EXPECT_TRUE(outer->Wait());
    EXPECT_EQ(log, (std::vector<std::string>{"outer-begins", "inner", "outer-ends"}));
}

TEST_F(ThreadCtxTest, ReleaseThreadInsideASinkEndsEveryWaitAndDestroysTheDataAtTheOutermost)
{
    LONG usesBefore = 0, usesInside = 0, usesAfter = 0;
    bool innerResult = true, outerResult = true, detachedWait = true;
    DWORD detachedRemaining = 0;
    RunOnThread([&] {
        ComPtr<IThreadCtx> c;
        GetThreadCtx(&c);
        usesBefore = ThreadCtxUseCount();
        Timer keep, inner, outer;
        c->CreateScheduleTimer(&keep);
        c->CreateScheduleTimer(&inner);
        c->CreateScheduleTimer(&outer);
        usesInside = ThreadCtxUseCount();
        inner->SetEvents(Sink([&] {
            c->ReleaseThread();
            return true;
        }));
        outer->SetEvents(Sink([&] {
            inner->Set(0);
            innerResult = inner->Wait();
            EXPECT_EQ(ThreadCtxUseCount(), usesInside) << "the data lives while a wait runs";
            return true;
        }));
        outer->Set(0);
        outerResult = outer->Wait();
        usesAfter = ThreadCtxUseCount();
        keep->Set(10);
        detachedRemaining = keep->GetRemaining();
        detachedWait = keep->Wait();
    });
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(outerResult);
    EXPECT_EQ(usesInside, usesBefore + 1);
    EXPECT_EQ(usesAfter, usesBefore);
    EXPECT_EQ(detachedRemaining, INFINITE);
    EXPECT_FALSE(detachedWait);
}

TEST_F(ThreadCtxTest, UseFromAnotherThreadRaisesUnexpectedWithTheContextIid)
{
    Timer t = MakeTimer();
    Raised set, release;
    RunOnThread([&] {
        set = RaisedBy([&] { t->Set(5); });
        release = RaisedBy([&] { t->Release(); });
    });
    for (const Raised* r : {&set, &release}) {
        EXPECT_TRUE(r->raised);
        EXPECT_EQ(r->hr, E_UNEXPECTED);
        EXPECT_EQ(r->iid, IThreadCtx::kIID);
    }
}

TEST_F(ThreadCtxTest, AScheduleOfAnEndedThreadIsReleasedFromAnyThread)
{
    IThreadCtx::IScheduleTimer* orphan = nullptr;
    RunOnContextThread([&] {
        ComPtr<IThreadCtx> c;
        GetThreadCtx(&c);
        c->CreateScheduleTimer(&orphan);
        orphan->SetEvents(Sink([] { return true; }));
        orphan->Set(100);
    });
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(RaisedBy([&] { EXPECT_EQ(orphan->Release(), 0u); }).raised);
}

TEST_F(ThreadCtxTest, RunSchedulesOnAThreadWithoutDataReportsTrue)
{
    bool result = false;
    LONG before = ThreadCtxUseCount(), during = 0;
    RunOnThread([&] {
        result = ctx->RunSchedules();
        during = ThreadCtxUseCount();
        ctx->ReleaseThread();
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(during, before) << "neither made data";
}

TEST_F(ThreadCtxTest, AnApcScheduleFiresAfterAnApcRanInTheWait)
{
    ComPtr<IThreadCtx::ISchedule> apc;
    ctx->CreateScheduleApc(&apc);
    Manual done = MakeManual();
    bool apcRan = false;
    int sinkCalls = 0;
    apc->SetEvents(Sink([&] {
        ++sinkCalls;
        EXPECT_TRUE(apcRan);
        done->Signal(true);
        return true;
    }));
    void* apcIface = nullptr;
    EXPECT_EQ(apc->QueryInterface(IThreadCtx::IScheduleTimer::kIID, &apcIface), E_NOINTERFACE);
    RunOnThread([&, rec = win::CurrentThreadRecord()] { rec->QueueApc([&] { apcRan = true; }); });
    EXPECT_TRUE(done->Wait());
    EXPECT_EQ(sinkCalls, 1);
}

// A message sink that also filters: it sees each message before its window does.
class CFilterSink : public CFnSink, public IThreadCtx::IMsgFilter {
public:
    CFilterSink(std::vector<std::string>& log) : CFnSink([&log] {
        log.push_back("sink");
        return true;
    }), m_log(log)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IThreadCtx::IMsgFilter::kIID) {
            *out = static_cast<IThreadCtx::IMsgFilter*>(this);
            CFnSink::AddRef();
            return S_OK;
        }
        return CFnSink::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return CFnSink::AddRef(); }
    ULONG Release() override { return CFnSink::Release(); }
    void Reserved() override {}
    void PreDispatch(MSG* msg) override { m_log.push_back("filter " + std::to_string(msg->message)); }

private:
    std::vector<std::string>& m_log;
};

TEST_F(ThreadCtxTest, MessagesAreFilteredDispatchedAndThenReportedToMessageSchedules)
{
    std::vector<std::string> log;
    HWND hwnd = win::CreateWindowId([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        log.push_back("window " + std::to_string(msg));
        return 0;
    });
    ComPtr<IThreadCtx::ISchedule> msgs;
    ctx->CreateScheduleMsg(&msgs);
    ComPtr<IThreadCtx::IEvents> sink(static_cast<CFnSink*>(new CFilterSink(log)));
    msgs->SetEvents(sink);
    RunOnThread([&] { PostMessageW(hwnd, WM_USER + 7, 0, 0); });
    EXPECT_TRUE(ctx->RunSchedules());
    const std::string id = std::to_string(WM_USER + 7);
    EXPECT_EQ(log, (std::vector<std::string>{"filter " + id, "window " + id, "sink"}));
    msgs->SetEvents(nullptr);
    win::DestroyWindowId(hwnd);
}

TEST_F(ThreadCtxTest, TheThreadValueKeepsOnePointerPerThread)
{
    int mine = 0;
    ctx->SetThreadValue(&mine);
    void* theirs = &mine;
    RunOnContextThread([&] { theirs = ctx->GetThreadValue(); });
    EXPECT_EQ(theirs, nullptr);
    EXPECT_EQ(ctx->GetThreadValue(), &mine);
    ctx->SetThreadValue(nullptr);
}

} // namespace
