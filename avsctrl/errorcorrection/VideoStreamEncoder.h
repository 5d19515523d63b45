// The sending side of video error correction: collects the video packets of a stream into groups of K
// packets that end at a frame boundary and makes N - K erasure-code packets over each group, which the
// send path sends right after the packet that closed the group. Runs on the send path's thread only.
#pragma once

#include "avsctrl/errorcorrection/VideoStreamDecoder.h"

#include <vector>

using FecPacketList = std::vector<FecPacketPtr>;

class VideoStreamFecEncoder {
public:
    enum Mode : int {
        kModeOff = 0,
        kModeAllPackets = 1,
        kModeKeyFrames = 2,   // only packets of key frames
        kModeKeyFrames2 = 3,  // the same
    };
    static constexpr BYTE kMinGroupSize = 8;
    static constexpr BYTE kDefaultK = 8;
    static constexpr BYTE kDefaultN = 11;
    // N = K + ceil(K / 3) stays within one byte up to this K.
    static constexpr int kMaxK = 191;
    static constexpr BYTE kFrameFlagKey = 1;

    // packetSize: the send path's largest video payload, the block size of the code (at most one pool
    // block). The media session is not used.
    VideoStreamFecEncoder(void* mediaSession, WORD packetSize, int mode);

    // Takes the packet into the group being collected (by mode); a packet that arrives while a group
    // waits for Encode is not protected.
    void AddPacket(VideoPacketPtr packet);
    // The erasure-code packets of the group that the last packet closed; empty when none. Valid until
    // the next call.
    const FecPacketList& Encode();

    // A third more packets than the group's: at a tenth of the packets lost, about one group in
    // forty of eight to ten packets loses more than its check packets rebuild (with a fifth more, one
    // in twelve), and each such loss freezes the picture until a key frame arrives.
    static int NForK(int k) { return k + (k + 2) / 3; }

    int GetState() const { return m_state; }
    BYTE GetK() const { return m_k; }
    BYTE GetN() const { return m_n; }
    size_t GetPacketCount() const { return m_packets.size(); }

private:
    enum State : int { kCollecting = 0, kReady = 1 };

    BYTE m_minGroupSize = kMinGroupSize;
    BYTE m_defaultN = kDefaultN;
    int m_state = kCollecting;
    BYTE m_k = kDefaultK;
    BYTE m_n = kDefaultN;
    WORD m_packetSize;
    VideoPacketList m_packets;
    FecPacketList m_parity;
    int m_mode;
};
