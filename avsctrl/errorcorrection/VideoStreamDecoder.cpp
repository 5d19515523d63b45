#include "avsctrl/errorcorrection/VideoStreamDecoder.h"

#include "avsctrl/errorcorrection/ZfecAlgorithm.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"

#include <cstring>
#include <memory>

namespace {

#define VSD_LOG(level) LOG_SITE_NAMED("netu", u"VideoStreamDecoder", level)

// Header values of a rebuilt packet that no rule has filled yet.
constexpr BYTE kUnsetByte = 0xFF;
constexpr WORD kUnsetWord = 0xFFFF;
constexpr DWORD kUnsetTimestamp = 0xFFFFFFFF;

constexpr DWORD kStatisticsPeriod = 3000;

bool AllUnset(const CAvsMsg_VIDEO_STREAM& p)
{
    return p.m_bFrameFlags == kUnsetByte && p.m_bFragmentIndex == kUnsetByte && p.m_bLastFragment == kUnsetByte &&
           p.m_wFrameNum == kUnsetWord && p.m_dwTimestamp == kUnsetTimestamp;
}

void LogInvalid(const CAvsMsg_FEC_DATA& fec)
{
    LogWrite(VSD_LOG(LOG_ERROR), u"Invalid FecMessage : K=%d N=%d", int(fec.m_bK), int(fec.m_bN));
}

// The group description an erasure-code packet must carry before it opens or joins a group: the decode
// reads K inputs and writes at most N - K outputs of the payload's length.
bool DescribesGroup(const CAvsMsg_FEC_DATA& fec)
{
    const BYTE k = fec.m_bK;
    const BYTE n = fec.m_bN;
    return k >= 1 && k < n && WORD(fec.m_wLastPacketNum - fec.m_wFirstPacketNum + 1) == k && fec.m_bIndex >= k &&
           fec.m_bIndex < n && fec.m_payload.GetData() && fec.m_payload.GetLength() <= CIoBuffer::kBlockSize;
}

DWORD DefaultClock()
{
    return timeGetTime();
}

} // namespace

// ---- FecPeriod --------------------------------------------------------------------------------------

FecPeriod::FecPeriod(const FecPacketPtr& fec, DWORD groupWait, DWORD openingClock)
    : m_groupWait(groupWait), m_first(fec->m_wFirstPacketNum), m_last(fec->m_wLastPacketNum), m_n(fec->m_bN),
      m_k(fec->m_bK), m_timestamp(fec->m_dwTimestamp), m_openingClock(openingClock),
      m_symbolSize(WORD(fec->m_payload.GetLength()))
{
    m_fec.push_back(fec);
}

bool FecPeriod::Accepts(WORD packetNum) const
{
    if (m_first < m_last)
        return m_first <= packetNum && packetNum <= m_last;
    if (m_first > m_last)
        return packetNum >= m_first || packetNum <= m_last;
    return false;
}

bool FecPeriod::AddStreamPacket(const VideoPacketPtr& packet)
{
    const WORD num = packet->m_wPacketNum;
    if (num < m_first || num > m_last || DWORD(num - m_first) >= m_k) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Trying to insert stream packet into wrong period.");
        return false;
    }
    // A packet without a pool block carries nothing to decode with; the group rebuilds it instead.
    if (!packet->m_payload.GetData())
        return false;
    auto it = m_video.begin();
    for (; it != m_video.end(); ++it) {
        if ((*it)->m_wPacketNum == num)
            return false; // a duplicate
        if ((*it)->m_wPacketNum > num)
            break;
    }
    m_video.insert(it, packet);
    // The code reads symbol-size bytes of every block: the bytes after a short payload count as zeros.
    CIoBuffer& payload = packet->m_payload;
    if (payload.GetLength() < m_symbolSize)
        std::memset(payload.GetData() + payload.GetLength(), 0, CIoBuffer::kBlockSize - payload.GetLength());
    return true;
}

