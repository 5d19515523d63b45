// Erasure codes of the media streams: the Reed-Solomon code over GF(2^8) (a systematic code made from a
// Vandermonde matrix, byte for byte the code the zfec library computes) that protects video, and the
// plain XOR parity of the audio parity packets.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One erasure code: K data blocks of equal size give N - K check blocks; any K of the N blocks give the
// K data blocks back.
class ErrorCorrectionAlgorithm {
public:
    virtual ~ErrorCorrectionAlgorithm() = default;

    // data: K block pointers; checks: N - K output blocks. Check block j gets code block K + j.
    virtual bool encode(const std::vector<const BYTE*>& data, const std::vector<BYTE*>& checks) = 0;
    // blocks and their block numbers (0..K-1 data, K..N-1 check) in the same order; outputs: at least
    // N - K buffers. The missing data blocks, ascending, go into the outputs in order; `missing` gets
    // every block number 0..N-1 that was not given, ascending.
    virtual bool decode(const std::vector<const BYTE*>& blocks, const std::vector<int>& indices,
                        const std::vector<BYTE*>& outputs, std::vector<int>& missing) = 0;
};

// The shared code record of one (k, n): the n x k encoding matrix whose first k rows are the identity.
class CFecCode : public CAObject {
public:
    static constexpr DWORD FEC_MAGIC = 0xFECC0DEC;

    CFecCode(WORD k, WORD n);
    ~CFecCode() override;

    WORD K() const { return m_k; }
    WORD N() const { return m_n; }
    const BYTE* Row(int r) const { return m_encMatrix.data() + size_t(r) * m_k; }
    const std::vector<BYTE>& Matrix() const { return m_encMatrix; }

private:
    DWORD Magic() const;

    DWORD m_magic = 0;
    WORD m_k = 0;
    WORD m_n = 0;
    std::vector<BYTE> m_encMatrix;
};

class ZfecAlgorithm : public virtual ErrorCorrectionAlgorithm {
public:
    // k and n - k at most 255; CreateErrorCorrectionAlgorithm checks the arguments.
    ZfecAlgorithm(WORD n, WORD k, DWORD symbolSize);

    bool encode(const std::vector<const BYTE*>& data, const std::vector<BYTE*>& checks) override;
    bool decode(const std::vector<const BYTE*>& blocks, const std::vector<int>& indices,
                const std::vector<BYTE*>& outputs, std::vector<int>& missing) override;

    WORD GetN() const { return m_n; }
    WORD GetK() const { return m_k; }
    DWORD GetSymbolSize() const { return m_symbolSize; }
    // The shared record this code works with (tests compare them).
    const CFecCode* GetCode() const { return m_code.Get(); }

    // The cache key of a configuration.
    static DWORD CacheKey(WORD n, WORD k, DWORD symbolSize)
    {
        return ((DWORD(n) << 8 | k) << 16) | (symbolSize & 0xFF);
    }

private:
    WORD m_n;
    WORD m_k;
    DWORD m_symbolSize;
    CObjPtr<CFecCode> m_code;
    // Working arrays of one call: block pointers and numbers in and out.
    std::array<const BYTE*, 255> m_inBlocks{};
    std::array<int, 255> m_inIndices{};
    std::array<BYTE*, 255> m_outBlocks{};
    std::array<int, 255> m_outIndices{};
    std::array<const BYTE*, 255> m_srcBlocks{};
    std::array<int, 255> m_srcIndices{};
    std::vector<BYTE> m_decodeMatrix;
};

// A new code for (n, k, symbol size), deleted by the caller; null unless n > k (and k >= 1, n <= 255).
ErrorCorrectionAlgorithm* CreateErrorCorrectionAlgorithm(int n, int k, DWORD symbolSize);

// Frees every cached code record: codes made before keep theirs until they are deleted, later codes
// make new ones.
void ReleaseFecCodes();

// Allows or forbids the vector form of the block arithmetic (SSSE3 nibble tables, used where the
// processor has them); both give the same bytes. Returns the former setting. Tests run both forms.
bool AllowFecVectorCode(bool allow);

// The number of records in the cache (tests).
size_t FecCodeCacheSize();

// Byte-wise XOR of 2 to 5 equal-size buffers.
struct XorParity {
    int count = 0;
    const BYTE* inputs[5] = {};
    DWORD length = 0;
    BYTE* output = nullptr;

    // Writes the XOR of the `count` inputs over `length` bytes into output; false, writing nothing, for a
    // count outside 2..5. Inline: audio parity packets are short, and a call costs as much as the work.
    bool Compute();
};

namespace xor_parity_detail {

// XOR of N buffers with N fixed, so every step unrolls over the inputs: 32 bytes a step (two 16-byte
// vectors on x86) and one 16-byte step, then 8-byte words, then single bytes. All inputs at a position
// are read before the output there is written, so the output may be one of the inputs.
template <int N>
inline void XorBuffers(const BYTE* const* inputs, DWORD length, BYTE* out)
{
    // Local copies of the pointers: a byte store could otherwise change them, forcing a reload per step.
    const BYTE* in[N];
    for (int i = 0; i < N; i++)
        in[i] = inputs[i];
    size_t pos = 0;
#if defined(__SSE2__)
    for (; pos + 32 <= length; pos += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + pos));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + pos + 16));
        for (int i = 1; i < N; i++) {
            a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + pos)));
            b = _mm_xor_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + pos + 16)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pos), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pos + 16), b);
    }
    if (pos + 16 <= length) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + pos));
        for (int i = 1; i < N; i++)
            a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + pos)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pos), a);
        pos += 16;
    }
#endif
    // Loads and stores through memcpy keep any alignment.
    for (; pos + 8 <= length; pos += 8) {
        uint64_t acc;
        std::memcpy(&acc, in[0] + pos, 8);
        for (int i = 1; i < N; i++) {
            uint64_t v;
            std::memcpy(&v, in[i] + pos, 8);
            acc ^= v;
        }
        std::memcpy(out + pos, &acc, 8);
    }
    for (; pos < length; pos++) {
        BYTE acc = in[0][pos];
        for (int i = 1; i < N; i++)
            acc ^= in[i][pos];
        out[pos] = acc;
    }
}

} // namespace xor_parity_detail

inline bool XorParity::Compute()
{
    if (count < 2 || count > 5 || !output)
        return false;
    for (int i = 0; i < count; i++)
        if (!inputs[i])
            return false;
    using xor_parity_detail::XorBuffers;
    switch (count) {
    case 2: XorBuffers<2>(inputs, length, output); break;
    case 3: XorBuffers<3>(inputs, length, output); break;
    case 4: XorBuffers<4>(inputs, length, output); break;
    default: XorBuffers<5>(inputs, length, output); break;
    }
    return true;
}
