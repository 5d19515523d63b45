// Send-delay control and connection status of a connected user, driven through the send-queue meters
// of its sockets and a virtual clock for the loss meter.
#include "relayserver/AvsServer.h"
#include "relayserver/AvsUser.h"
#include "relayserver/tests/UserTestSupport.h"

#include <memory>

namespace {

int64_t g_lossClock = 0;
int64_t LossClock() { return g_lossClock; }

// A connected user whose control messages are kept instead of sent.
class DelayUser : public CAvsUser {
public:
    DelayUser(const std::u16string& id, CAvsServer* server)
        : CAvsUser(0, id, u"g", id, CObjPtr<CTcpSocketEx>(new CTcpSocketEx), nullptr, server, 0, &LossClock)
    {
    }
    bool SendMsg(CObjPtr<CAvsMsg> m) override
    {
        messages.push_back(m);
        return true;
    }
    std::vector<CObjPtr<CAvsMsg>> Take(WORD type)
    {
        std::vector<CObjPtr<CAvsMsg>> out;
        for (auto& m : messages)
            if (m->GetType() == type)
                out.push_back(m);
        messages.clear();
        return out;
    }
    // The stream connection with a meter that says: a µs of audio, v µs of video span, q sends pending.
    CObjPtr<CTcpSocketEx> Stream(LONG transport)
    {
        if (!stream) {
            stream = new CTcpSocketEx;
            SetTransportProtocol(CObjPtr<CASocket>(stream.Get()), transport);
        }
        return stream;
    }
    void Meter(int64_t a, int64_t v, LONG q = 0)
    {
        std::lock_guard g(stream->m_counters.m_lock);
        stream->m_counters.m_audioInFlight = a;
        stream->m_counters.m_lastSentVideo = 1'000'000;
        stream->m_counters.m_lastQueuedVideo = 1'000'000 + v;
        // A video delay is that of frames still waiting.
        stream->m_counters.m_videoInFlight = v != 0 ? 1 : 0;
        stream->m_counters.m_packetsInFlight = q;
    }
    void Pending(LONG p) { GetControlSocket()->m_counters.m_packetsInFlight = p; }
    // All stopped (audio mode, 2.5 s queued): desktop frames then pass the pause logic and are held
    // back, so that no send on these unconnected sockets reports an error that would close them.
    void HoldFrames(LONG transport)
    {
        Stream(transport);
        onAudioOutOn();
        Meter(2'500'000, 0);
        getSendTCPDelay();
    }
    std::vector<CObjPtr<CAvsMsg>> messages;
    CObjPtr<CTcpSocketEx> stream;
};

class SendDelayTest : public ServerUserTest {
protected:
    void SetUp() override
    {
        ServerUserTest::SetUp();
        server = std::make_unique<CAvsServer>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("owner", 1)));
    }
    void TearDown() override
    {
        // The server empties the pools when it goes; the users are gone by then.
        server.reset();
        InitStreamUniqueIds();
        InitWallClockUniqueIds();
        ServerUserTest::TearDown();
    }
    std::unique_ptr<CAvsServer> server;
};

