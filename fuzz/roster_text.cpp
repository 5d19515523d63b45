// A text column of the roster file (groups, phones or a queued message's XML) as read back: the
// ";"-separated parts, each decoded from Base64 of UTF-16LE, and the whole column decoded as one text.
// Whatever decodes must encode back to a text that decodes to the same.
#include "fuzz/FuzzSupport.h"
#include "im/RosterMgr.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string column;
    for (size_t i = 0; i + 1 < size; i += 2)
        column.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    size_t start = 0;
    while (start <= column.size()) {
        size_t end = column.find(u';', start);
        if (end == std::u16string::npos)
            end = column.size();
        const std::u16string text = RosterDecode(std::u16string_view(column).substr(start, end - start));
        fuzzsupport::Check(RosterDecode(RosterEncode(text)) == text, "a decoded part encodes back to itself");
        start = end + 1;
    }
    const std::u16string whole = RosterDecode(column);
    fuzzsupport::Check(RosterDecode(RosterEncode(whole)) == whole, "a decoded column encodes back to itself");
    return 0;
}
