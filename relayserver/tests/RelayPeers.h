// Clients of the embedded relay server written from the wire formats: a blocking loopback socket that
// speaks records byte for byte, and a logged-in peer with its control connection, its optional stream
// connection and its UDP socket. Every read is bounded by the wait limit.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "netutils/AvsMessages.h"
#include "netutils/SslMessages.h"
#include "netutils/tests/RelaySockTestSupport.h"
#include "relayserver/AvsServer.h"
#include "relayserver/UserBase.h"
#include "testing/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace relay_peers {

using relaysock_tests::Bytes;
using relaysock_tests::Frame;
using relaysock_tests::kWaitLimitMs;

// A blocking loopback client; every read is bounded by the wait limit.
struct RawClient {
    // `from`: a loopback address of its own to send from (127.0.0.1 unless given).
    // `receiveBuffer`: a small receive buffer set before connecting (0: the system's).
    explicit RawClient(WORD port, int type = SOCK_STREAM, const char* from = nullptr, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        timeval tv{kWaitLimitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // Small records go out at once instead of waiting for the acknowledgement of the ones before.
        if (type == SOCK_STREAM) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        if (from) {
            sockaddr_in b{};
            b.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &b.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // A reset in place of an orderly close.
    void Reset()
    {
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }
    bool Send(const Bytes& b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
    // Exactly n bytes, or fewer when the peer closed (or the wait limit passed).
    Bytes Read(size_t n)
    {
        Bytes out(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    // One record: header and body.
    Bytes ReadRecord()
    {
        Bytes h = Read(5);
        if (h.size() < 5)
            return {};
        Bytes body = Read(size_t(h[3]) << 8 | h[4]);
        h.insert(h.end(), body.begin(), body.end());
        return h;
    }
    // One datagram, whole (empty after the wait limit).
    Bytes ReadDatagram()
    {
        Bytes out(4096);
        const ssize_t r = ::recv(fd, out.data(), out.size(), 0);
        out.resize(r > 0 ? size_t(r) : 0);
        return out;
    }
    bool PeerClosed()
    {
        BYTE b;
        return ::recv(fd, &b, 1, 0) == 0;
    }
    int fd = -1;
    bool connected = false;
};

// Starts the server's listeners on `port` (0: a free loopback port), as its owner does: the port, or
// 0 when the keys or a listener could not be made.
inline WORD StartOnFreePort(CAvsServer& server, WORD port = 0)
{
    if (port == 0)
        port = WORD(testsupport::PickFreeLoopbackPort());
    server.AddListenPort(port);
    server.Stop();
    const bool keys = server.InitCrypto();
    const bool tcp = server.StartTcpListeners();
    const bool udp = server.StartUdpListeners();
    return keys && tcp && udp ? port : WORD(0);
}

// Bounded wait for a state the server reaches through its completion threads and private thread.
template <class Pred>
bool Eventually(CAvsServer& server, Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        server.WaitPrivateIdle(kWaitLimitMs);
        std::this_thread::yield();
    }
    // A close job may have taken the socket out of the map and not yet closed it.
    return server.WaitPrivateIdle(kWaitLimitMs);
}

inline Bytes RecordOf(CSslMsg& record)
{
    Bytes out(4096);
    DWORD n = 0;
    if (!record.Write(out.data(), DWORD(out.size()), n))
        return {};
    out.resize(n);
    return out;
}

inline Bytes Hello(std::vector<WORD> suites, WORD version = CSslMsg::kVersion30)
{
    CSslMsg_ClientHello hello;
    hello.Init(false);
    hello.m_wClientVersion = version;
    hello.m_wSuiteCount = WORD(suites.size());
    for (size_t i = 0; i < suites.size(); ++i)
        hello.m_suites[i] = suites[i];
    return RecordOf(hello);
}

inline Bytes ChangeCipher()
{
    CSslMsg_ChangeCipherSpec c;
    return RecordOf(c);
}

// An application-data record around `payload`.
inline Bytes AppData(const Bytes& payload)
{
    Bytes r{CSslMsg::kApplicationData, 3, 0, BYTE(payload.size() >> 8), BYTE(payload.size())};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

inline CObjPtr<CAvsMsg> FromRecord(const Bytes& record)
{
    if (record.size() < 5 || record[0] != CSslMsg::kApplicationData)
        return {};
    return CAvsMsg::Create(record.data() + 5, DWORD(record.size() - 5));
}

// A logged-in client of the server: its control connection, its stream connection (TCP transport)
// and its UDP socket, all plain.
struct MediaPeer {
    MediaPeer(WORD port, const std::u16string& userId, BYTE version, const std::u16string& group = u"media",
              const std::u16string& capabilities = u"r=all;vc=vp8,h264")
        : control(port), udp(port, SOCK_DGRAM), port(port)
    {
        Handshake(control);
        CAvsMsg_LOGIN2 l;
        l.m_strUserId = userId;
        l.m_strInstanceId = userId;
        l.m_strSessionId = group;
        l.m_bVersion = version;
        l.m_strCapabilities = capabilities;
        control.Send(AppData(Frame(l)));
        if (CObjPtr<CAvsMsg> res = Next(AVSMSGID_LOGIN_RES))
            clientId = static_cast<CAvsMsg_LOGIN_RES*>(res.Get())->m_dwClientId;
    }
    static void Handshake(RawClient& c)
    {
        c.Send(Hello({4}));
        c.ReadRecord();
        c.ReadRecord();
    }
    // The next control message of `type`, skipping others (null after the wait limit).
    CObjPtr<CAvsMsg> Next(WORD type) { return NextOn(control, type); }
    static CObjPtr<CAvsMsg> NextOn(RawClient& c, WORD type)
    {
        for (int i = 0; i < 64; ++i) {
            CObjPtr<CAvsMsg> m = FromRecord(c.ReadRecord());
            if (!m || m->GetType() == type)
                return m;
        }
        return {};
    }
    // Transport 1 (unicast UDP, set on the control connection, then a ping) or 4 (a stream connection).
    void SetTransport(LONG transport, int streamReceiveBuffer = 0)
    {
        CAvsMsg_SET_TRANSPORT_PROTO t;
        t.m_dwClientId = clientId;
        t.m_dwTransport = DWORD(transport);
        // The codec request after it, on the same connection, is answered once the setting is made.
        CAvsMsg_SET_ACTIVE_AUDIO_CODEC codec;
        codec.m_dwClientId = clientId;
        codec.m_bAudioCodec = BYTE(kDefaultAudioCodecType);
        if (transport == CUserBase::kProtocolTcp) {
            stream = std::make_unique<RawClient>(port, SOCK_STREAM, nullptr, streamReceiveBuffer);
            Handshake(*stream);
            stream->Send(AppData(Frame(t)));
            stream->Send(AppData(Frame(codec)));
            Next(AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES);
            return;
        }
        control.Send(AppData(Frame(t)));
        control.Send(AppData(Frame(codec)));
        Next(AVSMSGID_SET_ACTIVE_AUDIO_CODEC_RES);
        CAvsMsg_PING_UDP ping;
        ping.m_dwClientId = clientId;
        udp.Send(Frame(ping));
        udp.ReadDatagram();
    }
    void Control(CAvsMsg& m) { control.Send(AppData(Frame(m))); }
    // AUDIO_OUT_ON: the stream id of the answer (0 without one).
    WORD AudioOut()
    {
        CAvsMsg_AUDIO_OUT_ON out;
        out.m_dwValue = clientId;
        Control(out);
        CObjPtr<CAvsMsg> res = Next(AVSMSGID_AUDIO_OUT_ON_RES);
        return res ? static_cast<CAvsMsg_AUDIO_OUT_ON_RES*>(res.Get())->m_wValue : WORD(0);
    }
    // AUDIO_IN_ON: the stream id the user is to play (0 without an answer).
    WORD AudioIn()
    {
        CAvsMsg_AUDIO_IN_ON in;
        in.m_dwValue = clientId;
        Control(in);
        CObjPtr<CAvsMsg> res = Next(AVSMSGID_AUDIO_IN_ON_RES);
        return res ? static_cast<CAvsMsg_AUDIO_IN_ON_RES*>(res.Get())->m_wStreamId : WORD(0);
    }
    // VIDEO_OUT_ON: the video stream id of the answer (0 without one).
    WORD VideoOut(WORD format = 0, DWORD codec = 0)
    {
        CAvsMsg_VIDEO_OUT_ON out;
        out.m_dwClientId = clientId;
        out.m_wVideoFormat = format;
        out.m_dwVideoCodec = codec;
        Control(out);
        CObjPtr<CAvsMsg> res = Next(AVSMSGID_VIDEO_OUT_ON_RES);
        return res ? static_cast<CAvsMsg_VIDEO_OUT_ON_RES*>(res.Get())->m_wValue : WORD(0);
    }
    // VIDEO_IN_ON for `source`: the SOURCE_VIDEO_ON that answers it, or null.
    CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> Watch(const MediaPeer& source)
    {
        CAvsMsg_VIDEO_IN_ON want;
        want.m_dwValue = clientId;
        want.m_dwValue2 = source.clientId;
        Control(want);
        CObjPtr<CAvsMsg> on = Next(AVSMSGID_SOURCE_VIDEO_ON);
        return CObjPtr<CAvsMsg_SOURCE_VIDEO_ON>(static_cast<CAvsMsg_SOURCE_VIDEO_ON*>(on.Get()));
    }
    // Media go out on the UDP socket or the stream connection.
    void Media(CAvsMsg& m)
    {
        if (stream)
            stream->Send(AppData(Frame(m)));
        else
            udp.Send(Frame(m));
    }
    CObjPtr<CAvsMsg> ReceiveMedia()
    {
        if (stream)
            return FromRecord(stream->ReadRecord());
        const Bytes d = udp.ReadDatagram();
        return d.empty() ? nullptr : CAvsMsg::Create(d.data(), DWORD(d.size()));
    }
    RawClient control;
    RawClient udp;
    std::unique_ptr<RawClient> stream;
    WORD port;
    DWORD clientId = 0;
};

// One audio packet of `streamId` whose payload carries `n`.
inline Bytes AudioPacket(WORD streamId, WORD n)
{
    CAvsMsg_AUDIO_STREAM m;
    m.m_wStreamId = streamId;
    m.m_bCodecId = BYTE(kDefaultAudioCodecType);
    m.m_dwTimestamp = 20u * n;
    const Bytes payload(32, BYTE(n));
    m.m_payload.Write(payload.data(), DWORD(payload.size()));
    return Frame(m);
}

// `from` sends audio packet n on its stream connection; whether `to` hears exactly that packet.
inline bool Talk(MediaPeer& from, MediaPeer& to, WORD streamId, WORD n)
{
    from.stream->Send(AppData(AudioPacket(streamId, n)));
    CObjPtr<CAvsMsg> got = to.ReceiveMedia();
    return got && got->GetType() == AVSMSGID_AUDIO_STREAM &&
           static_cast<CAvsMsg_AUDIO_STREAM*>(got.Get())->m_payload.GetData()[0] == BYTE(n);
}

// `count` idle connections from the loopback address `from`.
inline std::vector<std::unique_ptr<RawClient>> Flood(WORD port, const char* from, size_t count)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < count; ++i)
        clients.push_back(std::make_unique<RawClient>(port, SOCK_STREAM, from));
    return clients;
}

// Connections closed by the server on its own (a cap or the login time-out), out of `clients`, once
// `want` of them are (or the wait limit has passed).
inline size_t WaitClosed(const std::vector<std::unique_ptr<RawClient>>& clients, size_t want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    for (;;) {
        size_t closed = 0;
        for (const auto& c : clients) {
            pollfd p{c->fd, POLLIN, 0};
            BYTE b;
            if (::poll(&p, 1, 0) == 1 && ::recv(c->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                ++closed;
        }
        if (closed >= want || std::chrono::steady_clock::now() > end)
            return closed;
        pollfd none{};
        ::poll(&none, 0, 5);
    }
}

} // namespace relay_peers
