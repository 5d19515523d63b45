#include "platform/net/SocketCore.h"

#include "platform/threads/Sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace winsock::detail {

namespace {

// The buffers of `op` without the first `skip` bytes.
std::vector<iovec> Remaining(const Op& op, size_t skip)
{
    std::vector<iovec> out;
    out.reserve(op.iov.size());
    for (const iovec& v : op.iov) {
        if (skip >= v.iov_len) {
            skip -= v.iov_len;
            continue;
        }
        out.push_back({static_cast<char*>(v.iov_base) + skip, v.iov_len - skip});
        skip = 0;
    }
    return out;
}

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

} // namespace

bool SocketRecord::AttemptAccept(Op& op, DWORD& error)
{
    sockaddr_in remote{}, local{};
    socklen_t remoteLength = sizeof remote, localLength = sizeof local;
    int conn;
    do
        conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (conn < 0 && errno == EINTR);
    if (conn < 0) {
        if (WouldBlock(errno))
            return false;
        error = ErrorFromErrno(errno);
        return true;
    }
    ::getsockname(conn, reinterpret_cast<sockaddr*>(&local), &localLength);
    // The accept socket becomes the connection under its own SOCKET value and descriptor number.
    auto target = FindSocket(op.acceptSocket);
    if (!target) {
        ::close(conn);
        error = WSAENOTSOCK;
        return true;
    }
    {
        std::lock_guard g(target->lock);
        if (target->closed || target->type != SOCK_STREAM || ::dup3(conn, target->fd, O_CLOEXEC) < 0)
            error = target->closed || target->type != SOCK_STREAM ? WSAENOTSOCK : ErrorFromErrno(errno);
        else
            target->hadPeer = true;
    }
    ::close(conn);
    if (error)
        return true;
    char* area = static_cast<char*>(op.iov[0].iov_base);
    std::memset(area, 0, op.localSlot + op.remoteSlot);
    std::memcpy(area, &local, sizeof local);
    std::memcpy(area + op.localSlot, &remote, sizeof remote);
    return true;
}

void SocketRecord::FinishReceive(Op& op, const msghdr& m, size_t n, DWORD& error, DWORD& bytes) const
{
    bytes = static_cast<DWORD>(n);
    if (type == SOCK_DGRAM && (m.msg_flags & MSG_TRUNC))
        error = WSAEMSGSIZE; // the datagram did not fit; what fit is in the buffers
    if (op.kind == Op::RecvFrom && op.from) {
        const int length = static_cast<int>(std::min<socklen_t>(m.msg_namelen, sizeof(sockaddr_in)));
        std::copy_n(static_cast<const char*>(m.msg_name), std::min(length, *op.fromLength),
                    reinterpret_cast<char*>(op.from));
        *op.fromLength = length;
    }
}

bool SocketRecord::DatagramBatchLocked(int dir, Reactor* reactor, std::vector<Completion>& done)
{
    // Queued operations this reactor serves, taken in order from the front, each one datagram.
    auto& queue = ops[dir];
    size_t count = 0;
    while (count < kDatagramBatch && count < queue.size() && queue[count].reactor.get() == reactor)
        ++count;
    if (count < 2)
        return true; // one operation: the plain path serves it
    if (dir == 1)
        return SendDatagramsLocked(count, done);
    mmsghdr messages[kDatagramBatch];
    sockaddr_in senders[kDatagramBatch];
    for (size_t i = 0; i < count; ++i) {
        Op& op = queue[i];
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = op.iov.data();
        messages[i].msg_hdr.msg_iovlen = op.iov.size();
        if (op.kind == Op::RecvFrom) {
            messages[i].msg_hdr.msg_name = &(senders[i] = {});
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
    }
    int n;
    do
        n = ::recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (WouldBlock(errno))
            return false;
        // The error belongs to the first operation, as a single call would have had it.
        done.push_back({std::move(queue.front()), static_cast<DWORD>(ErrorFromErrno(errno)), 0, port, key});
        queue.pop_front();
        return true;
    }
    for (int i = 0; i < n; ++i) {
        DWORD error = 0;
        DWORD bytes = messages[i].msg_len;
        FinishReceive(queue.front(), messages[i].msg_hdr, messages[i].msg_len, error, bytes);
        done.push_back({std::move(queue.front()), error, bytes, port, key});
        queue.pop_front();
    }
    // Fewer datagrams than receives: the socket is empty for now.
    return static_cast<size_t>(n) == count;
}

