#include "im/JabberSettings.h"

#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

namespace {

class JabberSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        m_env.Set("HOME", m_dir.Path());
        m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/data");
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
    }
    void TearDown() override { EXPECT_EQ(SysUtilsUninitialize(), 0); }

    void SetDword(const char16_t* name, DWORD value)
    {
        CRegSettings conn;
        ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(conn.WriteDword(name, value));
    }

    testsupport::TempFolder m_dir{"velmo-jabset"};
    testsupport::EnvGuard m_env;
};

TEST_F(JabberSettingsTest, DefaultsAndStoredValues)
{
    EXPECT_EQ(ReadJabberKeepAlive(), 300000u);
    EXPECT_EQ(ReadJabberPortViaProxy(), 443);
    EXPECT_TRUE(ReadJabberTls()) << "encrypted unless switched off";
    EXPECT_EQ(JabberStreamDomain(u"velmo", u"own.test", u"chat.social.test"), u"own.test");

    SetDword(kJabberKeepAliveValue, 200);
    SetDword(kJabberPortViaProxyValue, 8443);
    SetDword(kJabberTlsValue, 0);
    CUserRegKey key;
    ASSERT_TRUE(key.Open(kJabberConnKey, true));
    ASSERT_TRUE(key.WriteString(kJabberDomainValue, u"other.test"));

    EXPECT_EQ(ReadJabberKeepAlive(), 200u);
    EXPECT_EQ(ReadJabberPortViaProxy(), 8443);
    EXPECT_FALSE(ReadJabberTls());
    EXPECT_EQ(JabberStreamDomain(u"velmo", u"own.test", u"chat.social.test"), u"other.test");
    EXPECT_EQ(JabberStreamDomain(u"facebook", u"own.test", u"chat.social.test"), u"chat.social.test");
    EXPECT_EQ(JabberStreamDomain(u"other", u"own.test", u"chat.social.test"), u"");
}

TEST(JabberRules, TlsPortsAndPresenceStatus)
{
    EXPECT_TRUE(IsJabberTlsPort(443));
    EXPECT_TRUE(IsJabberTlsPort(5223));
    EXPECT_FALSE(IsJabberTlsPort(5222));
    const std::pair<int32_t, int32_t> statuses[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 2}, {7, 2}};
    for (const auto& [in, out] : statuses)
        EXPECT_EQ(JabberPresenceStatusToSend(in), out) << in;
}

} // namespace
