#include "platform/win/Format.h"

#include "platform/win/Text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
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

// One argument gathered before a positional format is filled.
struct ArgValue {
    FormatArg type = FormatArg::Int;
    union {
        int i;
        long long ll;
        double d;
        long double ld;
        const void* p;
    };
    ArgValue() : ll(0) {}
};

// Where the conversions take their arguments from: position 0 reads the next variable argument; a
// position n >= 1 takes the n-th argument gathered for a positional format.
class Args {
public:
    explicit Args(va_list* ap) : m_ap(ap) {}
    explicit Args(const std::vector<ArgValue>* slots) : m_slots(slots) {}

    int Int(size_t pos) { return pos ? Slot(pos).i : va_arg(*m_ap, int); }
    unsigned UInt(size_t pos) { return pos ? static_cast<unsigned>(Slot(pos).i) : va_arg(*m_ap, unsigned); }
    long long LongLong(size_t pos) { return pos ? Slot(pos).ll : va_arg(*m_ap, long long); }
    unsigned long long ULongLong(size_t pos)
    {
        return pos ? static_cast<unsigned long long>(Slot(pos).ll) : va_arg(*m_ap, unsigned long long);
    }
    intptr_t IntPtr(size_t pos) { return pos ? static_cast<intptr_t>(Slot(pos).ll) : va_arg(*m_ap, intptr_t); }
    uintptr_t UIntPtr(size_t pos) { return pos ? static_cast<uintptr_t>(Slot(pos).ll) : va_arg(*m_ap, uintptr_t); }
    intmax_t IntMax(size_t pos) { return pos ? static_cast<intmax_t>(Slot(pos).ll) : va_arg(*m_ap, intmax_t); }
    uintmax_t UIntMax(size_t pos) { return pos ? static_cast<uintmax_t>(Slot(pos).ll) : va_arg(*m_ap, uintmax_t); }
    double Double(size_t pos) { return pos ? Slot(pos).d : va_arg(*m_ap, double); }
    long double LongDouble(size_t pos) { return pos ? Slot(pos).ld : va_arg(*m_ap, long double); }
    const void* Pointer(size_t pos) { return pos ? Slot(pos).p : va_arg(*m_ap, const void*); }

private:
    const ArgValue& Slot(size_t pos) const { return (*m_slots)[pos - 1]; }

    va_list* m_ap = nullptr;
    const std::vector<ArgValue>* m_slots = nullptr;
};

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

int64_t ReadSigned(Size size, Args& args, size_t pos)
{
    switch (size) {
    case Size::Char: return static_cast<signed char>(args.Int(pos));
    case Size::Short: return static_cast<short>(args.Int(pos));
    case Size::LongLong:
    case Size::LongDouble: return args.LongLong(pos);
    case Size::Ptr: return args.IntPtr(pos);
    case Size::IntMax: return args.IntMax(pos);
    default: return args.Int(pos); // plain, l (32-bit LONG), I32
    }
}

