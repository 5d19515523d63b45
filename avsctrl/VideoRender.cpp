#include "avsctrl/VideoRender.h"

#include "avsctrl/CodecsLib/I420Output.h"
#include "devices/DSGraph.h"
#include "devices/HwH264Decoder.h"
#include "runtime/Log.h"

#include <string>
#include <utility>

#define VR_SITE(level) LOG_SITE_NAMED("avsc", u"VideoRender", level)

namespace {

// Frames that no decoder here takes: raw pictures and coded video shown as it came.
bool IsPassThrough(int type) { return type != enVC_H264 && type != enVC_VP8; }

// Whether a pass-through frame's size fits the format its packets named; the type and the format index
// come from the wire. A raw picture has exactly its bytes; coded video at least one byte and no more
// than a raw picture of 32 bits a pixel.
bool FitsItsFormat(const CVideoFrame& frame)
{
    int width = 0, height = 0;
    if (!frame.m_pData || !GetVideoFormatSize(frame.m_nFormat, width, height))
        return false;
    const DWORD pixels = DWORD(width) * DWORD(height);
    switch (frame.m_nType) {
    case enVC_YV12:
    case enVC_NV12:
    case enVC_I420:
        return frame.m_dwSize == pixels * 3 / 2;
    case enVC_YUY2:
    case enVC_UYVY:
        return frame.m_dwSize == pixels * 2;
    case enVC_RGB24:
        return frame.m_dwSize == RgbRowBytes(width, 24) * DWORD(height);
    case enVC_RGB32:
        return frame.m_dwSize == pixels * 4;
    case enVC_H263:
    case enVC_ON2VP6:
    case enVC_ON2VP7:
        return frame.m_dwSize > 0 && frame.m_dwSize <= pixels * 4;
    default:
        return false;
    }
}

} // namespace

namespace {

std::string WatchName(const char* what, DWORD sourceId)
{
    // Named at construction, while the stream id is still 0.
    return std::string(what) + " streamId=0 remoteId=" + std::to_string(sourceId);
}

} // namespace

CVideoRender::CVideoRender(DWORD sourceId, bool preview, bool softwareOnly)
    : m_sourceId(sourceId), m_preview(preview), m_h264(CreateVideoDecoder(enVC_H264, softwareOnly)),
      m_vp8(CreateVideoDecoder(enVC_VP8, true)), m_decodeWatch(WatchName("VideoRender", sourceId).c_str()),
      m_queueWatch(WatchName("VideoQueue", sourceId).c_str())
{
}

CVideoRender::~CVideoRender()
{
    try {
        StopRender();
    } catch (...) {
    }
}

WORD CVideoRender::GetStreamId()
{
    CriticalSectionLock g(m_lock);
    return m_streamId;
}

WORD CVideoRender::GetWallClockId()
{
    CriticalSectionLock g(m_lock);
    return m_wallClockId;
}

int CVideoRender::GetVideoFormat()
{
    CriticalSectionLock g(m_lock);
    return m_format;
}

bool CVideoRender::IsRunning()
{
    CriticalSectionLock g(m_lock);
    return m_running;
}

bool CVideoRender::IsWaitingForKey()
{
    CriticalSectionLock g(m_lock);
    return m_waitingForKey;
}

bool CVideoRender::TakeKeyFrameWanted()
{
    CriticalSectionLock g(m_lock);
    return std::exchange(m_keyFrameWanted, false);
}

void CVideoRender::TakePictureCounts(DWORD& shown, DWORD& spoiled)
{
    CriticalSectionLock g(m_lock);
    shown = std::exchange(m_shown, 0);
    spoiled = std::exchange(m_spoiled, 0);
}

size_t CVideoRender::QueuedFrames()
{
    CriticalSectionLock g(m_lock);
    return m_queue.Size();
}

void CVideoRender::EmptyQueue()
{
    m_queue.Clear();
    QueueChanged();
}

