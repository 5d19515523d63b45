#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

// glibc's iconv is the reference converter; nullopt when it rejects the input.
std::optional<std::string> Iconv(const char* to, const char* from, const void* data, size_t size)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in(static_cast<const char*>(data), size);
    std::string out(size * 4 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::u16string> IconvToUtf16(std::string_view utf8)
{
    auto bytes = Iconv("UTF-16LE", "UTF-8", utf8.data(), utf8.size());
    if (!bytes)
        return std::nullopt;
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes->size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                            static_cast<unsigned char>((*bytes)[i + 1]) << 8));
    return out;
}

std::optional<std::string> IconvToUtf8(std::u16string_view utf16)
{
    std::string le;
    for (char16_t c : utf16) {
        le.push_back(static_cast<char>(c & 0xFF));
        le.push_back(static_cast<char>(c >> 8));
    }
    return Iconv("UTF-8", "UTF-16LE", le.data(), le.size());
}

// Both conversion directions through the Windows-shaped calls, with the two-call pattern.
std::optional<std::u16string> ToWide(std::string_view in, DWORD flags = 0)
{
    const int n = MultiByteToWideChar(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), out.data(), n), n);
    return out;
}

std::optional<std::string> ToNarrow(std::u16string_view in, DWORD flags = 0, BOOL* usedDef = nullptr)
{
    const int n = WideCharToMultiByte(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), nullptr, 0,
                                      nullptr, usedDef);
    if (n == 0)
        return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, in.data(), static_cast<int>(in.size()), out.data(), n,
                                  nullptr, usedDef),
              n);
    return out;
}

const char* const kValidTexts[] = {
    "",
    "plain ASCII, with punctuation: ~!@#$%^&*()",
    "Gr\xC3\xBC\xC3\x9F" "e, caf\xC3\xA9, \xC3\x85ngstr\xC3\xB6m",            // Latin-1 range
    "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",            // CJK
    "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD smile",                    // emoji outside the BMP
    "\xF4\x8F\xBF\xBF \xF0\x90\x80\x80 \xEF\xBF\xBF \xE0\xA0\x80 \xC2\x80 \x7F", // range boundaries
    "\xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80",                                    // euro, around the surrogates
};

} // namespace

TEST(TextConversion, ValidTextMatchesIconvBothWays)
{
    for (const char* text : kValidTexts) {
        const std::string_view utf8(text);
        const auto expected = IconvToUtf16(utf8);
        ASSERT_TRUE(expected) << text;
        EXPECT_EQ(win::Utf8ToUtf16(utf8), *expected) << text;
        EXPECT_EQ(win::ToU16(utf8), *expected) << text;
        EXPECT_EQ(win::Utf16ToUtf8(*expected), utf8) << text;
        if (!utf8.empty()) {
            EXPECT_EQ(ToWide(utf8, MB_ERR_INVALID_CHARS), *expected) << text;
            EXPECT_EQ(ToNarrow(*expected, WC_ERR_INVALID_CHARS), std::string(utf8)) << text;
        }
    }
}