namespace {

// Whether the kernel cuts a send into datagrams of a given size (UDP_SEGMENT); asked once.
bool KernelSegmentsDatagrams()
{
    static const bool supported = [] {
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return false;
        int size = 0;
        socklen_t length = sizeof size;
        const bool ok = ::getsockopt(probe, SOL_UDP, UDP_SEGMENT, &size, &length) == 0;
        ::close(probe);
        return ok;
    }();
    return supported;
}

bool SameDestination(const Op& a, const Op& b)
{
    if (a.kind != b.kind)
        return false;
    return a.kind != Op::SendTo ||
           (a.to.sin_addr.s_addr == b.to.sin_addr.s_addr && a.to.sin_port == b.to.sin_port);
}

} // namespace

bool SocketRecord::SendDatagramsLocked(size_t count, std::vector<Completion>& done)
{
    auto& queue = ops[1];
    // The datagrams of one destination in a row, all of one length but the last, which may be shorter,
    // go out as one segmented send: the kernel builds them as one packet and cuts it into the same
    // datagrams, without the route lookup and packet work of each. To find such runs the batch is taken
    // destination by destination, each in its own order (datagrams to different destinations have no
    // order between them); the completions still come in the order of the queue. When the kernel
    // refuses a segmented send (a path that cannot take it), the datagrams go again each on its own.
    constexpr size_t kMaxIov = 2 * kDatagramBatch;
    constexpr size_t kMaxSegmentedBytes = 60000; // within one IPv4 packet's length
    mmsghdr messages[kDatagramBatch];
    size_t firstOp[kDatagramBatch + 1]; // the first position in `order` of each message
    size_t order[kDatagramBatch];
    iovec iov[kMaxIov];
    alignas(cmsghdr) char control[kDatagramBatch][CMSG_SPACE(sizeof(uint16_t))];
    // After a refusal the socket sends each datagram on its own for a while before it tries again.
    bool segment = KernelSegmentsDatagrams() && m_plainSendBatches == 0;
    if (m_plainSendBatches > 0)
        --m_plainSendBatches;
    for (;;) {
        size_t placed = 0;
        if (segment) {
            bool taken[kDatagramBatch] = {};
            for (size_t i = 0; i < count; ++i) {
                if (taken[i])
                    continue;
                for (size_t j = i; j < count; ++j) {
                    if (!taken[j] && SameDestination(queue[i], queue[j])) {
                        taken[j] = true;
                        order[placed++] = j;
                    }
                }
            }
        } else {
            for (; placed < count; ++placed)
                order[placed] = placed;
        }
        size_t messageCount = 0, iovUsed = 0, i = 0;
        while (i < count) {
            const Op& head = queue[order[i]];
            const size_t size = head.total;
            size_t end = i + 1;
            size_t bytes = size;
            size_t iovNeeded = head.iov.size();
            if (segment && size > 0 && size <= 0xFFFF) {
                while (end < count) {
                    const Op& last = queue[order[end - 1]];
                    const Op& next = queue[order[end]];
                    // Only the last datagram of a run may be shorter than the first.
                    if (last.total != size || next.total == 0 || next.total > size || !SameDestination(head, next) ||
                        iovUsed + iovNeeded + next.iov.size() > kMaxIov || bytes + next.total > kMaxSegmentedBytes)
                        break;
                    bytes += next.total;
                    iovNeeded += next.iov.size();
                    ++end;
                }
            }
            mmsghdr& m = messages[messageCount];
            m = {};
            if (end - i == 1) {
                m.msg_hdr.msg_iov = const_cast<iovec*>(head.iov.data());
                m.msg_hdr.msg_iovlen = head.iov.size();
            } else {
                m.msg_hdr.msg_iov = iov + iovUsed;
                for (size_t k = i; k < end; ++k)
                    for (const iovec& v : queue[order[k]].iov)
                        iov[iovUsed++] = v;
                m.msg_hdr.msg_iovlen = static_cast<size_t>(iov + iovUsed - m.msg_hdr.msg_iov);
                m.msg_hdr.msg_control = control[messageCount];
                m.msg_hdr.msg_controllen = sizeof control[messageCount];
                cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const uint16_t segmentSize = static_cast<uint16_t>(size);
                std::memcpy(CMSG_DATA(c), &segmentSize, sizeof segmentSize);
            }
            if (head.kind == Op::SendTo) {
                m.msg_hdr.msg_name = const_cast<sockaddr_in*>(&head.to);
                m.msg_hdr.msg_namelen = sizeof head.to;
            }
            firstOp[messageCount++] = i;
            i = end;
        }
        firstOp[messageCount] = count;
        int n;
        do
            n = ::sendmmsg(fd, messages, static_cast<unsigned>(messageCount), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (WouldBlock(errno))
                return false;
            if (segment && firstOp[1] > 1) {
                segment = false; // the first send was a segmented one: each of its datagrams on its own
                m_plainSendBatches = kPlainBatchesAfterRefusal;
                continue;
            }
            // The error belongs to the first operation (the queue's first, which every order starts
            // with), as a single call would have had it.
            done.push_back({std::move(queue.front()), static_cast<DWORD>(ErrorFromErrno(errno)), 0, port, key});
            queue.pop_front();
            return true;
        }
        // Each datagram of a send that went goes whole. A send that stopped the batch is tried on its
        // own next, which tells its error or that the socket is full.
        const size_t sent = firstOp[n];
        if (sent == count) {
            for (size_t k = 0; k < count; ++k) {
                const DWORD bytes = static_cast<DWORD>(queue.front().total);
                done.push_back({std::move(queue.front()), 0, bytes, port, key});
                queue.pop_front();
            }
            return true;
        }
        // Some of the batch is still to go: it stays in its order before the operations after it.
        bool went[kDatagramBatch] = {};
        for (size_t k = 0; k < sent; ++k)
            went[order[k]] = true;
        std::deque<Op> rest;
        for (size_t k = 0; k < queue.size(); ++k) {
            if (k < count && went[k]) {
                const DWORD bytes = static_cast<DWORD>(queue[k].total);
                done.push_back({std::move(queue[k]), 0, bytes, port, key});
            } else {
                rest.push_back(std::move(queue[k]));
            }
        }
        queue.swap(rest);
        return true;
    }
}

