// The per-thread data of the thread context and its schedules: the lists, the timer tree and the
// dispatch step every wait of a thread runs. Private to the thread-context implementation.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "runtime/AvlTree.h"
#include "runtime/ObjQueue.h"
#include "runtime/SysUtilsException.h"
#include "runtime/ThreadCtx.h"

#include <atomic>
#include <vector>

namespace SYSUtils {

// The wait array holds at most this many handles, so that the message-aware waits can take it.
inline constexpr DWORD kMaxWaitHandles = 63;
// A timer whose expiry lies this far behind the clock counts as "before the wrap".
inline constexpr DWORD kLateSpan = 0x10000000;

[[noreturn]] inline void RaiseWrongThread() { RaiseError(E_UNEXPECTED, &IThreadCtx::kIID); }

// The singleton's use count and thread-local slot (0 while there is no singleton).
std::atomic<LONG>& ThreadCtxUseCounter();
DWORD ThreadCtxSlot();

class CSchedule;
class CScheduleTimer;
class CScheduleHandle;
class CPerThreadTaskProcessor;

// ---- per-thread data ---------------------------------------------------------------------------

class CPerThreadData {
public:
    // Link of a schedule in the schedule list; a null owner means the schedule is detached.
    struct CTermNode {
        CTermNode* prev = nullptr;
        CTermNode* next = nullptr;
        CPerThreadData* owner = nullptr;
    };

    struct CList;
    // Link of a schedule in one of the handle, signalled, APC or message lists.
    struct CListNode {
        CListNode* prev = nullptr;
        CListNode* next = nullptr;
        CSchedule* self = nullptr;
        CList* list = nullptr; // the list it is in, or null
    };

    struct CList {
        CListNode* head = nullptr;
        CListNode* tail = nullptr;

        void PushBack(CListNode* n)
        {
            n->list = this;
            n->prev = tail;
            n->next = nullptr;
            (tail ? tail->next : head) = n;
            tail = n;
        }
        void PushFront(CListNode* n)
        {
            n->list = this;
            n->next = head;
            n->prev = nullptr;
            (head ? head->prev : tail) = n;
            head = n;
        }
        void Remove(CListNode* n)
        {
            (n->prev ? n->prev->next : head) = n->next;
            (n->next ? n->next->prev : tail) = n->prev;
            n->prev = n->next = nullptr;
            n->list = nullptr;
        }
    };

    struct CTimerNode : AvlTree<DWORD>::Node {
        CScheduleTimer* self = nullptr;
    };

    explicit CPerThreadData(DWORD tid);
    ~CPerThreadData();

    // Schedule list.
    void TermPushBack(CSchedule* s);
    void TermRemove(CSchedule* s);
    void TermMoveToHead(CSchedule* s);
    void TermMoveToTail(CSchedule* s);
    bool HeadCompleted() const;

    CPerThreadTaskProcessor* TaskProcessor();

    // The earliest armed timer and the time until it is due (INFINITE without timers).
    CScheduleTimer* EarliestTimer(DWORD now, DWORD& remaining) const;
    // One dispatch step.
    void Step();
    // Calls the sink of `s` (or takes `deflt` without one); a false result completes it.
    void Fire(CSchedule* s, bool deflt);
    // Pumps window messages through the message schedules' filters.
    void Pump(const std::vector<ComPtr<IThreadCtx::IMsgFilter>>* filters);
    // Releases the thread's use of the context; the caller deletes the data afterwards.
    void ReleaseSteps();

    // Waits that run (Wait, RunSchedules, pool steps) raise the nesting count; when the outermost one
    // ends on a released thread, the data is released and deleted.
    void EnterNesting() { ++nesting; }
    void LeaveNesting();

    // True when a step would not block for the kernel wait alone: APC or message schedules, watched
    // handles, or tasks to run.
    bool Busy() const;

