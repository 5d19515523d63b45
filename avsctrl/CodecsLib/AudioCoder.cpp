#include "avsctrl/CodecsLib/AudioCoder.h"

#include "avsctrl/CodecsLib/AmrNBCodec.h"
#include "avsctrl/CodecsLib/G711Codec.h"
#include "avsctrl/CodecsLib/G7221Codec.h"
#include "avsctrl/CodecsLib/G729Codec.h"

#include <new>

CAudioCoder::CAudioCoder(int codecType, int sampleRate, int frameMs, int codedBytes)
    : m_frameDuration(frameMs), m_samplesPerFrame(sampleRate / 1000 * frameMs), m_codedBytesPerFrame(codedBytes),
      m_pcmBytesPerFrame(sampleRate / 1000 * frameMs * 2), m_samplesPerMs(sampleRate / 1000), m_codecType(codecType),
      m_pcmFormat(MakePcmMonoFormat(static_cast<DWORD>(sampleRate), 18))
{
}

CAudioEncoder* CreateAudioEncoder(int type)
{
    // Types 1, 2 and 3 name the 24 kbit/s transform codec, for which no free encoder exists here.
    switch (type) {
    case 0:
        return new (std::nothrow) CG711Encoder();
    case 4:
        return new (std::nothrow) CG729Encoder();
    case 5:
        return new (std::nothrow) CAmrNBEncoder();
    default:
        return nullptr;
    }
}

CAudioDecoder* CreateAudioDecoder(int type)
{
    // Type 2 is the 32 kHz form of the transform codec, which no free decoder plays.
    switch (type) {
    case 0:
        return new (std::nothrow) CG711Decoder();
    case 1:
        return new (std::nothrow) CG7221Decoder(1);
    case 3:
    case 8:
        return new (std::nothrow) CG722Decoder(type);
    case 4:
        return new (std::nothrow) CG729Decoder();
    case 5:
        return new (std::nothrow) CAmrNBDecoder();
    default:
        return nullptr;
    }
}

int16_t FloatToShort(float value)
{
    if (!(value == value)) // NaN: nothing sensible to round
        return 0;
    if (value >= 32767.0f)
        return 32767;
    if (value <= -32768.0f)
        return -32768;
    // In double the half is added exactly; truncation then rounds halves away from zero.
    const double v = static_cast<double>(value);
    return static_cast<int16_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

void FloatToShort(const float* in, int16_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = FloatToShort(in[i]);
}

void ShortToFloat(const int16_t* in, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

void FloatToStereoShort320(const float* in, int16_t* out)
{
    for (size_t i = 0; i < 320; ++i)
        out[2 * i] = out[2 * i + 1] = FloatToShort(in[i]);
}
