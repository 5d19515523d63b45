#include "runtime/PerThreadData.h"

#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/threads/ThreadLocal.h"

namespace SYSUtils {

// ---- per-thread data: lists and lifetime ----------------------------------------------------------------

CPerThreadData::CPerThreadData(DWORD tid) : ownerTid(tid)
{
    CreateObjGuidMap(false, &map);
    ThreadCtxUseCounter().fetch_add(1);
}

CPerThreadData::~CPerThreadData()
{
    if (map)
        map->Release();
    if (processor)
        processor->Release();
    ThreadCtxUseCounter().fetch_sub(1);
}

void CPerThreadData::TermPushBack(CSchedule* s)
{
    s->prev = schedTail;
    s->next = nullptr;
    (schedTail ? schedTail->next : schedHead) = s;
    schedTail = s;
}

void CPerThreadData::TermRemove(CSchedule* s)
{
    (s->prev ? s->prev->next : schedHead) = s->next;
    (s->next ? s->next->prev : schedTail) = s->prev;
    s->prev = s->next = nullptr;
}

void CPerThreadData::TermMoveToHead(CSchedule* s)
{
    TermRemove(s);
    s->next = schedHead;
    (schedHead ? schedHead->prev : schedTail) = s;
    schedHead = s;
}

void CPerThreadData::TermMoveToTail(CSchedule* s)
{
    TermRemove(s);
    TermPushBack(s);
}

bool CPerThreadData::HeadCompleted() const
{
    return schedHead && static_cast<CSchedule*>(schedHead)->completed;
}

CPerThreadTaskProcessor* CPerThreadData::TaskProcessor()
{
    if (!processor) {
        processor = new CPerThreadTaskProcessor;
        processor->AddRef();
    }
    return processor;
}

bool CPerThreadData::Busy() const
{
    return apcCount != 0 || msgCount != 0 || handles.head != nullptr ||
           (processor && (processor->RefCount() != 1 || processor->HasQueued()));
}

void CPerThreadData::LeaveNesting()
{
    if (--nesting != 0 || !released)
        return;
    nesting = 1; // waits run by the release itself must not start it again
    ReleaseSteps();
    delete this;
}

// ---- dispatching ---------------------------------------------------------------------------------------

CScheduleTimer* CPerThreadData::EarliestTimer(DWORD now, DWORD& remaining) const
{
    const DWORD threshold = now - kLateSpan;
    using Node = AvlTree<DWORD>::Node;
    Node* found = nullptr;
    for (Node* n = timers.Root(); n;) {
        if (n->key > threshold) {
            found = n;
            n = static_cast<Node*>(n->left);
        } else {
            n = static_cast<Node*>(n->right);
        }
    }
    if (!found)
        found = timers.First(); // the clock has wrapped past every expiry
    if (!found) {
        remaining = INFINITE;
        return nullptr;
    }
    remaining = now - found->key >= kLateSpan ? found->key - now : 0;
    return static_cast<CTimerNode*>(found)->self;
}

CPerThreadData::WakeResult CPerThreadData::MapResult(DWORD r, DWORD count)
{
    if (r == WAIT_IO_COMPLETION)
        return {Wake::Io};
    if (r == WAIT_TIMEOUT)
        return {Wake::Timeout};
    if (r == WAIT_OBJECT_0 + count && msgCount)
        return {Wake::Messages};
    if (r < WAIT_OBJECT_0 + count)
        return {Wake::Index, r - WAIT_OBJECT_0};
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count)
        return {Wake::Index, r - WAIT_ABANDONED_0};
    RaiseLastError();
}

