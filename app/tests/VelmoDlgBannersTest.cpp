// The banner address a module window shows: the portal's start page while signed out, the stored
// address (or module 42's) with the signed-in user's parameters when the module's enable bit is set,
// and the Spanish ethnicity mark when the X session has a Spanish keyboard layout.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "runtime/SettingsReg.h"
#include "platform/win/Format.h"
#include "testing/EnvGuard.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>

namespace velmo_dlg_banners_test {

namespace {

class VelmoDlgBannersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Unset("DISPLAY");
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        ASSERT_TRUE(dlg.CreateModeless());
        dlg.m_bSignedIn = TRUE;
    }
    void TearDown() override
    {
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->SetJid(u"");
    }
    // What the user's parameters append for a module page code.
    static std::u16string Params(const char16_t* code)
    {
        return u"&lang=" + i18n::MsgCatalog::GetLanguage() + u"&package=7&id=" + code + u"&uid=alice&pid=&sk=0";
    }

    apptest::UserFolders user{"vbn"};
    testsupport::EnvGuard env;
    CVelmoDlg dlg{nullptr, nullptr};
};

} // namespace

TEST_F(VelmoDlgBannersTest, SignedOutTheBannerIsThePortalsStartPage)
{
    CSettingsReg::CConn conn;
    conn.Load();
    conn.WebPortal.Host = u"portal.velmo.test";
    conn.WebPortal.Port = 8081;
    ASSERT_TRUE(conn.Save());
    dlg.SetBannerUrl(MODULE_CHAT, u"https://ads.velmo.test/chat?x=1");
    dlg.m_bSignedIn = FALSE;
    EXPECT_EQ(dlg.GetBannerUrl(MODULE_CHAT), u"http://portal.velmo.test:8081/velmo.html");
    EXPECT_EQ(dlg.GetBannerUrl(50), u"http://portal.velmo.test:8081/velmo.html");
}

TEST_F(VelmoDlgBannersTest, EachModuleGetsItsParametersOnlyWithItsEnableBit)
{
    dlg.m_nBannerPackage = 7;
    const std::u16string base = u"https://ads.velmo.test/b?ethnicity=1";
    for (int module : {0, 1, 3, 4, 5, 7, 42, 43, 50, 53})
        dlg.SetBannerUrl(module, base + u"&m=" + win::FormatW(u"%d", module));
    dlg.SetBannerUrl(5, u""); // module 5 borrows module 42's address
    const std::u16string m42 = base + u"&m=42";
    struct Case {
        int module;
        DWORD bit;
        std::u16string expected;
    };
    const Case cases[] = {
        {MODULE_CHAT, 0x10000, base + u"&m=0" + Params(u"1")},
        {MODULE_RECORD_VIDEO_MESSAGE, 0x10, base + u"&m=1" + Params(u"4")},
        {MODULE_VIDEO_CALL, 0x100, base + u"&m=3" + Params(u"3")},
        {MODULE_TRANSFER_FILES, 0x1000, base + u"&m=4" + Params(u"2")},
        {5, 0x100000, m42 + Params(u"6")},
        {7, 0x100000, base + u"&m=7" + Params(u"6")},
        {42, 0x100000, m42 + Params(u"5")},
        {43, 0x1, base + u"&m=43" + Params(u"6") + u"&prerol=1"},
        {50, 0, base + u"&m=50"},
        {53, 0, base + u"&m=53"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Every bit but its own leaves the address as stored.
        dlg.m_dwBannerFlags = ~c.bit;
        const std::u16string plain = c.module == 5 ? m42 : base + u"&m=" + win::FormatW(u"%d", c.module);
        EXPECT_EQ(dlg.GetBannerUrl(c.module), c.bit ? plain : c.expected);
        dlg.m_dwBannerFlags = c.bit ? c.bit : 0xFFFFFFFF;
        EXPECT_EQ(dlg.GetBannerUrl(c.module), c.expected);
    }
    // Module 53 never borrows module 42's address; module 60 always gets the language.
    dlg.SetBannerUrl(53, u"");
    EXPECT_EQ(dlg.GetBannerUrl(53), u"");
    dlg.SetBannerUrl(MODULE_VIDEO_CALL_BG_IMAGE, u"https://bg.velmo.test/i?a=1");
    dlg.m_dwBannerFlags = 0;
    EXPECT_EQ(dlg.GetBannerUrl(MODULE_VIDEO_CALL_BG_IMAGE), u"https://bg.velmo.test/i?a=1&lang=" + i18n::MsgCatalog::GetLanguage());
}

TEST_F(VelmoDlgBannersTest, ASpanishKeyboardLayoutMarksTheSpanishEthnicity)
{
    testsupport::XvfbServer x;
    std::string error;
    ASSERT_TRUE(x.Start("640x480x24", &error)) << error;
    dlg.m_dwBannerFlags = 0x100000;
    dlg.SetBannerUrl(7, u"https://ads.velmo.test/b?ethnicity=1&e2=ethnicity=1");
    const std::u16string tail = u"&lang=" + i18n::MsgCatalog::GetLanguage() + u"&package=0&id=6&uid=alice&pid=&sk=0";
    ASSERT_EQ(x.Tool({"setxkbmap", "-layout", "us"}).status, 0);
    EXPECT_FALSE(CVelmoDlg::IsSpanishInstalled());
    EXPECT_EQ(dlg.GetBannerUrl(7), u"https://ads.velmo.test/b?ethnicity=1&e2=ethnicity=1" + tail);
    ASSERT_EQ(x.Tool({"setxkbmap", "-layout", "us,es"}).status, 0);
    EXPECT_TRUE(CVelmoDlg::IsSpanishInstalled());
    EXPECT_EQ(dlg.GetBannerUrl(7), u"https://ads.velmo.test/b?ethnicity=2&e2=ethnicity=2" + tail);
}

} // namespace velmo_dlg_banners_test
