#include "platform/win/Format.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

template <class... Args>
std::string CFormat(const std::string& fmt, Args... args)
{
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt.c_str(), args...);
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace

TEST(Format, StringConversionsSwapBetweenWideAndNarrowFormats)
{
    EXPECT_EQ(win::FormatW(u"%s|%S|%hs|%ls|%ws", u"wide", "narrow", "hs", u"ls", u"ws"), u"wide|narrow|hs|ls|ws");
    EXPECT_EQ(win::FormatA("%s|%S|%hs|%ls|%ws", "narrow", u"wide", "hs", u"ls", u"ws"), "narrow|wide|hs|ls|ws");
    EXPECT_EQ(win::FormatW(u"%hS|%lS", "h", u"l"), u"h|l");

    // Text crossing between the two widths is converted as UTF-8, characters outside the BMP included.
    EXPECT_EQ(win::FormatW(u"<%S>", "caf\xC3\xA9 \xF0\x9F\x98\x80"), u"<caf\u00E9 \U0001F600>");
    EXPECT_EQ(win::FormatA("<%S>", u"caf\u00E9 \U0001F600"), "<caf\xC3\xA9 \xF0\x9F\x98\x80>");
    EXPECT_EQ(win::FormatA("<%S>", u"a\xD800z"), "<a\xEF\xBF\xBDz>");
    EXPECT_EQ(win::FormatW(u"<%S>", "a\xFFz"), u"<a\uFFFDz>");
}

TEST(Format, CharacterConversionsSwapBetweenWideAndNarrowFormats)
{
    EXPECT_EQ(win::FormatW(u"%c%C%hc%lc%wc", u'\u00E9', 'a', 'b', u'\u20AC', u'x'), u"\u00E9ab\u20ACx");
    EXPECT_EQ(win::FormatA("%c%C%hc%lc%wc", 'a', u'\u20AC', 'b', u'\u00E9', u'x'), "a\xE2\x82\xAC" "b\xC3\xA9x");
    EXPECT_EQ(win::FormatW(u"[%3c][%-3C]", u'x', 'y'), u"[  x][y  ]");
}

TEST(Format, NullStringsPrintNull)
{
    const char16_t* nw = nullptr;
    const char* na = nullptr;
    EXPECT_EQ(win::FormatW(u"[%s][%S][%hs][%ls]", nw, na, na, nw), u"[(null)][(null)][(null)][(null)]");
    EXPECT_EQ(win::FormatA("[%s][%S][%8s][%.3s]", na, nw, na, na), "[(null)][(null)][  (null)][(nu]");
}

TEST(Format, IntegerSizesReadTheWindowsWidths)
{
    // Each conversion must take exactly its own argument width, or the following ones come out wrong.
    EXPECT_EQ(win::FormatA("%ld %I64d %lu %I64u %d", LONG(-5), int64_t(-1099511627776), ULONG(4000000000u),
                           uint64_t(18446744073709551615ull), 7),
              "-5 -1099511627776 4000000000 18446744073709551615 7");
    EXPECT_EQ(win::FormatW(u"%I64x|%I64X|%lld|%llu", uint64_t(0x123456789ABCDEF0ull), uint64_t(0xFEDCBA9876543210ull),
                           (long long)LLONG_MIN, (unsigned long long)ULLONG_MAX),
              u"123456789abcdef0|FEDCBA9876543210|-9223372036854775808|18446744073709551615");
    EXPECT_EQ(win::FormatW(u"%I32u %I32d %lx %Iu %Id %zu", uint32_t(4294967295u), int32_t(INT32_MIN),
                           DWORD(0xDEADBEEF), size_t(1) << 40, intptr_t(-3), size_t(12)),
              u"4294967295 -2147483648 deadbeef 1099511627776 -3 12");
    EXPECT_EQ(win::FormatA("%hd %hu %hhd %hhu %hx", 65535, 65537, 255, 257, 0x12345), "-1 1 -1 1 2345");
    EXPECT_EQ(win::FormatA("%02I64u:%02I32u", uint64_t(5), uint32_t(7)), "05:07");
}

