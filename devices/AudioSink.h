// A format converter between a device's format and the engine's 32 kHz mono format: frames go into
// an input ring, come out of an output ring, and are converted (first channel, rate, scale) in chunks
// of 10 ms (20 ms or 40 ms when a side runs at 22050 or 11025 Hz) on the way. Samples are 32-bit
// floats; format tag 1 marks the engine's 16-bit scale, any other tag the device scale -1..1.
#pragma once

#include "devices/CircularBuffer.h"
#include "platform/win/WaveFormat.h"

#include <vector>

inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 2;

struct SRC_STATE_tag;

class CAudioSink {
public:
    CAudioSink() = default;
    ~CAudioSink();
    CAudioSink(const CAudioSink&) = delete;
    CAudioSink& operator=(const CAudioSink&) = delete;

    // Sets the formats and empties both rings (200 ms each, holding at most 100 ms).
    void SetFormats(const WAVEFORMATEX& input, const WAVEFORMATEX& output);
    // Queues `frames` input frames; the count, or 0 when the ring had no storage or dropped old sound.
    DWORD PutData(const void* data, DWORD frames);
    // Up to `frames` output frames into `destination`; the number delivered. No destination or 0
    // frames: silence is reported in `flags` and `frames` returned.
    DWORD GetData(void* destination, DWORD frames, DWORD* flags);

private:
    void Free();

    CWMMCircularBuffer m_in;
    CWMMCircularBuffer m_out;
    WAVEFORMATEX m_inFormat;
    WAVEFORMATEX m_outFormat;
    std::vector<BYTE> m_inBlock;
    std::vector<BYTE> m_outBlock;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    SRC_STATE_tag* m_src = nullptr;
};
