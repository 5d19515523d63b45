// The relay connection against the stand-in relay server (control link, key exchange, login, TCP and
// UDP stream links, keep-alive), against silent peers (socat) for its time-outs, and on its own for the
// stream sequence and the send-delay counters.
#include "netutils/AvsConnection.h"
#include "platform/threads/Sync.h"
#include "RelaySockTestSupport.h"
#include "RelayStandInServer.h"
#include "testing/HttpPeers.h"
#include "testing/NetNamespace.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <deque>
#include <latch>
#include <thread>

#include <algorithm>
#include <map>
#include <set>

using namespace relaysock_tests;

namespace {

using std::chrono::milliseconds;
using Options = StandInServer::Options;

// The owner of a connection: records everything the connection reports.
class Owner : public CAvsConnectionEvents, public Watched {
public:
    void onMessage(CObjPtr<CAvsMsg> m) override
    {
        const Bytes frame = Frame(*m);
        Change([&] {
            ids.push_back(m->GetType());
            if (m->GetType() == AVSMSGID_AUDIO_STREAM)
                audio.push_back(frame);
        });
    }
    void onError(int code) override { Change([&] { errors.push_back(code); }); }
    void onTransportProtoChanged(int t) override { Change([&] { transports.push_back(t); }); }
    void onConnected() override { Change([&] { ++connected; }); }
    void onDesktopViewingStreamSent() override { Change([&] { ++desktopSent; }); }

    std::vector<WORD> ids;
    std::vector<Bytes> audio;
    std::vector<int> errors, transports;
    int connected = 0, desktopSent = 0;
};

// One connection and its owner; ends the way the media-session client ends it.
struct Session {
    CObjPtr<Owner> owner = new Owner;
    CObjPtr<CAvsConnection> conn = new CAvsConnection(CObjPtr<CAvsConnectionEvents>(owner.Get()));

