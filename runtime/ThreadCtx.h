// The thread context: every thread that waits for work does so through it. A thread gets a private
// FIFO task processor, an object map and schedules -- single-thread objects that each watch one
// wake-up source (a kernel handle, a one-shot timer, the APC queue, the window-message queue or a
// manually signalled flag) and call their sink on the owning thread when it fires.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/ObjGuidMap.h"

namespace SYSUtils {

struct IThreadCtx : IUnknown {
    static constexpr IID kIID = MakeGuid("21D5A160-C2AD-4EF2-89CF-DE3012C577EF");

    // The sink of a schedule, called on the owning thread when the schedule fires. True: handled,
    // the wait goes on; false (or an exception) completes the schedule, which ends the innermost wait.
    struct IEvents : IUnknown {
        static constexpr IID kIID = MakeGuid("E205E4F9-FEAC-406A-8748-C87C65F056FE");
        virtual bool OnSchedule() = 0;
    };

    struct ISchedule : IUnknown {
        static constexpr IID kIID = MakeGuid("6A5B230A-957F-4D15-A321-B9F93D68CD0A");
        // Runs dispatch steps until a schedule completes; true when this one did and no other
        // completed schedule is pending; false when another completed first, the thread was
        // released, or this schedule is detached.
        virtual bool Wait() = 0;
        virtual void SetEvents(IEvents* events) = 0;
        virtual IEvents* GetEvents() = 0;
    };

    struct IScheduleHandle : ISchedule {
        static constexpr IID kIID = MakeGuid("254E0DC0-060A-450D-B40D-17A4AFA4439A");
        // The handle watched (not owned); null stops watching.
        virtual void SetHandle(HANDLE handle) = 0;
        virtual HANDLE GetHandle() = 0;
    };

    struct IScheduleTimer : ISchedule {
        static constexpr IID kIID = MakeGuid("5D42E56A-C4D7-4ACA-9F0B-7AD47F224066");
        // Arms the one-shot timer `ms` milliseconds from now; 0xFFFFFFFF only disarms it.
        virtual void Set(DWORD ms) = 0;
        // 0xFFFFFFFF when not armed, 0 when due, else one less than the time left.
        virtual DWORD GetRemaining() = 0;
    };

    struct IScheduleManual : ISchedule {
        static constexpr IID kIID = MakeGuid("6930D616-E2E8-4BFE-A62D-329FD36321A1");
        // A signalled manual schedule fires at every dispatch step until it is reset.
        virtual void Signal(bool on) = 0;
        virtual bool IsSignalled() = 0;
    };

    // Offered by a message schedule's sink that wants to see each message before it is dispatched.
    struct IMsgFilter : IUnknown {
        static constexpr IID kIID = MakeGuid("6FEFEDD4-C9C7-4C58-AE97-50FA2AF2830F");
        // Kept for the filter's own use; the context never calls it.
        virtual void Reserved() = 0;
        virtual void PreDispatch(MSG* msg) = 0;
    };

    // The thread's FIFO task processor (no reference added); Push is callable from any thread.
    virtual ITaskProcessor* GetTaskProcessor() = 0;
    // The thread's object map (no reference added).
    virtual IObjGuidMap* GetObjectMap() = 0;
    virtual void CreateScheduleHandle(IScheduleHandle** out) = 0;
    virtual void CreateScheduleTimer(IScheduleTimer** out) = 0;
    virtual void CreateScheduleMsg(ISchedule** out) = 0;
    virtual void CreateScheduleApc(ISchedule** out) = 0;
    virtual void CreateScheduleManual(IScheduleManual** out) = 0;
    // Handles everything that is ready now; false when some other schedule completed first.
    virtual bool RunSchedules() = 0;
    // Ends the calling thread's use of the context (at once, or when its outermost wait returns).
    virtual void ReleaseThread() = 0;
    virtual void SetThreadValue(void* value) = 0;
    virtual void* GetThreadValue() = 0;
};

// An activity record kept in the thread value: a code path that wants to be described saves the
// current value, stores a pointer to its record and restores the saved value when it leaves.
struct ActivityItem {
    DWORD type;        // 1: zero-terminated narrow text, 6: pointer to a GUID
    const void* value;
    LONG length;       // -1: up to the terminator
};
struct ActivityRecord {
    void* previous;
    IThreadCtx* ctx;
    const ActivityItem* items;
    DWORD count;
};

// The thread-context singleton through its class-factory record; `out` holds one use count.
void GetThreadCtx(IThreadCtx** out);
// Creation routine of the singleton's record.
void CreateThreadCtxObject(REFIID iid, void** out);
// The singleton's use count (live per-thread data, the thread-pool factory, callers' references).
LONG ThreadCtxUseCount();

// Runs a task and reports an exception escaping it to the calling thread's container's
// unhandled-error filter; never raises.
void ExecuteTaskGuarded(ITaskProcessor::ITask* task);

// Pool-thread access to the calling thread's context data (none of these make data).
namespace ThreadCtxPool {
// How long a pool thread may block on its port: `maximum` without data, 0 when anything of the
// context waits to be served (APC or message schedules, watched handles, tasks), else the time to
// the earliest timer, at most `maximum`.
DWORD IdleTimeout(DWORD maximum);
// Whether a dispatch step has anything to do (as IdleTimeout's 0, or an armed timer).
bool HasWork();
// One dispatch step that also ends when `stopEvent` is signalled.
void RunStep(HANDLE stopEvent);
} // namespace ThreadCtxPool

// Where the thread code reports its problems: the central log while it runs, else standard error.
void ThreadLog(const char* format, ...);

} // namespace SYSUtils
