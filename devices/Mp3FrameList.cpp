#include "devices/Mp3FrameList.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kEncodeBufferBytes = 16384;
// Output up to this size is one frame of the default bit rate (32 kbps, padded) and is kept whole.
constexpr int32_t kWholeOutputBytes = 105;
// Most samples one frame can give on one channel (MPEG-1 Layer III).
constexpr size_t kMaxFrameSamples = 1152;

lame_global_flags* Lame(void* p) { return static_cast<lame_global_flags*>(p); }
hip_t Hip(void* p) { return static_cast<hip_t>(p); }

// The decoder reports damaged input on its own console channels; the list logs nothing.
void Quiet(const char*, va_list) {}

} // namespace

int32_t FindMp3FrameEnd(const BYTE* data, int32_t length)
{
    if (!data || length < 4)
        return 0;
    for (int32_t i = 0; i + 4 <= length; ++i) {
        if (data[i] != 0xFF)
            continue;
        const BYTE b1 = data[i + 1];
        if ((b1 & 0x0E) == 0)
            continue;
        if ((b1 & 0x12) != 0x12)
            return 0;
        const BYTE b2 = data[i + 2];
        const int index = b2 >> 4;
        if (index == 0 || index == 15 || (b2 & 0x0C) != 0)
            return 0;
        const int kbps = index <= 8 ? index * 8 : ((index & 7) + 4) * 16;
        const int64_t frame = int64_t(kbps) * 72000 / kMp3SampleRate + ((b2 >> 1) & 1);
        const int64_t end = i + frame;
        return end > length ? 0 : int32_t(end);
    }
    return 0;
}

Mp3FrameNode* CMp3FrameList::Append(const BYTE* data, int32_t length)
{
    if (length < 0)
        return nullptr;
    void* mem = ::operator new(sizeof(Mp3FrameNode) + size_t(length), std::nothrow);
    if (!mem)
        return nullptr;
    auto* node = new (mem) Mp3FrameNode;
    node->nLength = length;
    if (data && length > 0)
        std::memcpy(node->Data(), data, size_t(length));
    if (m_pTail)
        m_pTail->pNext = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_nCount;
    return node;
}

void CMp3FrameList::Clear()
{
    for (Mp3FrameNode* n = m_pHead; n;) {
        Mp3FrameNode* next = n->pNext;
        n->~Mp3FrameNode();
        ::operator delete(n);
        n = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
}

void CMp3FrameList::RemoveHead()
{
    Mp3FrameNode* n = m_pHead;
    if (!n)
        return;
    m_pHead = n->pNext;
    if (!m_pHead)
        m_pTail = nullptr;
    --m_nCount;
    n->~Mp3FrameNode();
    ::operator delete(n);
}

void CMp3FrameList::CreateEncoder()
{
    if (m_pEncoder)
        return;
    lame_global_flags* gf = lame_init();
    if (!gf)
        return;
    lame_set_in_samplerate(gf, kMp3SampleRate);
    lame_set_mode(gf, MONO);
    lame_set_num_channels(gf, 1);
    lame_set_errorf(gf, Quiet);
    lame_set_debugf(gf, Quiet);
    lame_set_msgf(gf, Quiet);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return;
    }
    m_pEncoder = gf;
}

void CMp3FrameList::InitCodecs()
{
    if (!m_pDecoder) {
        hip_t hip = hip_decode_init();
        if (hip) {
            hip_set_errorf(hip, Quiet);
            hip_set_debugf(hip, Quiet);
            hip_set_msgf(hip, Quiet);
        }
        m_pDecoder = hip;
    }
    CreateEncoder();
}

void CMp3FrameList::EncodeBlock(const int16_t* samples)
{
    CreateEncoder();
    if (!m_pEncoder || !samples)
        return;
    BYTE out[kEncodeBufferBytes];
    // LAME takes non-const inputs but only reads them.
    auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(samples));
    const int encoded = lame_encode_buffer(Lame(m_pEncoder), pcm, pcm, kMp3BlockSamples, out, kEncodeBufferBytes);
    if (encoded < 0)
        return;
    // Flushed without ending the stream: the encoder keeps its look-ahead, so the frame carries this
    // block's sound rather than the start-up padding of a fresh stream.
    const int flushed = lame_encode_flush_nogap(Lame(m_pEncoder), out + encoded, kEncodeBufferBytes - encoded);
    if (flushed < 0)
        return;
    int32_t total = encoded + flushed;
    if (total > kWholeOutputBytes) {
        const int32_t end = FindMp3FrameEnd(out, total);
        if (end == 0)
            return;
        total = end;
    }
    Append(out, total);
}

// One feed (or, without data, one drain) of the decoder. The decoder gives at most one frame a
// call here, so its output is bounded; every frame the feed holds is taken, and what does not fit
// the caller's buffer is dropped.
int32_t CMp3FrameList::Decode(const BYTE* data, int32_t length, int16_t* pcm, size_t capacity)
{
    short left[kMaxFrameSamples];
    short right[kMaxFrameSamples];
    auto* in = const_cast<unsigned char*>(data);
    int32_t total = 0;
    size_t written = 0;
    for (int r = hip_decode1(Hip(m_pDecoder), in, size_t(length), left, right);; 
         r = hip_decode1(Hip(m_pDecoder), nullptr, 0, left, right)) {
        if (r < 0)
            return total > 0 ? total : r;
        if (r == 0)
            return total;
        const size_t n = std::min(size_t(r), capacity - written);
        if (pcm && n > 0)
            std::memcpy(pcm + written, left, n * sizeof(int16_t));
        written += n;
        total = int32_t(written);
        if (written == capacity)
            return total;
    }
}

int32_t CMp3FrameList::DecodeFrame(const Mp3FrameNode* node, int16_t* pcm, size_t capacity)
{
    InitCodecs();
    if (!m_pDecoder || !node || !pcm || capacity == 0)
        return -1;
    int32_t r = Decode(node->Data(), node->nLength, pcm, capacity);
    int tries = 0;
    while (r == 0) {
        r = Decode(nullptr, 0, pcm, capacity);
        if (r != 0 || tries > 1)
            break;
        r = Decode(node->Data(), node->nLength, pcm, capacity);
        ++tries;
    }
    return r;
}

void CMp3FrameList::FreeDecoder()
{
    if (m_pDecoder) {
        hip_decode_exit(Hip(m_pDecoder));
        m_pDecoder = nullptr;
    }
}

void CMp3FrameList::Close()
{
    Clear();
    if (m_pEncoder) {
        lame_close(Lame(m_pEncoder));
        m_pEncoder = nullptr;
    }
    FreeDecoder();
}
