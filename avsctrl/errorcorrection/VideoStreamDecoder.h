// The receiving side of video error correction for one video stream: files video packets and
// erasure-code packets into their groups, waits a little for late packets and rebuilds the lost video
// packets of an incomplete group, headers included. The owner serialises every call.
#pragma once

#include "netutils/AvsMessages.h"

#include <functional>
#include <list>
#include <vector>

using VideoPacketPtr = CObjPtr<CAvsMsg_VIDEO_STREAM>;
using FecPacketPtr = CObjPtr<CAvsMsg_FEC_DATA>;
using VideoPacketList = std::vector<VideoPacketPtr>;

// One group: K consecutive video packets (first..last) and the erasure-code packets made over them.
class FecPeriod {
public:
    // Opens the group from its first erasure-code packet, which the decoder has checked.
    FecPeriod(const FecPacketPtr& fec, DWORD groupWait, DWORD openingClock);

    bool Accepts(WORD packetNum) const;
    // Files a video packet of the group in packet-number order; false when it is dropped (outside the
    // group, a duplicate, no payload block).
    bool AddStreamPacket(const VideoPacketPtr& packet);
    // Files another erasure-code packet of the group; false when it is dropped.
    bool AddFecPacket(const FecPacketPtr& packet);
    // Rebuilds the missing video packets and appends them to `restored`; on failure appends nothing.
    void Restore(VideoPacketList& restored);

    size_t VideoCount() const { return m_video.size(); }
    size_t FecCount() const { return m_fec.size(); }
    WORD First() const { return m_first; }
    WORD Last() const { return m_last; }
    BYTE N() const { return m_n; }
    BYTE K() const { return m_k; }
    DWORD Timestamp() const { return m_timestamp; }
    DWORD OpeningClock() const { return m_openingClock; }
    DWORD GroupWait() const { return m_groupWait; }
    WORD SymbolSize() const { return m_symbolSize; }

private:
    void RebuildHeaders(const CAvsMsg_FEC_DATA& fec);

    std::list<VideoPacketPtr> m_video;
    std::list<FecPacketPtr> m_fec;
    DWORD m_groupWait;
    WORD m_first;
    WORD m_last;
    BYTE m_n;
    BYTE m_k;
    DWORD m_timestamp;
    DWORD m_openingClock;
    WORD m_symbolSize;
};

class VideoStreamDecoder {
public:
    // The clock in milliseconds; only differences are used. Tests hand in a virtual one.
    using Clock = std::function<DWORD()>;
    // At most this many video packets wait for their group's first check packet, and this many groups
    // for their missing packets; beyond that the oldest go. Every packet holds a pool block, and the
    // peer chooses the timestamps that would otherwise age them out.
    static constexpr size_t kMaxPending = 512;
    static constexpr size_t kMaxGroups = 16;

    // groupWait: how long a group waits for late packets before it is restored (client 100, server 50);
    // ageLimit: timestamp span after which a video packet is no longer kept for a later group (client
    // 1000, server 250).
    VideoStreamDecoder(DWORD groupWait, DWORD ageLimit, Clock clock = {});
    ~VideoStreamDecoder();
    VideoStreamDecoder(const VideoStreamDecoder&) = delete;
    VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

    // File one received packet; false when it was dropped.
    bool AddStreamPacket(const VideoPacketPtr& packet);
    bool AddFecPacket(const FecPacketPtr& packet);
    // The packets rebuilt now; valid until the next call on the decoder.
    const VideoPacketList& GetRestoredPackets();
    void Reset();

    size_t GroupCount() const { return m_groups.size(); }
    size_t PendingCount() const { return m_pending.size(); }

private:
    // A video packet filed before its group's first check packet, with the clock of its arrival.
    struct Pending {
        VideoPacketPtr packet;
        DWORD arrival;
    };

    void ReportStatistics();
    // Drops the pending packets and groups older than the age limit on the clock.
    void Expire(DWORD now);

    std::list<FecPeriod> m_groups;
    std::list<Pending> m_pending;
    VideoPacketList m_restored;
    DWORD m_groupWait;
    DWORD m_ageLimit;
    Clock m_clock;
    DWORD m_videoPackets = 0;
    DWORD m_groupsOpened = 0;
    DWORD m_restoredCount = 0;
    DWORD m_lastReport = 0;
};
