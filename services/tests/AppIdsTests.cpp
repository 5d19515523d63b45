#include "services/AppIds.h"
#include "platform/registry/Registry.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include "VelmoVersion.h"

#include <gtest/gtest.h>

namespace {

// A private registry for the test, in registry (not INI) mode.
class AppIdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", folder.Path() + "/config");
        savedMode = CRegSettings::GetIniModeFlag();
        CRegSettings::SetIniModeFlag(0);
    }
    void TearDown() override { CRegSettings::SetIniModeFlag(savedMode); }

    static void WriteMain(const char16_t* name, const char16_t* value)
    {
        CUserRegKey key;
        ASSERT_TRUE(key.Open(u"Software\\Velmo\\Main", true));
        ASSERT_TRUE(key.WriteString(name, value));
    }

    testsupport::TempFolder folder;
    testsupport::EnvGuard env;
    LONG savedMode = -1;
};

} // namespace

TEST(ParseVersion, CombinesFourSixteenBitPlaces)
{
    struct Case {
        const char16_t* text;
        ULONGLONG value;
    } cases[] = {
        {u"3.5.7.45", (3ull << 48) + (5ull << 32) + (7ull << 16) + 45},
        {u"3.5", (3ull << 48) + (5ull << 32)},
        {u"", 0},
        {u"x.1", 0},
        {u"1.2.3.4.5", (1ull << 48) + (2ull << 32) + (3ull << 16) + 4},
        {u" 1. 2", (1ull << 48) + (2ull << 32)},
        {u"2.10b.7", (2ull << 48) + (10ull << 32)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseVersion(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_LT(ParseVersion(u"3.9.0.0"), ParseVersion(u"3.10.0.0"));
}

TEST(MakeUniqueName, SuccessiveIdsDifferInTheirFirstField)
{
    const std::u16string a = MakeUniqueName();
    const std::u16string b = MakeUniqueName();
    ASSERT_EQ(a.size(), 38u);
    ASSERT_EQ(b.size(), 38u);
    EXPECT_EQ(a.front(), u'{');
    EXPECT_EQ(a.back(), u'}');
    GUID ga, gb;
    ASSERT_TRUE(win::GuidFromString(a, ga));
    ASSERT_TRUE(win::GuidFromString(b, gb));
    EXPECT_NE(ga.Data1, gb.Data1) << "the second call waits for the next tick";
    for (char16_t ch : a)
        EXPECT_FALSE(ch >= u'a' && ch <= u'f') << "upper-case hexadecimal";
}

TEST(GetAppVersionString, IsTheProgramsVersion)
{
    const std::string v = std::to_string(VELMO_VERSION_MAJOR) + "." + std::to_string(VELMO_VERSION_MINOR) + "." +
                    std::to_string(VELMO_VERSION_PATCH) + "." + std::to_string(VELMO_VERSION_TWEAK);
    EXPECT_EQ(GetAppVersionString(), std::u16string(v.begin(), v.end()));
    EXPECT_EQ(GetAppVersionString(), GetAppVersionString());
}

TEST_F(AppIdsTest, InstallIdPrefersInstIdOverDmGuid)
{
    EXPECT_EQ(GetInstallId(), u"") << "no key";
    WriteMain(u"DMGuid", u"{DM}");
    EXPECT_EQ(GetInstallId(), u"{DM}");
    WriteMain(u"InstID", u"{INST}");
    EXPECT_EQ(GetInstallId(), u"{INST}");
    WriteMain(u"InstID", u"");
    EXPECT_EQ(GetInstallId(), u"{DM}") << "an empty InstID falls back";
}

TEST_F(AppIdsTest, LogsOptionIsOnOnlyWithTheExactMarker)
{
    EXPECT_FALSE(IsLogsOptionOn());
    SetLogsOption(false);
    EXPECT_TRUE(IsLogsOptionOn());
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"General", false, KEY_ALL_ACCESS));
        std::u16string upper(kLogsOptionMarker);
        for (auto& c : upper)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
        ASSERT_TRUE(s.WriteString(u"Logs", upper));
    }
    EXPECT_FALSE(IsLogsOptionOn()) << "compared case-sensitively";
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"General", false, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteString(u"Logs", u" " + std::u16string(kLogsOptionMarker)));
    }
    EXPECT_FALSE(IsLogsOptionOn()) << "the whole text must match";
    SetLogsOption(false);
    SetLogsOption(true);
    EXPECT_FALSE(IsLogsOptionOn());
}
