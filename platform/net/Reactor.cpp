#include "platform/net/SocketCore.h"

#include "platform/threads/Sync.h"

#include <atomic>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace winsock::detail {

// ---- the socket table ----------------------------------------------------------------------------

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<SOCKET, std::shared_ptr<SocketRecord>> byId;
    SOCKET next = 4;
};
Table& Sockets()
{
    static Table* t = new Table; // the network thread may use it until the process ends
    return *t;
}

} // namespace

SOCKET InsertSocket(int fd, int type)
{
    Table& t = Sockets();
    std::lock_guard g(t.lock);
    const SOCKET id = t.next;
    t.next += 4;
    t.byId.emplace(id, std::make_shared<SocketRecord>(id, fd, type));
    return id;
}

std::shared_ptr<SocketRecord> FindSocket(SOCKET id)
{
    Table& t = Sockets();
    std::lock_guard g(t.lock);
    auto it = t.byId.find(id);
    return it == t.byId.end() ? nullptr : it->second;
}

std::shared_ptr<SocketRecord> TakeSocket(SOCKET id)
{
    Table& t = Sockets();
    std::lock_guard g(t.lock);
    auto it = t.byId.find(id);
    if (it == t.byId.end())
        return nullptr;
    auto rec = std::move(it->second);
    t.byId.erase(it);
    return rec;
}

int Fail(int error)
{
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// ---- delivery --------------------------------------------------------------------------------------

namespace {
// Writes the result into the operation's OVERLAPPED, where WSAGetOverlappedResult reads it.
OVERLAPPED* StoreResult(const Completion& c)
{
    OVERLAPPED* ov = c.op.overlapped;
    std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(c.bytes, std::memory_order_relaxed);
    std::atomic_ref<ULONG_PTR>(ov->Internal).store(c.error, std::memory_order_release);
    return ov;
}
} // namespace

void Deliver(Completion& c)
{
    OVERLAPPED* ov = StoreResult(c);
    if (c.op.routine) {
        // A thread that has ended gets nothing, as its pending I/O died with it.
        if (c.op.issuer) {
            auto routine = c.op.routine;
            const DWORD error = c.error;
            const DWORD bytes = c.bytes;
            c.op.issuer->QueueApc([routine, error, bytes, ov] { routine(error, bytes, ov, 0); });
        }
    } else if (c.port) {
        win::PostIo(c.port, c.bytes, c.key, ov, c.error);
    } else if (ov->hEvent) {
        SetEvent(ov->hEvent);
    }
}

namespace {
// The socket whose completion this thread runs inline, if any.
thread_local const SocketRecord* t_inlineFor = nullptr;
} // namespace

bool RunningInlineFor(const SocketRecord* record) { return record && t_inlineFor == record; }

void DeliverAll(std::vector<Completion>& done, const SocketRecord* from)
{
    constexpr size_t kBatch = 32;
    win::IoPacket batch[kBatch];
    size_t count = 0;
    const std::shared_ptr<win::CompletionPortObject>* batchPort = nullptr;
    auto flush = [&] {
        if (count)
            win::PostIo(*batchPort, batch, count);
        count = 0;
    };
    for (Completion& c : done) {
        if (c.op.routine || !c.port) {
            flush();
            Deliver(c);
            continue;
        }
        if (c.runInline) {
            // Earlier completions go first, so the port sees them in their order.
            flush();
            const win::IoPacket packet{c.bytes, c.key, StoreResult(c), c.error};
            const SocketRecord* outer = std::exchange(t_inlineFor, from);
            const bool ran = win::RunInline(c.port, packet);
            t_inlineFor = outer;
            if (!ran)
                win::PostIo(c.port, &packet, 1);
            continue;
        }
        if (count == kBatch || (count && *batchPort != c.port))
            flush();
        batch[count++] = {c.bytes, c.key, StoreResult(c), c.error};
        batchPort = &c.port;
    }
    flush();
}

// ---- reactors ----------------------------------------------------------------------------------------

Reactor::Reactor(bool network) : m_fd(::epoll_create1(EPOLL_CLOEXEC)), m_network(network) {}

Reactor::~Reactor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int Reactor::Control(int op, int fd, SOCKET id, uint32_t events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    return ::epoll_ctl(m_fd, op, fd, &ev) == 0 ? 0 : errno;
}

bool Reactor::ServeOnce(int timeout)
{
    constexpr int kBatch = 64;
    epoll_event events[kBatch];
    int n = ::epoll_wait(m_fd, events, kBatch, timeout);
    if (n < 0)
        return true; // EINTR: the caller comes back
    bool go = true;
    for (int i = 0; i < n; ++i) {
        const SOCKET id = events[i].data.u64;
        if (id == kWakeId) {
            go = false;
            continue;
        }
        if (auto rec = FindSocket(id))
            rec->OnReady(this, events[i].events);
    }
    return go;
}

std::shared_ptr<Reactor> ThreadReactor(int& error)
{
    auto record = win::CurrentThreadRecord();
    if (auto r = std::dynamic_pointer_cast<Reactor>(record->GetPollSource()))
        return r;
    auto r = std::make_shared<Reactor>(false);
    if (!r->Valid()) {
        error = ErrorFromErrno(errno);
        return nullptr;
    }
    record->SetPollSource(r);
    return r;
}

// ---- the network thread ---------------------------------------------------------------------------------

namespace {

struct NetworkThread {
    std::shared_ptr<Reactor> reactor;
    int wakeFd = -1;
    std::thread thread;
};

struct NetworkState {
    std::mutex lock;
    std::unique_ptr<NetworkThread> current;

    void Stop()
    {
        std::unique_ptr<NetworkThread> t;
        {
            std::lock_guard g(lock);
            t = std::move(current);
        }
        if (!t)
            return;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(t->wakeFd, &one, sizeof one);
        if (t->thread.get_id() == std::this_thread::get_id()) {
            // The last user let go in a completion the network thread runs itself: the thread ends at
            // the wake once that completion returns, and its wake descriptor stays open for it to see.
            t->thread.detach();
            return;
        }
        t->thread.join();
        ::close(t->wakeFd);
    }
    // The process ends: a thread still running is stopped and joined.
    ~NetworkState() { Stop(); }
};
NetworkState& Network()
{
    static NetworkState s;
    return s;
}

} // namespace

std::shared_ptr<Reactor> NetworkReactor(int& error)
{
    NetworkState& s = Network();
    std::lock_guard g(s.lock);
    if (s.current)
        return s.current->reactor;
    auto t = std::make_unique<NetworkThread>();
    t->reactor = std::make_shared<Reactor>(true);
    t->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!t->reactor->Valid() || t->wakeFd < 0) {
        error = ErrorFromErrno(errno);
        if (t->wakeFd >= 0)
            ::close(t->wakeFd);
        return nullptr;
    }
    if (int e = t->reactor->Control(EPOLL_CTL_ADD, t->wakeFd, kWakeId, EPOLLIN)) {
        error = ErrorFromErrno(e);
        ::close(t->wakeFd);
        return nullptr;
    }
    try {
        t->thread = std::thread([r = t->reactor] {
            while (r->ServeOnce(-1)) {
            }
        });
    } catch (...) {
        error = WSAENOBUFS;
        ::close(t->wakeFd);
        return nullptr;
    }
    s.current = std::move(t);
    return s.current->reactor;
}

void StopNetworkThread() { Network().Stop(); }

void PrepareNetworkState() { Network(); }

} // namespace winsock::detail
