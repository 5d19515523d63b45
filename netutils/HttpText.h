// Small text helpers shared by the HTTP message classes.
#pragma once

#include "netutils/Http.h"
#include "netutils/NetUtils.h"
#include "runtime/SysUtils.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace NETUtils::httptext {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equality ignoring ASCII case; null counts as the empty text.
inline bool EqualNoCase(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    while (*a && LowerAscii(*a) == LowerAscii(*b)) {
        ++a;
        ++b;
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

inline bool EqualNoCase(const char* a, size_t length, const char* b)
{
    for (size_t i = 0; i < length; ++i, ++b)
        if (!*b || LowerAscii(a[i]) != LowerAscii(*b))
            return false;
    return *b == 0;
}

// Equality of wide texts ignoring ASCII case (scheme and package names).
inline bool EqualNoCaseW(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// True when the text holds a CR or LF.
inline bool HasLineBreak(const char* text)
{
    if (text)
        for (; *text; ++text)
            if (*text == '\r' || *text == '\n')
                return true;
    return false;
}

// Stores `src` in `dst` for the model: CR or LF raises E_INVALIDARG with `iid`; a null text is absent;
// an empty text stays present (it decides separators when written); other texts follow AStrRef::Assign.
inline void AssignText(SYSUtils::AStrRef& dst, const SYSUtils::AStrRef& src, const IID& iid)
{
    if (HasLineBreak(src.Ptr()))
        SYSUtils::RaiseError(E_INVALIDARG, &iid);
    static const char kEmpty[1] = {0};
    if (src.Ptr() && !*src.Ptr() && !src.Holder())
        dst = SYSUtils::AStrRef(kEmpty);
    else
        dst.Assign(src);
}

// A decimal number read by atol's rules, kept as a 64-bit value with its overflow noted.
struct Decimal {
    int64_t value = 0;      // clamped to the 32-bit signed range
    bool overflow = false;  // the digits went beyond that range
};

inline Decimal ParseDecimal(const char* text)
{
    Decimal d;
    if (!text)
        return d;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (*text - '0');
        if (v > limit) {
            v = limit;
            d.overflow = true;
        }
    }
    d.value = negative ? -v : v;
    return d;
}

// The fields a reader found in a header, kept as the text of their lines until someone asks the header
// for its fields: most headers a connection reads are looked at for a field or two, or not at all, so
// they get one block of text and no object a field. The header makes the field objects on the first
// GetFirstField (or drops the lines on SetFirstField), once, whichever thread asks.
class CHttpFieldLines {
public:
    // A field of the header; no value at all (as opposed to an empty one) when its line had no colon.
    void AddLine(std::string_view name, std::string_view value, bool hasValue);
    std::string_view Value(size_t index) const;
    size_t Count() const { return m_lines.size(); }

protected:
    // The lines as a chain of new field objects (one reference to the first, or null); the lines are
    // gone afterwards.
    IHttpHeader::IField* TakeChain();
    void Drop();
    // True until the lines have become objects or been dropped.
    bool Pending() const { return m_pending.load(std::memory_order_acquire); }
    std::mutex& Lock() { return m_lock; }

private:
    struct Line {
        uint32_t name, nameLength, value, valueLength;
        bool hasValue;
    };
    std::string m_text;
    std::vector<Line> m_lines;
    std::atomic<bool> m_pending{false};
    std::mutex m_lock;
};

// A new empty header for a reader to fill, and its field lines (alive as long as the header).
void CreateHttpHeaderRequestWithLines(IHttpHeaderRequest** out, CHttpFieldLines** lines);
void CreateHttpHeaderResponseWithLines(IHttpHeaderResponse** out, CHttpFieldLines** lines);

inline SYSUtils::IAStrFactory& Strings()
{
    if (SYSUtils::IAStrFactory* f = AStrFactory())
        return *f;
    SysUtilsInitialize();
    return *SYSUtils::GetAStrFactory();
}

} // namespace NETUtils::httptext
