#include "runtime/ThreadCtx.h"

#include "runtime/ComPtr.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/threads/ThreadLocal.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/PerThreadData.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "runtime/ThreadContainer.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace SYSUtils {

namespace {
std::atomic<LONG> g_ctxUseCount{0};
} // namespace

std::atomic<LONG>& ThreadCtxUseCounter() { return g_ctxUseCount; }

void ThreadLog(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // Into the central log while it runs; to standard error otherwise, so that the note is not lost.
    if (!IsLogActive()) {
        std::fprintf(stderr, "%s\n", buf);
        return;
    }
    const std::u16string text = win::Utf8ToUtf16(buf);
    LogPost(LOG_ERROR, LogTag("netu"), nullptr, 0, text.c_str(), static_cast<DWORD>(text.size()));
}

// ---- the singleton ------------------------------------------------------------------------------

class CImplThreadCtx final : public CObjBase, public IThreadCtx {
public:
    explicit CImplThreadCtx(DWORD slot) : m_slot(slot) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIID || iid == IThreadCtx::kIID) {
            *out = static_cast<IThreadCtx*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(g_ctxUseCount.fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(g_ctxUseCount.fetch_sub(1) - 1); }

    ITaskProcessor* GetTaskProcessor() override;
    IObjGuidMap* GetObjectMap() override { return Data(true)->map; }
    void CreateScheduleHandle(IScheduleHandle** out) override;
    void CreateScheduleTimer(IScheduleTimer** out) override;
    void CreateScheduleMsg(ISchedule** out) override;
    void CreateScheduleApc(ISchedule** out) override;
    void CreateScheduleManual(IScheduleManual** out) override;
    bool RunSchedules() override;
    void ReleaseThread() override;
    void SetThreadValue(void* value) override { Data(true)->threadValue = value; }
    void* GetThreadValue() override { return Data(true)->threadValue; }

    CPerThreadData* Data(bool create);
    DWORD Slot() const { return m_slot; }

private:
    template <class S, class I>
    void MakeSchedule(I** out);

    const DWORD m_slot;
};

namespace {
std::atomic<CImplThreadCtx*> g_ctx{nullptr};
std::mutex g_ctxLock;

CPerThreadData* CurrentData()
{
    CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire);
    return ctx ? static_cast<CPerThreadData*>(TlsGetValue(ctx->Slot())) : nullptr;
}
} // namespace

DWORD ThreadCtxSlot()
{
    CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire);
    return ctx ? ctx->Slot() : 0;
}

// ---- the singleton's operations ---------------------------------------------------------------------------

CPerThreadData* CImplThreadCtx::Data(bool create)
{
    auto* d = static_cast<CPerThreadData*>(TlsGetValue(m_slot));
    if (d || !create)
        return d;
    d = new CPerThreadData(GetCurrentThreadId());
    if (!TlsSetValue(m_slot, d)) {
        delete d;
        RaiseLastError();
    }
    return d;
}

ITaskProcessor* CImplThreadCtx::GetTaskProcessor() { return Data(true)->TaskProcessor(); }

template <class S, class I>
void CImplThreadCtx::MakeSchedule(I** out)
{
    CPerThreadData* d = Data(true);
    S* s = new S(d);
    d->TermPushBack(s);
    I* face = nullptr;
    const HRESULT hr = s->QueryInterface(I::kIID, reinterpret_cast<void**>(&face));
    if (FAILED(hr)) {
        // Nothing holds it: take it out again.
        s->Unlink();
        d->TermRemove(s);
        s->OnFinalRelease();
        delete s;
        if (hr != E_NOINTERFACE)
            RaiseError(hr, &I::kIID);
        face = nullptr;
    }
    if (I* old = *out)
        old->Release();
    *out = face;
}

void CImplThreadCtx::CreateScheduleHandle(IScheduleHandle** out) { MakeSchedule<CScheduleHandle>(out); }
void CImplThreadCtx::CreateScheduleTimer(IScheduleTimer** out) { MakeSchedule<CScheduleTimer>(out); }
void CImplThreadCtx::CreateScheduleManual(IScheduleManual** out) { MakeSchedule<CScheduleManual>(out); }
void CImplThreadCtx::CreateScheduleMsg(ISchedule** out) { MakeSchedule<CScheduleMsg>(out); }
void CImplThreadCtx::CreateScheduleApc(ISchedule** out) { MakeSchedule<CScheduleApc>(out); }

bool CImplThreadCtx::RunSchedules()
{
    CPerThreadData* d = Data(false);
    if (!d)
        return true;
    auto* t = new CScheduleTimer(d);
    t->AddRefCore();
    d->TermPushBack(t);
    t->Set(0);
    bool result = false;
    try {
        result = t->Wait();
    } catch (...) {
        t->ReleaseCore();
        throw;
    }
    t->ReleaseCore();
    return result;
}

