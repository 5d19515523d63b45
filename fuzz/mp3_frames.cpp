// MP3 bytes from a file or an FLV audio tag: cut into frames and each frame decoded.
#include "devices/Mp3FrameList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMp3FrameList list;
    int16_t pcm[1152];
    size_t pos = 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(data);
    while (pos < size) {
        int32_t end = FindMp3FrameEnd(bytes + pos, int32_t(size - pos));
        if (end <= 0)
            end = int32_t(size - pos); // the rest as one node, as damaged as it came
        if (const Mp3FrameNode* node = list.Append(bytes + pos, end))
            list.DecodeFrame(node, pcm, sizeof pcm / sizeof pcm[0]);
        pos += size_t(end);
    }
    return 0;
}