bool SocketRecord::Attempt(Op& op, DWORD& error, DWORD& bytes)
{
    error = 0;
    bytes = 0;
    if (op.kind == Op::Accept)
        return AttemptAccept(op, error);
    if (op.kind == Op::Recv || op.kind == Op::RecvFrom) {
        sockaddr_in sender{};
        msghdr m{};
        m.msg_iov = op.iov.data();
        m.msg_iovlen = op.iov.size();
        if (op.kind == Op::RecvFrom) {
            m.msg_name = &sender;
            m.msg_namelen = sizeof sender;
        }
        ssize_t n;
        do
            n = ::recvmsg(fd, &m, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (WouldBlock(errno))
                return false;
            error = ErrorFromErrno(errno);
            return true;
        }
        FinishReceive(op, m, static_cast<size_t>(n), error, bytes);
        return true;
    }

    // Sends: a stream send goes on until every byte is out; a datagram goes out whole.
    for (;;) {
        // Nothing out yet (every datagram, most stream sends): the buffers as they are.
        std::vector<iovec> rest;
        if (op.done > 0)
            rest = Remaining(op, op.done);
        msghdr m{};
        m.msg_iov = op.done > 0 ? rest.data() : op.iov.data();
        m.msg_iovlen = op.done > 0 ? rest.size() : op.iov.size();
        if (op.kind == Op::SendTo && type == SOCK_DGRAM) {
            m.msg_name = &op.to;
            m.msg_namelen = sizeof op.to;
        }
        const ssize_t n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (WouldBlock(errno))
                return false;
            error = ErrorFromErrno(errno);
            bytes = static_cast<DWORD>(op.done);
            return true;
        }
        op.done += static_cast<size_t>(n);
        if (type == SOCK_DGRAM || op.done >= op.total) {
            bytes = static_cast<DWORD>(op.done);
            return true;
        }
    }
}

