#include "netutils/AsyncMgr.h"

#include "netutils/SockAPI.h"

#include "platform/net/WinSock.h"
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

DWORD IoCompProc(LPVOID parameter)
{
    auto* link = static_cast<CAsyncMgr::CWorkerLink*>(parameter);
    // No apartment to enter here: the handlers need none on this platform.
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(link->port, &bytes, &key, &ov, INFINITE);
        const DWORD error = ok ? 0 : GetLastError();
        if (!ok && !ov)
            break; // nothing can come any more
        if (ok && bytes == 0 && !ov && key == kStopKey) {
            LogWrite(ASYNC_SITE(LOG_INFO), u"CAcyncMgr::IoCompProc -> finis thread loop");
            break;
        }
        if (!key)
            continue;
        auto* handle = reinterpret_cast<CIoHandle*>(key);
        OVERLAPPEDEX* record = ov ? OVERLAPPEDEX::FromOverlapped(ov) : nullptr;
        try {
            CObjPtr<CAObject> payload = record ? record->m_payload : CObjPtr<CAObject>();
            SetLastError(error);
            handle->OnProcessCompletion(ok, bytes, std::move(payload));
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
        for (DWORD i = 0; i < m_dwWorkers; ++i)
            PostQueuedCompletionStatus(port, 0, kStopKey, nullptr);
        m_hCompPort = nullptr; // no job is queued after the stop packets
    }
    // All workers together get the stop limit.
    const DWORD start = GetTickCount();
    for (HANDLE thread : m_threads) {
        const DWORD spent = GetTickCount() - start;
        if (WaitForSingleObject(thread, spent < kStopLimitMs ? kStopLimitMs - spent : 0) != WAIT_OBJECT_0) {
            // Threads are never killed: this one runs on with the link and ends at its stop packet.
            LogWrite(ASYNC_SITE(LOG_WARNING), u"CAcyncMgr::zTerminate -> TerminateThread");
        }
        CloseHandle(thread);
    }
    m_threads.clear();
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

bool CAsyncMgr::PostStatus(CObjPtr<CIoHandle> key, OVERLAPPEDEX* ov)
{
    CriticalSectionLock g(m_cs);
    if (!key || !m_hCompPort)
        return false;
    key->AddRefObj();
    if (ov)
        ov->AddRef();
    bool ok = false;
    try {
        ok = PostQueuedCompletionStatus(m_hCompPort, 0, reinterpret_cast<ULONG_PTR>(key.Get()), ov);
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

bool SockApiInitialize()
{
    g_AsyncMgr = new CAsyncMgr(2);
    // A manager still installed at exit is released before the thread and socket layers it runs on
    // are torn down (they were set up by the first manager, so their teardown comes after this).
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(SockApiUninitialize); });
    return true;
}

void SockApiUninitialize()
{
    g_AsyncMgr = nullptr;
    ReleaseConnectPool();
}
