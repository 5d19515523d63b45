// VP6 or VP7 frames into the On2 decoder at 64 x 48. The first byte picks the codec (bit 0), the output
// (bits 1-2: RGB24, RGB32, I420, YUY2) and a Reset before every frame (bit 3); then frames follow, each
// after a 16-bit little-endian length.
#include "avsctrl/CodecsLib/On2Codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    COn2VP7Decoder dec((data[0] & 1) ? enVC_ON2VP7 : enVC_ON2VP6);
    BITMAPINFOHEADER out = MakeRGB24Header(64, 48);
    switch ((data[0] >> 1) & 3) {
    case 1:
        out.biBitCount = 32;
        break;
    case 2:
        out = MakeVideoHeader(kFourCC_I420, 64, 48, 12);
        break;
    case 3:
        out = MakeVideoHeader(kFourCC_YUY2, 64, 48, 16);
        break;
    default:
        break;
    }
    if (!dec.Init(&out))
        std::abort();
    for (size_t pos = 1; pos + 2 <= size;) {
        size_t n = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        pos += 2;
        n = std::min(n, size - pos);
        if (data[0] & 8)
            dec.Reset();
        if (dec.Decode(data + pos, DWORD(n)) && dec.GetOutputSize() <= 0)
            std::abort();
        pos += n;
    }
    return 0;
}
