#include "model/UrlEncoding.h"

#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"

namespace {

std::string PercentEncode(std::string_view text, std::string_view alsoKept)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte != 0 && alsoKept.find(c) != std::string_view::npos)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

} // namespace

std::string UrlPercentEncode(std::string_view text) { return PercentEncode(text, {}); }

std::string UrlPercentEncode(std::u16string_view text) { return UrlPercentEncode(WideToUtf8(text)); }

std::string UrlPercentEncodeUnreserved(std::u16string_view text) { return PercentEncode(WideToUtf8(text), "-._~"); }

std::string WideToUtf8(std::u16string_view text)
{
    // The limit of the conversion's signed character count; checked before the text is read.
    if (text.size() >= 0x7FFFFFFEu)
        SYSUtils::RaiseInvalidArgError(nullptr);
    const size_t end = text.find(u'\0');
    return win::Utf16ToUtf8(end == std::u16string_view::npos ? text : text.substr(0, end));
}

std::string WideToUtf8(const char16_t* text) { return text ? WideToUtf8(std::u16string_view(text)) : std::string(); }
