// Thread containers: what runtime code asks for when it needs a place to run work -- a task
// processor, serial processors, delayed and handle-triggered tasks, an object map and, on a pool,
// a completion port. On a plain thread the container is built on that thread's context.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/ObjGuidMap.h"
#include "runtime/SysUtils.h"

namespace SYSUtils {

struct ICompletionPort;

// A processor that runs its tasks one at a time, in order.
struct ITaskProcessorSerial : ITaskProcessor {
    static constexpr IID kIID = MakeGuid("AC664432-6DE1-419D-B8CF-EF84EB7A6292");
    // Takes the processor's execution lock. Without `force`, refuses (false) while tasks are
    // pending; with it, first runs what is pending (pool processors) and always succeeds.
    virtual bool Lock(bool force) = 0;
    virtual void Unlock() = 0;
};

struct IThreadContainer : IUnknown {
    static constexpr IID kIID = MakeGuid("385DB193-9861-4A53-9173-2F01FB24C303");

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("6A06B0D1-FB74-4498-AF61-9B620FD5396B");
        // The calling thread's container (reference added).
        virtual void GetThreadContainer(IThreadContainer** out) = 0;
    };

    // The processor for plain tasks (no reference added).
    virtual ITaskProcessor* GetTaskProcessor() = 0;
    // The processor of the thread that hosts the container's schedules (no reference added).
    virtual ITaskProcessor* GetHomeTaskProcessor() = 0;
    virtual void CreateSerialProcessor(ITaskProcessorSerial** out) = 0;
    // A token that keeps the current thread in the container while held (null on a plain thread).
    virtual void LockThread(IUnknown** out) = 0;
    // Runs `task` once after `delay` ms; releasing the guard cancels it. Delay 0xFFFFFFFF only
    // releases the guard `guard` holds.
    virtual void ScheduleTimer(DWORD delay, ITaskProcessor::ITask* task, IUnknown** guard) = 0;
    // Runs `task` when `handle` is signalled: once, or at every step while it is signalled.
    virtual void ScheduleHandle(HANDLE handle, IUnknown* keepAlive, bool oneShot, ITaskProcessor::ITask* task,
                                IUnknown** guard) = 0;
    // The container's completion port, or null.
    virtual ICompletionPort* GetCompletionPort() = 0;
    // The container's object map (no reference added).
    virtual IObjGuidMap* GetObjectMap() = 0;
};

// The calling thread's container, through the thread-pool factory's class-factory record.
void GetThreadContainer(IThreadContainer** out);
// Creation routine of the thread-pool factory's record (answers IThreadPool::IFactory and
// IThreadContainer::IFactory).
void CreateThreadPoolFactoryObject(REFIID iid, void** out);
// The factory's use count: live pools and per-thread containers plus callers' references.
LONG ThreadPoolUseCount();

// Hands an error that escaped a task to the calling thread's container's unhandled-error filter
// (the IServer::IEvents object registered under its IID in the container's object map). Every
// failure on the way ends the report silently.
void ReportUnhandledError(IErrorInfoEx* error);

// The factory's thread-local slots and use count, for the pool.
namespace ThreadPoolFactoryImpl {
// Makes sure the factory exists (through its record) and returns it with one use count.
void AddUse();
void ReleaseUse();
DWORD ContainerSlot();
DWORD ThreadLockSlot();
} // namespace ThreadPoolFactoryImpl

} // namespace SYSUtils
