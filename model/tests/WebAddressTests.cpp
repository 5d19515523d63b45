#include "model/WebAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithSomethingAfterTheScheme)
{
    const std::pair<const char*, bool> cases[] = {
        {"http://a", true},  {"HTTPS://a/b", true}, {"hTtP://x", true},       {"http://", false},
        {"https:/a", false}, {"http:a", false},     {"ftp://a", false},       {"file:///etc", false},
        {"", false},         {" http://a", false},  {"javascript:x", false}, {"httpx://a", false},
    };
    for (const auto& [text, web] : cases) {
        EXPECT_EQ(IsWebAddress(std::string_view(text)), web) << text;
        const std::string s(text);
        EXPECT_EQ(IsWebAddress(std::u16string(s.begin(), s.end())), web) << text;
    }
    EXPECT_TRUE(HasUrlScheme(u"HTTPS://host", u"https://"));
    EXPECT_FALSE(HasUrlScheme(u"http://host", u"https://"));
}

} // namespace