bool FecPeriod::AddFecPacket(const FecPacketPtr& packet)
{
    if (packet->m_wFirstPacketNum != m_first || packet->m_wLastPacketNum != m_last) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Trying to insert stream packet into wrong period.");
        return false;
    }
    auto it = m_fec.begin();
    for (; it != m_fec.end() && (*it)->m_wSeqNum <= packet->m_wSeqNum; ++it) {
        if ((*it)->m_bIndex == packet->m_bIndex) {
            LogWrite(VSD_LOG(LOG_ERROR), u"Received same FEC packet twice.");
            return false;
        }
    }
    m_fec.insert(it, packet);
    return true;
}

void FecPeriod::Restore(VideoPacketList& restored)
{
    const CAvsMsg_FEC_DATA& head = *m_fec.front();
    const int n = head.m_bN;
    const int k = head.m_bK;
    if (n <= k) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Invalid FecMessage : K=%d N=%d", k, n);
        return;
    }
    if (m_fec.size() > size_t(n - k)) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Too much restoration packets.");
        m_fec.clear();
        return;
    }
    if (m_video.size() + m_fec.size() < size_t(k)) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Decided that we should restore and there was not enough data");
        return;
    }
    std::unique_ptr<ErrorCorrectionAlgorithm> code(CreateErrorCorrectionAlgorithm(n, k, m_symbolSize));

    // The rebuilt packets' own pool blocks are the decode's outputs.
    std::vector<VideoPacketPtr> prepared;
    std::vector<BYTE*> outputs;
    bool blocks = true;
    for (int i = 0; i < n - k; i++) {
        VideoPacketPtr p(new CAvsMsg_VIDEO_STREAM);
        blocks = blocks && p->m_payload.GetData();
        outputs.push_back(p->m_payload.GetData());
        prepared.push_back(std::move(p));
    }

    std::vector<const BYTE*> inputs;
    std::vector<int> indices;
    auto video = m_video.begin();
    for (int j = 0; j < k && video != m_video.end(); j++) {
        if ((*video)->m_wPacketNum == WORD(m_first + j)) {
            inputs.push_back((*video)->m_payload.GetData());
            indices.push_back(j);
            ++video;
        }
    }
    for (const auto& fec : m_fec) {
        inputs.push_back(fec->m_payload.GetData());
        indices.push_back(fec->m_bIndex);
    }
    std::vector<int> missing;
    if (!code || !blocks || !code->decode(inputs, indices, outputs, missing)) {
        LogWrite(VSD_LOG(LOG_ERROR), u"Could not restore messages");
        return;
    }

    const CAvsMsg_VIDEO_STREAM* lowest = m_video.empty() ? nullptr : m_video.front().Get();
    size_t next = 0;
    for (int index : missing) {
        if (index >= k || next >= prepared.size())
            break;
        VideoPacketPtr& p = prepared[next++];
        p->m_wPacketNum = WORD(m_first + index);
        if (lowest) {
            p->m_bCodecId = lowest->m_bCodecId;
            p->m_wFrameAttr = lowest->m_wFrameAttr;
            p->m_wStreamId = lowest->m_wStreamId;
        }
        p->m_payload.SetLength(m_symbolSize);
        p->m_bFrameFlags = kUnsetByte;
        p->m_bFragmentIndex = kUnsetByte;
        p->m_bLastFragment = kUnsetByte;
        p->m_wFrameNum = kUnsetWord;
        p->m_dwTimestamp = kUnsetTimestamp;
        AddStreamPacket(p);
        restored.push_back(p);
    }
    RebuildHeaders(head);
}