    explicit Session(WORD localUdpPort = 0, bool udp = true)
    {
        conn->SetUdpEnabled(udp);
        conn->SetLocalUdpPort(localUdpPort ? localUdpPort : WORD(testsupport::PickFreeLoopbackPort()));
    }
    ~Session() { End(); }
    void End()
    {
        if (!conn)
            return;
        CObjPtr<CTask_DISCONNECT> done = conn->Disconnect();
        EXPECT_EQ(WaitForSingleObject(done->GetEvent(), 5000), WAIT_OBJECT_0);
        conn->Uninit();
        conn = nullptr;
    }
    bool Connect(WORD port, CObjPtr<CProxyParams> proxy = nullptr)
    {
        return conn->Connect(u"127.0.0.1", port, std::move(proxy), 5000, true);
    }
    void Login()
    {
        CObjPtr<CAvsMsg_LOGIN2> login = new CAvsMsg_LOGIN2;
        login->m_strUserId = u"user";
        conn->SendCtrlMsg(CObjPtr<CAvsMsg>(login.Get()));
    }
    template <class Pred>
    bool WaitFor(Pred pred, milliseconds limit = milliseconds(kWaitLimitMs))
    {
        return owner->WaitFor([&] { return pred(*owner); }, limit);
    }
};

CObjPtr<CAvsMsg_AUDIO_STREAM> Audio(DWORD number)
{
    CObjPtr<CAvsMsg_AUDIO_STREAM> m = new CAvsMsg_AUDIO_STREAM;
    m->m_dwTimestamp = number;
    m->m_wStreamId = 3;
    const Bytes payload = velmo_test::Pattern(40 + number % 200, number);
    m->m_payload.Write(payload.data(), DWORD(payload.size()));
    return m;
}

// The SET_TRANSPORT_PROTO values a stream link carried.
std::vector<DWORD> TransportsSent(StandInServer& server)
{
    std::vector<DWORD> out;
    for (const auto& [link, frame] : server.Get(server.linkFrames))
        if (link == 1)
            if (CObjPtr<CAvsMsg> m = CAvsMsg::Create(frame.data(), DWORD(frame.size()));
                m && m->GetType() == AVSMSGID_SET_TRANSPORT_PROTO) {
                auto* s = static_cast<CAvsMsg_SET_TRANSPORT_PROTO*>(m.Get());
                EXPECT_EQ(s->m_dwClientId, StandInServer::kClientId);
                out.push_back(s->m_dwTransport);
            }
    return out;
}

bool Has(const std::vector<WORD>& ids, WORD id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

class AvsConnectionTest : public AsyncSockTest {
protected:
    void TearDown() override
    {
        CQOSControl::ResetAll();
        AsyncSockTest::TearDown();
    }
};

// The whole road: control link with the key exchange, LOGIN2 answered by LOGIN_RES, the TCP stream
// link's SERVER_HELLO (transport 4), 40 pings, the switch to UDP; then 500 AUDIO_STREAM messages each
// way over UDP (sent in groups of 50, each group awaited, so no datagram is lost to a full buffer),
// keep-alives on both TCP links, a desktop-view packet on the TCP stream link, a CIPHER_SPEC_ACCEPT on the
// stream link ignored, and a disconnect that
// leaves every counter at 0. A proxy given for "127.0.0.1" is switched off and not used.
TEST_F(AvsConnectionTest, FullRoadToUdpCarriesAudioBothWays)
{
    Options options;
    options.udp = true;
    CObjPtr<StandInServer> server = new StandInServer(options);
    CObjPtr<CProxyParams> proxy = new CProxyParams;
    proxy->m_bUse = 1;
    proxy->m_Host = u"127.0.0.1";
    proxy->m_Port = 9; // nothing listens there
    Session s;
    ASSERT_TRUE(s.Connect(server->endPoint.m_wPort, proxy));
    ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
    ASSERT_EQ(s.owner->Get(s.owner->connected), 1);
    EXPECT_FALSE(proxy->IsEnabled());
    EXPECT_TRUE(server->Get(server->keyInstalled));
    EXPECT_TRUE(s.conn->IsStreamConnected());
    EXPECT_EQ(s.conn->GetServerProtocolVersion(), 6u);

    s.Login();
    ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.transports.size() >= 2 || !o.errors.empty(); }));
    EXPECT_EQ(s.owner->Get(s.owner->transports), (std::vector<int>{4, 1}));
    EXPECT_TRUE(Has(s.owner->Get(s.owner->ids), AVSMSGID_LOGIN_RES));
    EXPECT_EQ(s.conn->GetClientId(), StandInServer::kClientId);
    EXPECT_EQ(s.conn->GetTransport(), 1);
    EXPECT_EQ(s.conn->GetUdpTargetEndPoint(), server->udpEndPoint);
    ASSERT_TRUE(server->WaitFor([&] { return TransportsSent(*server).size() == 2; }));
    EXPECT_EQ(TransportsSent(*server), (std::vector<DWORD>{4, 1}));
    EXPECT_FALSE(server->Get(server->encryptedBodies).empty()) << "LOGIN2 went encrypted";

    // Audio: client to server over UDP; the sequence runs 0..499.
    constexpr DWORD kCount = 500;
    std::set<WORD> sequences;
    for (DWORD i = 0; i < kCount; ++i) {
        sequences.insert(s.conn->SendStreamMsg(CObjPtr<CAvsMsg>(Audio(i).Get())));
        if (i % 50 == 49) {
            ASSERT_TRUE(server->WaitFor([&] {
                return std::count_if(server->datagrams.begin(), server->datagrams.end(), [](const Bytes& d) {
                           return d.size() > 3 && d[2] == AVSMSGID_AUDIO_STREAM;
                       }) == i + 1;
            }));
        }
    }
    EXPECT_EQ(sequences.size(), kCount);
    EXPECT_EQ(*sequences.rbegin(), kCount - 1);
    std::map<DWORD, Bytes> atServer;
    for (const Bytes& d : server->Get(server->datagrams))
        if (CObjPtr<CAvsMsg> m = CAvsMsg::Create(d.data(), DWORD(d.size())); m && m->GetType() == AVSMSGID_AUDIO_STREAM) {
            auto* a = static_cast<CAvsMsg_AUDIO_STREAM*>(m.Get());
            EXPECT_TRUE(atServer.emplace(a->m_dwTimestamp, d).second) << "twice: " << a->m_dwTimestamp;
        }
    ASSERT_EQ(atServer.size(), kCount);
    for (DWORD i = 0; i < kCount; ++i) {
        CObjPtr<CAvsMsg_AUDIO_STREAM> expected = Audio(i);
        CObjPtr<CAvsMsg> got = CAvsMsg::Create(atServer[i].data(), DWORD(atServer[i].size()));
        expected->m_wSeqNum = static_cast<CAvsMsg_AUDIO_STREAM*>(got.Get())->m_wSeqNum;
        EXPECT_EQ(atServer[i], Frame(*expected)) << i;
    }

    // Audio: server to client over UDP, handled by four pending receives in any order.
    for (DWORD i = 0; i < kCount; ++i) {
        ASSERT_TRUE(server->SendUdp(*Audio(i)));
        if (i % 50 == 49) {
            ASSERT_TRUE(s.WaitFor([&](Owner& o) { return o.audio.size() == i + 1; }));
        }
    }
    std::vector<Bytes> got = s.owner->Get(s.owner->audio), want;
    for (DWORD i = 0; i < kCount; ++i)
        want.push_back(Frame(*Audio(i)));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // Desktop view goes on the TCP stream link although the transport is UDP.
    CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> desktop = new CAvsMsg_DESKTOP_VIEW_STREAM;
    s.conn->SendStreamMsg(CObjPtr<CAvsMsg>(desktop.Get()));
    ASSERT_TRUE(server->WaitFor([&] { return Has(server->Ids(1), AVSMSGID_DESKTOP_VIEW_STREAM); }));
    ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.desktopSent == 1; }));

    // On the stream link a CIPHER_SPEC_ACCEPT is ignored; what follows it reaches the owner.
    ASSERT_TRUE(server->SendOn(1, *CObjPtr<CAvsMsg>(new CAvsMsg_CIPHER_SPEC_ACCEPT)));
    ASSERT_TRUE(server->SendOn(1, *CObjPtr<CAvsMsg>(new CAvsMsg_CUSTOM_MSG)));
    ASSERT_TRUE(s.WaitFor([](Owner& o) { return Has(o.ids, AVSMSGID_CUSTOM_MSG); }));
    EXPECT_FALSE(Has(s.owner->Get(s.owner->ids), AVSMSGID_CIPHER_SPEC_ACCEPT));

    // Keep-alives reach both TCP links on the idle ticks.
    ASSERT_TRUE(server->WaitFor([&] { return Has(server->Ids(0), AVSMSGID_KEEP_ALIVE) && Has(server->Ids(1), AVSMSGID_KEEP_ALIVE); }));

    s.End();
    EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
    EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);
    EXPECT_EQ(CQOSControl::GetVideoDelay(), 0u);
    EXPECT_TRUE(s.owner->Get(s.owner->errors).empty());
    server->Stop();

    const std::vector<std::u16string> texts = Logged(u"AvsConnection");
    for (const char16_t* line : {u"CtrlTCP: Socket connected!", u"CtrlTCP: Start SSL handshake...",
                                 u"CtrlTCP: SSL connection established!", u"CtrlTCP: Connection established!",
                                 u"StreamTCP: Connection established!", u"AvsMsg sent: KEEP_ALIVE"})
        EXPECT_GE(Count(texts, line), 1u) << std::string(line, line + std::char_traits<char16_t>::length(line));
    EXPECT_EQ(Count(texts, u"UDP: Sending ping num:[39] size:548"), 1u);
}

