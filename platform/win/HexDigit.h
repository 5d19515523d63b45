// The value of one hexadecimal digit of any character type, -1 for anything else.
#pragma once

#include <type_traits>

namespace win {

template <class Ch>
constexpr int HexDigit(Ch ch)
{
    // Read as unsigned: a signed char above 0x7F must not come out as a negative code.
    const auto c = static_cast<std::make_unsigned_t<Ch>>(ch);
    return c >= '0' && c <= '9' ? int(c - '0')
         : c >= 'a' && c <= 'f' ? int(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? int(c - 'A' + 10)
                                : -1;
}

static_assert(HexDigit('7') == 7 && HexDigit(u'f') == 15 && HexDigit('B') == 11 && HexDigit('g') == -1 &&
              HexDigit(static_cast<char>(0xC6)) == -1 && HexDigit(char16_t(0xFF16)) == -1);

} // namespace win
