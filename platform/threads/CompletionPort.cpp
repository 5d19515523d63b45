#include "platform/threads/CompletionPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace win {

class CompletionPortObject : public KernelObject {
public:
    struct Packet {
        DWORD bytes;
        ULONG_PTR key;
        OVERLAPPED* ov;
        DWORD error;
    };

    void Post(const Packet& p)
    {
        {
            std::lock_guard g(m_lock);
            m_packets.push_back(p);
        }
        m_ready.notify_one();
    }

    bool Get(Packet& out, DWORD milliseconds)
    {
        std::unique_lock g(m_lock);
        auto has = [&] { return !m_packets.empty(); };
        if (milliseconds == INFINITE)
            m_ready.wait(g, has);
        else if (!m_ready.wait_for(g, std::chrono::milliseconds(milliseconds), has))
            return false;
        out = m_packets.front();
        m_packets.pop_front();
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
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
