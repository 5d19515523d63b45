// Version keys compare as the versions do, part by part as numbers, whatever the texts' lengths.
#include "model/VersionText.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

TEST(ParseVersionText, KeysOfTextsAndTheirOrder)
{
    EXPECT_EQ(ParseVersionText(u"1.2.3.4"), 0x0001000200030004ull);
    EXPECT_EQ(ParseVersionText(u""), 0u);
    EXPECT_EQ(ParseVersionText(u"3.5"), 0x0003000500000000ull) << "missing parts are 0";
    EXPECT_EQ(ParseVersionText(u"3.5.x.9"), 0x0003000500000000ull) << "reading stops at a part that is no number";
    EXPECT_EQ(ParseVersionText(u"abc"), 0u);
    EXPECT_EQ(ParseVersionText(u"65535.65535.65535.65535"), ~0ull);

    const struct {
        const char16_t* lower;
        const char16_t* higher;
    } ordered[] = {
        {u"3.5.7.45", u"3.5.7.100"},  // numbers, not texts
        {u"3.5.7.9", u"3.5.7.10"},
        {u"3.5.7.65535", u"3.5.8.0"},
        {u"3.5.65535.0", u"3.6.0.0"},
        {u"3.5.7.45", u"3.5.70000.0"}, // a part above 65535 is held there
        {u"3.5.7.70000", u"3.5.8.0"},  // and does not spill into its neighbour
        {u"3.4.99999.99999", u"3.5.0.0"},
        {u"", u"0.0.0.1"},
        {u"9.9.9.9", u"10.0.0.0"},
    };
    for (const auto& c : ordered)
        EXPECT_LT(ParseVersionText(c.lower), ParseVersionText(c.higher))
            << win::Utf16ToUtf8(c.lower);
    EXPECT_EQ(ParseVersionText(u"3.5.70000.1"), ParseVersionText(u"3.5.65535.1"));
    EXPECT_EQ(ParseVersionText(u"3.5.7.45"), ParseVersionText(u"3.5.7.45"));
}
