// The secured relay socket's send path against what a program would write by hand, in one run: one
// 2,016-byte relay frame through CSSLSocket::BeginSendEx with the DES session key on (record, flag
// byte, encryption in place, overlapped send) against OpenSSL's DES-CBC over the same bytes plus a
// plain send() of the record. Both sides write to a loopback TCP peer that drains everything.
#include "EvpDesCbc.h"
#include "BenchMain.h"
#include "Figures.h"

#include "netutils/SSLSocket.h"
#include "platform/threads/Sync.h"
#include "runtime/SysUtils.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kFrame = 2016;
constexpr LONG kMostInFlight = 256;

// A loopback listener whose one accepted connection is read and dropped until it closes.
struct Drain {
    Drain()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        reader = std::thread([this] {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            char buf[65536];
            while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Drain()
    {
        reader.join();
        ::close(listener);
    }
    int listener = -1;
    WORD port = 0;
    std::thread reader;
};

struct ConnectDone : CAObject {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD error = 0;
    ~ConnectDone() override { CloseHandle(done); }
    static void On(CObjPtr<CAsyncResult> r)
    {
        auto* self = static_cast<ConnectDone*>(r->GetAsyncState().Get());
        self->error = CASocket::EndConnect(r);
        SetEvent(self->done);
    }
};

// A server key pair's public blob, as a relay server would send it.
std::vector<BYTE> ServerPublicKey(HCRYPTPROV prov)
{
    HCRYPTKEY rsa = 0;
    std::vector<BYTE> blob(1024);
    DWORD n = DWORD(blob.size());
    if (!CryptGenKey(prov, AT_KEYEXCHANGE, 0, &rsa) || !CryptExportKey(rsa, 0, PUBLICKEYBLOB, 0, blob.data(), &n))
        n = 0;
    if (rsa)
        CryptDestroyKey(rsa);
    blob.resize(n);
    return blob;
}

void BM_SecuredSend2016_SSLSocket(benchmark::State& state)
{
    SockApiInitialize();
    {
        Drain drain;
        CObjPtr<CSSLSocket> socket = new CSSLSocket;
        CObjPtr<ConnectDone> connect = new ConnectDone;
        HCRYPTPROV prov = 0;
        CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        const std::vector<BYTE> serverKey = ServerPublicKey(prov);
        socket->SetNoDelay();
        if (!socket->BeginConnect(CIPEndPoint(htonl(INADDR_LOOPBACK), drain.port), ConnectDone::On,
                                  CObjPtr<CAObject>(connect.Get())) ||
            WaitForSingleObject(connect->done, 10000) != WAIT_OBJECT_0 || connect->error ||
            !socket->SetupKeys(serverKey.data(), DWORD(serverKey.size()), CALG_DES)) {
            state.SkipWithError("no connected socket with a DES key");
        } else {
            socket->SetSendKeyActive(true);
            CObjPtr<CIoBuffer> frame = new CIoBuffer;
            const std::vector<BYTE> bytes(kFrame, 0x11);
            frame->Write(bytes.data(), kFrame);
            for (auto _ : state) {
                // The peer drains; keep what waits in the socket layer bounded.
                while (socket->GetPendingSends() > kMostInFlight)
                    std::this_thread::yield();
                if (!socket->BeginSendEx(frame, nullptr)) {
                    state.SkipWithError("send failed");
                    break;
                }
            }
            state.SetItemsProcessed(int64_t(state.iterations()));
            state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
        }
        socket->Close();
        CryptReleaseContext(prov, 0);
    }
    SockApiUninitialize();
}

void BM_SecuredSend2016_DesCbcPlusSend(benchmark::State& state)
{
    Drain drain;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(drain.port);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    velmo_bench::EvpDesCbc des;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !des.Ok()) {
        state.SkipWithError("no connection or no DES-CBC in OpenSSL's legacy provider");
    } else {
        const std::vector<BYTE> frame(kFrame, 0x11);
        std::vector<BYTE> record(5 + 1 + kFrame);
        for (auto _ : state) {
            // The same record: header, flag byte, the frame encrypted.
            record[0] = 23, record[1] = 3, record[2] = 0, record[3] = BYTE((1 + kFrame) >> 8),
            record[4] = BYTE(1 + kFrame), record[5] = 1;
            des.Update(record.data() + 6, frame.data(), int(kFrame));
            if (::send(fd, record.data(), record.size(), MSG_NOSIGNAL) != ssize_t(record.size())) {
                state.SkipWithError("send failed");
                break;
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
    }
    ::close(fd);
}

BENCHMARK(BM_SecuredSend2016_SSLSocket)->UseRealTime();
BENCHMARK(BM_SecuredSend2016_DesCbcPlusSend)->UseRealTime();

using velmo_bench::Figure;
const velmo_bench::Figures kFigures{
    Figure{"secured relay send 2016 B / DES-CBC + send", "BM_SecuredSend2016_SSLSocket/real_time",
           "BM_SecuredSend2016_DesCbcPlusSend/real_time", velmo_bench::Goal::None, 0, velmo_bench::Clock::Real},
};

} // namespace

int main(int argc, char** argv) { return velmo_bench::RunBenchmarks(argc, argv); }
