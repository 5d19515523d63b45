#include "netutils/AsyncMgr.h"

#include "netutils/SockAPI.h"

#include "platform/net/WinSock.h"
#include "platform/threads/CompletionPort.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#define ASYNC_SITE(level) LOG_SITE_NAMED("netu", u"AsyncMgr", level)

CObjPtr<CAsyncMgr> g_AsyncMgr;

namespace {

constexpr ULONG_PTR kStopKey = 0xFFFFFFFF;
constexpr DWORD kStopLimitMs = 1000;
// How long the process's exit waits for workers let go earlier before it tears the runtime down.
constexpr DWORD kExitLimitMs = 5000;

std::mutex g_mgrLock; // guards g_AsyncMgr and g_users
// The users of the process-wide manager (SockApiInitialize calls not yet matched by SockApiUninitialize).
// Every socket of the process completes on one port, so a second user (a second media-session client,
// the embedded server's owner) shares the installed manager instead of replacing it under the first
// user's open sockets; the last user's SockApiUninitialize releases it.
int g_users = 0;

// Workers that their manager let go: thread handles, closed once the thread has ended.
struct LetGo {
    std::mutex lock;
    std::vector<HANDLE> threads;
};
LetGo& LetGoWorkers()
{
    static LetGo* w = new LetGo; // the exit hook and late workers use it until the process ends
    return *w;
}

// Gives back the references a packet holds, without running its handler.
void DropPacket(ULONG_PTR key, OVERLAPPED* ov)
{
    if (!key || key == kStopKey)
        return;
    if (ov)
        OVERLAPPEDEX::FromOverlapped(ov)->Release();
    reinterpret_cast<CIoHandle*>(key)->ReleaseObj();
}

} // namespace

OVERLAPPEDEX::~OVERLAPPEDEX()
{
    if (hEvent)
        CloseHandle(hEvent);
}

// What the workers share with the manager: their own handle to the port. A worker that outlives the
// manager's stop limit goes on with it and never touches the manager again. The last holder takes back
// the references of packets nobody will dequeue any more.
struct CAsyncMgr::CWorkerLink {
    explicit CWorkerLink(HANDLE p) : port(p) {}
    ~CWorkerLink()
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        for (;;) {
            key = 0;
            ov = nullptr;
            const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0);
            if (!ok && !ov)
                break;
            DropPacket(key, ov);
        }
        CloseHandle(port);
    }
    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    HANDLE port;
    std::atomic<LONG> refs{1};
};

