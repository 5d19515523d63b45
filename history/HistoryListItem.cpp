#include "history/HistoryListItem.h"

#include <charconv>
#include <string>

uint64_t CHistoryListItem::GetKey() const
{
    std::string digits;
    digits.reserve(m_strDate.size());
    for (char16_t c : m_strDate) {
        if (c < u'0' || c > u'9')
            return 0;
        digits.push_back(static_cast<char>(c));
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() ? value : 0;
}
