#include "netutils/tests/NetTestSupport.h"

#include <stdexcept>
#include <unistd.h>

using namespace NETUtils;
using namespace net_tests;

namespace {

class NetSocketStreamTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        GetNetEng(&factory);
        events = new CStreamEvents(waiter.get());
    }
    void TearDown() override
    {
        socket.Reset();
        // Operations aborted by the close complete in this thread's next alertable wait.
        EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == 1; }));
        EXPECT_EQ(released, posted);
        factory.Reset();
        events.Reset();
        NetTest::TearDown();
    }

    void MakeSocket()
    {
        const winsock::SOCKET s = factory->Create(IPPROTO_TCP, &socket);
        ASSERT_NE(s, winsock::INVALID_SOCKET);
        socket->SetEvents(static_cast<INetSocketStream::IEvents*>(events.Get()));
    }

    void ConnectTo(uint16_t port)
    {
        MakeSocket();
        socket->Connect(Loopback(), port);
        ASSERT_TRUE(waiter->Until([&] { return !events->states.empty() || !events->errors.empty(); }));
        ASSERT_EQ(events->states, (std::vector<DWORD>{0x38}));
    }

    // Posts a receive of `size` bytes with a token that reports its release.
    void PostReceive(const CIoBufBase& record)
    {
        ++posted;
        ComPtr<IUnknown> token(new CToken(&released, waiter.get()));
        socket->Receive(&record, token);
    }

    ComPtr<INetSocketStream::IFactory> factory;
    ComPtr<INetSocketStream> socket;
    ComPtr<CStreamEvents> events;
    int posted = 0;
    int released = 0;
};

TEST_F(NetSocketStreamTest, EchoesOneMebibyteInOrderWithThreeReceivesPosted)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    ConnectTo(port);
    NetAddress local, remote;
    socket->GetLocalAddress(&local);
    socket->GetRemoteAddress(&remote);
    EXPECT_EQ(local.address, Loopback());
    EXPECT_NE(local.port, 0u);
    EXPECT_EQ(remote.address, Loopback());
    EXPECT_EQ(remote.port, port);

    CIoBufBase records[3] = {NewRecord(4096), NewRecord(4096), NewRecord(4096)};
    bool firstChecked = false;
    events->onReceive = [&](const CIoBufBase* r, IUnknown* token) {
        if (!firstChecked) {
            // Advanced by the bytes received, within the posted block.
            firstChecked = true;
            EXPECT_GT(r->transferred, 0u);
            EXPECT_EQ(r->buffer.Length() + r->transferred, 4096u);
            EXPECT_EQ(r->reserved, 0u);
        }
        for (auto& rec : records) {
            if (rec.buffer.Data() == r->buffer.Data() - r->transferred) {
                PostReceive(rec); // the same block again
                return;
            }
        }
        ADD_FAILURE() << "a record that was never posted";
    };
    for (auto& rec : records)
        PostReceive(rec);

    const DWORD total = 1 << 20;
    CIoBufBase out = NewRecord(total);
    std::string data(total, '\0');
    for (DWORD i = 0; i < total; ++i)
        data[i] = static_cast<char>((i * 7919) ^ (i >> 11));
    std::copy(data.begin(), data.end(), reinterpret_cast<char*>(out.buffer.Data()));
    socket->Send(&out, nullptr);

    ASSERT_TRUE(waiter->Until([&] { return events->received.size() >= total && events->sent == total; }));
    EXPECT_EQ(events->received.size(), total);
    EXPECT_TRUE(events->received == data) << "the echo differs";
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(NetSocketStreamTest, ShutdownSendThenThePeersCloseLeaveOnlyConnected)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    ConnectTo(port);
    CIoBufBase record = NewRecord(256);
    events->onReceive = [&](const CIoBufBase*, IUnknown*) { PostReceive(record); };
    PostReceive(record);
    socket->ShutdownSend();
    EXPECT_EQ(socket->GetState(), 0x18u);
    ASSERT_TRUE(waiter->Until([&] { return events->states.size() == 3; }));
    EXPECT_EQ(events->states, (std::vector<DWORD>{0x38, 0x18, 0x08}));
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(NetSocketStreamTest, AClosedPortGivesExactlyOneError)
{
    const uint16_t port = testsupport::PickFreeLoopbackPort();
    MakeSocket();
    socket->Connect(Loopback(), port);
    EXPECT_EQ(socket->GetState(), static_cast<DWORD>(StateConnecting));
    ASSERT_TRUE(waiter->Until([&] { return !events->errors.empty(); }));
    waiter->Ctx()->RunSchedules(); // anything else that was due
    EXPECT_EQ(events->errors, (std::vector<HRESULT>{static_cast<HRESULT>(0x8007274D)}));
    EXPECT_EQ(socket->GetState(), 0x1001u);
    EXPECT_TRUE(events->states.empty());
    EXPECT_EQ(RaisedBy([&] { socket->Connect(Loopback(), port); }).hr, E_UNEXPECTED) << "a failed socket is not reused";
}