namespace {

// Runs one packet's handler and gives back the packet's references.
void Complete(const OVERLAPPED_ENTRY& packet)
{
    if (!packet.lpCompletionKey)
        return;
    auto* handle = reinterpret_cast<CIoHandle*>(packet.lpCompletionKey);
    OVERLAPPEDEX* record = packet.lpOverlapped ? OVERLAPPEDEX::FromOverlapped(packet.lpOverlapped) : nullptr;
    try {
        CObjPtr<CAObject> payload = record ? record->m_payload : CObjPtr<CAObject>();
        const DWORD error = static_cast<DWORD>(packet.Internal);
        SetLastError(error);
        handle->OnProcessCompletion(error == 0, packet.dwNumberOfBytesTransferred, std::move(payload));
    } catch (...) {
        LogWrite(ASYNC_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAsyncMgr::IoCompProc");
    }
    if (record) {
        if (record->hEvent)
            SetEvent(record->hEvent);
        record->Release();
    }
    handle->ReleaseObj();
}

bool IsStop(const OVERLAPPED_ENTRY& packet)
{
    return packet.Internal == 0 && packet.dwNumberOfBytesTransferred == 0 && !packet.lpOverlapped &&
           packet.lpCompletionKey == kStopKey;
}

// Packets taken per wake at most: a busy port hands a worker what is queued under one lock, and a
// worker holds back no more than this many from the others.
constexpr ULONG kPacketsAtOnce = 16;

DWORD IoCompProc(LPVOID parameter)
{
    auto* link = static_cast<CAsyncMgr::CWorkerLink*>(parameter);
    // The link's handle stays open while a worker runs: the port is held by its object, not looked up.
    const win::PortRef port(link->port);
    // No apartment to enter here: the handlers need none on this platform.
    bool stopped = false;
    while (!stopped) {
        OVERLAPPED_ENTRY packets[kPacketsAtOnce];
        ULONG count = 0;
        if (!port.GetEx(packets, kPacketsAtOnce, &count, INFINITE))
            break; // nothing can come any more
        for (ULONG i = 0; i < count; ++i) {
            if (!IsStop(packets[i])) {
                // Packets taken with the stop are handled before the worker ends, as if taken before it.
                Complete(packets[i]);
            } else if (!stopped) {
                LogWrite(ASYNC_SITE(LOG_INFO), u"CAcyncMgr::IoCompProc -> finis thread loop");
                stopped = true;
            } else {
                port.Post(0, kStopKey, nullptr); // another worker's stop
            }
        }
    }
    link->Release();
    return 0;
}

} // namespace

CAsyncMgr::CAsyncMgr(unsigned workers) { zInit(workers); }

CAsyncMgr::~CAsyncMgr() { zTerminate(); }

bool CAsyncMgr::zInit(unsigned workers)
{
    winsock::WSADATA data;
    if (const int e = winsock::WSAStartup(0x0202, &data)) {
        LogWrite(ASYNC_SITE(LOG_ERROR), u"CAcyncMgr::zInit WSAStartup %ld", LONG(e));
        return false;
    }
    m_bWinsock = true;
    m_hCompPort = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    // Completions of sockets that ask for it run on the network thread that finishes them, as a worker
    // runs them (running one touches no manager).
    if (m_hCompPort)
        win::SetInlineRunner(m_hCompPort, &Complete);
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    if (m_hCompPort) {
        HANDLE own = nullptr;
        if (DuplicateHandleSimple(m_hCompPort, &own)) {
            auto* link = new CWorkerLink(own);
            m_links.push_back(link);
            for (unsigned i = 0; i < workers; ++i) {
                link->AddRef(); // the worker's
                DWORD tid = 0;
                HANDLE thread = CreateThread(nullptr, 0, IoCompProc, link, 0, &tid);
                if (!thread) {
                    link->Release();
                    break;
                }
                m_threads.push_back(thread);
                m_threadIds.push_back(tid);
                ++m_dwWorkers;
            }
        }
    }
    if (m_hCompPort && m_dwWorkers == workers)
        return true;
    zTerminate();
    return false;
}

void CAsyncMgr::zTerminate()
{
    HANDLE port;
    {
        CriticalSectionLock g(m_cs);
        port = m_hCompPort;
        if (!port)
            return;
        win::SetInlineRunner(port, nullptr); // from now on every packet waits for a worker
        for (DWORD i = 0; i < m_dwWorkers; ++i)
            PostQueuedCompletionStatus(port, 0, kStopKey, nullptr);
        m_hCompPort = nullptr; // no job is queued after the stop packets
    }
    // All workers together get the stop limit. The last reference may go on one of the workers: that
    // one cannot wait for itself; it ends at its stop packet once the handler that called this returns.
    const DWORD self = GetCurrentThreadId();
    const DWORD start = GetTickCount();
    std::vector<HANDLE> running;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        HANDLE thread = m_threads[i];
        if (i < m_threadIds.size() && m_threadIds[i] == self) {
            running.push_back(thread);
            continue;
        }
        const DWORD spent = GetTickCount() - start;
        if (WaitForSingleObject(thread, spent < kStopLimitMs ? kStopLimitMs - spent : 0) != WAIT_OBJECT_0) {
            // Threads are never killed: this one runs on with the link and ends at its stop packet.
            LogWrite(ASYNC_SITE(LOG_WARNING), u"CAcyncMgr::zTerminate -> TerminateThread");
            running.push_back(thread);
            continue;
        }
        CloseHandle(thread);
    }
    if (!running.empty()) {
        LetGo& letGo = LetGoWorkers();
        std::lock_guard g(letGo.lock);
        letGo.threads.insert(letGo.threads.end(), running.begin(), running.end());
    }
    m_threads.clear();
    m_threadIds.clear();
    m_dwWorkers = 0;
    for (CWorkerLink* link : m_links)
        link->Release();
    m_links.clear();
    CloseHandle(port);
    if (m_bWinsock) {
        winsock::WSACleanup();
        m_bWinsock = false;
    }
}

