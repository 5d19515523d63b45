#include "render/DesktopFrameMgr.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/Log.h"

#include <algorithm>
#include <iterator>

#define DSK_LOG(level) LOG_SITE_NAMED("vren", u"DesktopFrameMgr", level)

CDesktopFrameMgr::CDesktopFrameMgr(LONG sourceId) : m_nSourceId(sourceId) {}

CDesktopFrameMgr::~CDesktopFrameMgr()
{
    CriticalSectionLock g(m_cs);
    StopLocked();
    m_pDecoder.reset();
    m_frames.clear();
}

bool CDesktopFrameMgr::IsStarted() const
{
    CriticalSectionLock g(m_cs);
    return m_bStarted;
}

bool CDesktopFrameMgr::IsWaitingForKey() const
{
    CriticalSectionLock g(m_cs);
    return m_bWaitForKey;
}

size_t CDesktopFrameMgr::GetPendingPacketCount() const
{
    CriticalSectionLock g(m_cs);
    size_t n = 0;
    for (const PendingFrame& f : m_frames)
        n += f.m_packets.size();
    return n;
}

uint64_t CDesktopFrameMgr::GetPendingBytes() const
{
    CriticalSectionLock g(m_cs);
    return m_qwPendingBytes;
}

uint64_t CDesktopFrameMgr::GetPendingBudget() const
{
    CriticalSectionLock g(m_cs);
    return 2 * uint64_t(m_nWidth) * uint64_t(m_nHeight) * 3 + kCodedSlack;
}

uint64_t CDesktopFrameMgr::PacketCost(DWORD payload)
{
    // The map node holds the key, the record and its links; the heap adds its own header to both blocks.
    constexpr uint64_t kBookkeeping = sizeof(std::map<WORD, PendingPacket>::value_type) + 4 * sizeof(void*) + 32;
    return kBookkeeping + payload;
}

std::vector<WORD> CDesktopFrameMgr::GetPendingFrameNumbers() const
{
    CriticalSectionLock g(m_cs);
    std::vector<WORD> numbers;
    numbers.reserve(m_frames.size());
    for (const PendingFrame& f : m_frames)
        numbers.push_back(f.m_wFrameNum);
    return numbers;
}

bool CDesktopFrameMgr::Start(int width, int height, int codec)
{
    CriticalSectionLock g(m_cs);
    Stop();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        LogWrite(DSK_LOG(LOG_ERROR), u"CDesktopFrameMgr::Start() - picture of %dx%d refused", width, height);
        return false;
    }
    std::unique_ptr<CVideoDecoder> decoder(CreateVideoDecoder(codec, false));
    if (!decoder)
        return false; // the factory has said why
    const BITMAPINFOHEADER format = MakeRGB24Header(width, height);
    if (!decoder->Init(&format)) {
        LogWrite(DSK_LOG(LOG_ERROR), u"CDesktopFrameMgr::Start() - decoder %d does not open for %dx%d", codec, width,
                 height);
        return false;
    }
    m_pDecoder = std::move(decoder);
    m_nWidth = width;
    m_nHeight = height;
    m_bWaitForKey = true;
    m_bStarted = true;
    return true;
}

void CDesktopFrameMgr::Stop()
{
    CriticalSectionLock g(m_cs);
    StopLocked();
}

void CDesktopFrameMgr::StopLocked()
{
    if (!m_bStarted)
        return;
    LogWrite(DSK_LOG(LOG_INFO), u"Stop desktop render mgr for : %ld", long(m_nSourceId));
    m_pDecoder.reset();
    m_bWaitForKey = true;
    m_bStarted = false;
    m_frames.clear();
    m_qwPendingBytes = 0;
}

uint64_t CDesktopFrameMgr::MaxFrameBytes() const
{
    return uint64_t(m_nWidth) * uint64_t(m_nHeight) * 3 + kCodedSlack;
}

CDesktopFrameMgr::FrameList::iterator CDesktopFrameMgr::FindFrame(WORD frameNum)
{
    return std::find_if(m_frames.begin(), m_frames.end(),
                        [frameNum](const PendingFrame& f) { return f.m_wFrameNum == frameNum; });
}