// A server without encryption: onConnected at once, no CLIENT_CIPHER_SPEC, plain control frames. LOGIN_RES
// with UDP port 0 makes the UDP target the server's control port; with UDP disabled no ping is sent and
// the transport stays 4.
TEST_F(AvsConnectionTest, KeylessServerAndUdpPortZeroOrUdpOff)
{
    for (bool udpEnabled : {true, false}) {
        SCOPED_TRACE(udpEnabled ? "UDP on" : "UDP off");
        Options options;
        options.keyless = true;
        options.udp = true;
        options.udpPortZero = true;
        CObjPtr<StandInServer> server = new StandInServer(options);
        Session s(0, udpEnabled);
        ASSERT_TRUE(s.Connect(server->endPoint.m_wPort));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        s.Login();
        ASSERT_TRUE(s.WaitFor([&](Owner& o) { return o.transports.size() == (udpEnabled ? 2u : 1u) || !o.errors.empty(); }));
        EXPECT_EQ(s.conn->GetUdpTargetEndPoint(), server->endPoint);
        EXPECT_EQ(s.owner->Get(s.owner->transports), (udpEnabled ? std::vector<int>{4, 1} : std::vector<int>{4}));
        EXPECT_EQ(server->Get(server->keyInstalled), false);
        EXPECT_TRUE(server->Get(server->encryptedBodies).empty());
        EXPECT_FALSE(Has(server->Ids(0), AVSMSGID_CLIENT_CIPHER_SPEC));
        EXPECT_TRUE(Has(server->Ids(0), AVSMSGID_LOGIN2));
        if (!udpEnabled) {
            EXPECT_TRUE(server->Get(server->datagrams).empty());
        }
        s.End();
        server->Stop();
    }
}

