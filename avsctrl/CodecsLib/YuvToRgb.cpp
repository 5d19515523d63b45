#include "avsctrl/CodecsLib/YuvToRgb.h"

#include <algorithm>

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

// Byte positions of Y0, U, Y1, V within a 4-byte pair.
template <int kY0, int kU, int kY1, int kV>
void PackedToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes)
{
    if (sourceRowBytes < 4 || sourceEnd <= source)
        return;
    const int pairs = sourceRowBytes / 4;
    const ptrdiff_t rows = (sourceEnd - source) / sourceRowBytes;
    BYTE* out = destination;
    for (ptrdiff_t r = rows - 1; r >= 0; --r) {
        const BYTE* p = source + r * sourceRowBytes;
        for (int i = 0; i < pairs; ++i, p += 4, out += 6) {
            const int u = p[kU], v = p[kV];
            const int un = i + 1 < pairs ? p[4 + kU] : u;
            const int vn = i + 1 < pairs ? p[4 + kV] : v;
            PackedPixel(out, p[kY0], 2 * (u - 128), 2 * (v - 128));
            PackedPixel(out + 3, p[kY1], u + un - 256, v + vn - 256);
        }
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