CPerThreadData::WakeResult CPerThreadData::WaitFn(const HANDLE* arr, DWORD count, DWORD timeout)
{
    DWORD r;
    if (count > kMaxWaitHandles) {
        // More handles than a Windows wait takes: the platform's own wait takes any number, so the
        // step still blocks once, in place of polling the handles left out of the array.
        if (msgCount && GetQueueStatus(QS_ALLEVENTS) != 0)
            r = WAIT_OBJECT_0 + count;
        else
            r = win::WaitAny(arr, count, timeout, apcCount != 0, msgCount ? QS_POSTMESSAGE | QS_ALLPOSTMESSAGE : 0);
    } else if (!apcCount && !msgCount) {
        if (count) {
            r = WaitForMultipleObjects(count, arr, FALSE, timeout);
        } else {
            Sleep(timeout);
            r = WAIT_TIMEOUT;
        }
    } else if (!apcCount) {
        if (GetQueueStatus(QS_ALLEVENTS) != 0)
            r = WAIT_OBJECT_0 + count;
        else
            r = MsgWaitForMultipleObjects(count, arr, FALSE, timeout, QS_ALLEVENTS);
    } else if (!msgCount) {
        if (count)
            r = WaitForMultipleObjectsEx(count, arr, FALSE, timeout, TRUE);
        else
            r = SleepEx(timeout, TRUE) != 0 ? WAIT_IO_COMPLETION : WAIT_TIMEOUT;
    } else {
        if (GetQueueStatus(QS_ALLEVENTS) != 0)
            r = WAIT_OBJECT_0 + count;
        else
            r = MsgWaitForMultipleObjectsEx(count, arr, timeout, QS_ALLEVENTS, MWMO_ALERTABLE);
    }
    return MapResult(r, count);
}

void CPerThreadData::Fire(CSchedule* s, bool deflt)
{
    s->AddRefCore();
    bool result = deflt;
    if (IThreadCtx::IEvents* sink = s->sink) {
        sink->AddRef(); // the sink may replace itself while it runs
        try {
            result = sink->OnSchedule();
        } catch (...) {
            result = false;
        }
        sink->Release();
    }
    if (!result && !s->completed) {
        s->completed = true;
        if (s->owner)
            s->owner->TermMoveToHead(s);
    }
    s->ReleaseCore();
}

void CPerThreadData::FireList(CList& list, bool deflt)
{
    CSchedule* s = list.head ? list.head->self : nullptr;
    if (s)
        s->AddRefCore();
    while (s) {
        Fire(s, deflt);
        // The next one is read after the call, and held before this one may go.
        auto* node = &static_cast<CScheduleApcOrMsg*>(s)->node;
        CSchedule* next = node->list == &list && node->next ? node->next->self : nullptr;
        if (next)
            next->AddRefCore();
        s->ReleaseCore();
        s = next;
    }
}

void CPerThreadData::Pump(const std::vector<ComPtr<IThreadCtx::IMsgFilter>>* filters)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (filters) {
            for (auto& f : *filters) {
                try {
                    f->PreDispatch(&msg);
                } catch (...) {
                }
            }
        } else {
            CSchedule* s = msgs.head ? msgs.head->self : nullptr;
            if (s)
                s->AddRefCore();
            while (s) {
                if (auto* f = static_cast<CScheduleMsg*>(s)->filter) {
                    try {
                        f->PreDispatch(&msg);
                    } catch (...) {
                    }
                }
                auto* node = &static_cast<CScheduleMsg*>(s)->node;
                CSchedule* next = node->list == &msgs && node->next ? node->next->self : nullptr;
                if (next)
                    next->AddRefCore();
                s->ReleaseCore();
                s = next;
            }
        }
        DispatchMessageW(&msg);
    }
}