    const DWORD ownerTid;
    AvlTree<DWORD> timers;
    CTermNode* schedHead = nullptr;
    CTermNode* schedTail = nullptr;
    CList handles;
    CList signalled;
    CList apcs;
    CList msgs;
    DWORD apcCount = 0;
    DWORD msgCount = 0;
    CPerThreadTaskProcessor* processor = nullptr;
    void* threadValue = nullptr;
    IObjGuidMap* map = nullptr;
    DWORD nesting = 0;
    bool released = false;

private:
    enum class Wake { Io, Timeout, Messages, Index };
    struct WakeResult {
        Wake kind;
        DWORD index = 0;
    };
    WakeResult WaitFn(const HANDLE* arr, DWORD count, DWORD timeout);
    WakeResult MapResult(DWORD r, DWORD count);
    void FireList(CList& list, bool deflt);
};

// ---- the thread's task processor ------------------------------------------------------------------

class CPerThreadTaskProcessor final : public CImplUncounted<ITaskProcessor>, public CObjQueueBase {
public:
    CPerThreadTaskProcessor() { CreateQueueSemaphore(); }

    void Push(ITask* task) override
    {
        {
            CriticalSectionLock g(m_lock);
            if (m_accepting) {
                if (task)
                    task->AddRef();
                m_list.push_back(task);
            }
        }
        ReleaseSemaphore(m_semaphore, 1, nullptr);
    }

    bool HasQueued()
    {
        CriticalSectionLock g(m_lock);
        return !m_list.empty();
    }
    // Runs the oldest queued task, if any.
    void RunOne()
    {
        IUnknown* item = nullptr;
        if (!TakeHead(&item) || !item)
            return;
        auto* task = static_cast<ITask*>(item);
        ExecuteTaskGuarded(task);
        task->Release();
    }
    // The thread has ended: later pushes are not queued, queued tasks are released unrun.
    void StopAccepting()
    {
        std::vector<IUnknown*> dropped;
        {
            CriticalSectionLock g(m_lock);
            if (!m_accepting)
                return;
            m_accepting = false;
            dropped = TakeAll();
        }
        for (IUnknown* p : dropped)
            if (p)
                p->Release();
    }

private:
    ~CPerThreadTaskProcessor() = default;
    bool m_accepting = true;
};

// ---- schedules ---------------------------------------------------------------------------------------

// The state every schedule shares; the interface faces come from CScheduleImpl.
class CSchedule : public CPerThreadData::CTermNode {
public:
    explicit CSchedule(CPerThreadData* data) { owner = data; }
    virtual ~CSchedule()
    {
        if (sink)
            sink->Release();
    }

    // Leaves the lists and the tree of its thread (release or detach).
    virtual void Unlink() {}
    // The last reference of an attached schedule goes.
    virtual void OnFinalRelease() {}

    void CheckThread() const
    {
        if (owner && owner->ownerTid != GetCurrentThreadId())
            RaiseWrongThread();
    }

    ULONG AddRefCore()
    {
        CheckThread();
        return ++refs;
    }

    ULONG ReleaseCore()
    {
        CheckThread();
        const ULONG n = --refs;
        if (n == 0) {
            if (owner) {
                Unlink();
                owner->TermRemove(this);
                OnFinalRelease();
            }
            delete this;
        }
        return n;
    }

    bool WaitCore();

    virtual void SetEventsCore(IThreadCtx::IEvents* events) { ReplaceSink(events); }

    void ReplaceSink(IThreadCtx::IEvents* events)
    {
        if (events)
            events->AddRef();
        IThreadCtx::IEvents* old = sink;
        sink = events;
        if (old)
            old->Release();
    }

    bool completed = false;
    IThreadCtx::IEvents* sink = nullptr;
    ULONG refs = 0; // schedules are single-thread objects
};

template <class I>
class CScheduleImpl : public CSchedule, public I {
public:
    using CSchedule::CSchedule;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        CheckThread();
        void* p = nullptr;
        if (iid == IUnknown::kIID || iid == IThreadCtx::ISchedule::kIID)
            p = static_cast<IThreadCtx::ISchedule*>(static_cast<I*>(this));
        else if (iid == I::kIID)
            p = static_cast<I*>(this);
        *out = p;
        if (!p)
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return AddRefCore(); }
    ULONG Release() override { return ReleaseCore(); }
    bool Wait() override { return WaitCore(); }
    void SetEvents(IThreadCtx::IEvents* events) override { SetEventsCore(events); }
    IThreadCtx::IEvents* GetEvents() override { return sink; }
};

class CScheduleHandle : public CScheduleImpl<IThreadCtx::IScheduleHandle> {
public:
    explicit CScheduleHandle(CPerThreadData* data) : CScheduleImpl(data) { node.self = this; }

