#include "avsctrl/CodecsLib/YuvToRgb.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline BYTE Clamp8(int32_t v) { return static_cast<BYTE>(std::clamp<int32_t>(v, 0, 255)); }

// One pixel from its luma and twice its chroma differences.
inline void PackedPixel(BYTE* out, int y, int dU, int dV)
{
    const int32_t t = 19077 * (y - 16) + 8192;
    out[0] = Clamp8((t + 16525 * dU) >> 14);
    out[1] = Clamp8((t - 3209 * dU - 6660 * dV) >> 14);
    out[2] = Clamp8((t + 13075 * dV) >> 14);
}

// Byte positions of Y0, U, Y1, V within a 4-byte pair. Pairs `from` to the row's end, one at a time.
template <int kY0, int kU, int kY1, int kV>
void PackedRowTail(const BYTE* row, int from, int pairs, BYTE* out)
{
    const BYTE* p = row + 4 * from;
    out += 6 * from;
    for (int i = from; i < pairs; ++i, p += 4, out += 6) {
        const int u = p[kU], v = p[kV];
        const int un = i + 1 < pairs ? p[4 + kU] : u;
        const int vn = i + 1 < pairs ? p[4 + kV] : v;
        PackedPixel(out, p[kY0], 2 * (u - 128), 2 * (v - 128));
        PackedPixel(out + 3, p[kY1], u + un - 256, v + vn - 256);
    }
}

#if defined(__SSE2__)
// Eight pixels (four pairs) a step: the luma term and the chroma terms as pairs of 16-bit products summed
// into 32 bits, the same arithmetic as PackedPixel.
template <bool kUyvy>
int PackedRowSse2(const BYTE* row, int pairs, BYTE* out)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i y16 = _mm_set1_epi16(16);
    const __m128i c256 = _mm_set1_epi16(256);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i kLuma = _mm_set_epi16(8192, 19077, 8192, 19077, 8192, 19077, 8192, 19077);
    const __m128i kBlue = _mm_set_epi16(0, 16525, 0, 16525, 0, 16525, 0, 16525);
    const __m128i kGreen = _mm_set_epi16(-6660, -3209, -6660, -3209, -6660, -3209, -6660, -3209);
    const __m128i kRed = _mm_set_epi16(13075, 0, 13075, 0, 13075, 0, 13075, 0);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= pairs; i += 4, out += 24) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i));
        const __m128i y = _mm_sub_epi16(kUyvy ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, lowBytes), y16);
        const __m128i c = kUyvy ? _mm_and_si128(v, lowBytes) : _mm_srli_epi16(v, 8); // U0 V0 U1 V1 ...
        // The chroma of the pair after this group: the next group's first, or the last pair's own.
        uint32_t nextUv;
        if (i + 4 < pairs) {
            const BYTE* n = row + 4 * (i + 4);
            nextUv = kUyvy ? uint32_t(n[0]) | uint32_t(n[2]) << 16 : uint32_t(n[1]) | uint32_t(n[3]) << 16;
        } else {
            nextUv = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(c, 12)));
        }
        const __m128i cn = _mm_or_si128(_mm_srli_si128(c, 4), _mm_slli_si128(_mm_cvtsi32_si128(int(nextUv)), 12));
        const __m128i even = _mm_sub_epi16(_mm_add_epi16(c, c), c256);
        const __m128i odd = _mm_sub_epi16(_mm_add_epi16(c, cn), c256);
        __m128i planes[3][2];
        for (int half = 0; half < 2; ++half) {
            const __m128i uv = half ? _mm_unpackhi_epi32(even, odd) : _mm_unpacklo_epi32(even, odd);
            const __m128i ys = half ? _mm_unpackhi_epi16(y, one) : _mm_unpacklo_epi16(y, one);
            const __m128i t = _mm_madd_epi16(ys, kLuma);
            planes[0][half] = _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, kBlue)), 14);
            planes[1][half] = _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, kGreen)), 14);
            planes[2][half] = _mm_srai_epi32(_mm_add_epi32(t, _mm_madd_epi16(uv, kRed)), 14);
        }
        // Eight clamped bytes of each colour, then B G R 0 per pixel, then three bytes of each pixel.
        const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(planes[0][0], planes[0][1]), zero);
        const __m128i g8 = _mm_packus_epi16(_mm_packs_epi32(planes[1][0], planes[1][1]), zero);
        const __m128i r8 = _mm_packus_epi16(_mm_packs_epi32(planes[2][0], planes[2][1]), zero);
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i r0 = _mm_unpacklo_epi8(r8, zero);
        alignas(16) uint32_t px[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm_unpacklo_epi16(bg, r0));
        _mm_store_si128(reinterpret_cast<__m128i*>(px + 4), _mm_unpackhi_epi16(bg, r0));
        for (int k = 0; k < 4; ++k) {
            // Two pixels as six bytes of one little-endian word.
            const uint64_t two = uint64_t(px[2 * k]) | uint64_t(px[2 * k + 1]) << 24;
            std::memcpy(out + 6 * k, &two, 6);
        }
    }
    return i;
}
#endif

