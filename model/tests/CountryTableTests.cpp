#include "model/CountryTable.h"

#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "model/tests/CatalogTestSupport.h"
#include "testing/RunTool.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <tuple>

using namespace model_tests;

namespace {

TEST(CountryTable, RowsAreWhereTheIndexSaysAndLookupsByCodeFollowTheirRules)
{
    EXPECT_EQ(GetCountryCode(0), u"AF");
    EXPECT_EQ(GetCountryName(0), u"Afghanistan");
    EXPECT_EQ(GetCountryCode(231), u"NC");
    EXPECT_EQ(GetCountryName(231), u"New Caledonia");
    EXPECT_EQ(GetCountryName(232), u"");
    EXPECT_EQ(GetCountryName(static_cast<uint32_t>(-1)), u"");
    EXPECT_EQ(GetCountryCode(232), u"");
    EXPECT_EQ(GetCountryName(165), u"St Helena");
    EXPECT_EQ(GetCountryName(49), u"Cote d'Ivoire");
    EXPECT_EQ(GetCountryDialCode(u"YT"), u"269");
    EXPECT_EQ(GetCountryIndex(u"AN"), 140);

    struct Case {
        std::u16string code;
        int32_t index;
        std::u16string dial;
        std::u16string name;
    };
    const Case cases[] = {
        {u"AF", 0, u"93", u"Afghanistan"},
        {u"US", 208, u"1", u"United States"},
        {u"CA", 36, u"1", u"Canada"},
        {u"BB", 17, u"1246", u"Barbados"},
        {u"USA", -1, u"1", u"United States"}, // the index takes the whole text, the others two characters
        {u"af", -1, u"", u""},
        {u"U", -1, u"", u""},
        {u"", -1, u"", u""},
        {u"XX", -1, u"", u""},
        {u" US", -1, u"", u""},
    };
    for (const Case& c : cases) {
        const std::string tag = win::Utf16ToUtf8(c.code);
        EXPECT_EQ(GetCountryIndex(c.code), c.index) << tag;
        EXPECT_EQ(GetCountryDialCode(c.code), c.dial) << tag;
        EXPECT_EQ(GetCountryNameByCode(c.code), c.name) << tag;
    }
    EXPECT_EQ(NormalizeCountryCode(u'U' | (u'S' << 16)), u"US");
    EXPECT_EQ(NormalizeCountryCode(u'u' | (u's' << 16)), u"");
    EXPECT_EQ(NormalizeCountryCode(u'S' | (u'U' << 16)), u"") << "the first character is the low half";

    std::set<std::u16string_view> codes;
    for (uint32_t i = 0; i < kCountryCount; ++i) {
        const CountryRow* row = GetCountryRow(i);
        ASSERT_TRUE(row);
        EXPECT_TRUE(codes.insert(row->code).second) << i;
        EXPECT_EQ(GetCountryIndex(row->code), static_cast<int32_t>(i));
        EXPECT_FALSE(row->name.empty());
        EXPECT_TRUE(row->name.find(u"St.") == std::u16string_view::npos) << i;
    }
}

TEST(CountryTable, DialingCodesFindTheFirstRowAndSplitOneAndSeven)
{
    struct Case {
        std::u16string dial, rest;
        int32_t index;
    };
    const Case cases[] = {
        {u"1", u"2045551234", 36},  {u"1", u"212555", 208},  {u"1", u"20", 208},     {u"1", u"", 208},
        {u"1", u"+204", 208},       {u"1", u"5255", 208},    {u"7", u"7012", 102},   {u"7", u"6", 102},
        {u"7", u"4951234", 163},    {u"7", u"", 163},        {u"47", u"", 149},      {u"47", u"79", 149},
        {u"269", u"", 44},          {u"672", u"3", 146},     {u"1246", u"", 17},     {u"44", u"20", 78},
        {u"+44", u"", -1},          {u"044", u"", -1},       {u"999", u"", -1},      {u"", u"", -1},
        {u" 44", u"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCountryByDialCode(c.dial, c.rest), c.index)
            << win::Utf16ToUtf8(c.dial) << " " << win::Utf16ToUtf8(c.rest);
}

TEST(CountryTable, AreaCodesOfTheSharedDialingCodes)
{
    EXPECT_TRUE(IsAreaCodeOfCountry(u"204", kCountryCanada));
    EXPECT_TRUE(IsAreaCodeOfCountry(u"905", kCountryCanada));
    EXPECT_FALSE(IsAreaCodeOfCountry(u"204", kCountryUnitedStates));
    EXPECT_FALSE(IsAreaCodeOfCountry(u"212", kCountryCanada));
    EXPECT_FALSE(IsAreaCodeOfCountry(u"", kCountryCanada));
    EXPECT_TRUE(IsAreaCodeOfCountry(u"6", kCountryKazakhstan));
    EXPECT_TRUE(IsAreaCodeOfCountry(u"7", kCountryKazakhstan));
    EXPECT_FALSE(IsAreaCodeOfCountry(u"66", kCountryKazakhstan));
    EXPECT_FALSE(IsAreaCodeOfCountry(u"7", kCountryRussia));
    for (const char16_t* yes : {u"201", u"212", u"989", u"5255", u"800", u"204"})
        EXPECT_TRUE(IsUSAreaCode(yes)) << win::Utf16ToUtf8(yes);
    for (const char16_t* no : {u"211", u"", u"2120", u"21", u"555", u" 212", u"+212"})
        EXPECT_FALSE(IsUSAreaCode(no)) << win::Utf16ToUtf8(no);
}

// libphonenumber's metadata as an independent view of the table: each row's region has the row's
// dialing code, and a North American member's "1" and area code is a number of that member.
TEST(CountryTable, AgreesWithLibphonenumberOutsideTheKnownExceptions)
{
    // Rows the table fixes otherwise: a region gone or without numbers of its own, Mayotte under the
    // Comoros code, the Vatican under its reserved code.
    const std::set<std::u16string> exceptions = {u"AN", u"BV", u"AQ", u"HM", u"YT", u"VA"};
    std::ostringstream input;
    for (uint32_t i = 0; i < kCountryCount; ++i) {
        const CountryRow* row = GetCountryRow(i);
        input << win::Utf16ToUtf8(std::u16string(row->code)) << ' ' << win::Utf16ToUtf8(std::u16string(row->dialCode))
              << '\n';
    }
    const char* script = R"(
import sys, phonenumbers as p
for line in sys.stdin:
    code, dial = line.split()
    region = ''
    if len(dial) == 4 and dial[0] == '1':
        region = p.region_code_for_number(p.parse('+' + dial + '2345678')) or '-'
    print(code, p.country_code_for_region(code), region)
)";
    const testsupport::ToolRun run = testsupport::RunTool({"/usr/bin/python3", "-c", script}, input.str());
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    std::string code, region;
    int countryCode = 0;
    size_t rows = 0, checked = 0;
    while (out >> code >> countryCode) {
        std::getline(out, region);
        if (!region.empty() && region.front() == ' ')
            region.erase(0, 1);
        const std::u16string code16 = win::Utf8ToUtf16(code);
        const std::u16string dial = GetCountryDialCode(code16);
        ++rows;
        if (exceptions.count(code16)) {
            EXPECT_NE(std::to_string(countryCode), win::Utf16ToUtf8(dial)) << code << ": no longer an exception";
            continue;
        }
        ++checked;
        if (region.empty()) {
            EXPECT_EQ(std::to_string(countryCode), win::Utf16ToUtf8(dial)) << code;
        } else {
            EXPECT_EQ(countryCode, 1) << code;
            EXPECT_EQ(region, code) << "+" << win::Utf16ToUtf8(dial) << " is a number of " << region;
        }
    }
    EXPECT_EQ(rows, static_cast<size_t>(kCountryCount));
    EXPECT_EQ(checked, kCountryCount - exceptions.size());
}

// One flag a row, in index order, each telling itself apart from the others.
TEST(CountryTable, TheFlagStripHasACellOfItsOwnForEveryRow)
{
    const QImage& strip = GetCountryFlagsImage().GetImage();
    ASSERT_EQ(strip.width(), kCountryCount * kCountryFlagSize);
    ASSERT_EQ(strip.height(), kCountryFlagSize);
    std::set<std::tuple<QRgb, QRgb, QRgb>> looks;
    for (int i = 0; i < kCountryCount; ++i) {
        const int x = i * kCountryFlagSize + kCountryFlagSize / 2;
        EXPECT_EQ(strip.pixel(x - 7, 2), strip.pixel(x + 7, 2)) << "one flag fills its cell " << i;
        looks.emplace(strip.pixel(x, 2), strip.pixel(x, 8), strip.pixel(x, 13));
    }
    EXPECT_EQ(looks.size(), static_cast<size_t>(kCountryCount));
}

class TranslatedCountryNames : public CatalogFixture {};

TEST_F(TranslatedCountryNames, FollowALanguageSwitchWithoutRestart)
{
    MakeMo("fr_FR", "Velmo", PoHeader("nplurals=2; plural=n > 1;") +
                                 "msgid \"New Caledonia\"\nmsgstr \"Nouvelle-Calédonie\"\n");
    i18n::Locale& locale = i18n::Locale::Get();
    const std::u16string savedBase = locale.GetBaseFolder();
    locale.SetBaseFolder(Base());
    EXPECT_EQ(GetCountryName(231), u"New Caledonia");
    locale.SetLanguage(77);
    locale.AddCatalog(u"Velmo");
    EXPECT_EQ(GetCountryName(231), u"Nouvelle-Calédonie");
    EXPECT_EQ(GetCountryNameByCode(u"NC"), u"Nouvelle-Calédonie");
    EXPECT_EQ(GetCountryName(230), u"Montenegro") << "untranslated names stay English";
    for (uint32_t i = 0; i < kCountryCount; ++i)
        EXPECT_TRUE(locale.GetResourceCatalog()->GetText(GetCountryRow(i)->name, -1)) << "built in: " << i;
    locale.ClearCatalogs();
    locale.SetBaseFolder(savedBase);
    locale.SetLanguage(2);
    EXPECT_EQ(GetCountryName(231), u"New Caledonia");
}

} // namespace
