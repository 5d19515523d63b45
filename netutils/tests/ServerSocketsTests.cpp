// The embedded relay server's record and datagram sockets against plain system sockets.
#include "netutils/AvsMessages.h"
#include "netutils/ServerSockets.h"
#include "netutils/SslMessages.h"
#include "platform/crypt/tests/ToolRun.h"
#include "RelaySockTestSupport.h"
#include "runtime/ThreadPool.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaysock_tests;

namespace {

// A CUSTOM_MSG whose frame is exactly `frameLength` bytes (at least 14).
CObjPtr<CAvsMsg> CustomOfFrame(size_t frameLength)
{
    CObjPtr<CAvsMsg_CUSTOM_MSG> m = new CAvsMsg_CUSTOM_MSG;
    const Bytes text = velmo_test::Pattern(frameLength - 14, DWORD(frameLength));
    m->m_payload.Write(text.data(), DWORD(text.size()));
    return CObjPtr<CAvsMsg>(m.Get());
}

// Reads exactly `n` bytes from `fd`, waiting at most the hang guard for each piece.
Bytes ReadExactly(int fd, size_t n)
{
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(kWaitLimitMs)) != 1)
            break;
        BYTE buf[4096];
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// One record's body from the stream.
Bytes ReadRecordBody(int fd)
{
    const Bytes header = ReadExactly(fd, 5);
    if (header.size() != 5 || header[0] != CSslMsg::kApplicationData || header[1] != 3 || header[2] != 0)
        return {0xEE};
    return ReadExactly(fd, size_t(header[3]) << 8 | header[4]);
}

class ServerSocketsTest : public AsyncSockTest {
protected:
    void SetUp() override
    {
        AsyncSockTest::SetUp();
        ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    }
    void TearDown() override
    {
        if (peer >= 0)
            ::close(peer);
        if (socket)
            socket->Close();
        socket = nullptr;
        CryptReleaseContext(prov, 0);
        AsyncSockTest::TearDown();
    }
    struct ConnectWait : CAObject {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        DWORD error = 0;
    };
    static void OnConnect(CObjPtr<CAsyncResult> r)
    {
        auto* w = static_cast<ConnectWait*>(r->GetAsyncState().Get());
        std::lock_guard g(w->lock);
        w->error = CASocket::EndConnect(r);
        w->done = true;
        w->cv.notify_all();
    }
    // `socket` connected to a system socket `peer` on loopback.
    void Connect()
    {
        SystemSocket listener(SOCK_STREAM);
        socket = new CTcpSocketEx;
        CObjPtr<ConnectWait> wait = new ConnectWait;
        ASSERT_TRUE(socket->BeginConnect(Loopback(listener.port), OnConnect, CObjPtr<CAObject>(wait.Get())));
        {
            std::unique_lock g(wait->lock);
            ASSERT_TRUE(wait->cv.wait_for(g, std::chrono::milliseconds(kWaitLimitMs), [&] { return wait->done; }));
            ASSERT_EQ(wait->error, 0u);
        }
        peer = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer, 0);
    }
    // A DES key for the socket's send key (on) and its twin for reading the records back.
    void KeysOn(CAvsKeyCrypt& reader)
    {
        ASSERT_TRUE(socket->m_keySend.GenKey(prov, CALG_DES, CRYPT_EXPORTABLE));
        ASSERT_TRUE(reader.Duplicate(socket->m_keySend.GetKey()));
        socket->m_keySend.SetActive(true);
    }
    HCRYPTPROV prov = 0;
    CObjPtr<CTcpSocketEx> socket;
    int peer = -1;
};

// The record body for each combination of the send key and the two flags.
TEST_F(ServerSocketsTest, RecordBodyFollowsTheKeyAndTheFlags)
{
    Connect();
    CAvsKeyCrypt reader;
    const Bytes frame = Frame(*CustomOfFrame(40));
    struct Case {
        const char* what;
        bool keyOn, sendPlain, mayEncrypt;
        enum { Plain, ZeroFlag, Encrypted } shape;
    };
    const Case cases[] = {
        {"key off, ordinary", false, false, true, Case::Plain},
        {"key off, plain asked", false, true, true, Case::Plain},
        {"key off, may not encrypt", false, false, false, Case::Plain},
        {"key on, ordinary", true, false, true, Case::Encrypted},
        {"key on, plain asked", true, true, true, Case::ZeroFlag},
        {"key on, may not encrypt", true, false, false, Case::Plain},
        {"key on, ordinary again: the chain runs on", true, false, true, Case::Encrypted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keyOn && !socket->m_keySend.IsActive())
            KeysOn(reader);
        CObjPtr<CAsyncResult> r = socket->SendMsg(CustomOfFrame(40), c.sendPlain, c.mayEncrypt);
        ASSERT_TRUE(r);
        EXPECT_EQ(CASocket::GetError(r), 0u);
        Bytes body = ReadRecordBody(peer);
        switch (c.shape) {
        case Case::Plain:
            EXPECT_EQ(body, frame);
            break;
        case Case::ZeroFlag:
            ASSERT_FALSE(body.empty());
            EXPECT_EQ(body[0], 0);
            EXPECT_EQ(Bytes(body.begin() + 1, body.end()), frame);
            break;
        case Case::Encrypted: {
            ASSERT_EQ(body.size(), 1 + 40u);
            EXPECT_EQ(body[0], 1);
            DWORD n = DWORD(body.size() - 1);
            ASSERT_TRUE(reader.Decrypt(body.data() + 1, n));
            EXPECT_EQ(Bytes(body.begin() + 1, body.begin() + 1 + 40), frame);
            break;
        }
        }
    }
}

