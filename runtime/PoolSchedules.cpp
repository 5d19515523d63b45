#include "runtime/PoolSchedules.h"

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/ThreadCtx.h"

#include <atomic>

namespace SYSUtils {

namespace {

// The two faces of a pool schedule: the sink of the schedule on the home thread, and the task that
// creates (or, once cancelled, releases) that schedule there.
class CScheduleExCombo : public CImplUncounted<IThreadCtx::IEvents> {
public:
    class CTaskFace : public ITaskProcessor::ITask {
    public:
        explicit CTaskFace(CScheduleExCombo* combo) : m_combo(combo) {}
        HRESULT QueryInterface(REFIID iid, void** out) override { return m_combo->QueryInterface(iid, out); }
        ULONG AddRef() override { return m_combo->AddRef(); }
        ULONG Release() override { return m_combo->Release(); }
        void Execute() override { m_combo->ExecuteOnHome(); }

    private:
        CScheduleExCombo* m_combo;
    };

    explicit CScheduleExCombo(ITaskProcessor::ITask* task) : m_task(task) {}

    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IThreadCtx::IEvents::kIID)
            return static_cast<IThreadCtx::IEvents*>(this);
        if (iid == ITaskProcessor::ITask::kIID)
            return static_cast<ITaskProcessor::ITask*>(&m_face);
        return nullptr;
    }

    ITaskProcessor::ITask* TaskFace() { return &m_face; }
    // Marks the combo cancelled; false when it already was.
    bool Cancel() { return !m_cancelled.exchange(true); }

    void ExecuteOnHome()
    {
        if (m_cancelled.load()) {
            m_schedule.Reset();
            return;
        }
        if (m_schedule)
            return;
        ComPtr<IThreadCtx> ctx;
        GetThreadCtx(&ctx);
        m_schedule = Arm(ctx);
        m_schedule->SetEvents(this);
    }

protected:
    ~CScheduleExCombo() override = default;
    virtual ComPtr<IThreadCtx::ISchedule> Arm(IThreadCtx* ctx) = 0;

    ComPtr<ITaskProcessor::ITask> m_task;
    CTaskFace m_face{this};
    ComPtr<IThreadCtx::ISchedule> m_schedule; // home thread only
    std::atomic<bool> m_cancelled{false};
};

class CScheduleExTimer : public CScheduleExCombo {
public:
    CScheduleExTimer(ITaskProcessor::ITask* task, DWORD delay) : CScheduleExCombo(task), m_delay(delay) {}

    bool OnSchedule() override
    {
        m_cancelled.store(true);
        ComPtr<IThreadCtx::ISchedule> keep = std::move(m_schedule);
        ExecuteTaskGuarded(m_task);
        return true;
    }

private:
    ComPtr<IThreadCtx::ISchedule> Arm(IThreadCtx* ctx) override
    {
        ComPtr<IThreadCtx::IScheduleTimer> t;
        ctx->CreateScheduleTimer(&t);
        t->Set(m_delay);
        return ComPtr<IThreadCtx::ISchedule>(t.Get());
    }

    DWORD m_delay;
};

class CScheduleExHandle : public CScheduleExCombo {
public:
    CScheduleExHandle(ITaskProcessor::ITask* task, HANDLE handle, bool oneShot, IUnknown* keepAlive)
        : CScheduleExCombo(task), m_handle(handle), m_oneShot(oneShot), m_keepAlive(keepAlive)
    {
    }

    bool OnSchedule() override
    {
        const bool wasCancelled = m_cancelled.load();
        if (m_oneShot)
            m_cancelled.store(true);
        ComPtr<IThreadCtx::ISchedule> keep;
        if (m_cancelled.load())
            keep = std::move(m_schedule);
        if (!wasCancelled)
            ExecuteTaskGuarded(m_task);
        return true;
    }

private:
    ComPtr<IThreadCtx::ISchedule> Arm(IThreadCtx* ctx) override
    {
        ComPtr<IThreadCtx::IScheduleHandle> h;
        ctx->CreateScheduleHandle(&h);
        h->SetHandle(m_handle);
        return ComPtr<IThreadCtx::ISchedule>(h.Get());
    }

    HANDLE m_handle;
    bool m_oneShot;
    ComPtr<IUnknown> m_keepAlive;
};

// The guard handed out for a pool schedule; its last release cancels the schedule on the home thread.
class CScheduleExGuard : public CImplUncounted<IUnknown> {
public:
    CScheduleExGuard(CScheduleExCombo* combo, ITaskProcessor* home) : m_combo(combo), m_home(home) {}

private:
    ~CScheduleExGuard() override
    {
        if (m_combo->Cancel()) {
            try {
                m_home->Push(m_combo->TaskFace()); // the schedule is released where it lives
            } catch (...) {
            }
        }
    }

    ComPtr<CScheduleExCombo> m_combo;
    ComPtr<ITaskProcessor> m_home;
};

void ReleaseScheduleGuard(IUnknown** guard)
{
    if (IUnknown* old = *guard) {
        *guard = nullptr;
        old->Release();
    }
}

void Arrange(CScheduleExCombo* combo, ITaskProcessor* home, IUnknown** guard)
{
    ComPtr<CScheduleExCombo> keep(combo);
    auto* g = new CScheduleExGuard(combo, home);
    g->AddRef();
    ReleaseScheduleGuard(guard);
    *guard = g;
    home->Push(combo->TaskFace());
}

} // namespace

void ArrangePoolTimer(DWORD delay, ITaskProcessor::ITask* task, ITaskProcessor* home, IUnknown** guard)
{
    if (delay == INFINITE) {
        ReleaseScheduleGuard(guard);
        return;
    }
    if (!task)
        RaiseError(E_POINTER, &IThreadContainer::kIID);
    Arrange(new CScheduleExTimer(task, delay), home, guard);
}

void ArrangePoolHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                       ITaskProcessor* home, IUnknown** guard)
{
    if (!task)
        RaiseError(E_POINTER, &IThreadContainer::kIID);
    Arrange(new CScheduleExHandle(task, handle, oneShot, keepAlive), home, guard);
}

} // namespace SYSUtils
