#include "avsctrl/CodecsLib/G729Codec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

CG729Encoder::CG729Encoder() : CAudioEncoder(4, 8000, 10, 10) { m_state = initBcg729EncoderChannel(0); }

CG729Encoder::~CG729Encoder()
{
    if (m_state)
        closeBcg729EncoderChannel(m_state);
}

void CG729Encoder::Reset()
{
    if (m_state)
        closeBcg729EncoderChannel(m_state);
    m_state = initBcg729EncoderChannel(0);
}

bool CG729Encoder::Encode(const float* samples, BYTE* out, int* kind)
{
    if (!m_state || !samples || !out)
        return false;
    FloatToShort(samples, m_pcm, 80);
    // The coder writes at most one speech frame; SID and untransmitted frames need VAD, which is off.
    uint8_t coded[10] = {};
    uint8_t length = 0;
    bcg729Encoder(m_state, m_pcm, coded, &length);
    if (length != 10)
        return false;
    for (int i = 0; i < 10; ++i)
        out[i] = coded[i];
    if (kind)
        *kind = kAudioFrameSpeech;
    return true;
}

CG729Decoder::CG729Decoder() : CAudioDecoder(4, 8000, 10, 10) { m_state = initBcg729DecoderChannel(); }

CG729Decoder::~CG729Decoder()
{
    if (m_state)
        closeBcg729DecoderChannel(m_state);
}

void CG729Decoder::Reset()
{
    if (m_state)
        closeBcg729DecoderChannel(m_state);
    m_state = initBcg729DecoderChannel();
}

bool CG729Decoder::Decode(const BYTE* in, int* kind, float* samples)
{
    if (!m_state || !in || !samples)
        return false;
    // Every frame is decoded as a 10-byte speech frame; the kind handed in is not read.
    bcg729Decoder(m_state, in, 10, 0, 0, 0, m_pcm);
    ShortToFloat(m_pcm, samples, 80);
    return true;
}