TEST_F(SendDelayTest, TcpSendStatesInAudioAndVideoMode)
{
    CObjPtr<DelayUser> user = new DelayUser(u"u", server.get());
    user->Stream(CUserBase::kProtocolTcp);
    struct Step {
        bool audioOut;
        int64_t a, v;
        bool allStopped, videoStopped;
        int64_t result;
    } steps[] = {
        // audio mode: video stops at 1.5 s and resumes at 0.3 s
        {true, 1'600'000, 0, false, true, 1'600'000},
        {true, 400'000, 0, false, true, 400'000},
        {true, 300'000, 0, false, false, 300'000},
        // everything stops at 2 s and resumes only at 0.1 s
        {true, 2'500'000, 0, true, true, 2'500'000},
        {true, 200'000, 0, true, true, 200'000},
        {true, 100'000, 0, false, false, 100'000},
        {true, 0, 1'500'000, false, true, 0},
        {true, 0, 2'000'000, true, true, 0},
        {true, 0, 100'000, false, false, 0},
        // video mode: video stops at 2 s, resumes at 0.3 s
        {false, 0, 1'900'000, false, false, 1'900'000},
        {false, 0, 2'000'000, false, true, 2'000'000},
        {false, 0, 310'000, false, true, 310'000},
        {false, 0, 300'000, false, false, 300'000},
        // all stopped, then audio out goes off: video mode never clears the all-stopped flag
        {true, 2'000'000, 0, true, true, 2'000'000},
        {false, 0, 0, true, false, 0},
        {false, -5, 0, true, false, 0},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        if (s.audioOut != user->IsAudioOut())
            s.audioOut ? user->onAudioOutOn() : user->onAudioOutOff();
        user->Meter(s.a, s.v);
        EXPECT_EQ(user->getSendTCPDelay(), s.result);
        EXPECT_EQ(user->IsAllStopped(), s.allStopped);
        EXPECT_EQ(user->IsVideoStopped(), s.videoStopped);
    }
    user->onLogout();
    const auto lines = LoggedBy(u"AvsUser");
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Stopping video and audio for user [u], delay: n:0 a:2500 v:0 q:0"),
              lines.end());
}

// Desktop viewing pauses by pending sends (UDP) or by the send delay (TCP); the pause goes to the local
// user when it is the source; the resume comes with the connection-status pass.
TEST_F(SendDelayTest, DesktopViewPauseAndResume)
{
    CObjPtr<DelayUser> local = new DelayUser(u"host", server.get());
    server->SetLocalUser(local);
    CObjPtr<CAvsMsg> frame = new CAvsMsg_DESKTOP_VIEW_STREAM;
    struct Step {
        LONG transport;
        int64_t delay;
        LONG pending;
        bool paused;
    } steps[] = {
        {CUserBase::kProtocolUnicastUdp, 0, 250, true},
        {CUserBase::kProtocolUnicastUdp, 0, 31, true},
        {CUserBase::kProtocolUnicastUdp, 0, 30, false},
        {CUserBase::kProtocolUnicastUdp, 0, 199, false},
        {CUserBase::kProtocolTcp, 1'000'000, 0, true},
        {CUserBase::kProtocolTcp, 500'000, 40, true},
        {CUserBase::kProtocolTcp, 300'000, 40, false},
        {CUserBase::kProtocolTcp, 999'999, 40, false},
    };
    // (TCP: the delay is the queued audio, the viewers sending audio themselves.)
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        CObjPtr<DelayUser> viewer = new DelayUser(u"viewer" + std::u16string(1, char16_t(u'0' + n)), server.get());
        viewer->HoldFrames(s.transport);
        // Start from the state the step before left.
        if (n > 1 && steps[n - 2].transport == s.transport && steps[n - 2].paused) {
            viewer->Pending(250);
            viewer->Meter(1'000'000, 0);
            viewer->SendDeskVStream(local, frame);
        }
        ASSERT_TRUE(viewer->IsAllStopped());
        local->messages.clear();
        viewer->Meter(s.delay, 0);
        viewer->Pending(s.pending);
        viewer->SendDeskVStream(local, frame);
        EXPECT_EQ(viewer->IsDesktopViewPaused(), s.paused);
        const bool wasPaused = n > 1 && steps[n - 2].transport == s.transport && steps[n - 2].paused;
        EXPECT_EQ(local->Take(AVSMSGID_DESKTOP_VIEW_PAUSE).size(), size_t(s.paused && !wasPaused));
        viewer->onLogout();
    }

    // Paused over UDP; the pass finds the backlog gone and tells the host to resume.
    CObjPtr<DelayUser> viewer = new DelayUser(u"late", server.get());
    viewer->HoldFrames(CUserBase::kProtocolUnicastUdp);
    viewer->Pending(300);
    viewer->SendDeskVStream(local, frame);
    ASSERT_TRUE(viewer->IsDesktopViewPaused());
    local->messages.clear();
    viewer->CalculateConnectionStatus();
    EXPECT_TRUE(local->Take(AVSMSGID_DESKTOP_VIEW_RESUME).empty()) << "still behind";
    viewer->Pending(0);
    viewer->CalculateConnectionStatus();
    EXPECT_EQ(local->Take(AVSMSGID_DESKTOP_VIEW_RESUME).size(), 1u);
    EXPECT_FALSE(viewer->IsDesktopViewPaused());

    // Another source than the local user: no pause goes out.
    CObjPtr<DelayUser> other = new DelayUser(u"other", server.get());
    viewer->Pending(300);
    viewer->SendDeskVStream(other, frame);
    EXPECT_TRUE(viewer->IsDesktopViewPaused());
    EXPECT_TRUE(local->messages.empty());
    viewer->onLogout();
    other->onLogout();
    server->SetLocalUser(nullptr);
    local->onLogout();
    const auto lines = LoggedBy(u"AvsUser");
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"DSK View: Local user is not source user!"), lines.end());
}