void FecPeriod::RebuildHeaders(const CAvsMsg_FEC_DATA& fec)
{
    // Backwards: a packet learns from the one after it (the end of a frame, or an earlier fragment).
    for (auto it = m_video.rbegin(); it != m_video.rend(); ++it) {
        CAvsMsg_VIDEO_STREAM& p = **it;
        if (!AllUnset(p))
            continue;
        if (p.m_wPacketNum == m_last) {
            p.m_bFragmentIndex = fec.m_bLastFragmentIndex;
            p.m_wFrameNum = fec.m_wLastFrameNum;
            p.m_bFrameFlags = fec.m_bLastFrameFlags;
            p.m_bLastFragment = fec.m_bLastFragmentMarker;
            continue;
        }
        if (it == m_video.rbegin())
            continue;
        const CAvsMsg_VIDEO_STREAM& next = **std::prev(it);
        if (next.m_bFragmentIndex == 0) {
            p.m_wFrameNum = WORD(next.m_wFrameNum - 1);
            p.m_bLastFragment = 1;
            p.m_dwTimestamp = next.m_dwTimestamp;
        } else {
            p.m_bFragmentIndex = next.m_bFragmentIndex == kUnsetByte ? kUnsetByte : BYTE(next.m_bFragmentIndex - 1);
            p.m_bFrameFlags = next.m_bFrameFlags;
            p.m_wFrameNum = next.m_wFrameNum;
            p.m_dwTimestamp = next.m_dwTimestamp;
            p.m_bLastFragment = 0;
        }
    }
    // Forwards: what is still unset follows from the packet before it.
    for (auto it = m_video.begin(); it != m_video.end(); ++it) {
        CAvsMsg_VIDEO_STREAM& p = **it;
        if (p.m_bFrameFlags != kUnsetByte && p.m_bFragmentIndex != kUnsetByte && p.m_dwTimestamp != kUnsetTimestamp)
            continue;
        if (p.m_wPacketNum == m_first) {
            p.m_bFragmentIndex = fec.m_bFirstFragmentIndex;
            p.m_bFrameFlags = fec.m_bFirstFrameFlags;
            continue;
        }
        if (it == m_video.begin())
            continue;
        const CAvsMsg_VIDEO_STREAM& prev = **std::prev(it);
        if (prev.m_bLastFragment == 0) {
            p.m_bFragmentIndex = BYTE(prev.m_bFragmentIndex + 1);
            p.m_wFrameNum = prev.m_wFrameNum;
            p.m_bFrameFlags = prev.m_bFrameFlags;
            p.m_dwTimestamp = prev.m_dwTimestamp;
            if (p.m_bLastFragment != 1)
                p.m_bLastFragment = 0;
        } else {
            p.m_bFragmentIndex = 0;
            p.m_wFrameNum = WORD(prev.m_wFrameNum + 1);
            p.m_bFrameFlags = 0;
            p.m_bLastFragment = 0;
        }
    }
}

// ---- VideoStreamDecoder -----------------------------------------------------------------------------

VideoStreamDecoder::VideoStreamDecoder(DWORD groupWait, DWORD ageLimit, Clock clock)
    : m_groupWait(groupWait), m_ageLimit(ageLimit), m_clock(clock ? std::move(clock) : Clock(DefaultClock))
{
}

VideoStreamDecoder::~VideoStreamDecoder()
{
    Reset();
}

bool VideoStreamDecoder::AddStreamPacket(const VideoPacketPtr& packet)
{
    if (!packet)
        return false;
    for (auto& group : m_groups) {
        if (group.Accepts(packet->m_wPacketNum)) {
            group.AddStreamPacket(packet);
            break;
        }
    }
    const DWORD now = m_clock();
    m_pending.push_back({packet, now});
    const DWORD newest = packet->m_dwTimestamp;
    m_pending.remove_if([&](const Pending& p) { return DWORD(p.packet->m_dwTimestamp + m_ageLimit) < newest; });
    while (m_pending.size() > kMaxPending)
        m_pending.pop_front();
    Expire(now);
    m_videoPackets++;
    return true;
}