bool CVideoRender::InitDecoder(CVideoDecoder* decoder, int formatIndex, const std::vector<DWORD>& acceptedFormats)
{
    if (!decoder)
        return false;
    int width = 0, height = 0;
    GetVideoFormatSize(formatIndex, width, height);
    for (DWORD fourcc : acceptedFormats) {
        const BITMAPINFOHEADER out = BuildOutputFormatHeader(fourcc, 0, width, height);
        if (decoder->Init(&out))
            return true;
    }
    const BITMAPINFOHEADER rgb = MakeRGB24Header(width, height);
    return decoder->Init(&rgb);
}

bool CVideoRender::StartRender(int formatIndex, WORD streamId, WORD wallClockId, DWORD codecId, CHwH264Decoder* graph,
                               const std::vector<DWORD>& acceptedFormats)
{
    CriticalSectionLock g(m_lock);
    if (streamId == 0 || formatIndex == -1) {
        LogWrite(VR_SITE(LOG_ERROR), u"StartRender failed vf==%ld || StreamId==%ld", long(formatIndex), long(streamId));
        return false;
    }
    if (m_running && !m_preview && streamId == m_streamId && formatIndex == m_format && wallClockId == m_wallClockId &&
        codecId == m_codecId) {
        // The stream announced again as it runs (the answer to a key-frame request): what is queued
        // and the decoder's state stay.
        return true;
    }
    m_codecId = codecId;
    m_format = formatIndex;
    m_streamId = streamId;
    m_wallClockId = wallClockId;
    m_waitingForKey = true;
    m_keyFrameWanted = false;
    m_numbered = false;
    m_running = true;
    m_lastReleased = 0;
    EmptyQueue();
    if (m_preview) {
        LogWrite(VR_SITE(LOG_INFO), u"Video in on for preview");
        return true;
    }
    m_current = nullptr;
    m_graph = graph;
    m_acceptedFormats = acceptedFormats;
    if (m_graph && m_graph->GetStreamId() == streamId) {
        int width = 0, height = 0;
        GetVideoFormatSize(formatIndex, width, height);
        if (!m_graph->Run(streamId, width, height, m_acceptedFormats))
            LogWrite(VR_SITE(LOG_INFO), u"StartRender failed Run Hardware Decoder!");
    }
    if (m_h264 && !InitDecoder(m_h264.get(), formatIndex, m_acceptedFormats))
        m_h264.reset(); // H.264 frames give no picture from now on
    const bool vp8 = InitDecoder(m_vp8.get(), formatIndex, m_acceptedFormats);
    LogWrite(VR_SITE(LOG_INFO), u"Video in on for RemoteID:%ld WallclockId: %ld StreamId: %ld bVp8Init: %d",
             long(m_sourceId), long(wallClockId), long(streamId), int(vp8));
    return vp8;
}

void CVideoRender::StopRender()
{
    CriticalSectionLock g(m_lock);
    if (!m_running)
        return;
    LogWrite(VR_SITE(LOG_INFO), u"Video in off for : %ld", long(m_sourceId));
    m_current = nullptr;
    m_waitingForKey = true;
    m_running = false;
    EmptyQueue();
    if (m_graph && m_graph->GetStreamId() == m_streamId)
        m_graph->Stop();
}

void CVideoRender::AddPacket(CAvsMsg_VIDEO_STREAM* packet, bool restored)
{
    if (!packet)
        return;
    CriticalSectionLock g(m_lock);
    if (m_running) {
        m_queue.Add(packet, restored);
        QueueChanged();
    }
}

int CVideoRender::TargetQueueLength(size_t frames, uint64_t oldest, uint64_t newest)
{
    if (frames < 2 || newest <= oldest)
        return 3;
    const uint64_t rate = (frames - 1) * 1000 / (newest - oldest);
    const int target = static_cast<int>((rate * 3 + 9) / 10); // ceil(0.3 x rate)
    return target < 2 ? 2 : target;
}

int CVideoRender::GetTargetQueueLength()
{
    CriticalSectionLock g(m_lock);
    return m_target;
}

int CVideoRender::TargetQueueLengthLocked() const
{
    const auto& nodes = m_queue.GetNodes();
    if (nodes.empty())
        return TargetQueueLength(0, 0, 0);
    return TargetQueueLength(nodes.size(), nodes.front()->GetTimeStamp(), nodes.back()->GetTimeStamp());
}

