// The thread pool: a thread container backed by threads that all wait on one completion port.
// Tasks pushed to the pool run on any pool thread, its serial processors run their tasks on pool
// threads one at a time, and completions of I/O associated with the port run on pool threads.
#pragma once

#include "platform/threads/CompletionPort.h"
#include "runtime/ThreadContainer.h"

namespace SYSUtils {

struct ICompletionPort : IUnknown {
    static constexpr IID kIID = MakeGuid("BA94229A-82F6-4EFC-9587-62D55E4B35E0");

    // An operation that completes through the port. Its OVERLAPPED lies directly after its interface
    // pointer: derive from COverlappedBase to get that layout.
    struct IOverlapped : IUnknown {
        static constexpr IID kIID = MakeGuid("4DC544E8-B4A6-4EE1-8469-98C0B7B5F2E8");
        // Called on a pool thread for every packet that carries the object's OVERLAPPED.
        virtual void OnComplete(BOOL success, DWORD bytes, ULONG_PTR key) = 0;
    };

    // Associates an I/O handle with the port; returns the port handle.
    virtual HANDLE Associate(HANDLE file, ULONG_PTR key) = 0;
    // Posts a packet carrying `object`'s OVERLAPPED; the packet owns one reference of the object,
    // which OnComplete's implementation takes over.
    virtual void Post(DWORD bytes, ULONG_PTR key, IOverlapped* object) = 0;
};

class COverlappedBase : public ICompletionPort::IOverlapped {
public:
    OVERLAPPED m_overlapped{};
};

inline OVERLAPPED* OverlappedOf(ICompletionPort::IOverlapped* object)
{
    return reinterpret_cast<OVERLAPPED*>(reinterpret_cast<char*>(object) + sizeof(void*));
}
inline ICompletionPort::IOverlapped* OverlappedObject(OVERLAPPED* ov)
{
    return reinterpret_cast<ICompletionPort::IOverlapped*>(reinterpret_cast<char*>(ov) - sizeof(void*));
}

struct IThreadPool : IThreadContainer {
    static constexpr IID kIID = MakeGuid("134B5BCB-C761-47AA-AC2E-03B1F4B25CF7");

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("28775D91-74D7-4C1D-9E71-9CD747B98441");
        virtual void CreateThreadPool(DWORD concurrency, IThreadPool** out) = 0;
    };

    virtual DWORD GetThreadCount() = 0;
    virtual void SetMinThreads(DWORD n) = 0;
    virtual DWORD GetMinThreads() = 0;
    virtual void SetMaxThreads(DWORD n) = 0;
    virtual DWORD GetMaxThreads() = 0;
};

// Makes a pool through the thread-pool factory's record.
void CreateThreadPool(DWORD concurrency, IThreadPool** out);
// The pool creation behind IThreadPool::IFactory.
void CreateThreadPoolObject(DWORD concurrency, IThreadPool** out);

// How long an idle pool thread waits on the port before it may retire (15000 ms). Pools made
// afterwards use the new value; tests shorten it.
void SetThreadPoolIdleTime(DWORD ms);
DWORD ThreadPoolIdleTime();

// Waits until every pool's shared state is gone, including that of threads a pool's shutdown left
// running (WAIT_OBJECT_0, or WAIT_TIMEOUT).
DWORD WaitThreadPoolsEnded(DWORD milliseconds);

} // namespace SYSUtils