TEST_F(SendDelayTest, ConnectionStatusReports)
{
    CObjPtr<DelayUser> local = new DelayUser(u"host", server.get());
    server->SetLocalUser(local);
    CObjPtr<DelayUser> udp = new DelayUser(u"udp", server.get());
    udp->Stream(CUserBase::kProtocolUnicastUdp);
    EXPECT_EQ(udp->GetConnectionStatus(), 255);
    // 800 packets expected, one in eight lost (12.5 %): 13, sent once; the same status again: nothing.
    auto receive = [&](int from, int lostOfEight) {
        g_lossClock += 1'000;
        for (int seq = from; seq < from + 800; ++seq)
            if (seq % 8 < 2 || seq % 8 >= 2 + lostOfEight) // the first and the last arrive
                udp->RecordReceivedPacket(WORD(seq), 172);
        udp->CalculateConnectionStatus();
        return udp->Take(AVSMSGID_COMM_STATUS_OUT);
    };
    auto sent = receive(0, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<CAvsMsg_COMM_STATUS_OUT*>(sent[0].Get())->m_bValue, 13);
    EXPECT_EQ(udp->GetConnectionStatus(), 13);
    EXPECT_TRUE(receive(800, 1).empty());
    // Idle for over 3 s: the meter starts over and reports no loss.
    g_lossClock += 4'000;
    udp->CalculateConnectionStatus();
    sent = udp->Take(AVSMSGID_COMM_STATUS_OUT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(static_cast<CAvsMsg_COMM_STATUS_OUT*>(sent[0].Get())->m_bValue, 0);
    EXPECT_TRUE(receive(0, 4).empty()) << "a loss of 40 % or more is not reported";

    // A TCP user's send delay goes to the local user in whole milliseconds, every pass.
    CObjPtr<DelayUser> tcp = new DelayUser(u"tcp", server.get());
    tcp->Stream(CUserBase::kProtocolTcp);
    tcp->onAudioOutOn();
    tcp->Meter(1'234'567, 0);
    local->messages.clear();
    tcp->CalculateConnectionStatus();
    tcp->CalculateConnectionStatus();
    const auto delays = local->Take(AVSMSGID_COMM_STATUS_AUDIO_DELAY);
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_EQ(static_cast<CAvsMsg_COMM_STATUS_AUDIO_DELAY*>(delays[0].Get())->m_dwValue, 1234u);
    local->Stream(CUserBase::kProtocolTcp);
    local->CalculateConnectionStatus();
    EXPECT_TRUE(local->Take(AVSMSGID_COMM_STATUS_AUDIO_DELAY).empty()) << "not about itself";
    for (auto* u : {udp.Get(), tcp.Get(), local.Get()})
        u->onLogout();
    server->SetLocalUser(nullptr);
}

} // namespace
