#include "netutils/TunnelSockStream.h"
#include "netutils/tests/NetTestSupport.h"
#include "platform/net/HostLookup.h"
#include "platform/threads/Sync.h"

#include <openssl/sha.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace NETUtils;
using namespace net_tests;
using SYSUtils::BufferRef;

namespace {

// Records what a tunnel reports.
class CTunnelEvents : public CTestObj<ITunnel::IEvents> {
public:
    explicit CTunnelEvents(Waiter* waiter) : m_waiter(waiter) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(error ? error->GetHResult() : S_OK);
        m_waiter->Check();
    }
    void OnTunnelState(DWORD state) override
    {
        states.push_back(state);
        if (state & StateSendResumed)
            ++resumes;
        if (onState)
            onState(state);
        m_waiter->Check();
    }
    void OnTunnelDataIn(const BufferRef* data) override
    {
        blocks.emplace_back(reinterpret_cast<const char*>(data->Data()), data->Length());
        received.append(blocks.back());
        if (onData)
            onData();
        m_waiter->Check();
    }

    bool Has(DWORD state) const { return std::find(states.begin(), states.end(), state) != states.end(); }

    std::vector<HRESULT> errors;
    std::vector<DWORD> states;
    int resumes = 0;
    std::vector<std::string> blocks;
    std::string received;
    std::function<void(DWORD)> onState;
    std::function<void()> onData;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<ITunnel::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

// Runs the thread's context until `event` is signalled (the tunnel's operations progress only
// inside these waits); false when the hang guard fired first.
bool WaitSignalled(Waiter& waiter, HANDLE event)
{
    ComPtr<SYSUtils::IThreadCtx::IScheduleHandle> signalled;
    waiter.Ctx()->CreateScheduleHandle(&signalled);
    signalled->SetEvents(Waiter::Sink([] { return false; }));
    signalled->SetHandle(event);
    ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> limit;
    waiter.Ctx()->CreateScheduleTimer(&limit);
    limit->SetEvents(Waiter::Sink([] { return false; }));
    limit->Set(kWaitLimitMs);
    return signalled->Wait();
}

// A loopback peer made with the system's calls: accepts one connection, and reads from it only
// when told to, on a thread of its own.
class SlowPeer {
public:
    SlowPeer()
    {
        m_reached = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096; // inherited by the accepted socket: little is buffered on its side
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Loopback();
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        m_port = ntohs(a.sin_port);
    }
    ~SlowPeer()
    {
        if (m_reader.joinable()) {
            {
                std::lock_guard g(m_lock);
                m_stop = true;
            }
            m_changed.notify_all();
            ::shutdown(m_fd, SHUT_RDWR);
            m_reader.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        ::close(m_listener);
        CloseHandle(m_reached);
    }

    uint16_t Port() const { return m_port; }
    // The connection made to the listener (the kernel has completed it already).
    void Accept() { m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); }
    // Ends the connection with a reset.
    void Abort()
    {
        linger l{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(m_fd);
        m_fd = -1;
    }
    // Reads `n` bytes more, then stops again.
    void Read(size_t n)
    {
        {
            std::lock_guard g(m_lock);
            m_target += n;
            ResetEvent(m_reached);
        }
        m_changed.notify_all();
        if (!m_reader.joinable())
            m_reader = std::thread([this] { Run(); });
    }
    // Waits, running the thread's context, until everything asked for was read; the bytes read.
    std::string WaitRead(Waiter& waiter)
    {
        EXPECT_TRUE(WaitSignalled(waiter, m_reached));
        std::lock_guard g(m_lock);
        return m_data;
    }

private:
    void Run()
    {
        std::vector<char> buf(4096);
        for (;;) {
            size_t want;
            {
                std::unique_lock g(m_lock);
                m_changed.wait(g, [&] { return m_stop || m_data.size() < m_target; });
                if (m_stop)
                    return;
                want = std::min(buf.size(), m_target - m_data.size());
            }
            const ssize_t n = ::recv(m_fd, buf.data(), want, 0);
            std::lock_guard g(m_lock);
            if (n <= 0) {
                SetEvent(m_reached);
                return;
            }
            m_data.append(buf.data(), static_cast<size_t>(n));
            if (m_data.size() >= m_target)
                SetEvent(m_reached);
        }
    }

    int m_listener = -1;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_target = 0;
    std::string m_data;
    bool m_stop = false;
    HANDLE m_reached = nullptr; // everything asked for was read (or the connection ended)
};

// `size` bytes of a fixed pattern in a runtime buffer.
BufferRef Pattern(DWORD size, DWORD seed = 0)
{
    BufferRef b;
    BufferFactory()->CreateBuffer(size, b);
    for (DWORD i = 0; i < size; ++i)
        b.Data()[i] = static_cast<BYTE>(((i + seed) * 7919) ^ ((i + seed) >> 11));
    return b;
}

std::string Text(const BufferRef& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Length()); }

std::string Sha256(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool IsLookupFailure(HRESULT hr)
{
    return hr == static_cast<HRESULT>(0x80072AF9) || hr == static_cast<HRESULT>(0x80072AFA) ||
           hr == static_cast<HRESULT>(0x80072AFB);
}

class TunnelSockStreamTest : public NetTest {
protected:
    static constexpr DWORD kOpen = StateConnected | StateReceive | StateSend;

    void SetUp() override
    {
        NetTest::SetUp();
        objects = NetUtilsObjectCountValue();
        CreateTunnelSockStream(&tunnel);
        events = new CTunnelEvents(waiter.get());
        tunnel->SetEvents(static_cast<ITunnel::IEvents*>(events.Get()));
    }
    void TearDown() override
    {
        tunnel.Reset();
        // Operations aborted by the close, and answers of lookups, complete in this thread's waits.
        winsock::JoinLookupThread();
        EXPECT_TRUE(
            waiter->Drain([&] { return NetEngUseCount().load() == 0 && NetUtilsObjectCountValue() == objects; }));
        events.Reset();
        NetTest::TearDown();
    }

    void SetHost(const char* host)
    {
        SYSUtils::AStrRef name(host);
        tunnel->SetHost(&name);
    }
    bool WaitOpen()
    {
        return waiter->Until([&] { return events->Has(kOpen) || !events->errors.empty(); }) && events->Has(kOpen);
    }
    // Connects to a SlowPeer with a small send buffer on the tunnel's side, so that little of what
    // is sent fits into the system's buffers while the peer does not read.
    void ConnectToSlowPeer(SlowPeer& peer)
    {
        tunnel->SetAddress(Loopback(), peer.Port());
        tunnel->Connect();
        ASSERT_NE(tunnel->GetSocket(), nullptr);
        const int small = 4096;
        tunnel->GetSocket()->SetOption(SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ASSERT_TRUE(WaitOpen());
        peer.Accept();
    }

    ComPtr<ITunnelSockStream> tunnel;
    ComPtr<CTunnelEvents> events;
    LONG objects = 0;
};

TEST_F(TunnelSockStreamTest, StartsClosedWithItsDefaults)
{
    EXPECT_EQ(tunnel->GetState(), 0u);
    EXPECT_EQ(tunnel->GetReceiveCount(), 3u);
    EXPECT_EQ(tunnel->GetReceiveSize(), 1024u);
    EXPECT_EQ(tunnel->GetSendWindow(), 65536u);
    EXPECT_EQ(tunnel->GetSocket(), nullptr);
    for (const IID& iid : {IUnknown::kIID, ITunnel::kIID, SYSUtils::IServer::kIID, SYSUtils::IEventsNotifier::kIID}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(tunnel->QueryInterface(iid, p.OutVoid()), S_OK);
        EXPECT_EQ(p.Get(), static_cast<IUnknown*>(tunnel.Get()));
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(tunnel->QueryInterface(INetSocketStream::kIID, none.OutVoid()), E_NOINTERFACE);
    const BufferRef data = Pattern(10);
    EXPECT_EQ(tunnel->Send(&data), 0u) << "nothing is taken while closed";
    EXPECT_FALSE(tunnel->Post(&data));
}

TEST_F(TunnelSockStreamTest, CarriesOneMebibyteBothWaysByHostName)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    tunnel->SetAddress(kAddressResolve, port);
    SetHost("localhost");
    tunnel->Connect();
    EXPECT_EQ(tunnel->GetState(), static_cast<DWORD>(StateConnecting)) << "resolving";
    EXPECT_EQ(tunnel->GetSocket(), nullptr);
    ASSERT_TRUE(WaitOpen());
    NetAddress target;
    tunnel->GetAddress(&target);
    EXPECT_EQ(target.address, Loopback());
    EXPECT_EQ(target.port, port);
    EXPECT_EQ(tunnel->GetState(), kOpen);

    const DWORD total = 1 << 20;
    const BufferRef data = Pattern(total);
    DWORD offset = 0;
    int blocked = 0;
    while (offset < total) {
        const BufferRef rest = data.Slice(offset, total - offset);
        offset += tunnel->Send(&rest);
        if (offset == total)
            break;
        ++blocked;
        EXPECT_EQ(tunnel->GetState(), kOpen | StateSendBlocked);
        ASSERT_TRUE(waiter->Until([&] { return events->resumes == blocked || !events->errors.empty(); }));
        ASSERT_TRUE(events->errors.empty());
    }
    EXPECT_GE(blocked, 15) << "a 64 KiB window holds back a mebibyte";
    ASSERT_TRUE(waiter->Until([&] { return events->received.size() >= total || !events->errors.empty(); }));
    EXPECT_EQ(events->received.size(), total);
    EXPECT_TRUE(Sha256(events->received) == Sha256(Text(data))) << "the echo differs";
    for (DWORD s : events->states) {
        if (s & StateSendResumed) {
            EXPECT_EQ(s, kOpen | StateSendResumed);
        }
    }
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(TunnelSockStreamTest, AFullWindowBlocksTheSenderUntilTheReaderCatchesUp)
{
    SlowPeer peer;
    ConnectToSlowPeer(peer);
    const BufferRef data = Pattern(70000);
    EXPECT_EQ(tunnel->Send(&data), 65536u);
    EXPECT_EQ(tunnel->GetState(), kOpen | StateSendBlocked);
    EXPECT_EQ(tunnel->Send(&data), 0u) << "blocked";
    waiter->Drain([] { return false; });
    EXPECT_EQ(events->resumes, 0) << "nothing was read, nothing may resume";

    peer.Read(65536);
    ASSERT_TRUE(waiter->Until([&] { return events->resumes == 1 || !events->errors.empty(); }));
    EXPECT_EQ(events->states.back(), kOpen | StateSendResumed);
    EXPECT_EQ(tunnel->GetState(), kOpen);
    EXPECT_TRUE(peer.WaitRead(*waiter) == Text(data.Slice(0, 65536)));

    const BufferRef rest = data.Slice(65536, 70000 - 65536);
    EXPECT_EQ(tunnel->Send(&rest), rest.Length());
    peer.Read(rest.Length());
    EXPECT_TRUE(peer.WaitRead(*waiter) == Text(data));
    waiter->Drain([] { return false; });
    EXPECT_EQ(events->resumes, 1);
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(TunnelSockStreamTest, ResumesOnceAtMostThreeQuartersOfTheWindowAreInFlight)
{
    SlowPeer peer;
    ConnectToSlowPeer(peer);
    const BufferRef data = Pattern(65536);
    const BufferRef first = data.Slice(0, 16384);
    const BufferRef second = data.Slice(16384, 49152);
    EXPECT_EQ(tunnel->Send(&first), 16384u);
    EXPECT_EQ(tunnel->Send(&second), 49152u);
    EXPECT_EQ(tunnel->GetState(), kOpen) << "a window filled exactly is not exceeded";
    const BufferRef one = Pattern(1);
    EXPECT_EQ(tunnel->Send(&one), 0u);
    EXPECT_EQ(tunnel->GetState(), kOpen | StateSendBlocked);

    // Once the first send is out, 49152 bytes are in flight: the sender may go on, while the
    // second send is still held up by the peer.
    peer.Read(16384);
    ASSERT_TRUE(waiter->Until([&] { return events->resumes == 1 || !events->errors.empty(); }));
    EXPECT_EQ(peer.WaitRead(*waiter).size(), 16384u);

    peer.Read(49152);
    EXPECT_TRUE(peer.WaitRead(*waiter) == Text(data));
    waiter->Drain([] { return false; });
    EXPECT_EQ(events->resumes, 1);
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(TunnelSockStreamTest, PostTakesEverythingAndOnlySignalsBackPressure)
{
    SlowPeer peer;
    ConnectToSlowPeer(peer);
    const BufferRef big = Pattern(100000);
    const BufferRef empty;
    EXPECT_FALSE(tunnel->Post(&big));
    EXPECT_EQ(tunnel->GetState(), kOpen | StateSendBlocked);
    EXPECT_FALSE(tunnel->Post(&empty)) << "the current flag, nothing sent";
    peer.Read(100000);
    ASSERT_TRUE(waiter->Until([&] { return events->resumes == 1 || !events->errors.empty(); }));
    EXPECT_TRUE(tunnel->Post(&empty));

    // Without a window everything is taken at once.
    tunnel->SetSendWindow(0);
    const BufferRef more = Pattern(200000, 1);
    EXPECT_TRUE(tunnel->Post(&more));
    EXPECT_EQ(tunnel->Send(&big), big.Length());
    EXPECT_EQ(tunnel->GetState(), kOpen);
    peer.Read(300000);
    EXPECT_TRUE(peer.WaitRead(*waiter) == Text(big) + Text(more) + Text(big));
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(TunnelSockStreamTest, AnUnknownHostGivesOneErrorAndNoSocket)
{
    tunnel->SetAddress(kAddressResolve, 9);
    SetHost("no-such-host.invalid");
    tunnel->Connect();
    EXPECT_EQ(tunnel->GetState(), static_cast<DWORD>(StateConnecting));
    ASSERT_TRUE(waiter->Until([&] { return !events->errors.empty(); }));
    winsock::JoinLookupThread();
    waiter->Drain([] { return false; });
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_TRUE(IsLookupFailure(events->errors[0])) << std::hex << events->errors[0];
    EXPECT_EQ(tunnel->GetSocket(), nullptr);
    EXPECT_TRUE(events->states.empty());
    NetAddress target;
    tunnel->GetAddress(&target);
    EXPECT_EQ(target.address, kAddressResolve);
}

TEST_F(TunnelSockStreamTest, AFailedConnectByNameResolvesTheNameAgainNextTime)
{
    const uint16_t port = testsupport::PickFreeLoopbackPort();
    tunnel->SetAddress(kAddressResolve, port);
    SetHost("localhost");
    tunnel->Connect();
    ASSERT_TRUE(waiter->Until([&] { return !events->errors.empty(); }));
    EXPECT_EQ(events->errors[0], static_cast<HRESULT>(0x8007274D)) << "refused";
    NetAddress target;
    tunnel->GetAddress(&target);
    EXPECT_EQ(target.address, kAddressResolve) << "the resolved address is forgotten";

    testsupport::ServerProcess echo;
    std::string error;
    ASSERT_TRUE(echo.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                            "EXEC:cat"},
                           "", "", &error))
        << error;
    ASSERT_TRUE(echo.WaitReady(port));
    events->errors.clear();
    tunnel->Connect();
    EXPECT_EQ(tunnel->GetState(), static_cast<DWORD>(StateConnecting));
    EXPECT_EQ(tunnel->GetSocket(), nullptr) << "resolving again";
    ASSERT_TRUE(WaitOpen());
    tunnel->GetAddress(&target);
    EXPECT_EQ(target.address, Loopback());
}

TEST_F(TunnelSockStreamTest, AFailureAfterOpeningKeepsTheResolvedAddress)
{
    SlowPeer peer;
    tunnel->SetAddress(kAddressResolve, peer.Port());
    SetHost("localhost");
    tunnel->Connect();
    ASSERT_TRUE(WaitOpen());
    peer.Accept();
    peer.Abort();
    ASSERT_TRUE(waiter->Until([&] { return !events->errors.empty(); }));
    EXPECT_EQ(events->errors, (std::vector<HRESULT>{static_cast<HRESULT>(0x80072746)})) << "reset by the peer";
    NetAddress target;
    tunnel->GetAddress(&target);
    EXPECT_EQ(target.address, Loopback());
    EXPECT_TRUE(tunnel->GetState() & StateFailed);
}

TEST_F(TunnelSockStreamTest, ReceivesThatCompleteOutOfOrderAreDeliveredInPostingOrder)
{
    SlowPeer silent; // sends nothing: only the completions below arrive
    tunnel->SetAddress(Loopback(), silent.Port());
    tunnel->Connect();
    ASSERT_TRUE(WaitOpen());

    // The tunnel's socket reports through its event marshaller; completions of the three receives
    // the tunnel posted (sequence numbers 0, 1, 2) are fed to it in the order 2, 1, 0.
    ComPtr<INetSocketStream::IEvents> socketEvents;
    ASSERT_EQ(tunnel->GetSocket()->GetEvents()->QueryInterface(INetSocketStream::IEvents::kIID,
                                                               socketEvents.OutVoid()),
              S_OK);
    auto complete = [&](DWORD sequence, const char* text) {
        const DWORD n = static_cast<DWORD>(std::strlen(text));
        CIoBufBase record;
        BufferFactory()->CreateBuffer(1024, record.buffer);
        std::memcpy(record.buffer.Data(), text, n);
        record.Advance(n);
        ComPtr<IUnknown> token(new CImplTunnelSockStream::CRcvBuf(sequence));
        socketEvents->OnNetStreamRcv(&record, token);
    };
    complete(2, "third");
    complete(1, "second");
    waiter->Drain([] { return false; });
    EXPECT_TRUE(events->blocks.empty()) << "waiting for the first";
    complete(0, "first");
    ASSERT_TRUE(waiter->Until([&] { return events->blocks.size() == 3; }));
    EXPECT_EQ(events->blocks, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(TunnelSockStreamTest, ShutdownReceiveStopsDeliveryAtOnce)
{
    testsupport::ServerProcess server;
    const uint16_t port =
        StartSocat(server, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:printf hello");
    DWORD stateAfter = 0;
    events->onState = [&](DWORD state) {
        if (state == kOpen) {
            // Before any receive completion can come in.
            tunnel->ShutdownReceive();
            stateAfter = tunnel->GetState();
        }
    };
    tunnel->SetAddress(kAddressResolve, port);
    SetHost("127.0.0.1");
    tunnel->Connect();
    EXPECT_NE(tunnel->GetSocket(), nullptr) << "a dotted name is answered inside Connect";
    // The peer writes, then closes: the socket reports its receiving side gone after the data.
    ASSERT_TRUE(waiter->Until([&] { return events->states.size() == 2 || !events->errors.empty(); }));
    EXPECT_EQ(stateAfter, static_cast<DWORD>(StateConnected | StateSend));
    EXPECT_EQ(events->states, (std::vector<DWORD>{kOpen, StateConnected | StateSend}));
    EXPECT_TRUE(events->received.empty());
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(TunnelSockStreamTest, CloseDropsTheConnectionSilentlyAndConnectStartsAgain)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    tunnel->SetAddress(Loopback(), port);
    tunnel->Connect();
    ASSERT_TRUE(WaitOpen());
    const BufferRef hello = Pattern(100);
    EXPECT_EQ(tunnel->Send(&hello), 100u);
    tunnel->Close();
    EXPECT_EQ(tunnel->GetState(), 0u);
    EXPECT_EQ(tunnel->GetSocket(), nullptr);
    EXPECT_EQ(tunnel->Send(&hello), 0u);
    waiter->Drain([] { return false; });
    EXPECT_EQ(events->states, (std::vector<DWORD>{kOpen}));
    EXPECT_TRUE(events->received.empty());
    EXPECT_TRUE(events->errors.empty());

    tunnel->Connect();
    ASSERT_TRUE(waiter->Until([&] { return events->states.size() == 2 || !events->errors.empty(); }));
    EXPECT_EQ(events->states.back(), kOpen);
    EXPECT_EQ(tunnel->Send(&hello), 100u);
    ASSERT_TRUE(waiter->Until([&] { return events->received.size() == 100 || !events->errors.empty(); }));
    EXPECT_TRUE(events->received == Text(hello));
}

TEST_F(TunnelSockStreamTest, TheUserMayReleaseTheTunnelInsideItsDataEvent)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    tunnel->SetAddress(Loopback(), port);
    tunnel->Connect();
    ASSERT_TRUE(WaitOpen());
    tunnel->SetReceiveSize(16); // several blocks: the rest would follow in the same event
    const BufferRef data = Pattern(4000);
    EXPECT_EQ(tunnel->Send(&data), 4000u);
    events->onData = [&] { tunnel.Reset(); };
    ASSERT_TRUE(waiter->Until([&] { return !events->blocks.empty(); }));
    EXPECT_FALSE(tunnel);
    EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == 0; }));
    EXPECT_EQ(events->blocks.size(), 1u) << "nothing after the last user went";
}

} // namespace
