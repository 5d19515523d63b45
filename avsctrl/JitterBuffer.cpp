#include "avsctrl/JitterBuffer.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/errorcorrection/ZfecAlgorithm.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames one audio parity frame covers.
constexpr int kParityGroup = 5;

} // namespace

JitterBuffer::~JitterBuffer() = default;

bool JitterBuffer::Init(CAudioDecoder* decoder, DWORD targetSpan, DWORD bufferMs)
{
    if (!decoder || decoder->FrameDuration() <= 0 || decoder->CodedBytesPerFrame() <= 0)
        return false;
    CriticalSectionLock lock(m_lock);
    m_decoder = decoder;
    m_frameDuration = DWORD(decoder->FrameDuration());
    m_codedBytes = DWORD(decoder->CodedBytesPerFrame());
    m_targetSpan = targetSpan;
    const DWORD count = std::max<DWORD>(1, bufferMs / m_frameDuration);
    m_slots.clear();
    m_free = m_head = m_tail = nullptr;
    for (DWORD i = 0; i < count; i++) {
        auto slot = std::make_unique<JitterFrame>();
        slot->coded.assign(m_codedBytes, 0);
        PushFree(slot.get());
        m_slots.push_back(std::move(slot));
    }
    m_buffering = true;
    m_lastTimestamp = 0;
    m_parity = true;
    m_streamId = 0;
    return true;
}

void JitterBuffer::EnableParity(bool on)
{
    CriticalSectionLock lock(m_lock);
    m_parity = on;
}

void JitterBuffer::PushFree(JitterFrame* frame)
{
    frame->prev = nullptr;
    frame->next = m_free;
    m_free = frame;
}

void JitterBuffer::Unlink(JitterFrame* frame)
{
    if (frame->prev)
        frame->prev->next = frame->next;
    else
        m_head = frame->next;
    if (frame->next)
        frame->next->prev = frame->prev;
    else
        m_tail = frame->prev;
    frame->next = frame->prev = nullptr;
}

void JitterBuffer::Receive(const CAvsMsg_AUDIO_STREAM& msg)
{
    CriticalSectionLock lock(m_lock);
    try {
        if (m_slots.empty())
            return;
        const DWORD length = msg.m_payload.GetLength();
        const BYTE* payload = msg.m_payload.GetData();
        const DWORD frames = std::max<DWORD>(1, length / m_codedBytes);
        if (msg.m_wStreamId != m_streamId) {
            Reset();
            m_streamId = msg.m_wStreamId;
        }
        const BYTE f = msg.m_bFrameFlags;
        const bool parity = msg.m_bCodecId == kParityCodecId || (f & kParityFlag);
        for (DWORD i = 0; i < frames; i++) {
            JitterFrame* slot = Alloc();
            if (!slot)
                continue;
            slot->codecId = msg.m_bCodecId;
            // Bit i of the flags byte is the voice flag of frame i; a ninth frame and later have none.
            slot->state = (i < 8 && (f >> i) & 1) ? JitterFrame::kVoice : JitterFrame::kSilence;
            slot->flags = f;
            slot->stride = 1;
            slot->position = 0;
            if (parity) {
                slot->state = JitterFrame::kParity;
                slot->flags = BYTE(f & ~kParityFlag);
                slot->stride = frames;
                slot->position = i;
            }
            slot->timestamp = msg.m_dwTimestamp + i * m_frameDuration;
            // Only bytes of the payload are read: a short payload leaves the rest of the frame zero.
            const DWORD offset = i * m_codedBytes;
            const DWORD n = payload && offset < length ? std::min(m_codedBytes, length - offset) : 0;
            if (n)
                std::memcpy(slot->coded.data(), payload + offset, n);
            std::fill(slot->coded.begin() + n, slot->coded.end(), BYTE(0));
            Put(slot);
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("netu", u"JBuffer", LOG_EXCEPTION), u"Unknown exception in %s",
                 u"JitterBuffer::Receive");
    }
}

JitterFrame* JitterBuffer::Alloc()
{
    CriticalSectionLock lock(m_lock);
    if (m_free) {
        JitterFrame* slot = m_free;
        m_free = slot->next;
        slot->next = nullptr;
        return slot;
    }
    // Every slot is queued or out: the oldest queued frame gives up its slot and is lost.
    if (m_head) {
        JitterFrame* slot = m_head;
        Unlink(slot);
        if (slot->timestamp > m_lastTimestamp)
            m_lastTimestamp = slot->timestamp;
        return slot;
    }
    m_lastTimestamp = 0;
    return nullptr;
}

