// Speech codec wrappers: one interface for every audio codec of a call. An encoder turns one frame of
// float samples (on the 16-bit scale) into one coded frame, a decoder turns one coded frame back.
#pragma once

#include "platform/win/WaveFormat.h"
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>

// The audio codec type a call starts with: AMR-NB 12.2, the one codec with 20 ms frames that this
// program can both encode and decode (one frame per 20 ms packet, as the audio parity rebuild expects).
inline constexpr int kDefaultAudioCodecType = 5;

// Frame kinds handed in and out of Encode and Decode.
enum AudioFrameKind : int {
    kAudioFrameNone = 0,   // nothing to send
    kAudioFrameSpeech = 1, // a coded speech frame
    kAudioFrameSid = 2,    // a silence description (comfort noise)
    kAudioFrameLost = 3,   // decoders only: the frame is missing, conceal it
};

class CAudioCoder {
public:
    virtual ~CAudioCoder() = default;

    int FrameDuration() const { return m_frameDuration; }
    int SamplesPerFrame() const { return m_samplesPerFrame; }
    int CodedBytesPerFrame() const { return m_codedBytesPerFrame; }
    int PcmBytesPerFrame() const { return m_pcmBytesPerFrame; }
    int SamplesPerMs() const { return m_samplesPerMs; }
    int CodecType() const { return m_codecType; }
    const WAVEFORMATEX& PcmFormat() const { return m_pcmFormat; }

protected:
    CAudioCoder(int codecType, int sampleRate, int frameMs, int codedBytes);

    int m_frameDuration = 20;
    int m_samplesPerFrame = 0;
    int m_codedBytesPerFrame = 0;
    int m_pcmBytesPerFrame = 0;
    int m_samplesPerMs = 0;
    int m_codecType = 0;
    WAVEFORMATEX m_pcmFormat;
};

class CAudioEncoder : public CAudioCoder {
public:
    // Codes exactly SamplesPerFrame() floats into exactly CodedBytesPerFrame() bytes.
    virtual bool Encode(const float* samples, BYTE* out, int* kind) = 0;
    virtual void Reset() {}

protected:
    using CAudioCoder::CAudioCoder;
};

class CAudioDecoder : public CAudioCoder {
public:
    // Reads one coded frame of CodedBytesPerFrame() bytes and writes SamplesPerFrame() floats.
    virtual bool Decode(const BYTE* in, int* kind, float* samples) = 0;
    virtual void Reset() {}
    // A frame that never arrived, filled by the codec itself (SamplesPerFrame() floats): a codec that
    // predicts each frame from the ones before has to step over the gap, or the frames after it decode
    // from a state the sender never had. False, writing nothing, for a codec that leaves lost frames
    // to the caller's concealment.
    virtual bool Conceal(float* /*samples*/) { return false; }

protected:
    using CAudioCoder::CAudioCoder;
};

// A new coder for the audio codec type, owned by the caller; null for a type that has none here.
CAudioEncoder* CreateAudioEncoder(int type);
CAudioDecoder* CreateAudioDecoder(int type);

// ---- Sample helpers ------------------------------------------------------------------------------

// One float to 16-bit: nearest whole number, halves away from zero, saturated to -32768..32767.
int16_t FloatToShort(float value);
void FloatToShort(const float* in, int16_t* out, size_t count);
// 16-bit to float by plain conversion.
void ShortToFloat(const int16_t* in, float* out, size_t count);
// 320 floats to 320 interleaved stereo pairs, both channels equal.
void FloatToStereoShort320(const float* in, int16_t* out);
