#include "avsctrl/CodecsLib/G7221Codec.h"

#include "avsctrl/CodecsLib/LibavLog.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

// A frame that the decoder reads as a transmission error: region 0 at its lowest power, every further
// region 12 steps lower (down to the floor), rate control 0, and filler bits of 0, which a good frame
// never has. The decoder then repeats the
// spectrum of the last good frame (and forgets it, so a second one in a row is silence).
// Written in the wire order (16-bit words, least significant byte first).
constexpr BYTE kErasureFrame[CSirenFrameDecoder::kFrameBytes] = {
    0x04, 0x04, 0x2C, 0x94, 0xCF, 0xB7, 0xCB, 0x8E, 0x8A, 0x60, 0xFA, 0xC1, 0x4B, 0xDF, 0x17,
    0xDC, 0x90, 0x7D, 0x73, 0x22, 0x00, 0xC0, // rate control 0, then filler bits of 0
};

} // namespace

CSirenFrameDecoder::CSirenFrameDecoder() { Open(); }

CSirenFrameDecoder::~CSirenFrameDecoder() { Close(); }

bool CSirenFrameDecoder::Open()
{
    RouteLibavLog();
    const AVCodec* codec = avcodec_find_decoder_by_name("siren");
    if (!codec)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_packet) {
        Close();
        return false;
    }
    m_ctx->sample_rate = 16000;
    m_ctx->bit_rate = 24000;
    m_ctx->ch_layout.nb_channels = 1;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

void CSirenFrameDecoder::Close()
{
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

void CSirenFrameDecoder::Reset()
{
    Close();
    Open();
}

bool CSirenFrameDecoder::Run(const BYTE* wireFrame, float* samples)
{
    if (!IsReady() || !wireFrame || !samples)
        return false;
    av_packet_unref(m_packet);
    if (av_new_packet(m_packet, kFrameBytes) < 0)
        return false;
    for (int i = 0; i < kFrameBytes; i += 2) {
        m_packet->data[i] = wireFrame[i + 1];
        m_packet->data[i + 1] = wireFrame[i];
    }
    if (avcodec_send_packet(m_ctx, m_packet) < 0) {
        av_packet_unref(m_packet);
        return false;
    }
    av_packet_unref(m_packet);
    bool ok = false;
    // One packet gives at most one frame; drain whatever came so the next send finds the decoder empty.
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        if (!ok && m_frame->nb_samples == kFrameSamples && m_frame->format == AV_SAMPLE_FMT_FLT) {
            const float* pcm = reinterpret_cast<const float*>(m_frame->data[0]);
            for (int i = 0; i < kFrameSamples; ++i)
                samples[i] = pcm[i] * 32768.0f;
            ok = true;
        }
        av_frame_unref(m_frame);
    }
    return ok;
}

bool CSirenFrameDecoder::Decode(const BYTE* frame, float* samples) { return Run(frame, samples); }

bool CSirenFrameDecoder::DecodeLost(float* samples) { return Run(kErasureFrame, samples); }

CG7221Decoder::CG7221Decoder(int type) : CAudioDecoder(type, 16000, 20, CSirenFrameDecoder::kFrameBytes) {}

bool CG7221Decoder::Decode(const BYTE* in, int* kind, float* samples)
{
    if (!kind || (*kind != kAudioFrameSpeech && *kind != kAudioFrameSid))
        return false;
    return m_siren.Decode(in, samples);
}

CG722Decoder::CG722Decoder(int type) : CAudioDecoder(type, 16000, 20, CSirenFrameDecoder::kFrameBytes) {}

void CG722Decoder::Reset()
{
    m_siren.Reset();
    m_recovery = 5;
}

bool CG722Decoder::Decode(const BYTE* in, int* kind, float* samples)
{
    if (!kind)
        return false;
    bool ok = false;
    if (*kind == kAudioFrameSpeech) {
        ok = m_siren.Decode(in, samples);
    } else if (*kind == kAudioFrameLost && m_recovery == 0) {
        m_recovery = 100 / m_frameDuration;
        ok = m_siren.DecodeLost(samples);
    } else {
        if (*kind == kAudioFrameSid && m_recovery > 0)
            --m_recovery;
        return false;
    }
    if (m_recovery > 0)
        --m_recovery;
    return ok;
}
