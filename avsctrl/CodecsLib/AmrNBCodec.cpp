#include "avsctrl/CodecsLib/AmrNBCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

namespace {
constexpr int kCodedBytes = 32;
constexpr int kSidFrameType = 8;
} // namespace

CAmrNBEncoder::CAmrNBEncoder() : CAudioEncoder(5, 8000, 20, kCodedBytes) { m_state = Encoder_Interface_init(0); }

CAmrNBEncoder::~CAmrNBEncoder()
{
    if (m_state)
        Encoder_Interface_exit(m_state);
}

void CAmrNBEncoder::Reset()
{
    if (m_state)
        Encoder_Interface_exit(m_state);
    m_state = Encoder_Interface_init(0);
}

bool CAmrNBEncoder::Encode(const float* samples, BYTE* out, int* kind)
{
    if (!m_state || !samples || !out)
        return false;
    FloatToShort(samples, m_pcm, 160);
    // The library writes up to one header byte and 31 bytes of 12.2 kbit/s speech bits; a buffer of its
    // own keeps a shorter answer from leaving stale bytes in the caller's frame.
    unsigned char coded[64] = {};
    const int n = Encoder_Interface_Encode(m_state, MR122, m_pcm, coded, 0);
    if (n != kCodedBytes)
        return false;
    for (int i = 0; i < kCodedBytes; ++i)
        out[i] = coded[i];
    if (kind)
        *kind = AmrFrameType(coded[0]) == kSidFrameType ? kAudioFrameSid : kAudioFrameSpeech;
    return true;
}

CAmrNBDecoder::CAmrNBDecoder() : CAudioDecoder(5, 8000, 20, kCodedBytes) { m_state = Decoder_Interface_init(); }

CAmrNBDecoder::~CAmrNBDecoder()
{
    if (m_state)
        Decoder_Interface_exit(m_state);
}

void CAmrNBDecoder::Reset()
{
    if (m_state)
        Decoder_Interface_exit(m_state);
    m_state = Decoder_Interface_init();
}

bool CAmrNBDecoder::Decode(const BYTE* in, int* kind, float* samples)
{
    if (!m_state || !in || !samples)
        return false;
    if (kind)
        *kind = AmrFrameType(in[0]) == kSidFrameType ? kAudioFrameSid : kAudioFrameSpeech;
    // The library reads the header and at most the 31 bytes of the largest mode after it, all inside
    // the 32-byte frame.
    Decoder_Interface_Decode(m_state, in, m_pcm, 0);
    ShortToFloat(m_pcm, samples, 160);
    return true;
}

bool CAmrNBDecoder::Conceal(float* samples)
{
    if (!m_state || !samples)
        return false;
    // A bad 12.2 kbit/s speech frame: the library fills it from the speech it decoded last and moves
    // its predictors on, reading no more of the frame than the header that names the mode.
    static constexpr unsigned char kLostSpeech[kCodedBytes] = {0x3C};
    Decoder_Interface_Decode(m_state, kLostSpeech, m_pcm, 1);
    ShortToFloat(m_pcm, samples, 160);
    return true;
}