void JitterBuffer::Put(JitterFrame* frame)
{
    CriticalSectionLock lock(m_lock);
    const DWORD t = frame->timestamp;
    if (t < m_lastTimestamp) {
        PushFree(frame); // too late: its time has been played
        return;
    }
    if (!m_head) {
        frame->prev = frame->next = nullptr;
        m_head = m_tail = frame;
        return;
    }
    if (t > m_tail->timestamp) {
        frame->prev = m_tail;
        frame->next = nullptr;
        m_tail->next = frame;
        m_tail = frame;
        return;
    }
    // Walk back to the last frame with a smaller timestamp; equal timestamps go before the queued ones.
    JitterFrame* after = m_tail->prev;
    while (after && after->timestamp >= t)
        after = after->prev;
    frame->prev = after;
    frame->next = after ? after->next : m_head;
    if (after)
        after->next = frame;
    else
        m_head = frame;
    frame->next->prev = frame;
}

void JitterBuffer::Free(JitterFrame* frame)
{
    if (!frame)
        return;
    CriticalSectionLock lock(m_lock);
    PushFree(frame);
}

JitterFrame* JitterBuffer::Get()
{
    CriticalSectionLock lock(m_lock);
    if (!m_head) {
        if (!m_buffering) {
            m_buffering = true;
            m_lastTimestamp = 0;
        }
        return nullptr;
    }
    const DWORD d = m_frameDuration;
    const DWORD span = m_tail->timestamp - m_head->timestamp;
    if (m_buffering) {
        if (span < m_targetSpan)
            return nullptr;
        m_buffering = false;
    }
    JitterFrame* result = nullptr;
    while (!result) {
        JitterFrame* h = m_head;
        if (!h)
            return nullptr;
        if (h->state == JitterFrame::kParity) {
            Unlink(h);
            Recover(h);
            PushFree(h);
            continue;
        }
        if (m_lastTimestamp != 0 && h->timestamp > m_lastTimestamp && span < m_targetSpan + d &&
            h->timestamp - m_lastTimestamp > d) {
            // A frame is missing before the head and the buffer is not over-full: report it lost.
            const BYTE codec = h->codecId;
            JitterFrame* lost = Alloc();
            if (!lost)
                return nullptr;
            lost->codecId = codec;
            lost->state = JitterFrame::kLost;
            lost->flags = 0;
            lost->timestamp = m_lastTimestamp + d;
            result = lost;
        } else {
            Unlink(h);
            result = h;
        }
    }
    m_lastTimestamp = result->timestamp;
    return result;
}

void JitterBuffer::Recover(JitterFrame* parity)
{
    const DWORD t = parity->timestamp;
    if (!m_head || t < m_lastTimestamp)
        return;
    // A message of several frames gives one parity frame per frame position: the five frames it
    // protects are a message apart, with the other positions' frames and parity frames between them.
    const DWORD step = m_frameDuration * std::max<DWORD>(1, parity->stride);
    // Looks up the five protected timestamps in the queue; `found` sees each queued data frame that
    // holds one of them.
    auto walk = [&](auto&& found) {
        int missingCount = 0;
        DWORD firstMissing = 0;
        for (int i = 0; i < kParityGroup; i++) {
            const DWORD e = t + DWORD(i) * step;
            JitterFrame* cur = m_head;
            while (cur && (cur->timestamp < e || (cur->timestamp == e && cur->state == JitterFrame::kParity)))
                cur = cur->next;
            if (cur && cur->timestamp == e) {
                found(cur);
            } else if (missingCount++ == 0) {
                firstMissing = e;
            }
        }
        return std::pair(missingCount, firstMissing);
    };
    const auto [missingCount, firstMissing] = walk([](JitterFrame*) {});
    if (missingCount == 0)
        return;
    JitterFrame* slot = Alloc();
    if (!slot)
        return;
    slot->codecId = m_head ? m_head->codecId : parity->codecId;
    slot->timestamp = firstMissing;
    if (missingCount == 1 && m_parity) {
        XorParity x;
        x.inputs[x.count++] = parity->coded.data();
        BYTE flags = parity->flags;
        walk([&](JitterFrame* f) {
            if (x.count < kParityGroup) {
                x.inputs[x.count++] = f->coded.data();
                flags ^= f->flags;
            }
        });
        if (x.count == kParityGroup) {
            x.length = m_codedBytes;
            x.output = slot->coded.data();
            x.Compute();
            slot->flags = flags;
            const DWORD bit = parity->position;
            slot->state = bit < 8 && (flags >> bit) & 1 ? JitterFrame::kVoice : JitterFrame::kSilence;
            Put(slot);
            return;
        }
    }
    slot->state = JitterFrame::kLost;
    slot->flags = 0;
    Put(slot);
}

int JitterBuffer::GetDelay()
{
    CriticalSectionLock lock(m_lock);
    if (!m_head)
        return -1;
    return int(m_tail->timestamp + m_frameDuration - m_head->timestamp);
}

void JitterBuffer::Reset()
{
    CriticalSectionLock lock(m_lock);
    while (m_head) {
        JitterFrame* f = m_head;
        Unlink(f);
        PushFree(f);
    }
    m_buffering = true;
    m_lastTimestamp = 0;
}
