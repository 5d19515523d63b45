#include "rosterui/UrlDecode.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

namespace url_decode_tests {

namespace {

TEST(UrlPercentDecode, DecodesTheTablesAndTwoByteCharactersOnly)
{
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"a%20b", u"a b"},
        {u"http%3A%2F%2Fx%2Fp%3Fq%3D1", u"http://x/p?q=1"},
        {u"%7e%7E", u"~~"},
        {u"%22%3C%3E%23%7B%7D%7C%5C%5E%5B%5D%60", u"\"<>#{}|\\^[]`"},
        {u"%24%26%2B%2C%2E%3B%40%2D%5F%21%2A%28%29%27", u"$&+,.;@-_!*()'"},
        {u"%41%25%30", u"%41%25%30"},              // letters, digits and "%" stay escaped
        {u"%C3%A9", u"\u00E9"},
        {u"%c3%a9t%C3%A9", u"\u00E9t\u00E9"},
        {u"%D0%9F%D1%80", u"\u041F\u0440"},
        {u"%E2%82%AC", u"%E2%82%AC"},              // the start of a three-byte character stays
        {u"%C3%41", u"%C3%41"},                    // a lead byte without its continuation
        {u"%41%2F", u"%41/"},                      // an ASCII byte: the second escape on its own
        {u"%C3", u"%C3"},
        {u"%C3%A", u"%C3%A"},
        {u"%C3%", u"%C3%"},
        {u"abc%", u"abc%"},
        {u"abc%2", u"abc%2"},
        {u"%%20", u"% "},
        {u"%2G%20", u"%2G "},
        {u"%2520", u"%2520"},                      // decoded once, never twice
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlPercentDecode(c.in), c.out) << win::Utf16ToUtf8(c.in);
}

// A decoded address becomes a request line: escaped control characters must not come out.
TEST(UrlPercentDecode, ControlCharactersStayEscaped)
{
    for (const char16_t* text : {u"%0A", u"%0d%0a", u"%00", u"%1F", u"%7F", u"%01", u"a%0D%0AHost:%20x"}) {
        const std::u16string out = UrlPercentDecode(text);
        EXPECT_EQ(out.find_first_of(std::u16string_view(u"\r\n\0\x1F\x7F\x01", 6)), std::u16string::npos)
            << win::Utf16ToUtf8(text);
    }
    EXPECT_EQ(UrlPercentDecode(u"a%0D%0AHost:%20x"), u"a%0D%0AHost: x");
    EXPECT_EQ(UrlPercentDecode(u"%C2%85"), u"\u0085") << "a two-byte character is a character, not a byte";
}

} // namespace

} // namespace url_decode_tests