// 31 answers: no switch, the UDP link closes after 5000 ms without a report; answers from another end
// point do not count. 32 answers switch at once.
TEST_F(AvsConnectionTest, ThirtyTwoPingAnswersSwitchToUdpThirtyOneDoNot)
{
    for (int answers : {31, 32}) {
        SCOPED_TRACE(answers);
        Options options;
        options.udp = true;
        options.udpAnswers = answers;
        CObjPtr<StandInServer> server = new StandInServer(options);
        const WORD localPort = WORD(testsupport::PickFreeLoopbackPort());
        Session s(localPort);
        ASSERT_TRUE(s.Connect(server->endPoint.m_wPort));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        s.Login();
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return !o.transports.empty(); }));
        // A stranger answering for the server.
        SystemSocket stranger(SOCK_DGRAM);
        CObjPtr<CAvsMsg_PING_UDP_RES> res = new CAvsMsg_PING_UDP_RES;
        const Bytes frame = Frame(*res);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(localPort);
        for (int i = 0; i < 5; ++i)
            ::sendto(stranger.fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (answers == 32) {
            ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.transports.size() == 2; }));
        } else {
            // The verdict comes after 5000 ms; nothing may be reported up to well past it.
            EXPECT_FALSE(s.WaitFor([](Owner& o) { return o.transports.size() > 1; }, milliseconds(6500)));
            EXPECT_EQ(s.conn->GetTransport(), 4);
        }
        EXPECT_EQ(server->Get(server->pingsAnswered), answers);
        EXPECT_TRUE(s.owner->Get(s.owner->errors).empty());
        s.End();
        server->Stop();
    }
}

// Local UDP port 0 becomes 443 (inside a network namespace of its own, where 443 is free); a local
// port that cannot be bound leaves the session on TCP with onTransportProtoChanged(4).
TEST_F(AvsConnectionTest, LocalUdpPortZeroBecomes443AndABindFailureStaysOnTcp)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "port taken" : "port 0");
        Options options;
        options.udp = true;
        CObjPtr<StandInServer> server = new StandInServer(options);
        SystemSocket blocker(SOCK_DGRAM); // no SO_REUSEADDR: the client cannot bind its port
        Session s(taken ? blocker.port : 0);
        if (!taken)
            s.conn->SetLocalUdpPort(0);
        ASSERT_TRUE(s.Connect(server->endPoint.m_wPort));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        s.Login();
        ASSERT_TRUE(s.WaitFor([&](Owner& o) { return o.transports.size() == (taken ? 1u : 2u) || !o.errors.empty(); }));
        EXPECT_EQ(s.owner->Get(s.owner->transports), (taken ? std::vector<int>{4} : std::vector<int>{4, 1}));
        if (!taken) {
            EXPECT_EQ(server->Get(server->udpPeer).m_wPort, 443);
        }
        // The session goes on over TCP after a bind failure.
        s.conn->SendStreamMsg(CObjPtr<CAvsMsg>(Audio(1).Get()));
        if (taken) {
            ASSERT_TRUE(server->WaitFor([&] { return Has(server->Ids(1), AVSMSGID_AUDIO_STREAM); }));
        }
        EXPECT_TRUE(s.owner->Get(s.owner->errors).empty());
        s.End();
        server->Stop();
    }
    EXPECT_EQ(Count(Logged(u"AvsConnection"), u"Wrong port number: 0 switch to 443"), 1u);
}

