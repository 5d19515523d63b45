#include "model/WebAddress.h"

namespace {

template <class Char>
bool StartsWithScheme(std::basic_string_view<Char> text, std::basic_string_view<Char> scheme)
{
    if (text.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        Char c = text[i];
        if (c >= Char('A') && c <= Char('Z'))
            c = static_cast<Char>(c - Char('A') + Char('a'));
        if (c != scheme[i])
            return false;
    }
    return true;
}

} // namespace

bool HasUrlScheme(std::u16string_view text, std::u16string_view scheme) { return StartsWithScheme(text, scheme); }

bool HasUrlScheme(std::string_view text, std::string_view scheme) { return StartsWithScheme(text, scheme); }

bool IsWebAddress(std::u16string_view text)
{
    return HasUrlScheme(text, u"http://") || HasUrlScheme(text, u"https://");
}

bool IsWebAddress(std::string_view text) { return HasUrlScheme(text, "http://") || HasUrlScheme(text, "https://"); }
