// G.729 (audio codec type 4) on bcg729: 8 kHz, 10 ms frames of 80 samples, 10 coded bytes. Voice
// activity detection stays off: every frame is a 10-byte speech frame, since the packets and the jitter
// buffer assume one fixed coded size.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

class CG729Encoder : public CAudioEncoder {
public:
    CG729Encoder();
    ~CG729Encoder() override;
    bool Encode(const float* samples, BYTE* out, int* kind) override;
    void Reset() override;

private:
    bcg729EncoderChannelContextStruct_struct* m_state = nullptr;
    int16_t m_pcm[80] = {};
};

class CG729Decoder : public CAudioDecoder {
public:
    CG729Decoder();
    ~CG729Decoder() override;
    bool Decode(const BYTE* in, int* kind, float* samples) override;
    void Reset() override;

private:
    bcg729DecoderChannelContextStruct_struct* m_state = nullptr;
    int16_t m_pcm[80] = {};
};
