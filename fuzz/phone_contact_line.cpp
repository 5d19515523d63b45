// A contact line of the Outlook import (UTF-16 from the input bytes, two bytes a character,
// little-endian) read back as the phone book reads it; a valid one written again must read back the
// same.
#include "model/PhoneContactLine.h"

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    PhoneContactFields fields;
    if (!ParsePhoneContactLine(text, fields))
        return 0;
    PhoneContactFields again;
    fuzzsupport::Check(ParsePhoneContactLine(FormatPhoneContactLine(fields), again), "a valid contact stays valid");
    fuzzsupport::Check(again.name == fields.name && again.mobile == fields.mobile && again.home == fields.home &&
                           again.office == fields.office,
                       "a written contact reads back the same");
    return 0;
}
