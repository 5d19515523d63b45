#include "platform/win/Format.h"

#include "platform/win/Text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace win {
namespace {

// Collects the result either into a string (unbounded) or into a caller's buffer of `cap` characters;
// `total` always counts the full length, so a bounded run still knows how long the result would be.
template <class Ch>
struct Sink {
    std::basic_string<Ch>* str = nullptr;
    Ch* buf = nullptr;
    size_t cap = SIZE_MAX;
    size_t total = 0;

    void Put(Ch c)
    {
        if (total < cap) {
            if (str)
                str->push_back(c);
            else
                buf[total] = c;
        }
        ++total;
    }
    void Fill(Ch c, size_t n)
    {
        const size_t room = total < cap ? cap - total : 0;
        const size_t stored = n < room ? n : room;
        if (str)
            str->append(stored, c);
        else
            for (size_t i = 0; i < stored; ++i)
                buf[total + i] = c;
        total += n;
    }
    void Append(const Ch* s, size_t n)
    {
        const size_t room = total < cap ? cap - total : 0;
        const size_t stored = n < room ? n : room;
        if (str)
            str->append(s, stored);
        else
            for (size_t i = 0; i < stored; ++i)
                buf[total + i] = s[i];
        total += n;
    }
    // ASCII text (digits, prefixes, C library output) widened unit by unit.
    void AppendAscii(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Put(static_cast<Ch>(static_cast<unsigned char>(s[i])));
    }
};

enum class Size { Default, Char, Short, Long, LongLong, Int32, Ptr, IntMax, Wide, LongDouble };

struct Field {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    size_t width = 0;
    int precision = -1;
    Size size = Size::Default;
};

template <class Ch>
void Pad(Sink<Ch>& out, const Field& field, size_t len, bool before)
{
    if (field.width <= len)
        return;
    const size_t pad = field.width - len;
    if (before && !field.left)
        out.Fill(field.zero ? Ch('0') : Ch(' '), pad);
    else if (!before && field.left)
        out.Fill(Ch(' '), pad);
}

int64_t ReadSigned(Size size, va_list* ap)
{
    switch (size) {
    case Size::Char: return static_cast<signed char>(va_arg(*ap, int));
    case Size::Short: return static_cast<short>(va_arg(*ap, int));
    case Size::LongLong:
    case Size::LongDouble: return va_arg(*ap, long long);
    case Size::Ptr: return va_arg(*ap, intptr_t);
    case Size::IntMax: return va_arg(*ap, intmax_t);
    default: return va_arg(*ap, int); // plain, l (32-bit LONG), I32
    }
}

uint64_t ReadUnsigned(Size size, va_list* ap)
{
    switch (size) {
    case Size::Char: return static_cast<unsigned char>(va_arg(*ap, unsigned));
    case Size::Short: return static_cast<unsigned short>(va_arg(*ap, unsigned));
    case Size::LongLong:
    case Size::LongDouble: return va_arg(*ap, unsigned long long);
    case Size::Ptr: return va_arg(*ap, uintptr_t);
    case Size::IntMax: return va_arg(*ap, uintmax_t);
    default: return va_arg(*ap, unsigned);
    }
}

template <class Ch>
void PutInteger(Sink<Ch>& out, Field field, char conv, uint64_t mag, bool negative)
{
    const bool isSigned = conv == 'd' || conv == 'i';
    const unsigned radix = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* digitSet = (conv == 'x') ? "0123456789abcdef" : "0123456789ABCDEF";

    char digits[24];
    size_t nd = 0;
    if (!(mag == 0 && field.precision == 0)) {
        do {
            digits[nd++] = digitSet[mag % radix];
            mag /= radix;
        } while (mag);
    }
    const bool zeroValue = nd == 0 || (nd == 1 && digits[0] == '0');

    size_t precZeros = field.precision > 0 && static_cast<size_t>(field.precision) > nd ? field.precision - nd : 0;
    if (conv == 'o' && field.alt && precZeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        precZeros = 1;
    if (field.precision >= 0)
        field.zero = false;

    char prefix[2];
    size_t np = 0;
    if (isSigned && negative)
        prefix[np++] = '-';
    else if (isSigned && field.plus)
        prefix[np++] = '+';
    else if (isSigned && field.space)
        prefix[np++] = ' ';
    else if (field.alt && radix == 16 && !zeroValue) {
        prefix[np++] = '0';
        prefix[np++] = conv == 'x' ? 'x' : 'X';
    }

    const size_t len = np + precZeros + nd;
    if (!field.zero)
        Pad(out, field, len, true);
    out.AppendAscii(prefix, np);
    if (field.zero)
        Pad(out, field, len, true);
    out.Fill(Ch('0'), precZeros);
    for (size_t i = nd; i > 0; --i)
        out.Put(static_cast<Ch>(digits[i - 1]));
    Pad(out, field, len, false);
}

template <class Ch>
void PutFloat(Sink<Ch>& out, const Field& field, char conv, va_list* ap)
{
    char fmt[16];
    size_t n = 0;
    fmt[n++] = '%';
    if (field.left) fmt[n++] = '-';
    if (field.plus) fmt[n++] = '+';
    if (field.space) fmt[n++] = ' ';
    if (field.alt) fmt[n++] = '#';
    if (field.zero) fmt[n++] = '0';
    fmt[n++] = '*';
    fmt[n++] = '.';
    fmt[n++] = '*';
    if (field.size == Size::LongDouble)
        fmt[n++] = 'L';
    fmt[n++] = conv;
    fmt[n] = 0;

    // Width and precision were parsed within int range by the caller.
    const int width = static_cast<int>(field.width);
    const int precision = field.precision; // negative: the conversion's default
    char small[128];
    std::vector<char> big;
    int len;
    if (field.size == Size::LongDouble) {
        const long double v = va_arg(*ap, long double);
        len = std::snprintf(small, sizeof small, fmt, width, precision, v);
        if (len >= static_cast<int>(sizeof small)) {
            big.resize(static_cast<size_t>(len) + 1);
            std::snprintf(big.data(), big.size(), fmt, width, precision, v);
        }
    } else {
        const double v = va_arg(*ap, double);
        len = std::snprintf(small, sizeof small, fmt, width, precision, v);
        if (len >= static_cast<int>(sizeof small)) {
            big.resize(static_cast<size_t>(len) + 1);
            std::snprintf(big.data(), big.size(), fmt, width, precision, v);
        }
    }
    if (len > 0)
        out.AppendAscii(big.empty() ? small : big.data(), static_cast<size_t>(len));
}

// A string or character argument converted to the result's encoding, cut to `limit` characters of the
// result without splitting one. Reads the argument only up to its terminator or as far as the limit needs.
template <class Out, class In>
std::basic_string<Out> ConvertArg(const In* s, size_t limit)
{
    std::basic_string<Out> text;
    if constexpr (std::is_same_v<Out, In>) {
        // Whole characters only: a sequence or surrogate pair that the limit would cut is left out.
        // Malformed units that are not cut by the limit pass through as they are.
        size_t n = 0;
        while (n < limit && s[n]) {
            DecodedChar d;
            bool lead;
            if constexpr (std::is_same_v<In, char>) {
                d = DecodeUtf8(s + n, limit - n);
                const auto b = static_cast<unsigned char>(s[n]);
                lead = b >= 0xC2 && b <= 0xF4;
            } else {
                d = DecodeUtf16(s + n, limit - n);
                lead = s[n] >= 0xD800 && s[n] <= 0xDBFF;
            }
            if (!d.valid && lead && n + d.len == limit)
                break;
            n += d.len;
        }
        text.assign(s, n);
    } else {
        for (size_t i = 0; s[i];) {
            DecodedChar d;
            if constexpr (std::is_same_v<In, char>)
                d = DecodeUtf8(s + i, SIZE_MAX);
            else
                d = DecodeUtf16(s + i, SIZE_MAX);
            Out units[4];
            size_t len;
            if constexpr (std::is_same_v<Out, char>)
                len = EncodeUtf8(d.cp, units);
            else
                len = EncodeUtf16(d.cp, units);
            if (len > limit - text.size())
                break;
            text.append(units, len);
            i += d.len;
        }
    }
    return text;
}

template <class Ch>
void PutText(Sink<Ch>& out, const Field& field, const std::basic_string<Ch>& text)
{
    Pad(out, field, text.size(), true);
    out.Append(text.data(), text.size());
    Pad(out, field, text.size(), false);
}

// Whether %c / %s reads a wide argument: the type letter picks the format's own width (lower case) or the
// other one (upper case); h forces narrow, l and w force wide.
template <class Ch>
bool WideArgument(char conv, Size size)
{
    if (size == Size::Short)
        return false;
    if (size == Size::Long || size == Size::Wide)
        return true;
    const bool own = conv == 'c' || conv == 's';
    return std::is_same_v<Ch, char16_t> ? own : !own;
}

template <class Ch>
void PutString(Sink<Ch>& out, const Field& field, char conv, va_list* ap)
{
    const size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
    std::basic_string<Ch> text;
    if (WideArgument<Ch>(conv, field.size)) {
        const char16_t* s = va_arg(*ap, const char16_t*);
        text = ConvertArg<Ch>(s ? s : u"(null)", limit);
    } else {
        const char* s = va_arg(*ap, const char*);
        text = ConvertArg<Ch>(s ? s : "(null)", limit);
    }
    PutText(out, field, text);
}

template <class Ch>
void PutChar(Sink<Ch>& out, const Field& field, char conv, va_list* ap)
{
    const int value = va_arg(*ap, int);
    std::basic_string<Ch> text;
    if (WideArgument<Ch>(conv, field.size)) {
        const char16_t c = static_cast<char16_t>(value);
        if constexpr (std::is_same_v<Ch, char16_t>) {
            text.push_back(c);
        } else {
            char bytes[4];
            text.assign(bytes, EncodeUtf8(DecodeUtf16(&c, 1).cp, bytes));
        }
    } else {
        const char c = static_cast<char>(value);
        if constexpr (std::is_same_v<Ch, char>)
            text.push_back(c);
        else
            text.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\xFFFD');
    }
    PutText(out, field, text);
}

// Reads a decimal number; false when it does not fit an int.
template <class Ch>
bool ReadNumber(const Ch*& p, size_t& value)
{
    value = 0;
    while (*p >= Ch('0') && *p <= Ch('9')) {
        value = value * 10 + static_cast<size_t>(*p - Ch('0'));
        if (value > static_cast<size_t>(INT_MAX))
            return false;
        ++p;
    }
    return true;
}

template <class Ch>
void Run(Sink<Ch>& out, const Ch* fmt, va_list* ap)
{
    const Ch* p = fmt;
    while (*p) {
        if (*p != Ch('%')) {
            const Ch* run = p;
            while (*p && *p != Ch('%'))
                ++p;
            out.Append(run, static_cast<size_t>(p - run));
            continue;
        }
        const Ch* start = p++;
        if (*p == Ch('%')) {
            out.Put(Ch('%'));
            ++p;
            continue;
        }

        Field field;
        bool ok = true;
        for (;; ++p) {
            if (*p == Ch('-')) field.left = true;
            else if (*p == Ch('+')) field.plus = true;
            else if (*p == Ch(' ')) field.space = true;
            else if (*p == Ch('#')) field.alt = true;
            else if (*p == Ch('0')) field.zero = true;
            else break;
        }
        if (*p == Ch('*')) {
            ++p;
            const int w = va_arg(*ap, int);
            if (w < 0) {
                field.left = true;
                field.width = w == INT_MIN ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(-w);
            } else {
                field.width = static_cast<size_t>(w);
            }
        } else {
            ok = ReadNumber(p, field.width);
        }
        if (ok && *p == Ch('.')) {
            ++p;
            if (*p == Ch('*')) {
                ++p;
                const int prec = va_arg(*ap, int);
                field.precision = prec < 0 ? -1 : prec;
            } else {
                size_t prec = 0;
                ok = ReadNumber(p, prec);
                field.precision = static_cast<int>(prec);
            }
        }
        if (ok) {
            switch (*p) {
            case Ch('h'):
                ++p;
                field.size = Size::Short;
                if (*p == Ch('h')) {
                    ++p;
                    field.size = Size::Char;
                }
                break;
            case Ch('l'):
                ++p;
                field.size = Size::Long;
                if (*p == Ch('l')) {
                    ++p;
                    field.size = Size::LongLong;
                }
                break;
            case Ch('L'): ++p; field.size = Size::LongDouble; break;
            case Ch('w'): ++p; field.size = Size::Wide; break;
            case Ch('z'):
            case Ch('t'): ++p; field.size = Size::Ptr; break;
            case Ch('j'): ++p; field.size = Size::IntMax; break;
            case Ch('I'):
                ++p;
                if (p[0] == Ch('6') && p[1] == Ch('4')) {
                    p += 2;
                    field.size = Size::LongLong;
                } else if (p[0] == Ch('3') && p[1] == Ch('2')) {
                    p += 2;
                    field.size = Size::Int32;
                } else {
                    field.size = Size::Ptr;
                }
                break;
            default: break;
            }
        }
        if (field.left)
            field.zero = false;

        const Ch type = ok ? *p : Ch(0);
        const char conv = type > 0 && type < 0x80 ? static_cast<char>(type) : '\0';
        bool known = true;
        switch (conv) {
        case 'd':
        case 'i': {
            const int64_t v = ReadSigned(field.size, ap);
            const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            PutInteger(out, field, conv, mag, v < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': PutInteger(out, field, conv, ReadUnsigned(field.size, ap), false); break;
        case 'p': {
            Field ptrField = field;
            ptrField.precision = static_cast<int>(2 * sizeof(void*));
            PutInteger(out, ptrField, 'p', reinterpret_cast<uintptr_t>(va_arg(*ap, const void*)), false);
            break;
        }
        case 'c':
        case 'C': PutChar(out, field, conv, ap); break;
        case 's':
        case 'S': PutString(out, field, conv, ap); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': PutFloat(out, field, conv, ap); break;
        default: known = false; break;
        }
        if (known) {
            ++p;
        } else {
            // Copy the conversion as written; an incomplete one at the end of the format ends the output.
            if (*p)
                ++p;
            out.Append(start, static_cast<size_t>(p - start));
        }
    }
}

template <class Ch>
std::basic_string<Ch> FormatString(const Ch* fmt, va_list args)
{
    std::basic_string<Ch> result;
    if (!fmt)
        return result;
    Sink<Ch> out;
    out.str = &result;
    va_list ap;
    va_copy(ap, args);
    Run(out, fmt, &ap);
    va_end(ap);
    return result;
}

template <class Ch>
int FormatBounded(Ch* buf, size_t count, const Ch* fmt, va_list args)
{
    if (!fmt || (!buf && count != 0))
        return -1;
    Sink<Ch> out;
    out.buf = buf;
    out.cap = count;
    va_list ap;
    va_copy(ap, args);
    Run(out, fmt, &ap);
    va_end(ap);

    const size_t len = out.total;
    if (len > static_cast<size_t>(INT_MAX))
        return -1;
    if (!buf)
        return static_cast<int>(len);
    if (len < count)
        buf[len] = Ch(0);
    return len <= count ? static_cast<int>(len) : -1;
}

} // namespace

std::u16string VFormatW(const WCHAR* fmt, va_list args) { return FormatString(fmt, args); }
std::string VFormatA(const char* fmt, va_list args) { return FormatString(fmt, args); }
int VSNPrintfW(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args)
{
    return FormatBounded(buf, count, fmt, args);
}
int VSNPrintfA(char* buf, size_t count, const char* fmt, va_list args)
{
    return FormatBounded(buf, count, fmt, args);
}

std::u16string FormatW(const WCHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::u16string r = FormatString(fmt, args);
    va_end(args);
    return r;
}

std::string FormatA(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string r = FormatString(fmt, args);
    va_end(args);
    return r;
}

int SNPrintfW(WCHAR* buf, size_t count, const WCHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = FormatBounded(buf, count, fmt, args);
    va_end(args);
    return r;
}

int SNPrintfA(char* buf, size_t count, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = FormatBounded(buf, count, fmt, args);
    va_end(args);
    return r;
}

} // namespace win
