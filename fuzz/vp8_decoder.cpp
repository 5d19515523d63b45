// VP8 frames into the decoder. The first byte picks the output (bit 0: RGB24 or I420) and, in bits 1-7,
// the length of the first frame; the rest is cut into frames of that length (at least 1 byte).
#include "avsctrl/CodecsLib/VP8Codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CVP8Decoder dec;
    const BITMAPINFOHEADER out = (data[0] & 1) ? MakeRGB24Header(0, 0) : MakeVideoHeader(kFourCC_I420, 0, 0, 12);
    if (!dec.Init(&out))
        std::abort();
    const size_t cut = std::max<size_t>(1, size_t(data[0] >> 1) * 16);
    for (size_t pos = 1; pos < size;) {
        const size_t n = std::min(cut, size - pos);
        if (dec.Decode(data + pos, DWORD(n))) {
            const BITMAPINFOHEADER* f = dec.GetOutputFormat();
            if (f->biWidth > CVP8Decoder::kMaxSide || f->biHeight > CVP8Decoder::kMaxSide || !dec.GetOutputBuffer())
                std::abort();
            unsigned sum = 0;
            for (int i = 0; i < dec.GetOutputSize(); ++i)
                sum += dec.GetOutputBuffer()[i];
            (void)sum;
        }
        pos += n;
    }
    return 0;
}
