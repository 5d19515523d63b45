// Sound of video messages and recordings kept as a list of MP3 frames (MPEG-2 Layer III, 22050 Hz,
// mono), one frame a node, with LAME as encoder and LAME's mpglib as decoder.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Samples in one block handed to EncodeBlock, and in one MPEG-2 Layer III frame.
constexpr int32_t kMp3BlockSamples = 576;
constexpr int32_t kMp3SampleRate = 22050;

// Offset from `data` of the end of the first MPEG-2 Layer III 22050 Hz frame found in the `length`
// bytes; 0 when none is found or it does not fit. Reads nothing outside the range.
int32_t FindMp3FrameEnd(const BYTE* data, int32_t length);

// One node: one allocation holding the link, the length and the bytes.
struct Mp3FrameNode {
    Mp3FrameNode* pNext = nullptr;
    int32_t nLength = 0;

    BYTE* Data() { return reinterpret_cast<BYTE*>(this + 1); }
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(this + 1); }
};

class CMp3FrameList {
public:
    // Play time of one node made by EncodeBlock, in milliseconds.
    static constexpr double kNodeMs = 576000.0 / 22050.0;

    CMp3FrameList() = default;
    ~CMp3FrameList() { Close(); }
    CMp3FrameList(const CMp3FrameList&) = delete;
    CMp3FrameList& operator=(const CMp3FrameList&) = delete;

    // Adds a node holding a copy of `length` bytes of `data` (left for the caller to fill when data
    // is null). Null when memory runs out or the length is negative; the list is then unchanged.
    Mp3FrameNode* Append(const BYTE* data, int32_t length);
    // Frees every node; encoder and decoder stay.
    void Clear();
    // Frees the first node (the list used as a queue).
    void RemoveHead();
    void InitCodecs();
    // Frees the decoder; the next decode starts a fresh one.
    void FreeDecoder();
    // Encodes 576 mono samples into one frame and appends it; a failed encode appends nothing.
    void EncodeBlock(const int16_t* samples);
    // Decodes the node into at most `capacity` mono samples; the decoder's sample count (capped to
    // the capacity), 0 when nothing came out, negative on a decoder error.
    int32_t DecodeFrame(const Mp3FrameNode* node, int16_t* pcm, size_t capacity);
    void Close();

    Mp3FrameNode* Head() const { return m_pHead; }
    Mp3FrameNode* Tail() const { return m_pTail; }
    int32_t Count() const { return m_nCount; }
    bool HasEncoder() const { return m_pEncoder != nullptr; }
    bool HasDecoder() const { return m_pDecoder != nullptr; }

private:
    void CreateEncoder();
    int32_t Decode(const BYTE* data, int32_t length, int16_t* pcm, size_t capacity);

    Mp3FrameNode* m_pHead = nullptr;
    Mp3FrameNode* m_pTail = nullptr;
    int32_t m_nCount = 0;
    void* m_pEncoder = nullptr; // lame_global_flags*
    void* m_pDecoder = nullptr; // hip_t
};
