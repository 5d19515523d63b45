#include "platform/threads/CompletionPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace win {

class CompletionPortObject : public KernelObject {
public:
    using Packet = IoPacket;

    // A packet wakes a sleeping taker only when no taker is already spinning for the next one and every
    // wake sent so far has been taken up: a busy port hands packets over without a system call each.
    void Post(const Packet& p) { Post(&p, 1); }

    // Queues `count` packets in their order under one lock, with at most one wake: the taker woken
    // passes the wake on while packets are left.
    void Post(const Packet* packets, size_t count)
    {
        if (count == 0)
            return;
        bool wake = false;
        {
            std::unique_lock g(m_lock, std::defer_lock);
            Acquire(g);
            m_packets.insert(m_packets.end(), packets, packets + count);
            m_count.store(m_packets.size(), std::memory_order_release);
            wake = NeedsWakeLocked();
        }
        if (wake)
            m_ready.notify_one();
    }

    bool Get(Packet& out, DWORD milliseconds) { return GetMany(&out, 1, milliseconds) == 1; }

    void SetRunner(InlineRunner runner) { m_runner.store(runner, std::memory_order_release); }
    InlineRunner Runner() const { return m_runner.load(std::memory_order_acquire); }

    // Takes up to `max` queued packets in their order, waiting for the first as Get does; 0 when none
    // came within `milliseconds`.
    size_t GetMany(Packet* out, size_t max, DWORD milliseconds)
    {
        if (milliseconds != 0)
            Spin();
        return TakeWaiting(out, max, milliseconds);
    }

private:
    // Takes the queue's lock, trying a little while before sleeping on it: it is held for a copy of a
    // few packets, and a poster and a taker on two CPUs that met at it slept and woke each other in
    // the kernel for each packet.
    static void Acquire(std::unique_lock<std::mutex>& g)
    {
        for (int i = 0; i < kLockTries; ++i) {
            if (g.try_lock())
                return;
            __builtin_ia32_pause();
        }
        g.lock();
    }
    static constexpr int kLockTries = 100;

    // Watches for a packet a little while before the taker would sleep.
    void Spin()
    {
        m_spinning.fetch_add(1, std::memory_order_acq_rel);
        bool seen = false;
        for (int i = 0; i < kSpins && !seen; ++i) {
            seen = m_count.load(std::memory_order_acquire) != 0;
            if (!seen)
                std::this_thread::yield();
        }
        // Before the lock: a Post that saw this taker spinning is ordered before its look at the queue.
        m_spinning.fetch_sub(1, std::memory_order_acq_rel);
    }

    size_t TakeWaiting(Packet* out, size_t max, DWORD milliseconds)
    {
        std::unique_lock g(m_lock, std::defer_lock);
        Acquire(g);
        auto has = [&] { return !m_packets.empty(); };
        if (!has()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            ++m_sleeping;
            bool timedOut = false;
            while (!has() && !timedOut) {
                if (milliseconds == INFINITE)
                    m_ready.wait(g);
                else
                    timedOut = m_ready.wait_until(g, deadline) == std::cv_status::timeout;
                // Every return takes up a wake (a spurious one too: a wake too many is harmless, one
                // counted but never taken up would leave later packets with nobody to wake).
                if (m_wakes)
                    --m_wakes;
            }
            --m_sleeping;
            if (!has())
                return 0;
        }
        const size_t n = std::min(max, m_packets.size());
        std::copy_n(m_packets.begin(), n, out);
        m_packets.erase(m_packets.begin(), m_packets.begin() + static_cast<std::ptrdiff_t>(n));
        m_count.store(m_packets.size(), std::memory_order_release);
        // Packets left behind with nobody on the way to them: pass the wake on.
        const bool wake = !m_packets.empty() && NeedsWakeLocked();
        g.unlock();
        if (wake)
            m_ready.notify_one();
        return n;
    }

    bool NeedsWakeLocked()
    {
        if (m_sleeping <= m_wakes || m_spinning.load(std::memory_order_acquire) != 0)
            return false;
        ++m_wakes;
        return true;
    }

