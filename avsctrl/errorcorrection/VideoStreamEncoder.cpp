#include "avsctrl/errorcorrection/VideoStreamEncoder.h"

#include "avsctrl/errorcorrection/ZfecAlgorithm.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstring>

#define FEC_SITE(level) LOG_SITE_NAMED("netu", u"VideoStreamEncoder", level)

VideoStreamFecEncoder::VideoStreamFecEncoder(void*, WORD packetSize, int mode)
    : m_packetSize(static_cast<WORD>(std::min<DWORD>(packetSize, CIoBuffer::kBlockSize))), m_mode(mode)
{
}

void VideoStreamFecEncoder::AddPacket(VideoPacketPtr packet)
{
    if (!packet || m_state == kReady)
        return;
    m_state = kCollecting;
    // The code reads packet-size bytes from each payload: beyond a short payload they must be zeros.
    CIoBuffer& payload = packet->m_payload;
    if (payload.GetData() && payload.GetLength() < m_packetSize)
        std::memset(payload.GetData() + payload.GetLength(), 0, CIoBuffer::kBlockSize - payload.GetLength());
    if (m_mode != kModeAllPackets && m_mode != kModeKeyFrames && m_mode != kModeKeyFrames2)
        return;
    const bool closesFrame = packet->m_bLastFragment != 0;
    if (m_mode == kModeAllPackets || (packet->m_bFrameFlags & kFrameFlagKey))
        m_packets.push_back(std::move(packet));
    // A frame end closes the group once it holds enough packets, whether or not this packet joined it.
    if (m_packets.size() >= m_minGroupSize && closesFrame)
        m_state = kReady;
}

const FecPacketList& VideoStreamFecEncoder::Encode()
{
    m_parity.clear();
    if (m_mode == kModeOff || m_state != kReady)
        return m_parity;
    m_state = kCollecting;
    const int k = static_cast<int>(m_packets.size());
    if (k > kMaxK) {
        m_packets.clear();
        return m_parity;
    }
    m_k = static_cast<BYTE>(k);
    m_n = static_cast<BYTE>(NForK(k));

    const CAvsMsg_VIDEO_STREAM& first = *m_packets.front();
    const CAvsMsg_VIDEO_STREAM& last = *m_packets.back();
    const int f = first.m_wPacketNum, l = last.m_wPacketNum;
    const int span = f < l ? l - f + 1 : l - f + 65537;
    if (span != k) {
        LogWrite(FEC_SITE(LOG_ERROR), u"Prepared for K=%d but had K=%d instead", k, span);
        m_packets.clear();
        m_k = kDefaultK;
        m_n = m_defaultN;
        return m_parity;
    }

    ZfecAlgorithm code(m_n, m_k, m_packetSize);
    std::vector<const BYTE*> data;
    std::vector<BYTE*> checks;
    bool blocks = true;
    for (const VideoPacketPtr& p : m_packets) {
        data.push_back(p->m_payload.GetData());
        blocks = blocks && p->m_payload.GetData();
    }
    for (int j = 0; j < m_n - m_k; ++j) {
        FecPacketPtr fec = new CAvsMsg_FEC_DATA;
        fec->m_wStreamId = last.m_wStreamId;
        fec->m_bCodecId = 0;
        fec->m_dwTimestamp = first.m_dwTimestamp;
        fec->m_wFirstPacketNum = first.m_wPacketNum;
        fec->m_wLastPacketNum = last.m_wPacketNum;
        fec->m_bZero = 0;
        fec->m_bN = m_n;
        fec->m_bK = m_k;
        fec->m_bIndex = static_cast<BYTE>(m_k + j);
        fec->m_bLastFragmentIndex = last.m_bFragmentIndex;
        fec->m_wLastFrameNum = last.m_wFrameNum;
        fec->m_bLastFrameFlags = last.m_bFrameFlags;
        fec->m_bLastFragmentMarker = last.m_bLastFragment;
        fec->m_bFirstFrameFlags = first.m_bFrameFlags;
        fec->m_bFirstFragmentIndex = first.m_bFragmentIndex;
        fec->m_dwReserved = 0;
        blocks = fec->m_payload.SetLength(m_packetSize) && blocks;
        checks.push_back(fec->m_payload.GetData());
        m_parity.push_back(std::move(fec));
    }
    // A packet without a pool block (the pool ran dry) leaves nothing to compute from.
    if (!blocks || !code.encode(data, checks)) {
        LogWrite(FEC_SITE(LOG_ERROR), u"Failed to encode FEC messages.");
        // They go out all the same, but never with what a pool block held before.
        for (BYTE* c : checks) {
            if (c)
                std::memset(c, 0, m_packetSize);
        }
    }
    m_packets.clear();
    return m_parity;
}