// Set-up failures and what the owner hears: a silent peer after the handshake started (5000 ms, error
// 5), a refused connect (error 1), a key that does not import (error 1), a TCP stream link stuck in its
// handshake (5000 ms, 1460 in the log, error 1).
TEST_F(AvsConnectionTest, SetupFailuresReachTheOwner)
{
    testsupport::TempFolder folder;
    struct Case {
        const char* what;
        const char* peer; // socat's address, or null for the stand-in
        Options options;
        bool login;
        int error;
    };
    Options junk;
    junk.junkKey = true;
    Options silentStream;
    silentStream.streamSilent = true;
    const Case cases[] = {
        {"silent peer", "SYSTEM:sleep 30", {}, false, 5},
        {"refused", "", {}, false, 1},
        {"junk key", nullptr, junk, false, 1},
        {"silent stream link", nullptr, silentStream, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPtr<StandInServer> server;
        testsupport::ServerProcess peer;
        WORD port = 0;
        if (!c.peer) {
            server = new StandInServer(c.options);
            port = server->endPoint.m_wPort;
        } else {
            port = WORD(testsupport::PickFreeLoopbackPort());
            if (*c.peer) {
                ASSERT_TRUE(peer.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                        c.peer},
                                       folder.Path(), ""));
                ASSERT_TRUE(peer.WaitReady(port));
            }
        }
        Session s;
        ASSERT_TRUE(s.Connect(port));
        if (c.login) {
            ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
            s.Login();
        }
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return !o.errors.empty(); }));
        EXPECT_EQ(s.owner->Get(s.owner->errors).front(), c.error);
        EXPECT_FALSE(s.conn->IsStreamConnected());
        s.End();
        if (server)
            server->Stop();
    }
    const std::vector<std::u16string> texts = Logged(u"AvsConnection");
    EXPECT_EQ(Count(texts, u"Connection timeout..."), 1u);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::u16string& t) { return t.rfind(u"Break connection type: 1 error: 1460", 0) == 0; }),
              1);
}

// Without a peer: the stream sequence runs 0..4999 and wraps, across message kinds, and is consumed
// by messages dropped for want of a transport; the counters come back to 0; a disconnect with packets
// that never complete returns after its limit and logs the count; a disconnect that cannot be queued
// still sets its event.
TEST_F(AvsConnectionTest, StreamSequenceCountersAndDisconnectLimits)
{
    {
        Session s;
        std::vector<WORD> seqs;
        for (int i = 0; i < 5002; ++i) {
            CObjPtr<CAvsMsg> m = i % 2 ? CObjPtr<CAvsMsg>(Audio(DWORD(i)).Get())
                                       : CObjPtr<CAvsMsg>(new CAvsMsg_VIDEO_STREAM);
            seqs.push_back(s.conn->SendStreamMsg(m));
        }
        EXPECT_EQ(seqs[0], 0);
        EXPECT_EQ(seqs[4999], 4999);
        EXPECT_EQ(seqs[5000], 0);
        EXPECT_EQ(seqs[5001], 1);
        EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
        EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);

        // Three packets that never complete.
        std::vector<CObjPtr<CQOSControl>> stuck;
        for (int i = 0; i < 3; ++i)
            stuck.push_back(new CQOSControl(CQOSControl::kAudio, 20));
        EXPECT_EQ(CQOSControl::GetAudioDelay(), 60u);
        s.End();
        EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
        EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);
        // They complete after the disconnect: the counters, already back to 0, stay there.
        stuck.clear();
        EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
        EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);
    }
    {
        CObjPtr<Owner> owner = new Owner;
        CObjPtr<CAvsConnection> conn = new CAvsConnection(CObjPtr<CAvsConnectionEvents>(owner.Get()));
        conn->Uninit();
        CObjPtr<CTask_DISCONNECT> done = conn->Disconnect();
        EXPECT_EQ(WaitForSingleObject(done->GetEvent(), 0), WAIT_OBJECT_0);
    }
    const std::vector<std::u16string> texts = Logged(u"AvsConnection");
    EXPECT_EQ(Count(texts, u"SendStreamMsg - Unsupported Protocol"), 5002u);
    EXPECT_EQ(Count(texts, u"CQOSControl::_nTotalStreamPacketCount:3"), 1u);
}

