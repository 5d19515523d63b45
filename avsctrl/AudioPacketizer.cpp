#include "avsctrl/AudioPacketizer.h"

#include <algorithm>

bool CAudioPacketizer::Add(const BYTE* coded, int size, int status, ULONGLONG streamTime, const Settings& s,
                           const SendFn& send)
{
    if (s.codedBytes <= 0 || size <= 0)
        return false;
    if (!m_pending) {
        m_pending = new CAvsMsg_AUDIO_STREAM;
        m_pending->m_bCodecId = s.codecId;
        m_pending->m_dwTimestamp = static_cast<DWORD>(streamTime);
        m_pending->m_wStreamId = s.streamId;
        m_pending->m_bFrameFlags = 0;
    }
    CAvsMsg_AUDIO_STREAM& msg = *m_pending;
    const int n = static_cast<int>(msg.m_payload.GetLength()) / s.codedBytes;
    if (status == kVoice && n < 8)
        msg.m_bFrameFlags |= BYTE(1u << n);
    if (!msg.m_payload.Write(coded, static_cast<DWORD>(size))) {
        m_pending = nullptr; // the block is full or missing: the message cannot be sent whole
        return false;
    }
    if ((n + 1) * s.frameDuration < s.packetTime)
        return false;

    CObjPtr<CAvsMsg_AUDIO_STREAM> done = std::move(m_pending);
    if (!s.haveSink)
        return false;
    if (s.videoHold && done->m_bFrameFlags == 0) {
        m_parity = nullptr;
        return true;
    }
    if (!(s.lossOneEvery > 0 && m_counter % s.lossOneEvery == s.lossOneEvery - 1))
        send(done.Get());
    if (s.parity)
        AddParity(*done, s, send);
    ++m_counter;
    return false;
}

void CAudioPacketizer::AddParity(CAvsMsg_AUDIO_STREAM& msg, const Settings& s, const SendFn& send)
{
    const int k = m_counter % kParityGroup;
    const DWORD length = msg.m_payload.GetLength();
    if (m_parity) {
        CIoBuffer& p = m_parity->m_payload;
        m_parity->m_bFrameFlags ^= msg.m_bFrameFlags;
        if (p.GetLength() < length && p.GetData()) {
            std::fill(p.GetData() + p.GetLength(), p.GetData() + length, BYTE(0));
            p.SetLength(length);
        }
        const DWORD n = std::min(length, p.GetLength());
        for (DWORD i = 0; i < n; ++i)
            p.GetData()[i] ^= msg.m_payload.GetData()[i];
    } else {
        m_parity = new CAvsMsg_AUDIO_STREAM;
        m_parity->m_bCodecId = kParityCodecId;
        m_parity->m_dwTimestamp = msg.m_dwTimestamp;
        m_parity->m_wStreamId = s.streamId;
        m_parity->m_bFrameFlags = msg.m_bFrameFlags;
        m_parity->m_payload.Write(msg.m_payload.GetData(), length);
    }
    if (k == kParityGroup - 1) {
        m_parity->m_bFrameFlags |= kParityFlag;
        send(m_parity.Get());
        m_parity = nullptr;
    }
}

void CAudioPacketizer::Reset()
{
    m_pending = nullptr;
    m_parity = nullptr;
    m_counter = 0;
}

bool CAudioDelayMeter::OnPacket(DWORD t, ULONGLONG now, int& delay)
{
    if (m_baseTimestamp < t)
        ++m_count;
    else
        m_baseTick = 0;
    if (m_baseTick == 0) {
        m_baseTick = now;
        m_baseTimestamp = t;
        m_highest = 0;
        return false;
    }
    m_highest = std::max(m_highest, t);
    if (m_count != kGroup)
        return false;
    const LONGLONG d = static_cast<LONGLONG>(now - m_baseTick) - static_cast<LONGLONG>(m_highest - m_baseTimestamp);
    m_count = 0;
    m_baseTimestamp = m_highest;
    m_highest = 0;
    m_baseTick = now;
    if (d < 0)
        return false;
    delay = static_cast<int>(d);
    return true;
}
