// Received audio frames into every decoder: the first byte picks the decoder (its value modulo 6 indexes
// types 0, 1, 3, 4, 5, 8) and the frame kind (bits 4-5),
// the rest is the coded frame (a frame shorter than the decoder's size is padded, as the jitter buffer
// hands whole frames). A decoder reads only its frame and writes only its samples (ASan watches both).
#include "avsctrl/CodecsLib/AudioCoder.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kTypes[] = {0, 1, 3, 4, 5, 8};
    static std::unique_ptr<CAudioDecoder> decoders[6];
    if (size < 1)
        return 0;
    const int which = data[0] % 6;
    int kind = (data[0] >> 4) & 3;
    if (!decoders[which])
        decoders[which].reset(CreateAudioDecoder(kTypes[which]));
    CAudioDecoder* dec = decoders[which].get();
    if (!dec)
        return 0;
    const size_t coded = static_cast<size_t>(dec->CodedBytesPerFrame());
    auto frame = std::make_unique<BYTE[]>(coded);
    std::memset(frame.get(), 0, coded);
    std::memcpy(frame.get(), data + 1, std::min(coded, size - 1));
    auto samples = std::make_unique<float[]>(static_cast<size_t>(dec->SamplesPerFrame()));
    (void)dec->Decode(frame.get(), &kind, samples.get());
    return 0;
}