TEST(Format, FlagsWidthAndPrecision)
{
    EXPECT_EQ(win::FormatW(u"%08X|%-5d|%5d|%+d|% d|%.3d|%.0d|", 0xBEEFu, 42, 42, 5, 5, 7, 0),
              u"0000BEEF|42   |   42|+5| 5|007||");
    EXPECT_EQ(win::FormatA("%#x|%#X|%#x|%#o|%#o|%o", 255u, 255u, 0u, 8u, 0u, 8u), "0xff|0XFF|0|010|0|10");
    EXPECT_EQ(win::FormatA("%-08d|%08.3d|%+05d|%05d", 7, 7, 7, -7), "7       |     007|+0007|-0007");
    EXPECT_EQ(win::FormatW(u"%.3f|%10.2f|%-8.1f|%e|%g|%G", 3.14159, 2.5, -1.25, 12345.678, 0.0001, 1e-10),
              u"3.142|      2.50|-1.2    |1.234568e+04|0.0001|1E-10");
    EXPECT_EQ(win::FormatA("100%% %s%%", "sure"), "100% sure%");
    // The Windows runtime pads strings and characters with zeros too when asked.
    EXPECT_EQ(win::FormatA("%05s|%03c", "ab", 'x'), "000ab|00x");
}

TEST(Format, StarTakesWidthAndPrecisionFromArguments)
{
    EXPECT_EQ(win::FormatA("%*d|%-*d|%.*f|%*.*s|", 5, 42, 4, 7, 2, 3.14159, 6, 2, "abcdef"),
              "   42|7   |3.14|    ab|");
    EXPECT_EQ(win::FormatW(u"%*d|%.*f|%0*X", -4, 1, -1, 1.5, 6, 0xABu), u"1   |1.500000|0000AB");
}

TEST(Format, PointersPrintAsUpperCaseHexOfPointerWidth)
{
    void* p = reinterpret_cast<void*>(uintptr_t(0xABCDEF12));
    EXPECT_EQ(win::FormatA("%p", p), "00000000ABCDEF12");
    EXPECT_EQ(win::FormatW(u"[%p][%20p]", nullptr, p), u"[0000000000000000][    00000000ABCDEF12]");
}

TEST(Format, StringPrecisionCountsResultCharactersAndReadsNoFurther)
{
    // Not terminated: a read past the precision is caught by the address sanitizer.
    auto narrow = std::make_unique<char[]>(3);
    std::copy_n("abc", 3, narrow.get());
    EXPECT_EQ(win::FormatA("%.3s|%.2s", narrow.get(), narrow.get()), "abc|ab");
    auto wide = std::make_unique<char16_t[]>(3);
    std::copy_n(u"xyz", 3, wide.get());
    EXPECT_EQ(win::FormatW(u"%.3s|%.1s", wide.get(), wide.get()), u"xyz|x");

    // A character is never cut: a surrogate pair needs two units, an e-acute two bytes, a euro three.
    EXPECT_EQ(win::FormatW(u"[%.1S][%.2S]", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"), u"[][\U0001F600]");
    EXPECT_EQ(win::FormatA("[%.4S][%4S]", u"\u00E9\u20AC", u"\u00E9"), "[\xC3\xA9][  \xC3\xA9]");
}

TEST(Format, StringPrecisionInTheFormatsOwnWidthKeepsCharactersWhole)
{
    // Wide into wide: a surrogate pair counts two units and is taken whole or not at all.
    struct WideCase {
        const char16_t* format;
        const char16_t* text;
        std::u16string expected;
    };
    const WideCase wide[] = {
        {u"[%.1s]", u"\U0001F600", u"[]"},
        {u"[%.1ls]", u"\U0001F600", u"[]"},
        {u"[%.2s]", u"\U0001F600", u"[\U0001F600]"},
        {u"[%.3s]", u"a\U0001F600b", u"[a\U0001F600]"},
        {u"[%.2s]", u"a\U0001F600b", u"[a]"},
        {u"[%.2s]", u"\xD800" u"a", u"[\xD800" u"a]"},   // a lone surrogate not cut by the limit stays
        {u"[%.3s]", u"\xDC00\xD800", u"[\xDC00\xD800]"}, // ends at the terminator, not at the limit
        {u"[%4.1s]", u"\U0001F600", u"[    ]"},
    };
    for (const WideCase& c : wide)
        EXPECT_EQ(win::FormatW(c.format, c.text), c.expected) << win::Utf16ToUtf8(c.format);

    // Narrow into narrow: a UTF-8 sequence is taken whole or not at all; bytes that are no UTF-8 pass.
    struct NarrowCase {
        const char* format;
        const char* text;
        std::string expected;
    };
    const NarrowCase narrow[] = {
        {"[%.1s]", "\xC3\xA9", "[]"},
        {"[%.2s]", "\xE2\x82\xAC", "[]"},
        {"[%.3s]", "\xF0\x9F\x98\x80", "[]"},
        {"[%.4s]", "a\xF0\x9F\x98\x80", "[a]"},
        {"[%.5s]", "a\xF0\x9F\x98\x80", "[a\xF0\x9F\x98\x80]"},
        {"[%.2s]", "\xFF\xFEz", "[\xFF\xFE]"},
        {"[%.2hs]", "\xC3\xA9\xC3\xA9", "[\xC3\xA9]"},
    };
    for (const NarrowCase& c : narrow)
        EXPECT_EQ(win::FormatA(c.format, c.text), c.expected) << c.format;

    // The limit still bounds what is read of a text without terminator.
    auto pair = std::make_unique<char16_t[]>(2);
    pair[0] = 0xD83D;
    pair[1] = 0xDE00;
    EXPECT_EQ(win::FormatW(u"[%.1s][%.2s]", pair.get(), pair.get()), u"[][\U0001F600]");
}

TEST(Format, UnknownAndIncompleteConversionsAreCopiedLiterally)
{
    EXPECT_EQ(win::FormatA("Status: %h"), "Status: %h");
    EXPECT_EQ(win::FormatW(u"%y|%n|%5k|%"), u"%y|%n|%5k|%");
    EXPECT_EQ(win::FormatA("%y %d", 3), "%y 3");
}

TEST(Format, IntegerAndFloatFormattingMatchesTheCLibrary)
{
    // Where the Windows meaning equals C's, the result must equal glibc's for every flag combination.
    const char flagChars[] = "-+ #0";
    const char* widths[] = {"", "1", "7"};
    const char* precisions[] = {"", ".0", ".3"};
    const int ints[] = {0, 1, -1, 42, 0x7FFF, INT_MIN, INT_MAX};
    const double doubles[] = {0.0, -0.0, 1.5, -2.25, 3.14159, 1e10, 1.5e-5, 123456789.0};
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::string flags;
        for (unsigned i = 0; i < 5; ++i)
            if (mask & (1u << i))
                flags += flagChars[i];
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                const std::string head = "%" + flags + width + precision;
                for (char conv : std::string("diuxXo")) {
                    for (int v : ints) {
                        const std::string fmt = head + conv;
                        const std::string expected = CFormat(fmt, v);
                        ASSERT_EQ(win::FormatA(fmt.c_str(), v), expected) << fmt << " " << v;
                        ASSERT_EQ(win::FormatW(Widen(fmt).c_str(), v), Widen(expected)) << fmt << " " << v;
                    }
                    const long long big = -1234567890123456789ll;
                    ASSERT_EQ(win::FormatA((head + "I64" + conv).c_str(), big), CFormat(head + "ll" + conv, big));
                }
                for (char conv : std::string("feEgG")) {
                    for (double v : doubles) {
                        const std::string fmt = head + conv;
                        ASSERT_EQ(win::FormatW(Widen(fmt).c_str(), v), Widen(CFormat(fmt, v))) << fmt << " " << v;
                    }
                }
            }
        }
    }
}