TEST_F(NetSocketStreamTest, APeerThatWritesAndClosesGivesTheDataThenHalfClosed)
{
    testsupport::ServerProcess server;
    const uint16_t port =
        StartSocat(server, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:printf hello");
    ConnectTo(port);
    CIoBufBase records[2] = {NewRecord(64), NewRecord(64)};
    int next = 0;
    events->onReceive = [&](const CIoBufBase*, IUnknown*) { PostReceive(records[next++ % 2]); };
    PostReceive(records[0]);
    PostReceive(records[1]);
    ASSERT_TRUE(waiter->Until([&] { return events->states.size() == 2; }));
    EXPECT_EQ(events->received, "hello");
    EXPECT_EQ(events->states, (std::vector<DWORD>{0x38, 0x28}));

    // Later receives complete with 0 bytes and report nothing more.
    PostReceive(records[0]);
    ASSERT_TRUE(waiter->Until([&] { return released == posted; }));
    EXPECT_EQ(events->states.size(), 2u);
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(NetSocketStreamTest, ReleasingWithReceivesPendingDeliversNothingAndFreesTheSocketAfterwards)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    ConnectTo(port);
    const LONG engineOnly = NetEngUseCount().load() - 1;
    CIoBufBase records[2] = {NewRecord(64), NewRecord(64)};
    PostReceive(records[0]);
    PostReceive(records[1]);
    socket.Reset();
    EXPECT_EQ(NetEngUseCount().load(), engineOnly + 1) << "the pending receives keep the object";
    ASSERT_TRUE(waiter->Until([&] { return released == posted; }));
    EXPECT_EQ(NetEngUseCount().load(), engineOnly);
    EXPECT_EQ(events->receives, 0);
    EXPECT_TRUE(events->errors.empty());
    EXPECT_EQ(events->states.size(), 1u);
}

TEST_F(NetSocketStreamTest, ReleasingWhileConnectingEndsTheWatchAndFreesTheSocket)
{
    // A listener whose accept queue is full leaves a further connect waiting for an answer.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Loopback();
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    const LONG engineOnly = NetEngUseCount().load();
    MakeSocket();
    socket->Connect(Loopback(), ntohs(a.sin_port));
    waiter->Ctx()->RunSchedules();
    EXPECT_EQ(socket->GetState(), static_cast<DWORD>(StateConnecting));
    socket.Reset();
    EXPECT_TRUE(waiter->Drain([&] { return NetEngUseCount().load() == engineOnly; }));
    EXPECT_TRUE(events->states.empty());
    EXPECT_TRUE(events->errors.empty());
    ::close(queued);
    ::close(listener);
}

TEST_F(NetSocketStreamTest, AHandlerThatRaisesFailsTheSocketOnceAndSilencesLaterCompletions)
{
    testsupport::ServerProcess server;
    const uint16_t port =
        StartSocat(server, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "SYSTEM:printf hello");
    ConnectTo(port);
    events->onReceive = [](const CIoBufBase*, IUnknown*) { throw std::runtime_error("handler fails"); };
    CIoBufBase records[2] = {NewRecord(64), NewRecord(64)};
    PostReceive(records[0]);
    PostReceive(records[1]); // completes with 0 bytes once the peer has closed
    ASSERT_TRUE(waiter->Until([&] { return released == posted; }));
    EXPECT_EQ(events->receives, 1);
    EXPECT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->states, (std::vector<DWORD>{0x38})) << "the peer's close is not reported any more";
    EXPECT_EQ(socket->GetState(), 0x1038u);
    // A failed socket starts nothing more.
    PostReceive(records[0]);
    socket->Send(&records[1], nullptr);
    socket->ShutdownSend();
    EXPECT_EQ(released, posted);
    EXPECT_EQ(socket->GetState(), 0x1038u);
}

TEST_F(NetSocketStreamTest, BadCallsAreRefusedWithTheirErrors)
{
    MakeSocket();
    CIoBufBase record = NewRecord(16);
    CIoBufBase empty;
    const IID stream = INetSocketStream::kIID;
    Raised r = RaisedBy([&] { socket->Receive(&record, nullptr); });
    EXPECT_EQ(r.hr, E_UNEXPECTED) << "receive before connect";
    EXPECT_EQ(r.iid, stream);
    EXPECT_EQ(RaisedBy([&] { socket->Send(&record, nullptr); }).hr, E_UNEXPECTED) << "send before connect";

    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    socket->Connect(Loopback(), port);
    ASSERT_TRUE(waiter->Until([&] { return !events->states.empty(); }));
    r = RaisedBy([&] { socket->Connect(Loopback(), port); });
    EXPECT_EQ(r.hr, E_UNEXPECTED) << "second connect";
    EXPECT_EQ(r.iid, stream);
    r = RaisedBy([&] { socket->Receive(&empty, nullptr); });
    EXPECT_EQ(r.hr, E_INVALIDARG) << "empty receive record";
    EXPECT_EQ(r.iid, stream);
    EXPECT_FALSE(RaisedBy([&] { socket->Send(&empty, nullptr); }).raised) << "an empty send is ignored";
    waiter->Ctx()->RunSchedules();
    EXPECT_EQ(events->sent, 0u);
    EXPECT_TRUE(events->errors.empty());
    EXPECT_EQ(socket->GetState(), 0x38u);
}

TEST_F(NetSocketStreamTest, ARecordWithoutHolderIsCopiedBeforeItIsSent)
{
    testsupport::ServerProcess echo;
    const uint16_t port = StartSocat(echo, "TCP-LISTEN:%PORT%,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat");
    ConnectTo(port);
    CIoBufBase record = NewRecord(64);
    events->onReceive = [&](const CIoBufBase*, IUnknown*) { PostReceive(record); };
    PostReceive(record);
    {
        char text[] = "stack bytes";
        CIoBufBase plain;
        plain.buffer = SYSUtils::BufferRef(reinterpret_cast<BYTE*>(text), 11);
        socket->Send(&plain, nullptr);
        std::fill(std::begin(text), std::end(text), '#'); // the caller's memory is gone after the call
    }
    ASSERT_TRUE(waiter->Until([&] { return events->received.size() >= 11; }));
    EXPECT_EQ(events->received, "stack bytes");
}

} // namespace
