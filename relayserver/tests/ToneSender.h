// A member's microphone for the mixer's tests and benchmarks: a tone of its own coded with AMR-NB into
// one audio message per 20 ms, as a client sends it to the server.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "netutils/AvsMessages.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kToneSenderRate = 8000;   // AMR-NB's
inline constexpr size_t kToneSenderFrame = 160; // 20 ms

// A member's microphone: a tone coded into one AMR-NB packet per 20 ms, as a client sends it.
class ToneSender {
public:
    ToneSender(double hz, WORD streamId) : m_hz(hz), m_streamId(streamId), m_encoder(CreateAudioEncoder(kDefaultAudioCodecType)) {}
    // The next 20 ms; `speech` sets the frame's voice flag.
    CObjPtr<CAvsMsg_AUDIO_STREAM> Next(bool speech = true)
    {
        float pcm[kToneSenderFrame];
        for (float& x : pcm)
            x = float(8000 * std::sin(2 * M_PI * m_hz * double(m_sample++) / kToneSenderRate));
        std::vector<BYTE> coded(size_t(m_encoder->CodedBytesPerFrame()));
        int kind = 0;
        m_encoder->Encode(pcm, coded.data(), &kind);
        CObjPtr<CAvsMsg_AUDIO_STREAM> m = new CAvsMsg_AUDIO_STREAM;
        m->m_wStreamId = m_streamId;
        m->m_bCodecId = BYTE(kDefaultAudioCodecType);
        m->m_dwTimestamp = m_time;
        m->m_bFrameFlags = speech ? 1 : 0;
        m->m_payload.Write(coded.data(), DWORD(coded.size()));
        m_time += 20;
        return m;
    }

private:
    double m_hz;
    WORD m_streamId;
    std::unique_ptr<CAudioEncoder> m_encoder;
    uint64_t m_sample = 0;
    DWORD m_time = 1000;
};