void CVideoRender::DropFront(const WCHAR* format, bool spoiled)
{
    if (spoiled)
        ++m_spoiled;
    LogWrite(VR_SITE(LOG_WARNING), format, int(m_queue.Front()->GetFrameId()));
    m_queue.PopFront();
    QueueChanged();
}

CObjPtr<CVideoFrame> CVideoRender::Process(LONGLONG now, LONGLONG audioClock, LONGLONG audioUpdate,
                                           CObjPtr<CVideoFrame>& coded)
{
    CriticalSectionLock g(m_lock);
    while (m_running) {
        const size_t n = m_queue.Size();
        const int target = m_target;
        if (n == 0 || n < size_t(target))
            return {};
        const VideoFrameNode& front = *m_queue.Front();
        const CAvsMsg_VIDEO_STREAM& first = *front.GetFragments().front();
        if (int(first.m_wFrameAttr) != m_format) {
            DropFront(u"Video frame DELETED. FN:%d . Different format.", false);
            continue;
        }
        m_queueWatch.Add("videoFrameStore", int64_t(n));
        const LONGLONG timestamp = LONGLONG(front.GetTimeStamp());
        LONGLONG ahead = 0;
        if (audioClock != -1) {
            ahead = timestamp - now - audioClock + audioUpdate;
            if (ahead >= kReleaseAheadMs)
                return {}; // early: it stays
        } else {
            m_queueWatch.Increment("lastAudioWallClockTime=-1");
        }
        m_queueWatch.Add("time2display", ahead);

        if (front.IsComplete()) {
            const bool key = (first.m_bFrameFlags & FF_KEY_FRAME) != 0;
            if (!key && !m_waitingForKey && m_numbered && front.GetFrameId() != WORD(m_lastNumber + 1)) {
                // A frame before it never arrived: from here on only a key frame decodes cleanly.
                m_waitingForKey = true;
                m_keyFrameWanted = true;
                DropFront(u"Video frame DELETED. FN:%d. A frame before it is missing.");
                continue;
            }
            if ((!m_waitingForKey || key) && uint64_t(timestamp) >= m_lastReleased) {
                CObjPtr<CVideoFrame> frame = front.GetVideoFrame();
                if (frame && IsPassThrough(frame->m_nType) && !FitsItsFormat(*frame)) {
                    DropFront(u"Video frame DELETED. FN:%d. Its size does not fit its format.");
                    continue;
                }
                const WORD number = front.GetFrameId();
                m_queue.PopFront();
                QueueChanged();
                if (!frame)
                    continue;
                m_waitingForKey = false;
                m_askedForOverdue = false;
                m_numbered = true;
                m_lastNumber = number;
                coded = frame;
                m_lastReleased = uint64_t(timestamp);
                ++m_shown;
                m_decodeWatch.Start();
                CObjPtr<CVideoFrame> decoded = Decode(frame.Get());
                m_decodeWatch.Lap();
                return decoded;
            }
            m_keyFrameWanted = m_keyFrameWanted || m_waitingForKey;
            DropFront(u"Video frame DELETED. FN:%d. Waiting for key frame.");
            continue;
        }
        if (n <= 1)
            return {}; // more fragments may come
        if (audioClock != -1 && audioUpdate != -1) {
            const VideoFrameNode& second = **std::next(m_queue.GetNodes().begin());
            // Its missing packets may still be rebuilt from its group's check packets, which come
            // after the group's last packet: it is given up only once the frame after it is that
            // much overdue.
            const LONGLONG overdue = now + audioClock - audioUpdate - LONGLONG(second.GetTimeStamp());
            if (overdue < 0)
                return {};
            // The key frame is asked for now: it comes a round trip later, when a rebuilt frame
            // would have been shown already.
            if (!m_askedForOverdue) {
                m_askedForOverdue = true;
                m_keyFrameWanted = true;
            }
            if (overdue < kIncompleteGraceMs)
                return {};
        } else if (n <= size_t(target)) {
            return {};
        }
        // The frames after it would decode over a picture this side never had.
        m_waitingForKey = true;
        m_keyFrameWanted = true;
        DropFront(u"Video frame DELETED. FN:%d. Not full and old.");
    }
    return {};
}

