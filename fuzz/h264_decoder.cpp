// An H.264 byte stream into the software decoder. The first byte picks the output format (its value
// modulo 6: I420, YV12, RGB24, RGB32, YUY2, UYVY) and the largest cut (bits 3-7, x 64 bytes, at least 1);
// the rest is the stream, fed in cuts of that size: once as a stream in pieces, once with every cut taken
// as a whole coded picture. After every picture the whole output buffer is read.
#include "avsctrl/CodecsLib/H264Codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    BITMAPINFOHEADER out;
    out.biBitCount = 12;
    switch (data[0] % 6) {
    case 0:
        out.biCompression = kFourCC_I420;
        break;
    case 1:
        out.biCompression = kFourCC_YV12;
        break;
    case 2:
        out = MakeRGB24Header(16, 16);
        break;
    case 3:
        out = MakeRGB24Header(16, 16);
        out.biBitCount = 32;
        break;
    case 4:
        out.biCompression = kFourCC_YUY2;
        out.biBitCount = 16;
        break;
    default:
        out.biCompression = kFourCC_UYVY;
        out.biBitCount = 16;
        break;
    }
    const size_t cut = std::max<size_t>(1, size_t(data[0] >> 3) * 64);
    for (const bool pieces : {true, false}) {
        CH264Decoder dec;
        dec.SetStreamInPieces(pieces);
        if (!dec.Init(&out))
            std::abort();
        for (size_t pos = 1; pos < size;) {
            const size_t n = std::min(cut, size - pos);
            if (dec.Decode(data + pos, DWORD(n))) {
                const BYTE* p = dec.GetOutputBuffer();
                const int bytes = dec.GetOutputSize();
                if (!p || bytes <= 0 || dec.GetWidth() > CH264Decoder::kMaxSide ||
                    dec.GetHeight() > CH264Decoder::kMaxSide)
                    std::abort();
                unsigned sum = 0;
                for (int i = 0; i < bytes; ++i)
                    sum += p[i];
                (void)sum;
            }
            pos += n;
        }
    }
    return 0;
}