template <int kY0, int kU, int kY1, int kV>
void PackedToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes)
{
    if (sourceRowBytes < 4 || sourceEnd <= source)
        return;
    const int pairs = sourceRowBytes / 4;
    const ptrdiff_t rows = (sourceEnd - source) / sourceRowBytes;
    BYTE* out = destination;
    for (ptrdiff_t r = rows - 1; r >= 0; --r, out += 6 * pairs) {
        const BYTE* row = source + r * sourceRowBytes;
        int done = 0;
#if defined(__SSE2__)
        done = PackedRowSse2<kU == 0>(row, pairs, out);
#endif
        PackedRowTail<kY0, kU, kY1, kV>(row, done, pairs, out);
    }
}

} // namespace

void Yuy2ToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes)
{
    PackedToRgb24<0, 1, 2, 3>(source, destination, sourceEnd, sourceRowBytes);
}

void UyvyToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes)
{
    PackedToRgb24<1, 0, 3, 2>(source, destination, sourceEnd, sourceRowBytes);
}

void BuildYuvTables(YuvTables& tables)
{
    for (int i = 0; i < 256; ++i) {
        tables.t[0][i] = 9535 * (i - 16);
        tables.t[1][i] = 16531 * (i - 128);
        tables.t[2][i] = 3203 * (i - 128);
        tables.t[3][i] = 6660 * (i - 128);
        tables.t[4][i] = 13074 * (i - 128);
    }
}

void I420ToRgb24(const YuvTables& tables, BYTE* output, int outputStride, const BYTE* y, const BYTE* u,
                 const BYTE* v, int lumaStride, int chromaStride, int width, int height)
{
    const auto& T = tables.t;
    // Arithmetic shift by 13, then limited to 0..255.
    auto clamp = [](int32_t x) { return Clamp8(x >> 13); };
    for (int r = 0; r + 1 < height; r += 2) {
        const BYTE* cu = u + ptrdiff_t(r / 2) * chromaStride;
        const BYTE* cv = v + ptrdiff_t(r / 2) * chromaStride;
        for (int dy = 0; dy < 2; ++dy) {
            const BYTE* ly = y + ptrdiff_t(r + dy) * lumaStride;
            BYTE* out = output + ptrdiff_t(height - 1 - (r + dy)) * outputStride;
            for (int c = 0; c + 1 < width; c += 2) {
                const int32_t b = T[1][cu[c / 2]];
                const int32_t g = T[3][cv[c / 2]] + T[2][cu[c / 2]];
                const int32_t rr = T[4][cv[c / 2]];
                for (int dx = 0; dx < 2; ++dx, out += 3) {
                    const int32_t l = T[0][ly[c + dx]];
                    out[0] = clamp(l + b);
                    out[1] = clamp(l - g);
                    out[2] = clamp(l + rr);
                }
            }
        }
    }
}