    static constexpr int kSpins = 64;

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
    std::atomic<size_t> m_count{0};    // m_packets.size(), for spinning takers
    std::atomic<int> m_spinning{0};    // takers watching m_count before they sleep
    size_t m_sleeping = 0;             // takers waiting on m_ready
    size_t m_wakes = 0;                // notifications not yet taken up by a sleeping taker
    std::atomic<InlineRunner> m_runner{nullptr};
};

namespace {
std::atomic<PortAssociateHook> g_associate{nullptr};
}

void SetPortAssociateHook(PortAssociateHook hook) { g_associate.store(hook); }

void PostIo(const std::shared_ptr<CompletionPortObject>& port, DWORD bytes, ULONG_PTR key, OVERLAPPED* ov,
            DWORD error)
{
    port->Post({bytes, key, ov, error});
}

void PostIo(const std::shared_ptr<CompletionPortObject>& port, const IoPacket* packets, size_t count)
{
    port->Post(packets, count);
}

void SetInlineRunner(HANDLE port, InlineRunner runner)
{
    if (auto object = LookupHandleAs<CompletionPortObject>(port))
        object->SetRunner(runner);
}

bool RunInline(const std::shared_ptr<CompletionPortObject>& port, const IoPacket& packet)
{
    const InlineRunner runner = port ? port->Runner() : nullptr;
    if (!runner)
        return false;
    runner({packet.key, packet.ov, packet.error, packet.bytes});
    return true;
}

} // namespace win

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR key, DWORD)
{
    if (file == INVALID_HANDLE_VALUE) {
        if (existingPort) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return win::InsertHandle(std::make_shared<win::CompletionPortObject>());
    }
    auto hook = win::g_associate.load();
    if (!hook) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<win::CompletionPortObject> port;
    HANDLE result = existingPort;
    if (existingPort) {
        port = win::LookupHandleAs<win::CompletionPortObject>(existingPort);
        if (!port) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        port = std::make_shared<win::CompletionPortObject>();
    }
    if (!hook(file, port, key))
        return nullptr;
    if (!existingPort)
        result = win::InsertHandle(port);
    return result;
}

namespace win {
namespace {
BOOL GetPacket(CompletionPortObject& port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds)
{
    CompletionPortObject::Packet packet{};
    if (!port.Get(packet, milliseconds)) {
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    }
    *bytes = packet.bytes;
    *key = packet.key;
    *ov = packet.ov;
    if (packet.error) {
        SetLastError(packet.error);
        return FALSE;
    }
    return TRUE;
}
} // namespace

PortRef::PortRef(HANDLE port) : m_port(LookupHandleAs<CompletionPortObject>(port)) {}

BOOL PortRef::Post(DWORD bytes, ULONG_PTR key, OVERLAPPED* ov) const
{
    if (!m_port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_port->Post({bytes, key, ov, 0});
    return TRUE;
}

BOOL PortRef::Get(DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds) const
{
    if (ov)
        *ov = nullptr;
    if (!m_port || !bytes || !key || !ov) {
        SetLastError(m_port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return GetPacket(*m_port, bytes, key, ov, milliseconds);
}

BOOL PortRef::GetEx(OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed, DWORD milliseconds) const
{
    if (removed)
        *removed = 0;
    if (!m_port || !entries || count == 0 || !removed) {
        SetLastError(m_port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    constexpr size_t kMost = 64; // taken per call at most, however many entries there are room for
    IoPacket packets[kMost];
    const size_t n = m_port->GetMany(packets, std::min<size_t>(count, kMost), milliseconds);
    if (n == 0) {
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    }
    for (size_t i = 0; i < n; ++i)
        entries[i] = {packets[i].key, packets[i].ov, packets[i].error, packets[i].bytes};
    *removed = static_cast<ULONG>(n);
    return TRUE;
}
} // namespace win

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* ov)
{
    return win::PortRef(port).Post(bytes, key, ov);
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds)
{
    return win::PortRef(port).Get(bytes, key, ov, milliseconds);
}

BOOL GetQueuedCompletionStatusEx(HANDLE port, OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed,
                                 DWORD milliseconds, BOOL)
{
    return win::PortRef(port).GetEx(entries, count, removed, milliseconds);
}