TEST(TextConversion, RandomInputAgreesWithIconvOnValidityAndResult)
{
    // Bytes and units drawn from the interesting ranges, so sequences are often nearly valid.
    std::mt19937 rng(20240607);
    const unsigned char bytePool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    const char16_t unitPool[] = {0x0000, 0x0041, 0x00E9, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    for (int round = 0; round < 4000; ++round) {
        std::string bytes(rng() % 8 + 1, '\0');
        for (char& b : bytes)
            b = static_cast<char>(bytePool[rng() % sizeof bytePool]);
        const auto ref16 = IconvToUtf16(bytes);
        const auto strict16 = ToWide(bytes, MB_ERR_INVALID_CHARS);
        ASSERT_EQ(strict16.has_value(), ref16.has_value()) << ::testing::PrintToString(bytes);
        if (ref16) {
            EXPECT_EQ(*strict16, *ref16);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        }
        // The lenient form always succeeds and its result is itself valid.
        const auto lenient16 = ToWide(bytes);
        ASSERT_TRUE(lenient16);
        EXPECT_TRUE(IconvToUtf8(*lenient16));

        std::u16string units(rng() % 6 + 1, u'\0');
        for (char16_t& u : units)
            u = unitPool[rng() % (sizeof unitPool / sizeof unitPool[0])];
        const auto ref8 = IconvToUtf8(units);
        const auto strict8 = ToNarrow(units, WC_ERR_INVALID_CHARS);
        ASSERT_EQ(strict8.has_value(), ref8.has_value());
        if (ref8) {
            EXPECT_EQ(*strict8, *ref8);
        }
        const auto lenient8 = ToNarrow(units);
        ASSERT_TRUE(lenient8);
        EXPECT_TRUE(IconvToUtf16(*lenient8));
    }
}

// The whole-string conversions take ASCII runs several units at a time: long texts with runs of
// every length around odd characters, invalid ones included, must convert as character by character.
TEST(TextConversion, LongMixedTextsConvertAsCharacterByCharacter)
{
    std::mt19937 rng(77);
    const std::vector<std::string> odd = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "\xED\xA0\x80"};
    const std::vector<std::u16string> oddUnits = {u"\x00E9", u"\x20AC", u"\xD83D\xDE00", u"\xD800", u"\xDC00"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        std::u16string units;
        while (bytes.size() < 200) {
            const size_t run = rng() % 20;
            bytes.append(run, static_cast<char>('a' + run));
            units.append(run, static_cast<char16_t>('A' + run));
            bytes += odd[rng() % odd.size()];
            units += oddUnits[rng() % oddUnits.size()];
        }
        bytes.resize(bytes.size() - rng() % 8);
        units.resize(units.size() - rng() % 5);

        std::u16string wide;
        for (size_t i = 0; i < bytes.size();) {
            const win::DecodedChar c = win::DecodeUtf8(bytes.data() + i, bytes.size() - i);
            char16_t out[2];
            wide.append(out, win::EncodeUtf16(c.cp, out));
            i += c.len;
        }
        EXPECT_EQ(win::Utf8ToUtf16(bytes), wide) << ::testing::PrintToString(bytes);

        std::string narrow;
        for (size_t i = 0; i < units.size();) {
            const win::DecodedChar c = win::DecodeUtf16(units.data() + i, units.size() - i);
            char out[4];
            narrow.append(out, win::EncodeUtf8(c.cp, out));
            i += c.len;
        }
        EXPECT_EQ(win::Utf16ToUtf8(units), narrow);
    }
}

TEST(TextConversion, InvalidUtf8BecomesReplacementOrFailsWithFlag)
{
    const std::u16string R(1, u'\xFFFD');
    const struct {
        std::string_view in;
        std::u16string out;
    } cases[] = {
        {"\x80", R},                                          // stray continuation byte
        {"a\xFF" "b", u"a" + R + u"b"},                       // byte never used in UTF-8
        {"\xC0\x80", R + R},                                  // overlong NUL
        {"\xE0\x80\xAF", R + R + R},                          // overlong 3-byte form
        {"\xF0\x80\x80\xAF", R + R + R + R},                  // overlong 4-byte form
        {"\xED\xA0\x80", R + R + R},                          // high surrogate encoded in UTF-8
        {"\xED\xBF\xBF", R + R + R},                          // low surrogate encoded in UTF-8
        {"\xF4\x90\x80\x80", R + R + R + R},                  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", R + R + R + R + R},          // old 5-byte form
        {"\xE2\x82", R},                                      // truncated at the end
        {"\xE2\x82x\xE2\x82\xAC", R + u"x\u20AC"},            // truncated before more text
        {"\xF0\x9F\x98", R},                                  // truncated 4-byte sequence
        {"\xF0\x9F\x98\x80\x80", u"\U0001F600" + R},          // one continuation byte too many
    };
    for (const auto& c : cases) {
        const std::string in(c.in);
        EXPECT_EQ(win::Utf8ToUtf16(in), c.out) << ::testing::PrintToString(in);
        EXPECT_EQ(ToWide(in), c.out) << ::testing::PrintToString(in);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                                      nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

        // An exactly sized heap copy: a read past the given length is caught by the address sanitizer.
        auto exact = std::make_unique<char[]>(in.size());
        std::copy(in.begin(), in.end(), exact.get());
        EXPECT_EQ(win::Utf8ToUtf16(std::string_view(exact.get(), in.size())), c.out);
    }
}

TEST(TextConversion, LoneSurrogatesBecomeReplacementOrFailWithFlag)
{
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"a\xD800", "a" + R},             // high surrogate at the end
        {u"\xD83D" "b", R + "b"},          // high surrogate followed by a plain character
        {u"\xDC00", R},                    // low surrogate alone
        {u"\xDE00\xD83D", R + R},          // pair in the wrong order
        {u"\xD83D\xD83D\xDE00", R + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::Utf16ToUtf8(c.in), c.out);
        BOOL usedDef = FALSE;
        EXPECT_EQ(ToNarrow(c.in, 0, &usedDef), c.out);
        EXPECT_EQ(usedDef, TRUE);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.in.data(), static_cast<int>(c.in.size()),
                                      nullptr, 0, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

        auto exact = std::make_unique<char16_t[]>(c.in.size());
        std::copy(c.in.begin(), c.in.end(), exact.get());
        EXPECT_EQ(win::Utf16ToUtf8(std::u16string_view(exact.get(), c.in.size())), c.out);
    }
    BOOL usedDef = TRUE;
    EXPECT_EQ(ToNarrow(u"fine", 0, &usedDef), "fine");
    EXPECT_EQ(usedDef, FALSE);
}

