#include "avsctrl/CodecsLib/G711Codec.h"

#include <algorithm>
#include <bit>

namespace {
constexpr int kClip = 8159;
constexpr int kBias = 33;
} // namespace

BYTE LinearToMuLaw(int16_t sample)
{
    // 14-bit value: the shift comes before the magnitude, so -1 stays -1 and codes as 0x7E.
    const int value = sample >> 2;
    const BYTE mask = value >= 0 ? 0xFF : 0x7F;
    int magnitude = value >= 0 ? value : -value;
    if (magnitude > kClip)
        magnitude = kClip;
    magnitude += kBias;
    // The segment ends are 0x3F, 0x7F, ... 0x1FFF: the segment is the top bit's position less 5.
    const int segment = std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude))) - 6);
    if (segment >= 8)
        return static_cast<BYTE>(0x7F ^ mask);
    return static_cast<BYTE>((segment << 4 | ((magnitude >> (segment + 1)) & 0x0F)) ^ mask);
}

int16_t MuLawToLinear(BYTE code)
{
    const int inverted = static_cast<BYTE>(~code);
    const int t = ((inverted & 0x0F) * 8 + 132) << ((inverted >> 4) & 7);
    return static_cast<int16_t>((code & 0x80) ? t - 132 : 132 - t);
}

CG711Encoder::CG711Encoder() : CAudioEncoder(0, 8000, 10, 80) {}

bool CG711Encoder::Encode(const float* samples, BYTE* out, int* kind)
{
    if (!samples || !out)
        return false;
    for (int i = 0; i < m_samplesPerFrame; ++i)
        out[i] = LinearToMuLaw(FloatToShort(samples[i]));
    if (kind)
        *kind = kAudioFrameSpeech;
    return true;
}

CG711Decoder::CG711Decoder() : CAudioDecoder(0, 8000, 10, 80) {}

bool CG711Decoder::Decode(const BYTE* in, int* kind, float* samples)
{
    if (!in || !samples)
        return false;
    for (int i = 0; i < m_samplesPerFrame; ++i)
        samples[i] = static_cast<float>(MuLawToLinear(in[i]));
    if (kind)
        *kind = kAudioFrameSpeech;
    return true;
}