TEST(BoundedFormat, FitsExactlyOrReportsOverflow)
{
    char buf[8];
    auto reset = [&] { std::fill(std::begin(buf), std::end(buf), 'Z'); };

    reset();
    EXPECT_EQ(win::SNPrintfA(buf, 8, "%d", 12345), 5);
    EXPECT_STREQ(buf, "12345");

    reset(); // exactly count characters: written without terminator
    EXPECT_EQ(win::SNPrintfA(buf, 5, "%d", 12345), 5);
    EXPECT_EQ(std::string(buf, 6), "12345Z");

    reset(); // too long: the first count characters, no terminator, negative result
    EXPECT_LT(win::SNPrintfA(buf, 4, "%d", 12345), 0);
    EXPECT_EQ(std::string(buf, 5), "1234Z");

    reset();
    EXPECT_LT(win::SNPrintfA(buf, 0, "x"), 0);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(win::SNPrintfA(buf, 0, ""), 0);
    EXPECT_EQ(win::SNPrintfA(nullptr, 0, "%s-%d", "ab", 10), 5);
    EXPECT_LT(win::SNPrintfA(nullptr, 4, "x"), 0);

    reset(); // a huge width stays inside the buffer
    EXPECT_LT(win::SNPrintfA(buf, 6, "%100000000d", 1), 0);
    EXPECT_EQ(std::string(buf, 8), "      ZZ");
}