// Sends complete on their own threads while disconnects reset the counters, and the last packets of
// each sender complete after the last reset: once every packet has completed the counters are 0
// again, whichever side of a reset each packet was made on.
TEST_F(AvsConnectionTest, CounterResetsWhileSendsCompleteLeaveThemBalanced)
{
    constexpr int kSenders = 4;
    std::latch sent(kSenders), reset(1);
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&] {
            std::deque<CObjPtr<CQOSControl>> inFlight;
            for (int i = 0; i < 3000; ++i) {
                inFlight.push_back(new CQOSControl(i % 2 ? CQOSControl::kAudio : CQOSControl::kVideo, 20));
                if (inFlight.size() > 8)
                    inFlight.pop_front();
            }
            sent.count_down();
            reset.wait();
        });
    while (!sent.try_wait())
        CQOSControl::ResetAll();
    CQOSControl::ResetAll();
    reset.count_down();
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
    EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);
}

CObjPtr<CProxyParams> Proxy(WORD port, const char16_t* password)
{
    CObjPtr<CProxyParams> proxy = new CProxyParams;
    proxy->m_bUse = 1;
    proxy->m_Host = u"127.0.0.1";
    proxy->m_Port = port;
    proxy->m_User = u"alice";
    proxy->m_Password = password;
    return proxy;
}

// Both TCP links through tinyproxy with Basic authentication (the relay host named "localhost", so the
// proxy stays on): stages 1, 2, 5, 6, 3, 4 on the control link, the CONNECTs in tinyproxy's log (each
// link reconnects after tinyproxy closes on its 407), and the session up to the TCP transport and a
// stream message through the proxy. Wrong credentials end in onError(1).
TEST_F(AvsConnectionTest, BothTcpLinksThroughTinyproxy)
{
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right credentials" : "wrong credentials");
        http_peers::Tinyproxy tinyproxy;
        ASSERT_TRUE(tinyproxy.Start());
        CObjPtr<StandInServer> server = new StandInServer(Options{});
        Session s(0, false);
        ASSERT_TRUE(s.conn->Connect(u"localhost", server->endPoint.m_wPort, Proxy(tinyproxy.port, right ? u"secret" : u"wrong"),
                                    5000, true));
        if (!right) {
            ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
            EXPECT_EQ(s.owner->Get(s.owner->errors), std::vector<int>{1});
            EXPECT_EQ(server->LinkCount(), 0u);
            continue;
        }
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        ASSERT_EQ(s.owner->Get(s.owner->connected), 1);
        s.Login();
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return !o.transports.empty() || !o.errors.empty(); }));
        EXPECT_EQ(s.owner->Get(s.owner->transports), std::vector<int>{4});
        s.conn->SendStreamMsg(CObjPtr<CAvsMsg>(Audio(7).Get()));
        ASSERT_TRUE(server->WaitFor([&] { return Has(server->Ids(1), AVSMSGID_AUDIO_STREAM); }));
        s.End();
        server->Stop();
        // Each link: a CONNECT refused with 407 (tinyproxy then closes), one with the credentials.
        const std::string log = tinyproxy.Log();
        const auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("CONNECT 127.0.0.1:" + std::to_string(server->endPoint.m_wPort) + " HTTP/1.0"), 4u) << log;
        EXPECT_EQ(count("Established connection to host \"127.0.0.1\""), 2u) << log;
    }
    // The control link of the first session: 1, 2, 5 (again after the 407 closed the link), then 6,
    // 3, 4.
    std::vector<std::u16string> stages;
    for (const std::u16string& t : Logged(u"AvsConnection")) {
        if (t.rfind(u"CtrlTCP: ", 0) == 0 && t.find(u"Connection established") == std::u16string::npos)
            stages.push_back(t.substr(0, t.find(u"...") == std::u16string::npos ? t.size() : t.find(u"...") + 3));
        if (t == u"CtrlTCP: SSL connection established!")
            break;
    }
    const std::vector<std::u16string> head = {u"CtrlTCP: Connecting...", u"CtrlTCP: Socket connected!",
                                              u"CtrlTCP: Start Proxy connection"};
    const std::vector<std::u16string> tail = {u"CtrlTCP: Start Proxy connection", u"CtrlTCP: Proxy connection established!",
                                              u"CtrlTCP: Start SSL handshake...", u"CtrlTCP: SSL connection established!"};
    ASSERT_GE(stages.size(), 6u);
    EXPECT_EQ(std::vector<std::u16string>(stages.begin(), stages.begin() + 3), head);
    EXPECT_EQ(std::vector<std::u16string>(stages.end() - 4, stages.end()), tail);
}