bool CAsyncMgr::PostStatus(CObjPtr<CIoHandle> key, OVERLAPPEDEX* ov, DWORD bytes)
{
    CriticalSectionLock g(m_cs);
    if (!key || !m_hCompPort)
        return false;
    key->AddRefObj();
    if (ov)
        ov->AddRef();
    bool ok = false;
    try {
        ok = PostQueuedCompletionStatus(m_hCompPort, bytes, reinterpret_cast<ULONG_PTR>(key.Get()), ov);
    } catch (...) {
        LogWrite(ASYNC_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAsyncMgr::PostStatus");
    }
    if (!ok) {
        if (ov)
            ov->Release();
        key->ReleaseObj();
    }
    return ok;
}

DWORD WaitAsyncWorkersEnded(DWORD milliseconds)
{
    LetGo& letGo = LetGoWorkers();
    std::vector<HANDLE> threads;
    {
        std::lock_guard g(letGo.lock);
        threads.swap(letGo.threads);
    }
    // Waited for outside the lock: a worker may be letting go of its own manager meanwhile.
    const DWORD start = GetTickCount();
    std::vector<HANDLE> running;
    for (HANDLE thread : threads) {
        const DWORD spent = GetTickCount() - start;
        const DWORD left = milliseconds == INFINITE ? INFINITE : spent < milliseconds ? milliseconds - spent : 0;
        if (WaitForSingleObject(thread, left) == WAIT_OBJECT_0)
            CloseHandle(thread);
        else
            running.push_back(thread);
    }
    if (running.empty())
        return WAIT_OBJECT_0;
    std::lock_guard g(letGo.lock);
    letGo.threads.insert(letGo.threads.end(), running.begin(), running.end());
    return WAIT_TIMEOUT;
}

CObjPtr<CAsyncMgr> CurrentAsyncMgr()
{
    std::lock_guard g(g_mgrLock);
    return g_AsyncMgr;
}

namespace {

// A manager still installed at exit is released, and the workers let go are waited for, before the
// thread and socket layers they run on are torn down (those were set up by the first manager's
// start-up, WSAStartup included, so their teardown comes after this).
// Takes one user away (every user with `all`); when none is left, releases the installed manager
// outside the lock and then the connect pool.
void ReleaseUser(bool all)
{
    CObjPtr<CAsyncMgr> old;
    {
        std::lock_guard g(g_mgrLock);
        if (all)
            g_users = 0;
        else if (g_users > 0 && --g_users > 0)
            return; // another user's sockets still complete on the manager
        std::swap(g_AsyncMgr, old);
    }
    old = nullptr;
    ReleaseConnectPool();
}

void SockApiAtExit()
{
    ReleaseUser(true);
    WaitAsyncWorkersEnded(kExitLimitMs);
}

} // namespace

bool SockApiInitialize()
{
    {
        std::lock_guard g(g_mgrLock);
        ++g_users;
        if (g_AsyncMgr)
            return true;
    }
    // Made outside the lock: a manager's start-up starts threads. Another first user may have installed
    // one meanwhile; then the spare goes again.
    CObjPtr<CAsyncMgr> fresh = new CAsyncMgr(2);
    {
        std::lock_guard g(g_mgrLock);
        if (!g_AsyncMgr && g_users > 0)
            std::swap(g_AsyncMgr, fresh);
    }
    fresh = nullptr;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(SockApiAtExit); });
    return true;
}

void SockApiUninitialize() { ReleaseUser(false); }
