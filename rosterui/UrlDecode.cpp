#include "rosterui/UrlDecode.h"
#include "platform/win/HexDigit.h"

#include <string_view>

namespace {

// Searched in this order; only membership matters.
constexpr std::u16string_view kUnsafe = u" \"<>#{}|\\^~[]`";
constexpr std::u16string_view kReserved = u"$&+,./:;=?@-_!*()'";

using win::HexDigit;

// The byte of the escape at `pos` ("%" and two hexadecimal digits), or -1.
int EscapeAt(const std::u16string& text, size_t pos)
{
    if (pos + 2 >= text.size() || text[pos] != u'%')
        return -1;
    int high = HexDigit(text[pos + 1]);
    int low = HexDigit(text[pos + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

std::u16string UrlPercentDecode(std::u16string text)
{
    for (size_t pos = text.find(u'%'); pos != std::u16string::npos; pos = text.find(u'%', pos + 1)) {
        const int b = EscapeAt(text, pos);
        if (b < 0x20 || b == 0x7F)
            continue;
        const char16_t c = static_cast<char16_t>(b);
        if (kUnsafe.find(c) != std::u16string_view::npos || kReserved.find(c) != std::u16string_view::npos) {
            text.replace(pos, 3, 1, c);
            continue;
        }
        // A lead byte and a continuation byte that make one complete two-byte UTF-8 character.
        const int next = EscapeAt(text, pos + 3);
        if (b >= 0xC2 && b <= 0xDF && next >= 0x80 && next <= 0xBF)
            text.replace(pos, 6, 1, static_cast<char16_t>(((b & 0x1F) << 6) | (next & 0x3F)));
    }
    return text;
}
