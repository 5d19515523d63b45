// Camera frames into the camera-format decoder, at a size the first bytes pick. Byte 0 picks the format
// (I420, YV12, YUY2, UYVY, MJPG, NV12 through libavcodec), bytes 1 and 2 the width and height in units of
// 2 pixels (at least 2); the rest is the frame, which also goes through the JPEG frame stream once.
#include "avsctrl/CodecsLib/JpgStream.h"
#include "avsctrl/CodecsLib/VFWDecoder.h"
#include "avsctrl/CodecsLib/VideoCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const DWORD kFormats[] = {kFourCC_I420, kFourCC_YV12, kFourCC_YUY2, kFourCC_UYVY,
                                     MakeFourCC('M', 'J', 'P', 'G'), MakeFourCC('N', 'V', '1', '2')};
    const DWORD fourcc = kFormats[data[0] % 6];
    const LONG w = 2 * std::max<LONG>(1, data[1]), h = 2 * std::max<LONG>(1, data[2]);
    const BYTE* frame = data + 3;
    const DWORD frameSize = DWORD(size - 3);

    CVFWDecoder dec;
    const BITMAPINFOHEADER in = MakeVideoHeader(fourcc, w, h, 16);
    if (!dec.Open(fourcc, &in))
        std::abort();
    std::vector<BYTE> out(dec.GetOutputFormat()->biSizeImage);
    dec.Decompress(frame, frameSize, out.data());

    IJpgStream* s = IJpgStream::Create(frame, frameSize);
    std::vector<BYTE> buf(64);
    ULONG read = 0;
    ULONGLONG at = 0;
    for (size_t i = 0; i + 1 < frameSize && i < 32; i += 2) {
        const LONGLONG move = LONGLONG(int8_t(frame[i])) * 3;
        if (s->Seek(move, frame[i + 1] % 4, &at) == S_OK && at > frameSize)
            std::abort();
        s->Read(buf.data(), ULONG(buf.size()), &read);
        if (read > buf.size())
            std::abort();
    }
    if (s->Release() != 0)
        std::abort();
    return 0;
}