void CPerThreadData::Step()
{
    if (signalled.head) {
        Fire(signalled.head->self, false);
        return;
    }

    DWORD remaining = INFINITE;
    CScheduleTimer* earliest = EarliestTimer(timeGetTime(), remaining);

    // The task semaphore first, then the handle schedules in list order: the wait reports the first
    // signalled one, so that order is the priority.
    HANDLE fixedArr[kMaxWaitHandles];
    CScheduleHandle* fixedOwners[kMaxWaitHandles];
    std::vector<HANDLE> moreArr; // only when the handles do not fit the array
    std::vector<CScheduleHandle*> moreOwners;
    DWORD count = 0;
    const bool withTasks = processor && (processor->RefCount() != 1 || processor->HasQueued());
    if (withTasks) {
        fixedOwners[count] = nullptr;
        fixedArr[count++] = processor->Semaphore();
    }
    for (CListNode* h = handles.head; h; h = h->next) {
        auto* hs = static_cast<CScheduleHandle*>(h->self);
        if (count < kMaxWaitHandles) {
            fixedOwners[count] = hs;
            fixedArr[count++] = hs->handle;
            continue;
        }
        if (moreArr.empty()) {
            moreArr.assign(fixedArr, fixedArr + count);
            moreOwners.assign(fixedOwners, fixedOwners + count);
        }
        moreArr.push_back(hs->handle);
        moreOwners.push_back(hs);
        ++count;
    }
    const HANDLE* arr = moreArr.empty() ? fixedArr : moreArr.data();
    CScheduleHandle* const* owners = moreOwners.empty() ? fixedOwners : moreOwners.data();

    const WakeResult wake = WaitFn(arr, count, remaining);

    switch (wake.kind) {
    case Wake::Index:
        if (owners[wake.index])
            Fire(owners[wake.index], false);
        else
            processor->RunOne();
        break;
    case Wake::Timeout:
        if (earliest) {
            earliest->Disarm();
            Fire(earliest, false);
        }
        break;
    case Wake::Io:
        FireList(apcs, true);
        break;
    case Wake::Messages:
        Pump(nullptr);
        FireList(msgs, true);
        break;
    }
}

bool CSchedule::WaitCore()
{
    if (!owner)
        return false;
    CheckThread();
    CPerThreadData* d = owner;
    d->EnterNesting();
    struct Leave {
        CPerThreadData* d;
        ~Leave() { d->LeaveNesting(); }
    } leave{d};
    while (!d->released && !d->HeadCompleted())
        d->Step();
    if (completed) {
        completed = false;
        if (owner)
            d->TermMoveToTail(this);
    }
    return !d->released && !d->HeadCompleted();
}

void CPerThreadData::ReleaseSteps()
{
    // 1. The thread's next context call makes fresh data.
    if (const DWORD slot = ThreadCtxSlot(); slot && TlsGetValue(slot) == this)
        TlsSetValue(slot, nullptr);

    // 2. Handle everything already ready: steps until a step fires a timer due now.
    try {
        for (;;) {
            auto* t = new CScheduleTimer(this);
            t->AddRefCore();
            TermPushBack(t);
            t->Set(0);
            Step();
            const bool fired = t->completed;
            t->ReleaseCore();
            if (fired)
                break;
        }
    } catch (...) {
        ThreadLog("Thread context: a wait failed while the thread was released");
    }

    // 3. Detach every schedule left; the message filters stay in use for the last pump.
    std::vector<ComPtr<IThreadCtx::IMsgFilter>> filters;
    for (CListNode* n = msgs.head; n; n = n->next)
        if (auto* f = static_cast<CScheduleMsg*>(n->self)->filter)
            filters.emplace_back(f);
    while (schedHead) {
        auto* s = static_cast<CSchedule*>(schedHead);
        s->Unlink();
        TermRemove(s);
        s->owner = nullptr;
    }

    // 4. Tasks pushed from now on are not queued; those queued are released unrun.
    if (processor)
        processor->StopAccepting();

    // 5. The object map.
    if (map) {
        IObjGuidMap* m = map;
        map = nullptr;
        m->Release();
    }

    // 6. APCs already queued.
    if (apcCount)
        while (SleepEx(0, TRUE) != 0) {
        }

    // 7. Messages already queued.
    if (msgCount)
        Pump(&filters);

    // 8. Nothing is linked any more; the processor goes with the data.
    filters.clear();
    if (processor) {
        processor->Release();
        processor = nullptr;
    }
}

} // namespace SYSUtils
