#include "model/UrlEncoding.h"

#include "runtime/SysUtilsException.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncoding, OnlyAsciiLettersAndDigitsStayAndWideTextsGoThroughUtf8)
{
    struct Row {
        std::u16string wide;
        std::string encoded;
    };
    const Row rows[] = {
        {u"", ""},
        {u"a b-c", "a%20b%2Dc"},
        {u"\u00E9", "%C3%A9"},
        {u"AZaz09", "AZaz09"},
        {u"-._~!*'()", "%2D%2E%5F%7E%21%2A%27%28%29"},
        {u"\u20AC\U0001F600", "%E2%82%AC%F0%9F%98%80"},
        {u"\xD800x", "%EF%BF%BDx"}, // a lone surrogate: the replacement character
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UrlPercentEncode(row.wide), row.encoded);
        EXPECT_EQ(UrlPercentEncode(WideToUtf8(row.wide)), row.encoded) << "narrow form of the same bytes";
    }
    EXPECT_EQ(UrlPercentEncode(std::string_view("\xff\x01", 2)), "%FF%01");
}

TEST(UrlEncoding, TheUnreservedFormKeepsDashDotUnderscoreAndTilde)
{
    EXPECT_EQ(UrlPercentEncodeUnreserved(u"a & b #c-d._~!"), "a%20%26%20b%20%23c-d._~%21");
    EXPECT_EQ(UrlPercentEncodeUnreserved(u"\u00E9\u20AC"), "%C3%A9%E2%82%AC");
    EXPECT_EQ(UrlPercentEncodeUnreserved(std::u16string(u"a\0b", 3)), "a") << "ends at the first null";
}

TEST(UrlEncoding, WideToUtf8EndsAtTheFirstNullAndRefusesHugeTexts)
{
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(WideToUtf8(u"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(WideToUtf8(std::u16string_view(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(UrlPercentEncode(std::u16string_view(u"a\0b", 3)), "a");
    // The length is refused before a character is read, so a short buffer stands for the huge text.
    const char16_t small[] = u"x";
    for (size_t size : {size_t{0x7FFFFFFE}, size_t{0x80000000}}) {
        try {
            WideToUtf8(std::u16string_view(small, size));
            ADD_FAILURE() << "accepted " << size;
        } catch (const SYSUtils::SYSUtilsException& e) {
            EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
        }
    }
}

} // namespace