void CDesktopFrameMgr::InsertPacket(PendingFrame& frame, const CVideoFrame& packet, uint64_t cost)
{
    const WORD seq = PacketSequenceNumber(packet);
    PendingPacket& stored = frame.m_packets[seq];
    if ((packet.m_bFlags & FF_FIRST_FRAME) && !frame.m_bHasFirst) {
        frame.m_bHasFirst = true;
        frame.m_wFirstSeq = seq;
    }
    stored.m_bFlags = packet.m_bFlags;
    if (packet.m_pData && packet.m_dwSize)
        stored.m_data.assign(packet.m_pData, packet.m_pData + packet.m_dwSize);
    frame.m_qwBytes += cost;
    m_qwPendingBytes += cost;
}

CDesktopFrameMgr::FrameList::iterator CDesktopFrameMgr::DropFrame(FrameList::iterator frame)
{
    m_qwPendingBytes -= frame->m_qwBytes;
    return m_frames.erase(frame);
}

CDesktopFrameMgr::PacketMap::const_iterator CDesktopFrameMgr::FirstChunk(const PendingFrame& frame)
{
    if (!frame.m_bHasFirst)
        return frame.m_packets.end();
    return frame.m_packets.find(frame.m_wFirstSeq);
}

CDesktopFrameMgr::PacketMap::const_iterator CDesktopFrameMgr::LastChunk(const PendingFrame& frame)
{
    // Counted on from the first chunk, those numbered below it come after those at or above it.
    const auto first = FirstChunk(frame);
    if (first == frame.m_packets.end())
        return first;
    return first == frame.m_packets.begin() ? std::prev(frame.m_packets.end()) : std::prev(first);
}

bool CDesktopFrameMgr::IsComplete(const PendingFrame& frame)
{
    const auto first = FirstChunk(frame);
    if (first == frame.m_packets.end())
        return false;
    const auto last = LastChunk(frame);
    const size_t span = size_t(WORD(last->first - first->first)) + 1;
    return span == frame.m_packets.size() && (last->second.m_bFlags & FF_LAST_FRAME);
}

void CDesktopFrameMgr::AddPacket(CVideoFrame* packet)
{
    if (!packet)
        return;
    CriticalSectionLock g(m_cs);
    if (!m_bStarted)
        return;
    try {
        const WORD frameNum = PacketFrameNumber(*packet);
        const WORD seq = PacketSequenceNumber(*packet);
        const uint64_t cost = PacketCost(packet->m_dwSize);
        auto frame = FindFrame(frameNum);
        if (frame != m_frames.end() && frame->m_packets.count(seq)) {
            // A chunk number comes once a picture: a repeat would keep the picture from completing.
            if (!frame->m_bRepeatLogged)
                LogWrite(DSK_LOG(LOG_WARNING), u"DSK Frame Mgr: frame %d repeats packet %d, dropped", int(frameNum),
                         int(seq));
            frame->m_bRepeatLogged = true;
            return;
        }
        // A coded picture is never larger than its raw size: a frame that grows beyond that is a
        // sender's fault or an attack, and is not collected further.
        const uint64_t limit = MaxFrameBytes();
        const uint64_t held = frame == m_frames.end() ? 0 : frame->m_qwBytes;
        const size_t count = frame == m_frames.end() ? 0 : frame->m_packets.size();
        if (count + 1 > kMaxPackets || held + cost > limit) {
            LogWrite(DSK_LOG(LOG_WARNING), u"DSK Frame Mgr: frame %d is larger than its picture, dropped",
                     int(frameNum));
            if (frame != m_frames.end())
                DropFrame(frame);
            m_bWaitForKey = true;
            return;
        }
        if (frame == m_frames.end()) {
            if (m_frames.size() >= kMaxFrames)
                DropFrame(m_frames.begin());
            PendingFrame added;
            added.m_wFrameNum = frameNum;
            added.m_wWidth = WORD(packet->m_nWidth);
            added.m_wHeight = WORD(packet->m_nHeight);
            auto before = std::find_if(m_frames.begin(), m_frames.end(), [frameNum](const PendingFrame& f) {
                return FrameBefore(frameNum, f.m_wFrameNum);
            });
            frame = m_frames.insert(before, std::move(added));
        }
        // One budget for every picture being collected: past it the oldest goes, and the pictures
        // after it wait for a key frame.
        const uint64_t budget = GetPendingBudget();
        while (m_qwPendingBytes + cost > budget) {
            const bool self = m_frames.begin() == frame;
            LogWrite(DSK_LOG(LOG_WARNING), u"DSK Frame Mgr: frames hold more than %I64u bytes, frame %d dropped",
                     uint64_t(budget), int(m_frames.front().m_wFrameNum));
            DropFrame(m_frames.begin());
            m_bWaitForKey = true;
            if (self)
                return;
        }
        InsertPacket(*frame, *packet, cost);
        if ((packet->m_bFlags & FF_KEY_FRAME) && IsComplete(*frame)) {
            // A whole key frame: nothing before it is needed any more.
            while (!m_frames.empty() && FrameBefore(m_frames.front().m_wFrameNum, frameNum))
                DropFrame(m_frames.begin());
        }
    } catch (...) {
        LogWrite(DSK_LOG(LOG_EXCEPTION), u"Unknown exception in %s", u"CDesktopFrameMgr::AddPacket");
    }
}

