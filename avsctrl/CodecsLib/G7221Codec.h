// Decoders of the 24 kbit/s transform codec (G.722.1 at 16 kHz, 14 regions): audio codec type 1
// (CG7221Decoder) and types 3 and 8 (CG722Decoder, which adds lost-frame recovery). A frame is 60 bytes,
// 20 ms, 320 samples. They run on libavcodec's "siren" decoder; no free encoder exists, so no encoder
// class is built, and the 32 kHz form (type 2) has no decoder either.
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// One libavcodec siren decoder. The codec's 480 bits are thirty 16-bit words, each word's first bit in
// its top bit, stored least significant byte first; libavcodec reads bytes from their top bit, so each
// byte pair is swapped on the way in.
class CSirenFrameDecoder {
public:
    static constexpr int kFrameBytes = 60;
    static constexpr int kFrameSamples = 320;

    CSirenFrameDecoder();
    ~CSirenFrameDecoder();
    CSirenFrameDecoder(const CSirenFrameDecoder&) = delete;
    CSirenFrameDecoder& operator=(const CSirenFrameDecoder&) = delete;

    bool IsReady() const { return m_ctx && m_frame && m_packet; }
    // Decodes one frame into 320 floats on the 16-bit scale.
    bool Decode(const BYTE* frame, float* samples);
    // Conceals one missing frame with the decoder's own erasure handling: the last good frame's
    // spectrum once, then silence.
    bool DecodeLost(float* samples);
    void Reset();

private:
    bool Open();
    void Close();
    bool Run(const BYTE* wireFrame, float* samples);

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

// Type 1: decodes frames of kind 1 and 2 only.
class CG7221Decoder : public CAudioDecoder {
public:
    explicit CG7221Decoder(int type);
    bool Decode(const BYTE* in, int* kind, float* samples) override;
    void Reset() override { m_siren.Reset(); }

private:
    CSirenFrameDecoder m_siren;
};

// Types 3 and 8: a recovery counter lets one lost frame be concealed and then asks for 100 ms of
// received frames before the next.
class CG722Decoder : public CAudioDecoder {
public:
    explicit CG722Decoder(int type);
    bool Decode(const BYTE* in, int* kind, float* samples) override;
    void Reset() override;
    int RecoveryCounter() const { return m_recovery; }

private:
    CSirenFrameDecoder m_siren;
    int m_recovery = 5;
};
