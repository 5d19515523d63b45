// A version text of a service reply (UTF-16 from the input bytes, two bytes a character,
// little-endian) made into its key: whatever the text, the key written back as four numbers reads as
// the same key (no part spilled into another).
#include "model/VersionText.h"

#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const uint64_t key = ParseVersionText(text);
    std::u16string again;
    for (int shift = 48; shift >= 0; shift -= 16) {
        again += win::Utf8ToUtf16(std::to_string((key >> shift) & 0xFFFF));
        if (shift)
            again += u'.';
    }
    fuzzsupport::Check(ParseVersionText(again) == key, "the key's parts read back as the key");
    return 0;
}
