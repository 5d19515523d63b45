#include "model/PhoneNumber.h"

#include "model/ExtendedRosterItems.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace model_tests;

namespace {

using velmo_test::N;
using Parts = std::pair<std::u16string, std::u16string>;

TEST(PhoneNumbers, SplitAtTheLongestKnownCodeWithTheAccessCodeDropped)
{
    struct Case {
        std::u16string access, number, code, rest;
    };
    const Case cases[] = {
        {u"011", u"+442079460000", u"44", u"2079460000"},
        {u"011", u"+12465551234", u"1246", u"5551234"}, // four digits before "1"
        {u"011", u"+12045551234", u"1", u"2045551234"},
        {u"011", u"+77012345678", u"7", u"7012345678"},
        {u"011", u"+01144207946", u"44", u"207946"},
        {u"00", u"+0044207946", u"44", u"207946"},
        {u"0011", u"+001144207946", u"44", u"207946"}, // the whole code, not its first three characters
        {u"0011", u"+01144207946", u"", u"+01144207946"}, // "011" is not this access code
        {u"", u"+01144207946", u"", u"+01144207946"},      // an empty code drops nothing
        {u"011", u"+011", u"", u"+"},                       // the access code alone
        {u"011", u"+", u"", u"+"},
        {u"011", u"+4", u"", u"+4"},                       // one digit, no one-digit code 4
        {u"011", u"+7", u"7", u""},
        {u"011", u"+0000", u"", u"+0000"},
        {u"011", u"+999123", u"", u"+999123"},
        {u"011", u"+ 44", u"", u"+ 44"},                   // no blank is trimmed
    };
    for (const Case& c : cases) {
        std::u16string code = u"old", rest = u"old";
        SplitPhoneNumber(c.number, c.access, code, rest);
        EXPECT_EQ(code, c.code) << N(c.access) << " " << N(c.number);
        EXPECT_EQ(rest, c.rest) << N(c.access) << " " << N(c.number);
    }
    std::u16string code = u"kept", rest = u"kept";
    SplitPhoneNumber(u"02079460000", u"011", code, rest);
    EXPECT_EQ(code, u"kept") << "a national number leaves the code";
    EXPECT_EQ(rest, u"02079460000");
    code = rest = u"kept";
    SplitPhoneNumber(u"", u"011", code, rest);
    EXPECT_EQ(code, u"kept");
    EXPECT_EQ(rest, u"kept");
}

TEST(PhoneNumbers, FormatPrefixAndCompletion)
{
    std::u16string text = u"old";
    FormatPhoneNumber(u"+442079460000", text);
    EXPECT_EQ(text, u"(+44) 2079460000");
    FormatPhoneNumber(u"+999123", text);
    EXPECT_EQ(text, u"+999123");
    FormatPhoneNumber(u"2079460000", text);
    EXPECT_EQ(text, u"2079460000");
    FormatPhoneNumber(u"", text);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(PrefixPlus(u"44"), u"+44");
    EXPECT_EQ(PrefixPlus(u""), u"+");

    struct Case {
        std::u16string number, code;
        bool ok;
        std::u16string full;
    };
    const Case cases[] = {
        {u"", u"44", false, u"kept"},        {u"+", u"44", false, u"kept"},
        {u"+4420", u"1", true, u"+4420"},    {u"2079", u"44", true, u"+442079"},
        {u"2079", u"", true, u"+2079"},
    };
    for (const Case& c : cases) {
        std::u16string full = u"kept";
        EXPECT_EQ(AddDialCode(c.number, c.code, full), c.ok) << N(c.number);
        EXPECT_EQ(full, c.full) << N(c.number);
    }
}

TEST(PhoneNumbers, LookupKindsBecomePhoneKinds)
{
    const std::pair<int, int> pairs[] = {{0, PHONE_HOME},  {1, PHONE_MOBILE}, {2, PHONE_OFFICE},
                                         {3, PHONE_OTHER}, {-1, PHONE_OTHER}, {7, PHONE_OTHER}};
    for (auto [lookup, kind] : pairs)
        EXPECT_EQ(PhoneKindFromLookupKind(lookup), kind) << lookup;
}

// The access code as the user's settings store it, in the registry and in Config.ini.
class StoredAccessCode : public HomeFixture {
protected:
    void Store(const std::u16string& code)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Dialer", true, KEY_SET_VALUE));
        ASSERT_TRUE(reg.WriteString(u"DialingAccessCode", code));
    }
    static Parts Split(const std::u16string& number)
    {
        std::u16string code, rest;
        SplitPhoneNumber(number, code, rest);
        return {code, rest};
    }
};

TEST_F(StoredAccessCode, SplitReadsTheDialerSettings)
{
    EXPECT_EQ(GetDialingAccessCode(), u"011") << "without the group";
    EXPECT_EQ(Split(u"+01144207946"), Parts(u"44", u"207946"));
    Store(u"00");
    EXPECT_EQ(Split(u"+0044207946"), Parts(u"44", u"207946"));
    std::u16string text;
    FormatPhoneNumber(u"+0044207946", text);
    EXPECT_EQ(text, u"(+44) 207946");
}

TEST_F(StoredAccessCode, ConfigIniCodesOfEveryLength)
{
    CRegSettings::SetIniModeFlag(1);
    for (const std::string code : {"011", "00", "0011"}) {
        std::ofstream(m_bin + "/Config.ini") << "[Dialer]\nDialingAccessCode=" << code << "\n";
        EXPECT_EQ(GetDialingAccessCode(), win::Utf8ToUtf16(code));
        EXPECT_EQ(Split(u"+" + win::Utf8ToUtf16(code) + u"44207946"),
                  Parts(u"44", u"207946"))
            << code;
    }
    std::ofstream(m_bin + "/Config.ini") << "[Dialer]\nOther=1\n";
    EXPECT_EQ(GetDialingAccessCode(), u"") << "a group without the value";
    EXPECT_EQ(Split(u"+01144207946"), Parts(u"", u"+01144207946"));
}

// The dialed-number record's contact and the name a list shows for it.
TEST(DialedNumberRecord, ContactOfTheServiceIdAndItsShownName)
{
    InitContactModel();
    GetUserDirectory().RemoveAll();
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    ASSERT_TRUE(bob);
    bob->SetDisplayName(u"Bob Jones");

    CObjPtr<CLastDialedNumber> record(new CLastDialedNumber);
    record->m_sName = u"Stored";
    EXPECT_FALSE(record->GetUser()) << "no id";
    EXPECT_EQ(record->GetShownName(), u"Stored");
    record->m_sServiceId = u"Bob";
    EXPECT_EQ(record->GetUser().Get(), bob.Get());
    EXPECT_EQ(record->GetShownName(), u"Bob Jones");
    record->m_sServiceId = u"carol";
    EXPECT_FALSE(record->GetUser()) << "an id that is nobody's is not made";
    EXPECT_EQ(record->GetShownName(), u"Stored");
    EXPECT_EQ(GetUserDirectory().GetCount(), 1u);
    GetUserDirectory().RemoveAll();
}

} // namespace
