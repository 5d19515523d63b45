// AMR-NB (audio codec type 5) on opencore-amrnb: 8 kHz, 20 ms frames of 160 samples, mode 12.2 kbit/s,
// storage format (one header byte and 31 bytes of speech bits). Discontinuous transmission is off.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"

class CAmrNBEncoder : public CAudioEncoder {
public:
    CAmrNBEncoder();
    ~CAmrNBEncoder() override;
    bool Encode(const float* samples, BYTE* out, int* kind) override;
    void Reset() override;

private:
    void* m_state = nullptr;
    int16_t m_pcm[160] = {};
};

class CAmrNBDecoder : public CAudioDecoder {
public:
    CAmrNBDecoder();
    ~CAmrNBDecoder() override;
    bool Decode(const BYTE* in, int* kind, float* samples) override;
    void Reset() override;
    // The library's own concealment of a lost speech frame.
    bool Conceal(float* samples) override;

private:
    void* m_state = nullptr;
    int16_t m_pcm[160] = {};
};

// The frame type of a storage-format header byte (bits 3-6); 8 is a silence description.
inline int AmrFrameType(BYTE header) { return (header >> 3) & 0x0F; }
