// Inside the socket layer: socket records with their operation FIFOs, the epoll reactors that serve
// them (one per thread that issues operations with completion routines, one on the network thread
// for everything else) and the table from SOCKET values to records.
#pragma once

#include "platform/net/WinSock.h"
#include "platform/threads/ThreadRecord.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

namespace winsock::detail {

class Reactor;

// The buffers of an operation: up to two kept in place (nearly every operation has one), more on the
// heap, so that starting an operation allocates nothing for them.
class IoVecs {
public:
    void reserve(size_t n)
    {
        if (n > kInPlace)
            m_heap.reserve(n);
    }
    void push_back(const iovec& v)
    {
        if (m_heap.empty() && m_size < kInPlace) {
            m_inPlace[m_size++] = v;
            return;
        }
        if (m_heap.empty())
            m_heap.assign(m_inPlace, m_inPlace + m_size);
        m_heap.push_back(v);
        ++m_size;
    }
    iovec* data() { return m_heap.empty() ? m_inPlace : m_heap.data(); }
    const iovec* data() const { return m_heap.empty() ? m_inPlace : m_heap.data(); }
    size_t size() const { return m_size; }
    const iovec* begin() const { return data(); }
    const iovec* end() const { return data() + m_size; }
    iovec& operator[](size_t i) { return data()[i]; }

private:
    static constexpr size_t kInPlace = 2;
    iovec m_inPlace[kInPlace] = {};
    std::vector<iovec> m_heap;
    size_t m_size = 0;
};

// One overlapped operation waiting in its socket's FIFO.
struct Op {
    enum Kind : uint8_t { Recv, Send, RecvFrom, SendTo, Accept };
    Kind kind = Recv;
    IoVecs iov;
    size_t total = 0;
    size_t done = 0; // bytes of a stream send already out
    OVERLAPPED* overlapped = nullptr;
    LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
    std::shared_ptr<win::ThreadRecord> issuer; // gets the APC (operations with a routine)
    std::shared_ptr<Reactor> reactor;          // serves the operation
    sockaddr_in to{};                          // destination of SendTo
    sockaddr* from = nullptr;                  // sender of RecvFrom, filled when taken
    int* fromLength = nullptr;
    SOCKET acceptSocket = 0;                   // Accept: the socket that becomes the connection
    DWORD localSlot = 0, remoteSlot = 0;       // Accept: address slot sizes after iov[0]
};

// A finished operation on its way to its owner.
struct Completion {
    Op op;
    DWORD error = 0;
    DWORD bytes = 0;
    std::shared_ptr<win::CompletionPortObject> port;
    ULONG_PTR key = 0;
    // FILE_SKIP_COMPLETION_PORT_ON_SUCCESS: an operation that succeeds in its call queues no packet.
    bool skipPortOnSuccess = false;
    // An operation of an inline socket finished by the network thread: run through the port's inline runner.
    bool runInline = false;
};
void Deliver(Completion& c);
class SocketRecord;
// Delivers `done` in its order; completions in a row for one port are posted there together. Those
// marked to run inline run on this thread, `from` being the socket they belong to meanwhile.
void DeliverAll(std::vector<Completion>& done, const SocketRecord* from = nullptr);
// Whether this thread is running an inline completion of `record` (whose receives then wait for the
// network thread rather than being tried in their call).
bool RunningInlineFor(const SocketRecord* record);

// An epoll instance, level-triggered; the data of each registration is the SOCKET value.
class Reactor : public win::PollSource {
public:
    explicit Reactor(bool network);
    ~Reactor() override;
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    bool Valid() const { return m_fd >= 0; }
    bool IsNetwork() const { return m_network; }
    int Fd() const override { return m_fd; }
    // Serves what is ready now (the owner thread's alertable waits).
    void Serve() override { ServeOnce(0); }
    // Waits up to `timeout` ms (-1: no limit) and serves what became ready; false when the wake
    // descriptor (registered as kWakeId) was among it.
    bool ServeOnce(int timeout);
    // epoll_ctl with the SOCKET value as data; 0 or the errno value.
    int Control(int op, int fd, SOCKET id, uint32_t events);

private:
    int m_fd;
    const bool m_network;
};

// The SOCKET value the network thread's wake descriptor is registered with.
inline constexpr SOCKET kWakeId = 0;

// The calling thread's reactor, installed as its poll source on first use (null, error set, when it
// cannot be made).
std::shared_ptr<Reactor> ThreadReactor(int& error);
// The network thread's reactor; starts the thread on first use.
std::shared_ptr<Reactor> NetworkReactor(int& error);
// Stops the network thread (last WSACleanup, process exit).
void StopNetworkThread();
// Makes the network thread's state, whose teardown at exit stops the thread; done at start-up so that
// it is torn down after the exit work of the library's users, whose last WSACleanup still reaches it.
void PrepareNetworkState();

class SocketRecord {
public:
    SocketRecord(SOCKET id, int fd, int type) : id(id), type(type), fd(fd) {}