CObjPtr<CVideoFrame> CDesktopFrameMgr::AssembleFrame(const PendingFrame& frame) const
{
    CObjPtr<CVideoFrame> assembled(new CVideoFrame);
    assembled->m_nWidth = frame.m_wWidth;
    assembled->m_nHeight = frame.m_wHeight;
    assembled->m_nFormat = -2;
    assembled->m_dwFrameId = DWORD(frame.m_wFrameNum) << 16;
    if (m_pDecoder)
        assembled->m_nType = m_pDecoder->GetCodecType();
    // From the first chunk on, across 65535 -> 0 where the chunk counter wraps inside the picture.
    const auto first = FirstChunk(frame);
    auto at = first;
    do {
        const PendingPacket& p = at->second;
        if (p.m_bFlags & FF_KEY_FRAME)
            assembled->m_bFlags |= FF_KEY_FRAME;
        if (!assembled->Append(p.m_data.data(), DWORD(p.m_data.size())))
            return {};
        if (++at == frame.m_packets.end())
            at = frame.m_packets.begin();
    } while (at != first);
    if (m_pDecoder && m_pDecoder->GetCodecType() == enVC_H264 &&
        !assembled->Append(kH264AccessUnitDelimiter, DWORD(sizeof kH264AccessUnitDelimiter)))
        return {};
    return assembled;
}

CObjPtr<CVideoFrame> CDesktopFrameMgr::Read()
{
    CriticalSectionLock g(m_cs);
    if (m_frames.empty() || !m_bStarted)
        return {};
    try {
        if (!IsComplete(m_frames.front()) && m_frames.size() > kMaxWaiting) {
            DropFrame(m_frames.begin());
            m_bWaitForKey = true;
            LogWrite(DSK_LOG(LOG_WARNING), u"DSK Frame Mgr: Skeeped frame!");
        }
        const PendingFrame& head = m_frames.front();
        if (!IsComplete(head))
            return {};
        CObjPtr<CVideoFrame> assembled = AssembleFrame(head);
        if (!assembled || (m_bWaitForKey && !(assembled->m_bFlags & FF_KEY_FRAME))) {
            DropFrame(m_frames.begin());
            return {};
        }
        m_bWaitForKey = false;
        LogWrite(DSK_LOG(LOG_INFO), u"CDesktopFrameMgr::Read() - Frame was readed, frame num: %d",
                 int(head.m_wFrameNum));
        DropFrame(m_frames.begin());
        return Decode(assembled.Get());
    } catch (...) {
        return {};
    }
}

CObjPtr<CVideoFrame> CDesktopFrameMgr::Decode(CVideoFrame* assembled)
{
    CriticalSectionLock g(m_cs);
    if (!assembled || !m_pDecoder || !assembled->m_pData || assembled->m_dwSize == 0)
        return {};
    if (!m_pDecoder->Decode(assembled->m_pData, assembled->m_dwSize))
        return {};
    // Only a picture of the size Start set the decoder up for is handed on: the engines take the frame's
    // width and height for the layout of its data.
    const BITMAPINFOHEADER* format = m_pDecoder->GetOutputFormat();
    const BYTE* output = m_pDecoder->GetOutputBuffer();
    const int outputSize = m_pDecoder->GetOutputSize();
    const uint64_t expected = uint64_t(m_nHeight) * RgbRowBytes(m_nWidth, 24);
    if (!format || !output || outputSize <= 0 || uint64_t(outputSize) != expected ||
        assembled->m_nWidth != m_nWidth || assembled->m_nHeight != m_nHeight)
        return {};
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = GetVideoTypeFromHeader(*format);
    frame->m_nWidth = assembled->m_nWidth;
    frame->m_nHeight = assembled->m_nHeight;
    frame->m_nFormat = -2;
    frame->m_dwFrameId = assembled->m_dwFrameId;
    frame->m_bFlags = assembled->m_bFlags & FF_KEY_FRAME;
    if (!frame->Append(output, DWORD(outputSize)))
        return {};
    return frame;
}
