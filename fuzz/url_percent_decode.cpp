// Social-network picture addresses through the URL text decoder, and dialled texts through the
// phone-number splitter and formatter (the access code taken from the input's first byte).
#include "model/PhoneNumber.h"
#include "rosterui/UrlDecode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::u16string decoded = UrlPercentDecode(text);
    if (decoded.size() > text.size())
        __builtin_trap(); // decoding never lengthens a text
    for (char16_t c : decoded)
        if ((c == u'\r' || c == u'\n' || c == 0) && text.find(c) == std::u16string::npos)
            __builtin_trap(); // no control character appears that was not there
    static const std::u16string kAccessCodes[] = {u"", u"011", u"00", u"0011"};
    const std::u16string& access = kAccessCodes[size ? data[0] % 4 : 0];
    std::u16string code, rest;
    SplitPhoneNumber(text, access, code, rest);
    if (!text.empty() && text[0] == u'+' && !code.empty() && code.size() + rest.size() + 1 > text.size())
        __builtin_trap();
    std::u16string full;
    AddDialCode(text, code, full);
    return 0;
}
