// The embedded relay server's sockets: one CTcpSocketEx per accepted control or TCP stream connection,
// one CUdpSocketEx per UDP port it listens on. SendMsg frames one relay message the way the client's
// secured socket and UDP stream link expect it and starts its send; the send counters tell the server
// how far its sends to a client lag behind.
#pragma once

#include "netutils/AvsKeyCrypt.h"
#include "netutils/AvsMsg.h"
#include "netutils/SockAPI.h"

#include <atomic>
#include <mutex>

// What is in flight on one socket. Times are microseconds; 0 = none.
class CSocketCounters {
public:
    CSocketCounters() { Reset(); }
    void Reset();

    struct Snapshot {
        int64_t lastQueuedVideo = 0;
        int64_t lastSentVideo = 0;
        int64_t audioInFlight = 0;
        LONG packetsInFlight = 0;
    };
    Snapshot Read() const;
    // How far, in stream time, the newest queued video frame is ahead of the frame sent last (µs);
    // 0 while no video is waiting.
    int64_t GetVideoDelay() const;

    int64_t m_lastQueuedVideo = 0;
    int64_t m_lastSentVideo = 0;
    int64_t m_audioInFlight = 0;
    LONG m_videoInFlight = 0;
    std::atomic<LONG> m_packetsInFlight{0};
    mutable std::mutex m_lock; // guards all five
};

// One send of the server's sockets: the pooled block holding its bytes and, while the send is in
// flight, its share of the socket's counters (undone when the socket layer releases it).
class CServerStreamSendObj : public CAObject {
public:
    enum Class { kNone = 0, kAudio = 1, kVideo = 2 };
    static constexpr DWORD kAudioPacketMs = 20;

    // `owner` keeps the counters alive while the send object exists.
    CServerStreamSendObj(int cls, CSocketCounters& counters, DWORD valueMs, CObjPtr<CAObject> owner = nullptr);
    ~CServerStreamSendObj() override;
    // The counting a message's send gets: audio streams as class 1 of 20 ms, video streams as class 2
    // at their media time, everything else uncounted.
    static CObjPtr<CServerStreamSendObj> ForMessage(CAvsMsg& message, CSocketCounters& counters, CObjPtr<CAObject> owner);

    CIoBuffer m_block;

private:
    int m_nClass;
    CSocketCounters& m_counters;
    int64_t m_valueUs;
    CObjPtr<CAObject> m_owner;
};

class CTcpSocketEx : public CTcpSocket {
public:
    static constexpr DWORD kFrameBufferSize = 2047;

    CTcpSocketEx() = default;

    // Frames `message` into an application-data record (encrypted with the send key when it is active
    // and `mayEncrypt`; a 0 flag and the plain frame when `sendPlain`) and starts its send. The result
    // may carry an error; none when nothing was sent.
    CObjPtr<CAsyncResult> SendMsg(CObjPtr<CAvsMsg> message, bool sendPlain, bool mayEncrypt);

    CSocketCounters m_counters;
    DWORD m_dwServerValue = 0;   // the embedded server's own
    int64_t m_helloSentTime = 0; // µs, the embedded server's own
    int64_t m_loginTime = 0;     // µs, the embedded server's own
    CAvsKeyCrypt m_keyReceive;
    CAvsKeyCrypt m_keySend;

private:
    BYTE m_frame[kFrameBufferSize] = {}; // used under m_csSend
};

class CUdpSocketEx : public CUdpSocket {
public:
    CUdpSocketEx() = default;
    // One datagram holding the plain frame of `message`.
    bool SendMsg(CObjPtr<CAvsMsg> message, const CIPEndPoint& to);

    CSocketCounters m_counters;
};