bool VideoStreamDecoder::AddFecPacket(const FecPacketPtr& packet)
{
    if (!packet)
        return false;
    // Groups never span the wrap of the packet numbers.
    if (packet->m_wFirstPacketNum > packet->m_wLastPacketNum) {
        Reset();
        return false;
    }
    if (!DescribesGroup(*packet)) {
        LogInvalid(*packet);
        return false;
    }
    for (auto& group : m_groups) {
        if (group.First() == packet->m_wFirstPacketNum && group.Last() == packet->m_wLastPacketNum) {
            if (group.N() != packet->m_bN || group.K() != packet->m_bK ||
                packet->m_payload.GetLength() != group.SymbolSize()) {
                LogInvalid(*packet);
                return false;
            }
            return group.AddFecPacket(packet);
        }
    }
    const DWORD ts = packet->m_dwTimestamp;
    m_groups.remove_if([&](const FecPeriod& g) { return DWORD(g.Timestamp() + m_ageLimit) < ts; });
    const DWORD now = m_clock();
    Expire(now);
    while (m_groups.size() >= kMaxGroups)
        m_groups.pop_front();

    FecPeriod& group = m_groups.emplace_back(packet, m_groupWait, now);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (group.Accepts(it->packet->m_wPacketNum)) {
            group.AddStreamPacket(it->packet);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    m_groupsOpened++;
    return true;
}

const VideoPacketList& VideoStreamDecoder::GetRestoredPackets()
{
    m_restored.clear();
    try {
        const DWORD now = m_clock();
        Expire(now);
        bool again = true;
        while (again) {
            again = false;
            for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
                FecPeriod& g = *it;
                if (g.VideoCount() >= g.K()) {
                    m_groups.erase(it);
                    again = true;
                    break;
                }
                // A group with every check packet in gains nothing by waiting (a late video packet only
                // makes the rebuild unneeded): it is rebuilt at once, so that its frames are whole before
                // the render's release gives them up; otherwise it waits a little for late packets.
                const bool allChecks = g.FecCount() + g.K() >= g.N();
                const bool waiting = !allChecks && DWORD(now - g.OpeningClock()) <= g.GroupWait();
                if (g.VideoCount() + g.FecCount() < g.K() || waiting)
                    continue;
                const size_t before = m_restored.size();
                g.Restore(m_restored);
                m_groups.erase(it);
                m_restoredCount += DWORD(m_restored.size() - before);
                again = true;
                break;
            }
        }
    } catch (...) {
        LogWrite(VSD_LOG(LOG_EXCEPTION), u"Unknown exception in %s", u"VideoStreamDecoder::GetRestoredPackets");
        Reset();
    }
    ReportStatistics();
    return m_restored;
}

void VideoStreamDecoder::Expire(DWORD now)
{
    while (!m_pending.empty() && DWORD(now - m_pending.front().arrival) > m_ageLimit)
        m_pending.pop_front();
    m_groups.remove_if([&](const FecPeriod& g) { return DWORD(now - g.OpeningClock()) > m_ageLimit; });
}

void VideoStreamDecoder::Reset()
{
    m_restored.clear();
    m_pending.clear();
    m_groups.clear();
}

void VideoStreamDecoder::ReportStatistics()
{
    const DWORD now = m_clock();
    if (m_lastReport != 0 && int32_t(now - m_lastReport) >= 0) {
        if (now - m_lastReport <= kStatisticsPeriod)
            return;
        const DWORD filed = m_videoPackets + m_groupsOpened;
        const double rate = filed ? double(m_restoredCount) * 100.0 / double(filed) : 0.0;
        if (rate > 0)
            LogWrite(VSD_LOG(LOG_INFO), u"EC Statistics. Stream:%ld FEC:%ld Restored:%ld Rate:%3f",
                     int32_t(m_videoPackets), int32_t(m_groupsOpened), int32_t(m_restoredCount), rate);
        m_videoPackets = 0;
        m_groupsOpened = 0;
        m_restoredCount = 0;
    }
    m_lastReport = now;
}