// Frames at the edge of the block: a refused frame is logged, sends nothing and leaves the chain where
// it was, so the next record still decrypts.
TEST_F(ServerSocketsTest, FrameSizeLimits)
{
    Connect();
    CAvsKeyCrypt reader;
    struct Case {
        size_t frame;
        bool keyOn, mayEncrypt, sent;
    };
    const Case cases[] = {
        {2020, false, true, true}, {2021, false, true, false}, {2030, false, true, false},
        {2016, true, true, true},  {2017, true, true, false},  {2020, true, false, true},
        {2021, true, false, false}, {100, true, true, true},
    };
    size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        if (c.keyOn && !socket->m_keySend.IsActive())
            KeysOn(reader);
        CObjPtr<CAvsMsg> msg = CustomOfFrame(c.frame);
        ASSERT_EQ(Frame(*msg).size(), c.frame);
        CObjPtr<CAsyncResult> r = socket->SendMsg(msg, false, c.mayEncrypt);
        EXPECT_EQ(bool(r), c.sent);
        refused += !c.sent;
        if (!c.sent)
            continue;
        Bytes body = ReadRecordBody(peer);
        if (c.keyOn && c.mayEncrypt) {
            ASSERT_EQ(body.size(), 1 + (c.frame + 7) / 8 * 8);
            DWORD n = DWORD(body.size() - 1);
            ASSERT_TRUE(reader.Decrypt(body.data() + 1, n));
            body.erase(body.begin());
            body.resize(c.frame);
        }
        EXPECT_EQ(body, Frame(*msg));
    }
    // More than the frame buffer holds fails at the frame writer.
    CObjPtr<CAvsMsg_CODEC_INFO_CHANGE> big = new CAvsMsg_CODEC_INFO_CHANGE;
    big->m_strText.assign(1100, u'x');
    EXPECT_FALSE(socket->SendMsg(CObjPtr<CAvsMsg>(big.Get()), false, true));
    EXPECT_FALSE(socket->SendMsg(nullptr, false, true));

    const std::vector<std::u16string> texts = Logged(u"ServerSockets");
    EXPECT_EQ(size_t(std::count(texts.begin(), texts.end(), u"Message size is > MAX_BUFFER_SIZE.")), refused);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), u"Failed to write message"), 1);
}

// What a send object adds to the counters while it exists, and what its end leaves.
TEST_F(ServerSocketsTest, SendObjectsCountWhatIsInFlight)
{
    CSocketCounters counters;
    {
        CObjPtr<CServerStreamSendObj> audio = new CServerStreamSendObj(CServerStreamSendObj::kAudio, counters, 20);
        CObjPtr<CServerStreamSendObj> audio2 = new CServerStreamSendObj(CServerStreamSendObj::kAudio, counters, 20);
        EXPECT_EQ(counters.Read().audioInFlight, 40000);
        EXPECT_EQ(counters.Read().packetsInFlight, 2);
        audio = nullptr;
        EXPECT_EQ(counters.Read().audioInFlight, 20000);
    }
    EXPECT_EQ(counters.Read().audioInFlight, 0);
    EXPECT_EQ(counters.Read().packetsInFlight, 0);
    {
        CObjPtr<CServerStreamSendObj> first = new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, 1000);
        CObjPtr<CServerStreamSendObj> second = new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, 1040);
        EXPECT_EQ(counters.Read().lastQueuedVideo, 1040000);
        EXPECT_EQ(counters.Read().lastSentVideo, 1000000) << "only the first sets the last sent time";
        first = nullptr;
        EXPECT_EQ(counters.Read().lastSentVideo, 1000000);
        second = nullptr;
        EXPECT_EQ(counters.Read().lastSentVideo, 1040000);
        EXPECT_EQ(counters.Read().packetsInFlight, 0);
    }
    CObjPtr<CServerStreamSendObj> none = new CServerStreamSendObj(CServerStreamSendObj::kNone, counters, 77);
    EXPECT_EQ(counters.Read().packetsInFlight, 0);

    // Which messages count, and how.
    CSocketCounters per;
    CObjPtr<CAvsMsg_VIDEO_STREAM2> video = new CAvsMsg_VIDEO_STREAM2;
    video->m_dwTimestamp = 5000;
    CObjPtr<CServerStreamSendObj> v = CServerStreamSendObj::ForMessage(*video, per, nullptr);
    EXPECT_EQ(per.Read().lastQueuedVideo, 5000000);
    CObjPtr<CAvsMsg_AUDIO_STREAM> audio = new CAvsMsg_AUDIO_STREAM;
    CObjPtr<CServerStreamSendObj> a = CServerStreamSendObj::ForMessage(*audio, per, nullptr);
    EXPECT_EQ(per.Read().audioInFlight, 20000);
    CObjPtr<CAvsMsg_KEEP_ALIVE> alive = new CAvsMsg_KEEP_ALIVE;
    CObjPtr<CServerStreamSendObj> k = CServerStreamSendObj::ForMessage(*alive, per, nullptr);
    EXPECT_EQ(per.Read().packetsInFlight, 2);
}