void CImplThreadCtx::ReleaseThread()
{
    CPerThreadData* d = Data(false);
    if (!d)
        return;
    d->released = true;
    TlsSetValue(m_slot, nullptr);
    if (d->nesting != 0)
        return; // the outermost running wait releases it when it returns
    d->nesting = 1;
    d->ReleaseSteps();
    delete d;
}

// ---- singleton life, activity records and guarded execution ---------------------------------------------------

namespace {

bool CtxExists() { return g_ctx.load(std::memory_order_acquire) != nullptr; }

// One block per creation: the record first, so that its address is the block's.
struct CreationRecord {
    ActivityRecord record;
    ActivityItem items[2];
    IID iid;
};

void* PushCreationActivity(REFIID iid)
{
    // Only a thread that already uses the context records activities: describing an object
    // creation must not give a thread context data it would then have to release.
    CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire);
    CPerThreadData* d = ctx ? ctx->Data(false) : nullptr;
    if (!d)
        return nullptr;
    auto* r = new CreationRecord;
    r->iid = iid;
    r->items[0] = {1, "Creating an object. riid=", -1};
    r->items[1] = {6, &r->iid, 16};
    r->record = {d->threadValue, ctx, r->items, 2};
    d->threadValue = &r->record;
    return r;
}

void PopCreationActivity(void* token)
{
    if (!token)
        return;
    auto* r = static_cast<CreationRecord*>(token);
    if (CPerThreadData* d = CurrentData(); d && d->threadValue == &r->record)
        d->threadValue = r->record.previous;
    delete r;
}

void ReleaseCallingThread()
{
    if (CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire))
        ctx->ReleaseThread();
}

void DestroyCtx()
{
    std::lock_guard g(g_ctxLock);
    CImplThreadCtx* ctx = g_ctx.exchange(nullptr);
    if (!ctx)
        return;
    CreationActivity::SetHooks(nullptr, nullptr);
    TlsFree(ctx->Slot());
    delete ctx;
}

CImplThreadCtx* EnsureCtx()
{
    if (CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire))
        return ctx;
    std::lock_guard g(g_ctxLock);
    if (CImplThreadCtx* ctx = g_ctx.load(std::memory_order_acquire))
        return ctx;
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES)
        RaiseLastError();
    auto* ctx = new CImplThreadCtx(slot);
    RegisterSingleton(SINGLETON_THREADCTX, SingletonSlot{"CImplThreadCtx", &g_ctxUseCount, DestroyCtx, CtxExists});
    SetThreadReleaseHook(ReleaseCallingThread);
    CreationActivity::SetHooks(PushCreationActivity, PopCreationActivity);
    g_ctx.store(ctx, std::memory_order_release);
    return ctx;
}

} // namespace

void CreateThreadCtxObject(REFIID iid, void** out)
{
    *out = nullptr;
    CImplThreadCtx* ctx = EnsureCtx();
    ctx->QueryInterface(iid, out);
}

void GetThreadCtx(IThreadCtx** out)
{
    CreateThroughRecordOrRaise(CF_ThreadCtx, CreateThreadCtxObject, out);
}

LONG ThreadCtxUseCount() { return g_ctxUseCount.load(); }

void ExecuteTaskGuarded(ITaskProcessor::ITask* task)
{
    try {
        task->Execute();
    } catch (...) {
        IErrorInfoEx* err = ErrorInfoFromCurrentException();
        try {
            ReportUnhandledError(err);
        } catch (...) {
        }
        if (err)
            err->Release();
    }
}

// ---- pool threads ---------------------------------------------------------------------------------------

namespace ThreadCtxPool {

DWORD IdleTimeout(DWORD maximum)
{
    CPerThreadData* d = CurrentData();
    if (!d)
        return maximum;
    if (d->Busy())
        return 0;
    DWORD remaining = INFINITE;
    d->EarliestTimer(timeGetTime(), remaining);
    return remaining >= maximum ? maximum : remaining;
}

bool HasWork()
{
    CPerThreadData* d = CurrentData();
    return d && (d->Busy() || !d->timers.IsEmpty());
}

void RunStep(HANDLE stopEvent)
{
    CPerThreadData* d = CurrentData();
    if (!d)
        return;
    auto* stop = new CScheduleHandle(d);
    stop->AddRefCore();
    d->TermPushBack(stop);
    stop->SetHandle(stopEvent);
    d->EnterNesting();
    try {
        d->Step();
    } catch (...) {
        stop->ReleaseCore();
        d->LeaveNesting();
        throw;
    }
    stop->ReleaseCore();
    d->LeaveNesting();
}

} // namespace ThreadCtxPool

} // namespace SYSUtils