// squid answers the first CONNECT with 407 and the credentials on the same connection open the tunnel;
// a proxy that never answers ends the set-up after 5000 ms with onError(5).
TEST_F(AvsConnectionTest, SquidAfterItsFirst407AndASilentProxy)
{
    {
        http_peers::Squid squid;
        ASSERT_TRUE(squid.Start());
        CObjPtr<StandInServer> server = new StandInServer(Options{});
        Session s(0, false);
        ASSERT_TRUE(s.conn->Connect(u"localhost", server->endPoint.m_wPort, Proxy(squid.port, u"secret"), 5000, true));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        EXPECT_EQ(s.owner->Get(s.owner->connected), 1);
        s.End();
        server->Stop();
        squid.Stop();
        EXPECT_EQ(squid.Results(), (std::vector<std::string>{"TCP_DENIED/407 CONNECT", "TCP_TUNNEL/200 CONNECT"}))
            << squid.AccessLog();
    }
    {
        testsupport::TempFolder folder;
        const WORD port = WORD(testsupport::PickFreeLoopbackPort());
        testsupport::ServerProcess silent;
        ASSERT_TRUE(silent.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                  "SYSTEM:sleep 30"},
                                 folder.Path(), ""));
        ASSERT_TRUE(silent.WaitReady(port));
        Session s(0, false);
        ASSERT_TRUE(s.conn->Connect(u"localhost", 9, Proxy(port, u"secret"), 5000, true));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return !o.errors.empty(); }));
        EXPECT_EQ(s.owner->Get(s.owner->errors), std::vector<int>{5});
    }
}

// The desktop-view report runs under the counters' lock; an owner that sends again from it (a new
// counted packet) goes on.
TEST_F(AvsConnectionTest, AnOwnerMaySendFromTheDesktopViewReport)
{
    class Resender : public Owner {
    public:
        void onDesktopViewingStreamSent() override
        {
            CObjPtr<CQOSControl> again = new CQOSControl(CQOSControl::kAudio, 5);
            Owner::onDesktopViewingStreamSent();
        }
    };
    CObjPtr<Resender> owner = new Resender;
    {
        CObjPtr<CQOSControl> desktop = new CQOSControl(CQOSControl::kDesktopView, 0);
        desktop->SetEvents(CObjPtr<CAvsConnectionEvents>(owner.Get()));
    }
    EXPECT_EQ(owner->Get(owner->desktopSent), 1);
    EXPECT_EQ(CQOSControl::GetTotalStreamPacketCount(), 0);
    EXPECT_EQ(CQOSControl::GetAudioDelay(), 0u);
}

// Connect, key exchange and disconnect, many times over: the road ThreadSanitizer watches.
TEST_F(AvsConnectionTest, ConnectAndDisconnectRepeatedly)
{
    for (int i = 0; i < 50; ++i) {
        CObjPtr<StandInServer> server = new StandInServer(Options{});
        Session s;
        ASSERT_TRUE(s.Connect(server->endPoint.m_wPort));
        ASSERT_TRUE(s.WaitFor([](Owner& o) { return o.connected || !o.errors.empty(); }));
        ASSERT_EQ(s.owner->Get(s.owner->connected), 1) << i;
        s.End();
        server->Stop();
    }
}

} // namespace