    // Serves the operations `reactor` is responsible for after it reported `events`.
    void OnReady(Reactor* reactor, uint32_t events);
    // Brings the reactor registrations in line with the pending operations and the selection;
    // 0 or the Winsock error of a failed registration.
    int UpdateInterestLocked();
    // Closes the descriptor and takes the pending operations (aborted).
    void CloseLocked(std::vector<Completion>& aborted);
    // Records network events of the selection and sets its event.
    void RecordLocked(int bit, int error);
    // The only queued operation of direction `dir` (0 receives, 1 sends), tried at once: its completion
    // when it finished (a send taken whole, a datagram received) or failed, nothing (it stays queued for
    // the reactor) when the socket would block.
    std::optional<Completion> AttemptOnlyLocked(int dir);

    const SOCKET id;
    const int type;

    std::mutex lock;
    int fd;
    bool closed = false;
    std::deque<Op> ops[2]; // receives, sends
    bool sendShut = false;        // shutdown of the sending side was asked for
    bool shutAfterSends = false;  // ... and waits for the pending sends to go out first
    std::shared_ptr<win::CompletionPortObject> port;
    ULONG_PTR key = 0;
    // FILE_SKIP_COMPLETION_PORT_ON_SUCCESS: an operation that succeeds in its call queues no packet.
    bool skipPortOnSuccess = false;
    // SetInlineCompletions: datagram operations the network thread finishes run their completion there.
    bool inlineCompletions = false;

    // WSAEventSelect state.
    HANDLE selectEvent = nullptr; // our own handle of the caller's event
    LONG selectMask = 0;
    LONG recorded = 0;
    int errors[FD_MAX_EVENTS] = {};
    bool connectPending = false;
    // A stream socket that has had a peer: only such a socket can see its connection close.
    bool hadPeer = false;
    // The socket was seen with a local address (a datagram socket keeps it from then on).
    bool hasAddress = false;
    std::shared_ptr<Reactor> selectReactor;

private:
    struct Registration {
        std::shared_ptr<Reactor> reactor;
        uint32_t events = 0;
    };
    // True when `op` finished (error and bytes set); false when it would block.
    bool Attempt(Op& op, DWORD& error, DWORD& bytes);
    bool AttemptAccept(Op& op, DWORD& error);
    // Sets the result of a receive of `n` bytes through `m` (truncation, sender address).
    void FinishReceive(Op& op, const msghdr& m, size_t n, DWORD& error, DWORD& bytes) const;
    // Fills the queued datagram receives at the front that `reactor` serves with one recvmmsg (`dir` 0),
    // or sends the queued datagrams at the front with one sendmmsg (`dir` 1). False when the socket had
    // nothing (or fewer datagrams than receives) or takes no more, so nothing more is tried.
    bool DatagramBatchLocked(int dir, Reactor* reactor, std::vector<Completion>& done);
    // Sends the first `count` queued datagrams (at least two) in one sendmmsg; see DatagramBatchLocked.
    bool SendDatagramsLocked(size_t count, std::vector<Completion>& done);
    static constexpr size_t kDatagramBatch = 32;
    // Rounds of receives one readiness of an inline socket serves at most, and rounds in all (the
    // handlers' sends, and their completions, take rounds of their own).
    static constexpr int kInlineReceiveRounds = 4;
    static constexpr int kInlineRounds = 8;
    // Serves the queued operations of direction `dir` (0 receives, 1 sends) that `reactor` serves; false
    // when the socket would block (no more to take or no room to send).
    bool ServeDirection(int dir, Reactor* reactor, std::vector<Completion>& done);
    void HandleSelectionLocked(uint32_t events);
    uint32_t SelectionInterestLocked() const;

    Registration m_regs[3];
    // Send batches still to go without segmented sends, after the kernel refused one.
    static constexpr int kPlainBatchesAfterRefusal = 256;
    int m_plainSendBatches = 0;
};

SOCKET InsertSocket(int fd, int type);
std::shared_ptr<SocketRecord> FindSocket(SOCKET id);
std::shared_ptr<SocketRecord> TakeSocket(SOCKET id);

// Sets the Winsock error and returns SOCKET_ERROR.
int Fail(int error);

} // namespace winsock::detail
