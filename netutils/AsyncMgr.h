// A completion port and its worker threads. Every packet names a key object (a CIoHandle) whose
// OnProcessCompletion runs on the worker that takes the packet: completions of the sockets' overlapped
// operations, and jobs that owners post to themselves with PostStatus.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"
#include "platform/threads/CompletionPort.h"

#include <atomic>
#include <vector>

// The receiver of completion packets.
class CIoHandle : public CAObject {
public:
    // `bRes`: the dequeue's result (FALSE for a failed operation, its error in GetLastError());
    // `payload`: the packet record's payload, null without a record.
    virtual void OnProcessCompletion(BOOL bRes, DWORD dwBytes, CObjPtr<CAObject> payload) = 0;

    // The handle the object stands for (a socket's SOCKET); job receivers leave it 0. Atomic: an
    // operation started on a worker reads it while another thread may close the socket.
    std::atomic<ULONG_PTR> m_Handle{0};
};

// The record of one operation or job: the OVERLAPPED handed to the port, the payload, and a count of its
// own (1 at construction) so the packet and the issuer can each hold it.
class OVERLAPPEDEX : public OVERLAPPED {
public:
    OVERLAPPEDEX() = default;
    explicit OVERLAPPEDEX(CObjPtr<CAObject> payload) : m_payload(std::move(payload)) {}
    virtual ~OVERLAPPEDEX();
    OVERLAPPEDEX(const OVERLAPPEDEX&) = delete;
    OVERLAPPEDEX& operator=(const OVERLAPPEDEX&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    static OVERLAPPEDEX* FromOverlapped(OVERLAPPED* ov) { return static_cast<OVERLAPPEDEX*>(ov); }

    CObjPtr<CAObject> m_payload;

private:
    std::atomic<LONG> m_refs{1};
};

class CAsyncMgr : public CAObject {
public:
    // 0 workers: one per processor. A manager whose start-up failed has no port; posts to it fail.
    explicit CAsyncMgr(unsigned workers);
    ~CAsyncMgr() override;

    bool zInit(unsigned workers);
    // Stops the workers: one stop packet each, then up to 1000 ms for them to end. Does nothing once
    // the port is gone. A worker still running then (or the caller itself, when the last reference
    // went on a worker) is let go: it ends at its stop packet, and WaitAsyncWorkersEnded waits for it.
    void zTerminate();
    // Queues one packet of `bytes` for `key` with `ov` (may be null). The packet takes its own
    // references; false (nothing queued) for a null key or a failed post.
    bool PostStatus(CObjPtr<CIoHandle> key, OVERLAPPEDEX* ov, DWORD bytes = 0);

    HANDLE GetPort() const { return m_hCompPort; }
    DWORD GetWorkerCount() const { return m_dwWorkers; }

    struct CWorkerLink;

private:
    HANDLE m_hCompPort = nullptr;
    std::vector<HANDLE> m_threads;
    std::vector<DWORD> m_threadIds;
    std::vector<CWorkerLink*> m_links;
    DWORD m_dwWorkers = 0;
    CriticalSection m_cs;
    bool m_bWinsock = false;
};

// Waits up to `milliseconds` for the workers that managers let go on termination to end; WAIT_OBJECT_0
// when none runs any more, else WAIT_TIMEOUT. A process ends its use of the socket layer with this
// before it tears down what the workers' handlers use (the log, the runtime); the exit hook does it too.
DWORD WaitAsyncWorkersEnded(DWORD milliseconds);

// The process-wide socket manager: every CASocket completes on its port. Installed and released on
// any thread while sockets on others read it: read it with CurrentAsyncMgr.
extern CObjPtr<CAsyncMgr> g_AsyncMgr;
// A reference to g_AsyncMgr, taken under the lock that guards it (null when none is installed).
CObjPtr<CAsyncMgr> CurrentAsyncMgr();
// Adds a user of g_AsyncMgr, installing a manager with 2 workers when none is installed. Always true.
// Users share the one manager: a second user never replaces it under the sockets of the first.
bool SockApiInitialize();
// Takes a user away; the last one releases g_AsyncMgr (at process exit a manager still installed is
// released too).
void SockApiUninitialize();
