// Unsigned decimal scanning with the C runtime's scanf rules for "%u" and "%I64u".
#pragma once

#include "platform/win/WinTypes.h"

#include <string_view>
#include <type_traits>

namespace ModelScan {

// From `pos`: white space is skipped, an optional sign read (a minus negates modulo 2^bits), then digits
// are accumulated with wrap-around; `pos` ends after the last digit. False (and `out` untouched) when no
// digit follows. What comes after the number is left to the caller.
template <class T>
bool ScanUnsigned(std::u16string_view text, size_t& pos, T& out)
{
    static_assert(std::is_unsigned_v<T>);
    size_t p = pos;
    while (p < text.size() && (text[p] == u' ' || (text[p] >= u'\t' && text[p] <= u'\r')))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) {
        negative = text[p] == u'-';
        ++p;
    }
    T value = 0;
    size_t digits = 0;
    while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') {
        value = static_cast<T>(value * 10u + static_cast<T>(text[p] - u'0'));
        ++p;
        ++digits;
    }
    if (!digits)
        return false;
    out = negative ? static_cast<T>(T(0) - value) : value;
    pos = p;
    return true;
}

} // namespace ModelScan
