// G.711 mu-law (audio codec type 0): 8 kHz, 10 ms frames of 80 samples, one byte a sample.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"

// One 16-bit sample to its mu-law byte, and back.
BYTE LinearToMuLaw(int16_t sample);
int16_t MuLawToLinear(BYTE code);

class CG711Encoder : public CAudioEncoder {
public:
    CG711Encoder();
    bool Encode(const float* samples, BYTE* out, int* kind) override;
};

class CG711Decoder : public CAudioDecoder {
public:
    CG711Decoder();
    bool Decode(const BYTE* in, int* kind, float* samples) override;
};
