// The import's contact lines: how a line is cut into its five fields, when it is a contact, and that
// a field holding ';' no longer shifts the others.
#include "model/PhoneContactLine.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

namespace {

std::string Fields(const PhoneContactFields& f)
{
    return win::Utf16ToUtf8(f.name + u"|" + f.mobile + u"|" + f.home + u"|" + f.office + u"|" + f.email);
}

TEST(PhoneContactLine, CutsAtRunsOfSemicolonsTrimsAndTakesFiveFieldsByPosition)
{
    const struct {
        const char16_t* line;
        const char* fields;
        bool valid;
    } cases[] = {
        {u" Ann Lee; +15550101; +15550102; +15550103; ann@mail.example", "Ann Lee|+15550101|+15550102|+15550103|ann@mail.example", true},
        // The blank after each ';' keeps an empty field in its place.
        {u" Bob; ; ; +15550104; ", "Bob|||+15550104|", true},
        // A run of ';' is one cut: the fields move up.
        {u"Cid;;+15550105;;cid@mail.example", "Cid|+15550105|cid@mail.example||", true},
        {u"Dan;+1;+2;+3;d@mail.example;extra;more", "Dan|+1|+2|+3|d@mail.example", true},
        {u"\tEve\t;\t+15550106\r\n", "Eve|+15550106|||", true},
        {u" ; +15550107; ; ; ", "|+15550107|||", false},      // no name
        {u" Only Mail; ; ; ; o@mail.example", "Only Mail||||o@mail.example", false}, // no number
        {u"", "||||", false},
        {u";;;;", "||||", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.line));
        PhoneContactFields f;
        f.email = u"left over";
        EXPECT_EQ(ParsePhoneContactLine(c.line, f), c.valid);
        EXPECT_EQ(Fields(f), c.fields);
    }
}

TEST(PhoneContactLine, AFieldWithASemicolonKeepsTheOthersInPlace)
{
    PhoneContactFields f{u"Smith; John", u"+15550201", u"", u"+15550203;ext 4", u"js@mail.example"};
    const std::u16string line = FormatPhoneContactLine(f);
    EXPECT_EQ(win::Utf16ToUtf8(line), " Smith, John; +15550201; ; +15550203,ext 4; js@mail.example");
    PhoneContactFields back;
    ASSERT_TRUE(ParsePhoneContactLine(line, back));
    EXPECT_EQ(Fields(back), "Smith, John|+15550201||+15550203,ext 4|js@mail.example");
}

} // namespace