std::optional<Completion> SocketRecord::AttemptOnlyLocked(int dir)
{
    auto& queue = ops[dir];
    if (queue.size() != 1)
        return std::nullopt;
    DWORD error = 0;
    DWORD bytes = 0;
    if (!Attempt(queue.front(), error, bytes))
        return std::nullopt;
    Completion c{std::move(queue.front()), error, bytes, port, key};
    queue.pop_front();
    return c;
}

bool SocketRecord::ServeDirection(int dir, Reactor* reactor, std::vector<Completion>& done)
{
    auto& queue = ops[dir];
    if (type == SOCK_DGRAM) {
        // Several operations waiting: one system call takes or sends as many datagrams as it can.
        size_t before;
        do {
            before = queue.size();
            if (!DatagramBatchLocked(dir, reactor, done))
                return false;
        } while (queue.size() != before);
    }
    bool blocked = false;
    while (!queue.empty() && queue.front().reactor.get() == reactor) {
        DWORD error = 0;
        DWORD bytes = 0;
        if (!Attempt(queue.front(), error, bytes)) {
            blocked = true;
            break;
        }
        done.push_back({std::move(queue.front()), error, bytes, port, key});
        queue.pop_front();
    }
    if (dir == 1 && queue.empty() && shutAfterSends) {
        shutAfterSends = false;
        ::shutdown(fd, SHUT_WR);
    }
    return !blocked;
}

void SocketRecord::RecordLocked(int bit, int error)
{
    recorded |= 1 << bit;
    errors[bit] = error;
    if (selectEvent)
        SetEvent(selectEvent);
}

void SocketRecord::HandleSelectionLocked(uint32_t events)
{
    if (!selectEvent || !selectMask)
        return;
    if (connectPending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            soError = errno;
        // The events may have been gathered before the connect began (a fresh socket reports a
        // hang-up): only a connect that has ended, with a peer or with an error, is reported.
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const bool connected = !soError && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
        if (soError || connected) {
            connectPending = false;
            hadPeer = hadPeer || connected;
            if (selectMask & FD_CONNECT)
                RecordLocked(FD_CONNECT_BIT, soError ? ErrorFromErrno(soError) : 0);
        }
    }
    const bool readable = events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP);
    if (readable && (selectMask & FD_ACCEPT) && !(recorded & FD_ACCEPT))
        RecordLocked(FD_ACCEPT_BIT, 0);
    if (readable && (selectMask & FD_READ) && !(recorded & FD_READ))
        RecordLocked(FD_READ_BIT, 0);
    // A stream socket that never had a peer reports a hang-up too (it is closed, not connected): no
    // connection closed there.
    const bool mayClose = type != SOCK_STREAM || hadPeer;
    if (mayClose && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && (selectMask & FD_CLOSE) &&
        !(recorded & FD_CLOSE)) {
        int soError = 0;
        socklen_t length = sizeof soError;
        if (events & EPOLLERR)
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        RecordLocked(FD_CLOSE_BIT, soError ? ErrorFromErrno(soError) : 0);
    }
}

uint32_t SocketRecord::SelectionInterestLocked() const
{
    if (!selectEvent || !selectMask)
        return 0;
    uint32_t events = 0;
    if ((selectMask & FD_CONNECT) && connectPending)
        events |= EPOLLOUT;
    if ((selectMask & FD_ACCEPT) && !(recorded & FD_ACCEPT))
        events |= EPOLLIN;
    if ((selectMask & FD_READ) && !(recorded & FD_READ))
        events |= EPOLLIN;
    if ((selectMask & FD_CLOSE) && !(recorded & FD_CLOSE))
        events |= EPOLLRDHUP;
    return events;
}