    void SetHandle(HANDLE h) override
    {
        if (!owner) {
            handle = h;
            return;
        }
        CheckThread();
        if (!handle && h)
            owner->handles.PushFront(&node);
        else if (handle && !h)
            owner->handles.Remove(&node);
        handle = h;
    }
    HANDLE GetHandle() override { return handle; }
    void Unlink() override
    {
        if (node.list)
            node.list->Remove(&node);
    }

    CPerThreadData::CListNode node;
    HANDLE handle = nullptr;
};

class CScheduleTimer : public CScheduleImpl<IThreadCtx::IScheduleTimer> {
public:
    explicit CScheduleTimer(CPerThreadData* data) : CScheduleImpl(data) { node.self = this; }

    void Set(DWORD ms) override
    {
        if (!owner)
            return;
        CheckThread();
        Disarm();
        if (ms != INFINITE) {
            node.key = timeGetTime() + ms;
            owner->timers.Insert(&node);
            armed = true;
        }
    }
    DWORD GetRemaining() override
    {
        if (!owner)
            return INFINITE;
        CheckThread();
        if (!armed)
            return INFINITE;
        const DWORD now = timeGetTime();
        if (now - node.key < kLateSpan)
            return 0;
        return node.key - now - 1;
    }
    void Disarm()
    {
        if (armed) {
            owner->timers.Remove(&node);
            armed = false;
        }
    }
    void Unlink() override { Disarm(); }

    CPerThreadData::CTimerNode node;
    bool armed = false;
};

class CScheduleManual : public CScheduleImpl<IThreadCtx::IScheduleManual> {
public:
    explicit CScheduleManual(CPerThreadData* data) : CScheduleImpl(data) { node.self = this; }

    void Signal(bool on) override
    {
        if (!owner) {
            signalled = on;
            return;
        }
        CheckThread();
        if (on && !signalled)
            owner->signalled.PushBack(&node);
        else if (!on && signalled)
            owner->signalled.Remove(&node);
        signalled = on;
    }
    bool IsSignalled() override { return signalled; }
    void Unlink() override
    {
        if (node.list)
            node.list->Remove(&node);
    }

    CPerThreadData::CListNode node;
    bool signalled = false;
};

// APC and message schedules: in their list while they have a sink.
class CScheduleApcOrMsg : public CScheduleImpl<IThreadCtx::ISchedule> {
public:
    CScheduleApcOrMsg(CPerThreadData* data, CPerThreadData::CList& list, DWORD& count)
        : CScheduleImpl(data), m_list(list), m_count(count)
    {
        node.self = this;
        ++m_count;
    }

    void SetEventsCore(IThreadCtx::IEvents* events) override
    {
        if (!owner) {
            ReplaceSink(events);
            return;
        }
        CheckThread();
        const bool had = sink != nullptr;
        ReplaceSink(events);
        if (!had && events)
            m_list.PushBack(&node);
        else if (had && !events)
            m_list.Remove(&node);
    }
    void Unlink() override
    {
        if (node.list)
            node.list->Remove(&node);
    }
    void OnFinalRelease() override { --m_count; }

    CPerThreadData::CListNode node;

private:
    CPerThreadData::CList& m_list;
    DWORD& m_count;
};

class CScheduleApc : public CScheduleApcOrMsg {
public:
    explicit CScheduleApc(CPerThreadData* data) : CScheduleApcOrMsg(data, data->apcs, data->apcCount) {}
};

class CScheduleMsg : public CScheduleApcOrMsg {
public:
    explicit CScheduleMsg(CPerThreadData* data) : CScheduleApcOrMsg(data, data->msgs, data->msgCount) {}
    ~CScheduleMsg() override
    {
        if (filter)
            filter->Release();
    }

    void SetEventsCore(IThreadCtx::IEvents* events) override
    {
        if (owner)
            CheckThread();
        IThreadCtx::IMsgFilter* newFilter = nullptr;
        if (events) {
            HRESULT hr = events->QueryInterface(IThreadCtx::IMsgFilter::kIID, reinterpret_cast<void**>(&newFilter));
            if (FAILED(hr)) {
                newFilter = nullptr;
                if (hr != E_NOINTERFACE)
                    RaiseError(hr, &IThreadCtx::IMsgFilter::kIID);
            }
        }
        CScheduleApcOrMsg::SetEventsCore(events);
        if (filter)
            filter->Release();
        filter = newFilter;
    }

    IThreadCtx::IMsgFilter* filter = nullptr;
};

} // namespace SYSUtils
