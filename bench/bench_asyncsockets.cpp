// The socket layer against what a program would write by hand, in one run: round trips of 548-byte
// datagrams through CUdpSocket's begin/end calls against a plain non-blocking sendto/recvfrom loop on
// epoll, a job posted to CAsyncMgr reaching its handler against the bare completion port, and bursts
// of jobs handed to CAsyncMgr's workers against a plain std::thread queue with as many workers.
#include "Figures.h"
#include "PlainQueue.h"
#include "netutils/SockAPI.h"
#include "platform/threads/Sync.h"

#include <benchmark/benchmark.h>


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kPacket = 548;
constexpr DWORD kWaitMs = 10000;

// A loopback UDP port that was free a moment ago.
WORD FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

CIPEndPoint Loopback(WORD port) { return CIPEndPoint(htonl(INADDR_LOOPBACK), port); }

// One side of the round trip: echoes (B) or signals (A) every datagram it receives.
struct CPeer : CAObject {
    CObjPtr<CUdpSocket> socket = new CUdpSocket;
    CIoBuffer block;
    bool echo = false;
    HANDLE got = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~CPeer() override { CloseHandle(got); }
    void Arm() { socket->BeginReceiveFrom(block.GetData(), OnReceive, CObjPtr<CAObject>(this)); }
    static void OnReceive(CObjPtr<CAsyncResult> r)
    {
        auto* self = static_cast<CPeer*>(r->GetAsyncState().Get());
        CIPEndPoint from;
        const DWORD n = CASocket::EndReceiveFrom(r, from);
        if (CASocket::GetError(r) != 0)
            return; // closed
        if (self->echo)
            self->socket->BeginSendTo(self->block.GetData(), n, from, nullptr, nullptr);
        else
            SetEvent(self->got);
        self->Arm();
    }
};

void BM_UdpRoundTrip_CUdpSocket(benchmark::State& state)
{
    SockApiInitialize();
    {
        CObjPtr<CPeer> a = new CPeer, b = new CPeer;
        b->echo = true;
        const WORD pa = FreeUdpPort(), pb = FreeUdpPort();
        a->socket->Bind(Loopback(pa));
        b->socket->Bind(Loopback(pb));
        a->Arm();
        b->Arm();
        std::vector<BYTE> packet(kPacket, 0x42);
        for (auto _ : state) {
            a->socket->BeginSendTo(packet.data(), kPacket, Loopback(pb), nullptr, nullptr);
            if (WaitForSingleObject(a->got, kWaitMs) != WAIT_OBJECT_0) {
                state.SkipWithError("no echo");
                break;
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 2);
        a->socket->Close();
        b->socket->Close();
    }
    SockApiUninitialize();
}

void BM_UdpRoundTrip_PlainEpoll(benchmark::State& state)
{
    int fds[2];
    sockaddr_in at[2];
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        at[i] = {};
        at[i].sin_family = AF_INET;
        at[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at[i];
        ::bind(fds[i], reinterpret_cast<sockaddr*>(&at[i]), sizeof at[i]);
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&at[i]), &len);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
    }
    std::vector<char> packet(kPacket, 0x42), buf(CIoBuffer::kBlockSize);
    for (auto _ : state) {
        ::sendto(fds[0], packet.data(), kPacket, 0, reinterpret_cast<sockaddr*>(&at[1]), sizeof at[1]);
        for (int hops = 0; hops < 2;) {
            epoll_event ev{};
            if (::epoll_wait(ep, &ev, 1, int(kWaitMs)) != 1) {
                state.SkipWithError("no datagram");
                break;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fds[ev.data.u32], buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            if (ev.data.u32 == 1)
                ::sendto(fds[1], buf.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
            ++hops;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(ep);
}

struct CSignalJob : CIoHandle {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~CSignalJob() override { CloseHandle(done); }
    void OnProcessCompletion(BOOL, DWORD, CObjPtr<CAObject>) override { SetEvent(done); }
};

void BM_PostToHandler_CAsyncMgr(benchmark::State& state)
{
    CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(1);
    CObjPtr<CSignalJob> job = new CSignalJob;
    for (auto _ : state) {
        mgr->PostStatus(CObjPtr<CIoHandle>(job.Get()), nullptr);
        WaitForSingleObject(job->done, kWaitMs);
    }
    mgr->zTerminate();
}

void BM_PostToHandler_BarePort(benchmark::State& state)
{
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread worker([&] {
        for (;;) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* ov = nullptr;
            if (!GetQueuedCompletionStatus(port, &bytes, &key, &ov, INFINITE) || key == 0)
                return;
            SetEvent(done);
        }
    });
    for (auto _ : state) {
        PostQueuedCompletionStatus(port, 0, 1, nullptr);
        WaitForSingleObject(done, kWaitMs);
    }
    PostQueuedCompletionStatus(port, 0, 0, nullptr);
    worker.join();
    CloseHandle(done);
    CloseHandle(port);
}

// Bursts of jobs as a readiness with many datagrams brings them: kBurst jobs posted at once, waited
// for until the last one ran, on two workers.
constexpr int kBurst = 64;
constexpr unsigned kBurstWorkers = 2;

struct CBurstJob : CIoHandle {
    velmo_bench::CBatch* burst = nullptr;
    void OnProcessCompletion(BOOL, DWORD, CObjPtr<CAObject>) override { burst->Done(); }
};

void BM_Bursts_CAsyncMgr(benchmark::State& state)
{
    CObjPtr<CAsyncMgr> mgr = new CAsyncMgr(kBurstWorkers);
    velmo_bench::CBatch burst;
    CObjPtr<CBurstJob> job = new CBurstJob;
    job->burst = &burst;
    for (auto _ : state) {
        burst.Start(kBurst);
        for (int i = 0; i < kBurst; ++i)
            mgr->PostStatus(CObjPtr<CIoHandle>(job.Get()), nullptr);
        burst.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    mgr->zTerminate();
}

void BM_Bursts_PlainQueue(benchmark::State& state)
{
    velmo_bench::CPlainQueue queue(kBurstWorkers);
    velmo_bench::CBatch burst;
    for (auto _ : state) {
        burst.Start(kBurst);
        for (int i = 0; i < kBurst; ++i)
            queue.Push([&burst] { burst.Done(); });
        burst.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

BENCHMARK(BM_UdpRoundTrip_CUdpSocket)->UseRealTime();
BENCHMARK(BM_UdpRoundTrip_PlainEpoll)->UseRealTime();
BENCHMARK(BM_PostToHandler_CAsyncMgr)->UseRealTime();
BENCHMARK(BM_PostToHandler_BarePort)->UseRealTime();
BENCHMARK(BM_Bursts_CAsyncMgr)->UseRealTime();
BENCHMARK(BM_Bursts_PlainQueue)->UseRealTime();

using velmo_bench::Clock;
using velmo_bench::Goal;
const velmo_bench::Figures kFigures{
    {"CUdpSocket 548-byte round trip / plain epoll loop", "BM_UdpRoundTrip_CUdpSocket/real_time",
     "BM_UdpRoundTrip_PlainEpoll/real_time", Goal::None, 0, Clock::Real},
    {"CAsyncMgr post to handler / bare completion port", "BM_PostToHandler_CAsyncMgr/real_time",
     "BM_PostToHandler_BarePort/real_time", Goal::None, 0, Clock::Real},
    {"CAsyncMgr 64-job bursts / std::thread queue", "BM_Bursts_CAsyncMgr/real_time",
     "BM_Bursts_PlainQueue/real_time", Goal::RateAtLeast, 1.0, Clock::Real},
};

} // namespace

BENCHMARK_MAIN();