TEST(BoundedFormat, WideFormFollowsTheSameContract)
{
    WCHAR buf[8];
    auto reset = [&] { std::fill(std::begin(buf), std::end(buf), u'Z'); };

    reset();
    EXPECT_EQ(win::SNPrintfW(buf, 8, u"%s=%S", u"k", "v"), 3);
    EXPECT_EQ(std::u16string(buf), u"k=v");

    reset();
    EXPECT_EQ(win::SNPrintfW(buf, 3, u"%s=%S", u"k", "v"), 3);
    EXPECT_EQ(std::u16string(buf, 4), u"k=vZ");

    reset();
    EXPECT_EQ(win::SNPrintfW(buf, 2, u"%I64u", uint64_t(123)), -1);
    EXPECT_EQ(std::u16string(buf, 3), u"12Z");
    EXPECT_EQ(win::SNPrintfW(nullptr, 0, u"%S", "\xF0\x9F\x98\x80"), 2);
}

using namespace win;

TEST(PositionalFormat, ArgumentsAreGatheredByPositionWithTheirWindowsTypes)
{
    // Each argument read as the type its conversion names, whatever the order they are used in.
    EXPECT_EQ(FormatW(u"%3$I64d %2$S %1$s", u"wide", "narrow", int64_t{-5000000000}), u"-5000000000 narrow wide");
    EXPECT_EQ(FormatW(u"%2$c%1$08X%2$c", 0xBEEFu, u'|'), u"|0000BEEF|");
    EXPECT_EQ(FormatW(u"%1$*3$.*2$f|", 3.14159, 2, 8), u"    3.14|");
    EXPECT_EQ(FormatW(u"%1$-*2$d|", 7, 4), u"7   |");
    EXPECT_EQ(FormatW(u"%2$s %% %1$s", u"a", u"b"), u"b % a");
    EXPECT_EQ(FormatA("%2$s-%1$s", "a", "b"), "b-a");
    EXPECT_EQ(FormatW(u"cost: 5$ %s", u"x"), u"cost: 5$ x") << "a '$' outside conversions is plain text";

    WCHAR buf[8];
    EXPECT_EQ(SNPrintfW(buf, 8, u"%2$s%1$s", u"1234", u"5678"), 8) << "exactly full, the Windows contract";
    EXPECT_EQ(SNPrintfW(buf, 6, u"%2$s%1$s", u"1234", u"5678"), -1) << "cut";
    EXPECT_EQ(std::u16string(buf, 6), u"567812");
    EXPECT_EQ(SNPrintfW(nullptr, 0, u"%2$s%1$s", u"1234", u"5678"), 8);
}

TEST(PositionalFormat, RefusedFormatsWriteNothing)
{
    for (const WCHAR* format : {u"%0$d", u"%1$d %1$s", u"%2$d", u"%1$d %d", u"%1$*d", u"%1$.*d", u"%*1$d",
                                u"%1$d %3$d", u"%1$d %2$y", u"%99999999999$d"}) {
        WCHAR buf[16] = u"untouched";
        EXPECT_EQ(SNPrintfW(buf, 16, format, 1, 2, 3), -1) << Utf16ToUtf8(format);
        EXPECT_EQ(std::u16string(buf), u"untouched") << Utf16ToUtf8(format);
        EXPECT_EQ(FormatW(format, 1, 2, 3), u"") << Utf16ToUtf8(format);
    }
    EXPECT_EQ(FormatW(u"%1$d %1$i %1$c", 65), u"65 65 A") << "the same type twice is one argument";
}

TEST(PositionalFormat, ArgumentListsCompareWhatFormatsRead)
{
    using A = FormatArg;
    struct Case {
        const WCHAR* format;
        bool ok;
        std::vector<A> args;
    } cases[] = {
        {u"no conversions 100%%", true, {}},
        {u"%d %s %S %p %f %Lf %I64u %zu %c %hd", true,
         {A::Int, A::WideString, A::NarrowString, A::Pointer, A::Double, A::LongDouble, A::Int64, A::Int64, A::Int, A::Int}},
        {u"%*.*s", true, {A::Int, A::Int, A::WideString}},
        {u"%2$s %1$d", true, {A::Int, A::WideString}},
        {u"%1$*2$s", true, {A::WideString, A::Int}},
        {u"%ls %hs %ws", true, {A::WideString, A::NarrowString, A::WideString}},
        {u"%q %", true, {}},
        {u"%2$s", false, {}},
        {u"%1$s %1$d", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<A> args{A::Pointer};
        EXPECT_EQ(GetFormatArgs(c.format, args), c.ok) << Utf16ToUtf8(c.format);
        if (c.ok) {
            EXPECT_EQ(args, c.args) << Utf16ToUtf8(c.format);
        }
    }
    std::vector<A> narrow;
    ASSERT_TRUE(GetFormatArgs("%s %S", narrow));
    EXPECT_EQ(narrow, (std::vector<A>{A::NarrowString, A::WideString}));
}
