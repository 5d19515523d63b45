#include "platform/win/Text.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace win {

DecodedChar DecodeUtf8(const char* s, size_t n)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return {b0, 1, true};

    // Number of continuation bytes and the allowed range of the first one; the narrowed ranges exclude
    // overlong forms, UTF-16 surrogates and values past U+10FFFF.
    size_t more = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {kReplacementChar, 1, false};
    }

    size_t i = 1;
    for (; i <= more; ++i) {
        if (i >= n)
            return {kReplacementChar, i, false};
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi)
            return {kReplacementChar, i, false};
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, i, true};
}

DecodedChar DecodeUtf16(const char16_t* s, size_t n)
{
    const char16_t c = s[0];
    if (c < 0xD800 || c > 0xDFFF)
        return {c, 1, true};
    if (c <= 0xDBFF && n >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF)
        return {0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00), 2, true};
    return {kReplacementChar, 1, false};
}

size_t EncodeUtf8(char32_t cp, char out[4])
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementChar;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t EncodeUtf16(char32_t cp, char16_t out[2])
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementChar;
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Both conversions write into a string of the largest possible size and cut it afterwards, and take
// runs of ASCII (most text) several units at a time.
void ReplaceAll(std::u16string& text, const std::u16string& what, const std::u16string& with)
{
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    // No UTF-8 sequence (nor an invalid prefix) gives more UTF-16 units than it has bytes.
    std::u16string out(text.size(), u'\0');
    char16_t* d = out.data();
    const char* s = text.data();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        for (; i + 8 <= n; i += 8, d += 8) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k)
                d[k] = static_cast<unsigned char>(s[i + k]);
        }
        if (i >= n)
            break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *d++ = b;
            ++i;
            continue;
        }
        const DecodedChar c = DecodeUtf8(s + i, n - i);
        d += EncodeUtf16(c.cp, d);
        i += c.len;
    }
    out.resize(static_cast<size_t>(d - out.data()));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    // At most three bytes a unit: a pair of two gives four, a lone surrogate U+FFFD's three.
    std::string out(text.size() * 3, '\0');
    char* d = out.data();
    const char16_t* s = text.data();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        for (; i + 4 <= n; i += 4, d += 4) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0xFF80FF80FF80FF80ull)
                break;
            for (int k = 0; k < 4; ++k)
                d[k] = static_cast<char>(s[i + k]);
        }
        if (i >= n)
            break;
        if (s[i] < 0x80) {
            *d++ = static_cast<char>(s[i++]);
            continue;
        }
        const DecodedChar c = DecodeUtf16(s + i, n - i);
        d += EncodeUtf8(c.cp, d);
        i += c.len;
    }
    out.resize(static_cast<size_t>(d - out.data()));
    return out;
}

size_t WStrLen(const WCHAR* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

int WStrCmp(const WCHAR* a, const WCHAR* b)
{
    static constexpr WCHAR kEmpty[1] = {0};
    a = a ? a : kEmpty;
    b = b ? b : kEmpty;
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int LeadingInt(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

WCHAR WCharToLower(WCHAR c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

int WStrICmp(const WCHAR* a, const WCHAR* b)
{
    static constexpr WCHAR kEmpty[1] = {0};
    a = a ? a : kEmpty;
    b = b ? b : kEmpty;
    for (;; ++a, ++b) {
        const WCHAR x = WCharToLower(*a), y = WCharToLower(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

} // namespace win

namespace {

bool IsUtf8CodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Shared two-pass conversion: measure (and validate) the whole input first, then write.
template <class In, class Out, class Decode, class Encode>
int Convert(const In* src, size_t n, Out* dst, int dstLen, bool strict, bool* replaced, Decode decode,
            Encode encode)
{
    size_t need = 0;
    for (size_t i = 0; i < n;) {
        const win::DecodedChar d = decode(src + i, n - i);
        if (!d.valid) {
            if (strict)
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            if (replaced)
                *replaced = true;
        }
        Out units[4];
        need += encode(d.cp, units);
        i += d.len;
    }
    if (need > static_cast<size_t>(INT_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dstLen == 0)
        return static_cast<int>(need);

    size_t written = 0;
    for (size_t i = 0; i < n;) {
        const win::DecodedChar d = decode(src + i, n - i);
        Out units[4];
        const size_t len = encode(d.cp, units);
        if (written + len > static_cast<size_t>(dstLen))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(dst + written, units, len * sizeof(Out));
        written += len;
        i += d.len;
    }
    return static_cast<int>(written);
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen)
{
    if (!IsUtf8CodePage(codePage) || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dstLen > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst)))
        return Fail(ERROR_INVALID_PARAMETER);
    const size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    return Convert(src, n, dst, dstLen, (flags & MB_ERR_INVALID_CHARS) != 0, nullptr, win::DecodeUtf8,
                   [](char32_t cp, char16_t* out) { return win::EncodeUtf16(cp, out); });
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defChar, BOOL* usedDef)
{
    if (!IsUtf8CodePage(codePage) || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
        (dstLen > 0 && static_cast<const void*>(src) == static_cast<const void*>(dst)))
        return Fail(ERROR_INVALID_PARAMETER);
    const size_t n = srcLen == -1 ? win::WStrLen(src) + 1 : static_cast<size_t>(srcLen);
    bool replaced = false;
    const int r = Convert(src, n, dst, dstLen, (flags & WC_ERR_INVALID_CHARS) != 0, &replaced, win::DecodeUtf16,
                          [](char32_t cp, char* out) { return win::EncodeUtf8(cp, out); });
    if (usedDef)
        *usedDef = replaced ? TRUE : FALSE;
    return r;
}