TEST(TextConversion, TwoCallPatternCountsTerminatorAndChecksBufferSize)
{
    const char* text = "caf\xC3\xA9 \xF0\x9F\x98\x80"; // 4 + 1 + 2 units, plus the terminator
    for (UINT cp : {CP_ACP, CP_OEMCP, CP_UTF8}) {
        ASSERT_EQ(MultiByteToWideChar(cp, 0, text, -1, nullptr, 0), 8);
        WCHAR wide[8];
        ASSERT_EQ(MultiByteToWideChar(cp, 0, text, -1, wide, 8), 8);
        EXPECT_EQ(std::u16string(wide), u"caf\u00E9 \U0001F600");

        WCHAR small[7];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, text, -1, small, 7), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

        ASSERT_EQ(WideCharToMultiByte(cp, 0, wide, -1, nullptr, 0, nullptr, nullptr), 11);
        char narrow[11];
        ASSERT_EQ(WideCharToMultiByte(cp, 0, wide, -1, narrow, 11, nullptr, nullptr), 11);
        EXPECT_STREQ(narrow, text);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(cp, 0, wide, -1, narrow, 10, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    // An explicit length converts exactly that much, with no terminator added.
    WCHAR two[2];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\0c", 2, two, 2), 2);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab\0c", 4, nullptr, 0), 4);
}

TEST(TextConversion, BadArgumentsFailWithInvalidParameter)
{
    WCHAR wide[8];
    char narrow[8];
    auto mb = [&](UINT cp, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(cp, 0, src, srcLen, dst, dstLen), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    };
    mb(1252, "a", 1, wide, 8); // a real single-byte code page is not available here
    mb(CP_UTF8, nullptr, 1, wide, 8);
    mb(CP_UTF8, "a", 0, wide, 8);
    mb(CP_UTF8, "a", -2, wide, 8);
    mb(CP_UTF8, "a", 1, wide, -1);
    mb(CP_UTF8, "a", 1, nullptr, 8);

    auto wc = [&](UINT cp, LPCWSTR src, int srcLen, LPSTR dst, int dstLen) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(cp, 0, src, srcLen, dst, dstLen, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    };
    wc(936, u"a", 1, narrow, 8);
    wc(CP_UTF8, nullptr, 1, narrow, 8);
    wc(CP_UTF8, u"a", 0, narrow, 8);
    wc(CP_UTF8, u"a", -5, narrow, 8);
    wc(CP_UTF8, u"a", 1, narrow, -1);
    wc(CP_UTF8, u"a", 1, nullptr, 8);

    alignas(char16_t) char same[4] = "ab";
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(same), 1, same, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WideStrings, LengthAndOrdinalComparison)
{
    EXPECT_EQ(win::WStrLen(u""), 0u);
    EXPECT_EQ(win::WStrLen(u"\U0001F600x"), 3u);
    EXPECT_EQ(win::WStrLen(nullptr), 0u);

    EXPECT_EQ(win::WStrCmp(u"abc", u"abc"), 0);
    EXPECT_LT(win::WStrCmp(u"ab", u"abc"), 0);
    EXPECT_GT(win::WStrCmp(u"b", u"abc"), 0);
    EXPECT_LT(win::WStrCmp(u"Z", u"a"), 0);           // ordinal: upper case sorts first
    EXPECT_GT(win::WStrCmp(u"\xFFFF", u"\x0100"), 0); // units compare unsigned
    EXPECT_EQ(win::WStrCmp(nullptr, u""), 0);
}

TEST(WideStrings, CaseInsensitiveComparisonFoldsAsciiAndLatin1)
{
    EXPECT_EQ(win::WStrICmp(u"Hello World", u"hELLO wORLD"), 0);
    EXPECT_EQ(win::WStrICmp(u"\u00C4\u00D6\u00DC\u00C9", u"\u00E4\u00F6\u00FC\u00E9"), 0);
    EXPECT_NE(win::WStrICmp(u"\u00D7", u"\u00F7"), 0); // multiplication and division signs are not letters
    EXPECT_LT(win::WStrICmp(u"_", u"A"), 0);           // folding goes to lower case, as the C runtime does
    EXPECT_LT(win::WStrICmp(u"abc", u"ABCD"), 0);
    EXPECT_GT(win::WStrICmp(u"abd", u"ABC"), 0);
    EXPECT_EQ(win::WStrICmp(nullptr, nullptr), 0);
}
