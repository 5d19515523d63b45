#include "platform/threads/CompletionPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace win {

class CompletionPortObject : public KernelObject {
public:
    struct Packet {
        DWORD bytes;
        ULONG_PTR key;
        OVERLAPPED* ov;
        DWORD error;
    };

    // A packet wakes a sleeping taker only when no taker is already spinning for the next one and every
    // wake sent so far has been taken up: a busy port hands packets over without a system call each.
    void Post(const Packet& p)
    {
        bool wake = false;
        {
            std::lock_guard g(m_lock);
            m_packets.push_back(p);
            m_count.store(m_packets.size(), std::memory_order_release);
            wake = NeedsWakeLocked();
        }
        if (wake)
            m_ready.notify_one();
    }

    bool Get(Packet& out, DWORD milliseconds)
    {
        if (milliseconds != 0)
            Spin();
        return TakeWaiting(out, milliseconds);
    }

private:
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

    bool TakeWaiting(Packet& out, DWORD milliseconds)
    {
        std::unique_lock g(m_lock);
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
                return false;
        }
        out = m_packets.front();
        m_packets.pop_front();
        m_count.store(m_packets.size(), std::memory_order_release);
        // Packets left behind with nobody on the way to them: pass the wake on.
        const bool wake = !m_packets.empty() && NeedsWakeLocked();
        g.unlock();
        if (wake)
            m_ready.notify_one();
        return true;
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
} // namespace win

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* ov)
{
    return win::PortRef(port).Post(bytes, key, ov);
}

BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds)
{
    return win::PortRef(port).Get(bytes, key, ov, milliseconds);
}