CObjPtr<CVideoFrame> CVideoRender::PictureOf(CVideoDecoder& decoder, const CVideoFrame& coded)
{
    const BITMAPINFOHEADER* fmt = decoder.GetOutputFormat();
    const BYTE* data = decoder.GetOutputBuffer();
    if (!fmt || !data)
        return {};
    const LONG width = fmt->biWidth;
    const LONG height = fmt->biHeight < 0 ? -fmt->biHeight : fmt->biHeight;
    // A picture is taken only when its header, its size and the decoder's buffer agree.
    const DWORD expected = width > 0 && height > 0 ? I420OutputBytes(*fmt, int(width), int(height)) : 0;
    if (expected == 0 || fmt->biSizeImage != expected || decoder.GetOutputSize() < int(expected)) {
        LogWrite(VR_SITE(LOG_WARNING), u"Decoded picture dropped: %ldx%ld, %lu bytes stated, %ld given", long(width),
                 long(height), static_cast<unsigned long>(fmt->biSizeImage), long(decoder.GetOutputSize()));
        return {};
    }
    CObjPtr<CVideoFrame> picture = new CVideoFrame;
    picture->m_nType = GetVideoTypeFromHeader(*fmt);
    picture->SetFormat(GetVideoFormatIndex(width, height));
    picture->m_bFlags = coded.m_bFlags;
    picture->m_dwFrameId = coded.m_dwFrameId;
    picture->m_qwTimeStamp = coded.m_qwTimeStamp;
    picture->m_wSourceId = coded.m_wSourceId;
    if (!picture->Append(data, expected))
        return {};
    return picture;
}

CObjPtr<CVideoFrame> CVideoRender::Decode(CVideoFrame* coded)
{
    if (!coded)
        return {};
    if (coded->m_nType == enVC_H264 || coded->m_nType == enVC_VP8) {
        CVideoDecoder* wanted = coded->m_nType == enVC_H264 ? m_h264.get() : m_vp8.get();
        if (m_current != wanted || !wanted) {
            if (m_h264)
                m_h264->Reset();
            if (m_graph && m_graph->GetStreamId() == m_streamId && m_graph->IsRunning())
                m_graph->Stop();
            m_current = wanted;
        }
        if (coded->m_nType == enVC_H264 && m_graph) {
            int width = 0, height = 0;
            GetVideoFormatSize(m_format, width, height);
            // A graph that will not start, or that decodes another stream, leaves the frame to software.
            if ((m_graph->IsRunning() || m_graph->Run(m_streamId, width, height, m_acceptedFormats)) &&
                m_graph->GetStreamId() == m_streamId) {
                m_graph->PushFrame(coded->m_pData, coded->m_dwSize);
                return {}; // the picture comes back through the graph's notify
            }
        }
    } else {
        // Raw or VP6: shown as it came, when it fits its format.
        return FitsItsFormat(*coded) ? CObjPtr<CVideoFrame>(coded) : CObjPtr<CVideoFrame>();
    }
    if (!m_current)
        return {};
    try {
        const BYTE* data = coded->m_pData;
        DWORD size = coded->m_dwSize;
        if (coded->m_nType == enVC_H264 && data && size) {
            // An access unit delimiter after the frame tells the decoder that the frame has ended, so
            // its picture comes out now and not when the next frame begins.
            static constexpr BYTE kAccessUnitDelimiter[] = {0, 0, 0, 1, 9, 0x10};
            m_h264Frame.assign(data, data + size);
            m_h264Frame.insert(m_h264Frame.end(), std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
            data = m_h264Frame.data();
            size = DWORD(m_h264Frame.size());
        }
        if (!m_current->Decode(data, size))
            return {};
        return PictureOf(*m_current, *coded);
    } catch (...) {
        LogWrite(VR_SITE(LOG_ERROR), u"Exception in decoder.");
        return {};
    }
}
