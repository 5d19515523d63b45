// Dialled numbers checked and rewritten to their international form, against a table of their own
// and, where the dialing rules and Google's libphonenumber (python3-phonenumbers) agree, against
// libphonenumber's country code, E.164 form and validity.
#include "model/PhoneNumber.h"

#include "model/tests/ModelTestSupport.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace model_tests;

namespace {

using velmo_test::N;

// One dialled number: as typed, the dialer's country code, what the check makes of it, and how
// libphonenumber reads it (same: country code, E.164 form and validity all agree; else the row says
// why the rules differ on purpose).
struct Row {
    std::u16string typed;
    std::u16string fallback;
    bool valid;
    std::u16string normalized; // when valid
    std::u16string code;       // when valid
    const char* differs;       // null when libphonenumber agrees
    const char* region;        // libphonenumber's region for a number without "+"
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {u"+49 30 1234567", u"", true, u"+49301234567", u"49", nullptr, ""},
        {u"+49 (30) 901820", u"", true, u"+4930901820", u"49", nullptr, ""},
        {u"+44 20-7946-0958", u"", true, u"+442079460958", u"44", nullptr, ""},
        {u"+33 1.42.68.53.00", u"", true, u"+33142685300", u"33", nullptr, ""},
        {u"+39 06 6982", u"", true, u"+39066982", u"39", nullptr, ""},
        {u"+358 9 123456", u"", true, u"+3589123456", u"358", nullptr, ""},
        {u"+7 495 123-45-67", u"", true, u"+74951234567", u"7", nullptr, ""},
        {u"+1 (212) 555-0123", u"", true, u"+12125550123", u"1", nullptr, ""},
        {u"+12127365000", u"", true, u"+12127365000", u"1", nullptr, ""},
        // Keypad letters after the first national character, either case.
        {u"+1 800 FLOWERS", u"", true, u"+18003569377", u"1", nullptr, ""},
        {u"+1 800 flowers", u"", true, u"+18003569377", u"1", nullptr, ""},
        {u"+1 212 lowfers", u"", true, u"+12125693377", u"1", nullptr, ""},
        // A national number takes the dialer's country.
        {u"212 555 0123", u"1", true, u"+12125550123", u"1", nullptr, "US"},
        // A country-code-1 number needs more than 7 national characters.
        {u"+1 212 5550", u"", false, u"", u"", nullptr, ""},
        // A letter at the first national position.
        {u"+49 F301234", u"", false, u"", u"", nullptr, ""},
        {u"+49 30 12?4567", u"", false, u"", u"", nullptr, ""},
        // Rules of the dialer's own.
        {u"+4930F12345", u"", true, u"+4930312345", u"49", "a letter is its keypad digit, not dropped", ""},
        {u"+49 *123#", u"", true, u"+49*123#", u"49", "\"*\" and \"#\" pass anywhere", ""},
        {u"+49 30 1234567#", u"", true, u"+49301234567#", u"49", "\"*\" and \"#\" pass anywhere", ""},
        {u"+49 301", u"", true, u"+49301", u"49", "only code 1 has a length rule", ""},
        {u"030 1234567", u"49", true, u"+490301234567", u"49", "the trunk prefix stays", "DE"},
        {u"+1 246 430 7800", u"", true, u"+12464307800", u"1246", "the country table's four-digit code", ""},
        {u"+1 999 555 0123", u"", true, u"+19995550123", u"1", "area codes are the dial's check", ""},
    };
    return rows;
}

// The access code comes from the user's settings: a home of the test's own, without them ("011").
class DialledNumbers : public HomeFixture {};

TEST_F(DialledNumbers, RewritesValidNumbersToTheirInternationalForm)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(N(row.typed));
        std::u16string number = row.typed, code = u"stale";
        EXPECT_EQ(NormalizePhoneNumber(number, code, row.fallback), row.valid);
        if (row.valid) {
            EXPECT_EQ(N(number), N(row.normalized));
            EXPECT_EQ(N(code), N(row.code));
        }
    }
}

TEST_F(DialledNumbers, EveryKeypadLetterAndWhatCannotBeDialled)
{
    // f 3, l 5, o 6, w 9, e 3, r 7, s 7, and the whole keypad, upper case included.
    std::u16string number = u"+4930FLOWERSflowers", code;
    ASSERT_TRUE(NormalizePhoneNumber(number, code, u""));
    EXPECT_EQ(N(number), "+493035693773569377");
    number = u"+493ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_TRUE(NormalizePhoneNumber(number, code, u""));
    EXPECT_EQ(N(number), "+4932223334445556667777888999" "9");
    // "*" or "#" first is dialled, a letter or a "+" first is not.
    for (const char16_t* ok : {u"+49*100", u"+49#100"}) {
        number = ok;
        EXPECT_TRUE(NormalizePhoneNumber(number, code, u"")) << N(ok);
    }
    const std::u16string refused[] = {
        u"",            u"()- .",        u"+49",          u"+49a123",      u"+0000123",
        u"+49 30 12_4", u"+49 30 \u0100", u"+49 30 1\u00e9", u"abc",         u"+49 3+0",
    };
    for (const std::u16string& text : refused) {
        number = text;
        EXPECT_FALSE(NormalizePhoneNumber(number, code, u"49")) << N(text);
        EXPECT_EQ(number, text) << "a refused number is left as given";
    }
    // Without a dialer country a national number keeps no code.
    number = u"301234";
    EXPECT_TRUE(NormalizePhoneNumber(number, code, u""));
    EXPECT_EQ(N(number), "301234");
    EXPECT_EQ(code, u"");
}

TEST_F(DialledNumbers, StripsFormattingAndLowerCases)
{
    std::u16string text = u"(+49) 30-12.34 ABC\u00c9";
    StripPhoneFormatting(text);
    EXPECT_EQ(N(text), "+49301234abc\xC3\xA9");
}

TEST_F(DialledNumbers, DestinationsAreSplitAtTheirSeparatorUpToTheFirstEmptyEntry)
{
    struct Case {
        std::u16string list, code;
        bool found;
    };
    const Case cases[] = {
        {u"49; 44; 1", u"44", true},     {u"49; 44; 1", u"1", true},     {u"0049; 044", u"49", true},
        {u"49;44", u"44", false},        {u"49; ; 44", u"44", false},    {u"", u"", false},
        {u"49; 4", u"44", false},        {u"AB; 49", u"ab", true},       {u"49; 44; ", u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDestinationCode(c.list, c.code), c.found) << N(c.list) << " / " << N(c.code);
}

// libphonenumber reads the same country code, full number and validity where the rules agree, and
// differs on the rows marked as the dialer's own rules.
TEST_F(DialledNumbers, AgreesWithLibphonenumberWhereTheRulesAgree)
{
    std::string input;
    for (const Row& row : Rows())
        input += N(row.typed) + "\t" + row.region + "\n";
    const testsupport::ToolRun run =
        testsupport::RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/model/tests/phone_numbers.py"}, input);
    ASSERT_EQ(run.status, 0) << run.err << " (python3-phonenumbers is needed)";
    std::istringstream lines(run.out);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(N(row.typed));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::string theirs = "error";
        if (row.valid)
            theirs = N(row.code) + "\t" + N(row.normalized) + "\t1";
        if (!row.differs && !row.valid) {
            // Refused by both: libphonenumber reads no number or an invalid one.
            EXPECT_TRUE(line == "error" || line.ends_with("\t0")) << line;
        } else if (!row.differs) {
            EXPECT_EQ(line, theirs);
        } else {
            EXPECT_NE(line, theirs) << "marked as differing: " << row.differs;
        }
    }
}

} // namespace