void SocketRecord::OnReady(Reactor* reactor, uint32_t events)
{
    const bool inlineSocket = inlineCompletions && type == SOCK_DGRAM && reactor->IsNetwork();
    for (int round = 0;; ++round) {
        std::vector<Completion> done;
        bool ranInline = false;
        {
            std::lock_guard g(lock);
            if (closed)
                return;
            // After a round of handlers, what they sent goes out before more datagrams come in.
            if (round > 0)
                ServeDirection(1, reactor, done);
            bool more = false;
            if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))
                more = ServeDirection(0, reactor, done);
            if (round == 0 && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
                ServeDirection(1, reactor, done);
            if (reactor->IsNetwork() && round == 0)
                HandleSelectionLocked(events);
            // The operations of an inline datagram socket run their handlers here, on the network
            // thread; the last round lets its completions go to the port, so that handlers that keep
            // starting operations cannot hold the thread.
            if (inlineSocket && round + 1 < kInlineRounds) {
                for (Completion& c : done) {
                    c.runInline = !c.op.routine;
                    ranInline = ranInline || c.runInline;
                }
            }
            // After handlers ran here, another round at once: it sends what they sent, and takes the
            // datagrams for the receives they posted again while more keep waiting (a few rounds at
            // most, so that other sockets get their turn). The registrations stay as they are meanwhile.
            if (!ranInline)
                UpdateInterestLocked();
            events = more && round + 1 < kInlineReceiveRounds ? uint32_t(EPOLLIN) : 0u;
        }
        DeliverAll(done, this);
        if (!ranInline)
            return;
    }
}

int SocketRecord::UpdateInterestLocked()
{
    struct Want {
        std::shared_ptr<Reactor> reactor;
        uint32_t events;
    };
    Want want[3];
    int count = 0;
    auto add = [&](const std::shared_ptr<Reactor>& r, uint32_t events) {
        for (int i = 0; i < count; ++i) {
            if (want[i].reactor == r) {
                want[i].events |= events;
                return;
            }
        }
        want[count++] = {r, events};
    };
    if (!closed) {
        if (!ops[0].empty())
            add(ops[0].front().reactor, EPOLLIN);
        if (!ops[1].empty())
            add(ops[1].front().reactor, EPOLLOUT);
        if (const uint32_t sel = SelectionInterestLocked(); sel && selectReactor)
            add(selectReactor, sel);
    }

    // Registrations nobody wants any more go first.
    for (Registration& reg : m_regs) {
        if (!reg.reactor)
            continue;
        bool wanted = false;
        for (int i = 0; i < count; ++i)
            wanted = wanted || want[i].reactor == reg.reactor;
        if (!wanted) {
            reg.reactor->Control(EPOLL_CTL_DEL, fd, id, 0);
            reg = {};
        }
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        Registration* found = nullptr;
        Registration* free = nullptr;
        for (Registration& reg : m_regs) {
            if (reg.reactor == want[i].reactor)
                found = &reg;
            else if (!reg.reactor && !free)
                free = &reg;
        }
        if (found) {
            if (found->events != want[i].events) {
                if (int e = found->reactor->Control(EPOLL_CTL_MOD, fd, id, want[i].events)) {
                    if (!result)
                        result = ErrorFromErrno(e);
                } else {
                    found->events = want[i].events;
                }
            }
        } else if (free) {
            if (int e = want[i].reactor->Control(EPOLL_CTL_ADD, fd, id, want[i].events); e) {
                if (!result)
                    result = ErrorFromErrno(e);
            } else {
                *free = {want[i].reactor, want[i].events};
            }
        }
    }
    return result;
}

void SocketRecord::CloseLocked(std::vector<Completion>& aborted)
{
    closed = true;
    for (auto& queue : ops) {
        for (Op& op : queue)
            aborted.push_back({std::move(op), WSA_OPERATION_ABORTED, 0, port, key});
        queue.clear();
    }
    UpdateInterestLocked();
    ::close(fd);
    fd = -1;
    if (selectEvent) {
        CloseHandle(selectEvent);
        selectEvent = nullptr;
    }
    selectReactor.reset();
}

} // namespace winsock::detail