// Three video frames queued at 1000, 1040 and 1080 ms: the delay is the distance between the newest
// queued frame and the one whose send completed last, or the oldest one waiting when none was.
TEST(SocketCounters, VideoDelayFollowsTheCompletedSends)
{
    CSocketCounters counters;
    EXPECT_EQ(counters.GetVideoDelay(), 0);
    std::vector<CObjPtr<CServerStreamSendObj>> sends;
    for (DWORD ms : {1000u, 1040u, 1080u})
        sends.push_back(new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, ms));
    CSocketCounters::Snapshot s = counters.Read();
    EXPECT_EQ(s.packetsInFlight, 3);
    EXPECT_EQ(s.lastQueuedVideo, 1080000);
    EXPECT_EQ(s.lastSentVideo, 1000000);
    EXPECT_EQ(counters.GetVideoDelay(), 80000);
    sends[0] = nullptr;
    sends[1] = nullptr;
    s = counters.Read();
    EXPECT_EQ(s.packetsInFlight, 1);
    EXPECT_EQ(s.lastSentVideo, 1040000);
    EXPECT_EQ(counters.GetVideoDelay(), 40000);
    sends[2] = nullptr;
    EXPECT_EQ(counters.GetVideoDelay(), 0);
    EXPECT_EQ(counters.Read().packetsInFlight, 0);

    // The sender's video pauses for three seconds: the first frame after it finds nothing waiting
    // before it, so no delay, however far its time is from the frame sent last.
    sends[0] = new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, 4080);
    EXPECT_EQ(counters.GetVideoDelay(), 0);
    sends[1] = new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, 4120);
    EXPECT_EQ(counters.GetVideoDelay(), 40000) << "frames waiting behind it count again";
    sends[0] = nullptr;
    sends[1] = nullptr;
    EXPECT_EQ(counters.GetVideoDelay(), 0);

    // A burst of frames 1.8 s apart in stream time (a sender's stalled link let them through at
    // once) whose sends complete out of their order: once all are done nothing waits, whichever
    // completed last.
    sends.clear();
    for (DWORD ms : {6000u, 7000u, 7800u})
        sends.push_back(new CServerStreamSendObj(CServerStreamSendObj::kVideo, counters, ms));
    EXPECT_EQ(counters.GetVideoDelay(), 1800000);
    sends[2] = nullptr;
    sends[1] = nullptr;
    sends[0] = nullptr;
    EXPECT_EQ(counters.GetVideoDelay(), 0);
    EXPECT_EQ(counters.Read().packetsInFlight, 0);
}

// A datagram is the plain frame; a frame that does not fit the block is not sent.
TEST_F(ServerSocketsTest, DatagramIsThePlainFrame)
{
    SystemSocket receiver(SOCK_DGRAM);
    const CIPEndPoint to = Loopback(receiver.port);
    CObjPtr<CUdpSocketEx> udp = new CUdpSocketEx;
    CObjPtr<CAvsMsg> msg = CustomOfFrame(300);
    ASSERT_TRUE(udp->SendMsg(msg, to));
    pollfd p{receiver.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, int(kWaitLimitMs)), 1);
    Bytes got(4096);
    got.resize(size_t(::recv(receiver.fd, got.data(), got.size(), 0)));
    EXPECT_EQ(got, Frame(*msg));
    EXPECT_FALSE(udp->SendMsg(CustomOfFrame(2026), to));
    EXPECT_FALSE(udp->SendMsg(nullptr, to));
    udp->Close();
}

} // namespace
