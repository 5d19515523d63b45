// Numbers that desktop commands and dialers hand to the main window's dial, through the number check
// that rewrites them to their international form (the dialer's country code taken from the input's
// first byte), and the credits' destination list read from the same text.
#include "fuzz/FuzzSupport.h"
#include "model/PhoneNumber.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::u16string kDialerCodes[] = {u"", u"1", u"49", u"1246"};
    const std::u16string& fallback = kDialerCodes[size ? data[0] % 4 : 0];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    std::u16string number = text, code;
    if (NormalizePhoneNumber(number, code, fallback)) {
        fuzzsupport::Check(!number.empty(), "a valid number is never empty");
        fuzzsupport::Check(code.empty() || number.starts_with(u"+" + code), "the number starts with its code");
        for (char16_t c : number)
            fuzzsupport::Check((c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#',
                               "only digits, \"+\", \"*\" and \"#\" remain");
        // The rewritten number reads the same once more.
        std::u16string again = number, againCode;
        fuzzsupport::Check(NormalizePhoneNumber(again, againCode, fallback) && again == number,
                           "a normalised number is its own normal form");
    }
    IsDestinationCode(text, code);
    return 0;
}
