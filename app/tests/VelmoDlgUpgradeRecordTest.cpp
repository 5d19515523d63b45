// The installed-version record of the main window: the first three numbers decide, the first that
// differs deciding, and the running version is recorded over an older or newer one.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "runtime/RegSettings.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"

#include <gtest/gtest.h>

namespace velmo_dlg_upgrade_record_test {

namespace {

TEST(VelmoDlgVersionRecord, TheFirstDifferingOfTheFirstThreeNumbersDecides)
{
    struct Case {
        const char16_t* running;
        const char16_t* recorded;
        bool newer;
    } const cases[] = {
        {u"3.5.7.45", u"3.5.6.99", true},  {u"3.6.0.1", u"3.5.9.9", true},  {u"3.5.7.50", u"3.5.7.45", false},
        {u"2.9.0", u"3.0.0", false},       {u"3.0.0", u"2.9.9", true},      {u"3.5.7", u"3.5.7", false},
        {u"10.0.0", u"9.9.9", true},       {u"3.5", u"3.4.9", true},        {u"3.5.7", u"junk", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVelmoDlg::IsNewerVersion(c.running, c.recorded), c.newer)
            << win::Utf16ToUtf8(c.running) << " against " << win::Utf16ToUtf8(c.recorded);
}

// An older record marks the client as just upgraded and takes the running version; without a record
// nothing is written.
TEST(VelmoDlgVersionRecord, TheRunningVersionReplacesAnExistingRecord)
{
    apptest::UserFolders user{"vver"};
    CVelmoDlg dlg(nullptr, nullptr);
    const auto recorded = [] {
        CRegSettings key;
        return key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_READ) ? key.ReadStringRaw(u"version")
                                                                                          : std::u16string();
    };
    CRegSettings key;
    ASSERT_TRUE(key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", true, KEY_ALL_ACCESS));
    key.DeleteValue(u"version");
    dlg.ShowUpgradePopup();
    EXPECT_EQ(recorded(), u"");
    EXPECT_FALSE(dlg.m_bJustUpgraded);
    key.WriteString(u"version", u"0.0.1.1");
    dlg.ShowUpgradePopup();
    EXPECT_TRUE(dlg.m_bJustUpgraded);
    EXPECT_EQ(recorded(), GetAppVersionString());
}

} // namespace

} // namespace velmo_dlg_upgrade_record_test
