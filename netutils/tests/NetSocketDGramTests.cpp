#include "netutils/tests/NetTestSupport.h"

#include <stdexcept>

using namespace NETUtils;
using namespace net_tests;

namespace {

// Records what a datagram socket reports.
class CDGramEvents : public CTestObj<INetSocketDGram::IEvents> {
public:
    explicit CDGramEvents(Waiter* waiter) : m_waiter(waiter) {}

    struct Datagram {
        std::string bytes;
        DWORD address;
        DWORD port;
    };

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(error ? error->GetHResult() : S_OK);
        m_waiter->Check();
    }
    void OnNetDGramRcv(const CIoBufBase* record, DWORD address, DWORD port, IUnknown*) override
    {
        received.push_back({TransferredBytes(record), address, port});
        if (throwOnReceive)
            throw std::runtime_error("handler fails");
        m_waiter->Check();
    }
    void OnNetDGramSnd(const CIoBufBase* record, DWORD address, DWORD port, IUnknown*) override
    {
        sent.push_back({TransferredBytes(record), address, port});
        m_waiter->Check();
    }

    std::vector<HRESULT> errors;
    std::vector<Datagram> received;
    std::vector<Datagram> sent;
    bool throwOnReceive = false;

private:
    Waiter* m_waiter;
};

class NetSocketDGramTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        GetNetEng(&factory);
    }
    void TearDown() override
    {
        sockets.clear();
        sinks.clear();
        // Operations aborted by the close complete in this thread's next alertable wait.
        EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == 1; }));
        EXPECT_EQ(released, posted);
        factory.Reset();
        NetTest::TearDown();
    }

    // A new socket with its recording sink.
    std::pair<INetSocketDGram*, CDGramEvents*> MakeSocket()
    {
        ComPtr<INetSocketDGram> s;
        EXPECT_NE(factory->Create(IPPROTO_UDP, &s), winsock::INVALID_SOCKET);
        ComPtr<CDGramEvents> events(new CDGramEvents(waiter.get()));
        s->SetEvents(static_cast<INetSocketDGram::IEvents*>(events.Get()));
        sockets.push_back(s);
        sinks.push_back(events);
        return {s.Get(), events.Get()};
    }
    void PostReceive(INetSocketDGram* s, const CIoBufBase& record)
    {
        ++posted;
        ComPtr<IUnknown> token(new CToken(&released, waiter.get()));
        s->ReceiveFrom(&record, token);
    }
    static CIoBufBase Text(const std::string& text)
    {
        CIoBufBase r = NewRecord(static_cast<DWORD>(text.size()));
        std::copy(text.begin(), text.end(), reinterpret_cast<char*>(r.buffer.Data()));
        return r;
    }

    ComPtr<INetSocketDGram::IFactory> factory;
    std::vector<ComPtr<INetSocketDGram>> sockets;
    std::vector<ComPtr<CDGramEvents>> sinks;
    int posted = 0;
    int released = 0;
};

TEST_F(NetSocketDGramTest, AnEchoThroughSocatReportsTheSenderWithItsPortInHostOrder)
{
    testsupport::ServerProcess echo;
    const uint16_t port =
        StartSocat(echo, "UDP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr", "EXEC:cat", testsupport::Transport::Udp);
    auto [s, events] = MakeSocket();
    NetAddress local;
    s->GetLocalAddress(&local);
    EXPECT_EQ(local.port, 0u);

    CIoBufBase into = NewRecord(64);
    PostReceive(s, into);
    CIoBufBase ping = Text("ping");
    s->SendTo(&ping, Loopback(), port, nullptr);
    s->GetLocalAddress(&local);
    EXPECT_NE(local.port, 0u) << "sending binds the socket first";

    // socat's port is bound: the one datagram is not lost, and nothing else can join it in the echo.
    ASSERT_TRUE(waiter->Until([&] { return !events->received.empty(); }));

    const auto& d = events->received[0];
    EXPECT_EQ(d.bytes, "ping");
    EXPECT_EQ(d.address, Loopback());
    EXPECT_EQ(d.port, port);
    ASSERT_FALSE(events->sent.empty());
    EXPECT_EQ(events->sent[0].bytes, "ping");
    EXPECT_EQ(events->sent[0].address, Loopback());
    EXPECT_EQ(events->sent[0].port, port);
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(NetSocketDGramTest, AnEmptyDatagramIsDeliveredWithItsSender)
{
    auto [a, aEvents] = MakeSocket();
    auto [b, bEvents] = MakeSocket();
    a->Bind(Loopback(), 0);
    b->Bind(Loopback(), 0);
    NetAddress aAddr, bAddr;
    a->GetLocalAddress(&aAddr);
    b->GetLocalAddress(&bAddr);
    EXPECT_EQ(aAddr.address, Loopback());

    CIoBufBase into = NewRecord(16);
    PostReceive(b, into);
    CIoBufBase empty;
    a->SendTo(&empty, bAddr.address, bAddr.port, nullptr); // not refused
    ASSERT_TRUE(waiter->Until([&] { return bEvents->received.size() == 1 && aEvents->sent.size() == 1; }));
    const auto& d = bEvents->received[0];
    EXPECT_EQ(d.bytes, "");
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&d.address);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(d.port, aAddr.port);
    EXPECT_TRUE(bEvents->errors.empty());
}

TEST_F(NetSocketDGramTest, EveryFailureIsReportedAndTheSocketGoesOn)
{
    auto [a, aEvents] = MakeSocket();
    auto [b, bEvents] = MakeSocket();
    b->Bind(Loopback(), 0);
    NetAddress bAddr;
    b->GetLocalAddress(&bAddr);

    // A receive with no room fails on any non-empty datagram (it does not fit); twice.
    CIoBufBase none;
    PostReceive(b, none);
    PostReceive(b, none);
    CIoBufBase ok = NewRecord(16);
    PostReceive(b, ok);
    for (const char* text : {"one", "two", "three"}) {
        CIoBufBase t = Text(text);
        a->SendTo(&t, bAddr.address, bAddr.port, nullptr);
    }
    ASSERT_TRUE(waiter->Until([&] { return !bEvents->received.empty(); }));
    EXPECT_EQ(bEvents->errors.size(), 2u);
    for (HRESULT hr : bEvents->errors)
        EXPECT_EQ(hr, static_cast<HRESULT>(0x80072738)) << "too large for the buffer";
    EXPECT_EQ(bEvents->received[0].bytes, "three");

    // A handler that raises is reported too, and the next receive still works.
    bEvents->throwOnReceive = true;
    PostReceive(b, ok);
    CIoBufBase four = Text("four");
    a->SendTo(&four, bAddr.address, bAddr.port, nullptr);
    ASSERT_TRUE(waiter->Until([&] { return bEvents->errors.size() == 3; }));
    bEvents->throwOnReceive = false;
    PostReceive(b, ok);
    CIoBufBase five = Text("five");
    a->SendTo(&five, bAddr.address, bAddr.port, nullptr);
    ASSERT_TRUE(waiter->Until([&] { return bEvents->received.size() == 3; }));
    EXPECT_EQ(bEvents->received[2].bytes, "five");
    EXPECT_TRUE(aEvents->errors.empty());
}

} // namespace