uint64_t ReadUnsigned(Size size, Args& args, size_t pos)
{
    switch (size) {
    case Size::Char: return static_cast<unsigned char>(args.UInt(pos));
    case Size::Short: return static_cast<unsigned short>(args.UInt(pos));
    case Size::LongLong:
    case Size::LongDouble: return args.ULongLong(pos);
    case Size::Ptr: return args.UIntPtr(pos);
    case Size::IntMax: return args.UIntMax(pos);
    default: return args.UInt(pos);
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
void PutFloat(Sink<Ch>& out, const Field& field, char conv, Args& args, size_t pos)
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
        const long double v = args.LongDouble(pos);
        len = std::snprintf(small, sizeof small, fmt, width, precision, v);
        if (len >= static_cast<int>(sizeof small)) {
            big.resize(static_cast<size_t>(len) + 1);
            std::snprintf(big.data(), big.size(), fmt, width, precision, v);
        }
    } else {
        const double v = args.Double(pos);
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
void PutString(Sink<Ch>& out, const Field& field, char conv, Args& args, size_t pos)
{
    const size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
    std::basic_string<Ch> text;
    if (WideArgument<Ch>(conv, field.size)) {
        const auto* s = static_cast<const char16_t*>(args.Pointer(pos));
        text = ConvertArg<Ch>(s ? s : u"(null)", limit);
    } else {
        const auto* s = static_cast<const char*>(args.Pointer(pos));
        text = ConvertArg<Ch>(s ? s : "(null)", limit);
    }
    PutText(out, field, text);
}

template <class Ch>
void PutChar(Sink<Ch>& out, const Field& field, char conv, Args& args, size_t pos)
{
    const int value = args.Int(pos);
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

// A position: digits followed by '$'. Consumed only when the '$' is there; `pos` 0 for "0$" or a number
// past INT_MAX (both refused).
template <class Ch>
bool ReadPosition(const Ch*& p, size_t& pos)
{
    const Ch* q = p;
    size_t value = 0;
    bool fits = true;
    while (*q >= Ch('0') && *q <= Ch('9')) {
        if (fits) {
            value = value * 10 + static_cast<size_t>(*q - Ch('0'));
            fits = value <= static_cast<size_t>(INT_MAX);
        }
        ++q;
    }
    if (q == p || *q != Ch('$'))
        return false;
    pos = fits ? value : 0;
    p = q + 1;
    return true;
}

// One conversion as written, before any argument is read.
struct Spec {
    Field field;
    bool ok = true;
    char conv = '\0';      // the type letter, '\0' when unknown or incomplete
    bool hasPos = false;   // %n$
    size_t pos = 0;
    bool starWidth = false, hasWidthPos = false;
    size_t widthPos = 0;
    bool starPrec = false, hasPrecPos = false;
    size_t precPos = 0;
};

// Parses the conversion after its '%' (not "%%"); `p` is left on the type character.
template <class Ch>
Spec ParseSpec(const Ch*& p)
{
    Spec spec;
    Field& field = spec.field;
    spec.hasPos = ReadPosition(p, spec.pos);
    for (;; ++p) {
        if (*p == Ch('-')) field.left = true;
        else if (*p == Ch('+')) field.plus = true;
        else if (*p == Ch(' ')) field.space = true;
        else if (*p == Ch('#')) field.alt = true;
        else if (*p == Ch('0')) field.zero = true;
        else break;
    }
    bool& ok = spec.ok;
    if (*p == Ch('*')) {
        ++p;
        spec.starWidth = true;
        spec.hasWidthPos = ReadPosition(p, spec.widthPos);
    } else {
        ok = ReadNumber(p, field.width);
    }
    if (ok && *p == Ch('.')) {
        ++p;
        if (*p == Ch('*')) {
            ++p;
            spec.starPrec = true;
            spec.hasPrecPos = ReadPosition(p, spec.precPos);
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
    switch (conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p': case 'c': case 'C': case 's': case 'S':
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': spec.conv = conv; break;
    default: break;
    }
    return spec;
}

// The type of argument a known conversion reads.
template <class Ch>
FormatArg ArgOf(const Spec& spec)
{
    switch (spec.conv) {
    case 'c':
    case 'C': return FormatArg::Int;
    case 's':
    case 'S': return WideArgument<Ch>(spec.conv, spec.field.size) ? FormatArg::WideString : FormatArg::NarrowString;
    case 'p': return FormatArg::Pointer;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        return spec.field.size == Size::LongDouble ? FormatArg::LongDouble : FormatArg::Double;
    default:
        switch (spec.field.size) {
        case Size::LongLong:
        case Size::LongDouble:
        case Size::Ptr:
        case Size::IntMax: return FormatArg::Int64;
        default: return FormatArg::Int;
        }
    }
}

// The arguments a format reads, in position order. Plain formats read them in the order written; a
// format with positions (X/Open) must give every argument-reading conversion, '*' width and '*' precision
// a position, none of them 0, each argument one type, and use every position from 1 to the highest.
template <class Ch>
bool CollectArgs(const Ch* fmt, std::vector<FormatArg>& args, bool& positional)
{
    args.clear();
    positional = false;
    std::vector<FormatArg> sequence;
    std::map<size_t, FormatArg> byPosition;
    bool unpositioned = false, refused = false;
    auto use = [&](bool hasPos, size_t pos, FormatArg type) {
        if (!hasPos) {
            unpositioned = true;
            sequence.push_back(type);
            return;
        }
        positional = true;
        if (pos == 0) {
            refused = true;
            return;
        }
        auto [it, added] = byPosition.emplace(pos, type);
        if (!added && it->second != type)
            refused = true;
    };
    for (const Ch* p = fmt; *p;) {
        if (*p != Ch('%')) {
            ++p;
            continue;
        }
        ++p;
        if (*p == Ch('%')) {
            ++p;
            continue;
        }
        const Spec spec = ParseSpec(p);
        if (spec.starWidth)
            use(spec.hasWidthPos, spec.widthPos, FormatArg::Int);
        if (spec.starPrec)
            use(spec.hasPrecPos, spec.precPos, FormatArg::Int);
        if (spec.conv)
            use(spec.hasPos, spec.pos, ArgOf<Ch>(spec));
        else if (spec.hasPos)
            positional = refused = true; // a position on a conversion that reads nothing
        if (*p)
            ++p;
    }
    if (!positional) {
        args = std::move(sequence);
        return true;
    }
    if (refused || unpositioned)
        return false;
    size_t expected = 1;
    for (const auto& [pos, type] : byPosition) {
        if (pos != expected++)
            return false; // a position left out
        args.push_back(type);
    }
    return true;
}

template <class Ch>
void Run(Sink<Ch>& out, const Ch* fmt, Args& args)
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

        const Spec spec = ParseSpec(p);
        Field field = spec.field;
        if (spec.starWidth) {
            const int w = args.Int(spec.widthPos);
            if (w < 0) {
                field.left = true;
                field.zero = false;
                field.width = w == INT_MIN ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(-w);
            } else {
                field.width = static_cast<size_t>(w);
            }
        }
        if (spec.starPrec) {
            const int prec = args.Int(spec.precPos);
            field.precision = prec < 0 ? -1 : prec;
        }
        const char conv = spec.conv;
        const size_t pos = spec.pos;
        switch (conv) {
        case 'd':
        case 'i': {
            const int64_t v = ReadSigned(field.size, args, pos);
            const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            PutInteger(out, field, conv, mag, v < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': PutInteger(out, field, conv, ReadUnsigned(field.size, args, pos), false); break;
        case 'p': {
            Field ptrField = field;
            ptrField.precision = static_cast<int>(2 * sizeof(void*));
            PutInteger(out, ptrField, 'p', reinterpret_cast<uintptr_t>(args.Pointer(pos)), false);
            break;
        }
        case 'c':
        case 'C': PutChar(out, field, conv, args, pos); break;
        case 's':
        case 'S': PutString(out, field, conv, args, pos); break;
        case '\0': break;
        default: PutFloat(out, field, conv, args, pos); break;
        }
        if (conv) {
            ++p;
        } else {
            // Copy the conversion as written; an incomplete one at the end of the format ends the output.
            if (*p)
                ++p;
            out.Append(start, static_cast<size_t>(p - start));
        }
    }
}

// Formats into `out`; false when a positional format is refused (nothing is written then).
template <class Ch>
bool Format(Sink<Ch>& out, const Ch* fmt, va_list args)
{
    va_list ap;
    va_copy(ap, args);
    bool ok = true;
    if (!std::char_traits<Ch>::find(fmt, std::char_traits<Ch>::length(fmt), Ch('$'))) {
        Args source(&ap);
        Run(out, fmt, source);
    } else {
        std::vector<FormatArg> types;
        bool positional = false;
        ok = CollectArgs(fmt, types, positional);
        if (ok && !positional) {
            Args source(&ap);
            Run(out, fmt, source);
        } else if (ok) {
            std::vector<ArgValue> slots(types.size());
            for (size_t i = 0; i < types.size(); ++i) {
                ArgValue& v = slots[i];
                v.type = types[i];
                switch (types[i]) {
                case FormatArg::Int: v.i = va_arg(ap, int); break;
                case FormatArg::Int64: v.ll = va_arg(ap, long long); break;
                case FormatArg::Double: v.d = va_arg(ap, double); break;
                case FormatArg::LongDouble: v.ld = va_arg(ap, long double); break;
                default: v.p = va_arg(ap, const void*); break;
                }
            }
            Args source(&slots);
            Run(out, fmt, source);
        }
    }
    va_end(ap);
    return ok;
}

template <class Ch>
std::basic_string<Ch> FormatString(const Ch* fmt, va_list args)
{
    std::basic_string<Ch> result;
    if (!fmt)
        return result;
    Sink<Ch> out;
    out.str = &result;
    if (!Format(out, fmt, args))
        result.clear();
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
    if (!Format(out, fmt, args))
        return -1;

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

bool GetFormatArgs(const WCHAR* fmt, std::vector<FormatArg>& args)
{
    bool positional = false;
    return fmt && CollectArgs(fmt, args, positional);
}

bool GetFormatArgs(const char* fmt, std::vector<FormatArg>& args)
{
    bool positional = false;
    return fmt && CollectArgs(fmt, args, positional);
}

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
