// The sound-file factory over arbitrary bytes: WAVE blocks of every codec and MP3 are parsed, decoded
// to the end, rewound and read again. A block must be refused or give a playable PCM format, and no
// input may read outside itself, crash or hang the decoders.
#include "FuzzSupport.h"
#include "guiutils/PcmStream.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    // An exact-size copy, so that a read past the end is seen.
    std::unique_ptr<BYTE[]> block(new BYTE[size ? size : 1]);
    std::memcpy(block.get(), data, size);
    fuzzsupport::Refused([&] {
        ComPtr<PcmStreamEx> s;
        CreatePcmStream(block.get(), size, nullptr, &s);
        const WAVEFORMATEX& f = s->GetFormat();
        fuzzsupport::Check(f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 &&
                               (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
                               f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
                               f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign && f.cbSize == 0,
                           "a playable PCM format");
        std::vector<BYTE> buffer(777);
        // Bounded: a tiny block of a compressed codec may still stand for minutes of sound.
        size_t total = 0;
        for (DWORD n; total < (8u << 20) && (n = s->Read(buffer.data(), 777)) > 0;)
            total += n;
        s->Reset();
        s->Read(buffer.data(), 777);
    });
    return 0;
}
