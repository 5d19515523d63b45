#include "runtime/SettingsFolders.h"

#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A user data folder and a temporary folder of the test's own.
class SettingsFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_data = m_dir.Path() + "/data";
        m_temp = m_dir.Path() + "/tmp";
        fs::create_directories(m_temp);
        m_env.Set("XDG_DATA_HOME", m_data);
        m_env.Set("TMPDIR", m_temp);
    }

    static std::string Native(const std::u16string& path) { return win::Utf16ToUtf8(path); }

    testsupport::TempFolder m_dir{"velmo-folders"};
    testsupport::EnvGuard m_env;
    std::string m_data;
    std::string m_temp;
};

TEST_F(SettingsFolders, FoldersAreMadeBelowVelmoDetails)
{
    std::u16string out;
    EXPECT_EQ(Native(GetAppDataSubfolder(out, true, u"Logs")), m_data + "/Velmo Details/Logs");
    EXPECT_EQ(Native(out), m_data + "/Velmo Details/Logs");
    EXPECT_TRUE(fs::is_directory(m_data + "/Velmo Details/Logs"));

    EXPECT_EQ(Native(GetUsersFolder(out, true, u"alice@example.net")), m_data + "/Velmo Details/Users/alice@example.net");
    EXPECT_TRUE(fs::is_directory(Native(out)));
    EXPECT_EQ(Native(GetUsersFolder(out, true, nullptr)), m_data + "/Velmo Details/Users");
    EXPECT_EQ(Native(GetCacheFolder(out, true)), m_data + "/Velmo Details/Cache");
    EXPECT_TRUE(fs::is_directory(Native(out)));
    EXPECT_EQ(Native(GetAppDataSubfolder(out, true, nullptr)), m_data + "/Velmo Details");

    // Asking again for a folder that exists succeeds.
    EXPECT_EQ(Native(GetAppDataSubfolder(out, true, u"Logs")), m_data + "/Velmo Details/Logs");
}

TEST_F(SettingsFolders, WithoutCreateThePathIsGivenButNotMade)
{
    std::u16string out;
    EXPECT_EQ(Native(GetUsersFolder(out, false, u"bob")), m_data + "/Velmo Details/Users/bob");
    EXPECT_FALSE(fs::exists(m_data));
}

TEST_F(SettingsFolders, TemporaryFolderStandsInForAnUnusableDataFolder)
{
    std::u16string out;
    // A data folder that cannot be made: a file stands where a folder should be.
    m_dir.WriteFile("blocker", "x");
    m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/blocker/data");
    EXPECT_EQ(Native(GetAppDataSubfolder(out, true, u"Logs")), m_temp + "/Velmo Details/Logs");
    EXPECT_TRUE(fs::is_directory(m_temp + "/Velmo Details/Logs"));

    // A data folder that cannot be looked up (too long a path): empty without create.
    m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/" + std::string(300, 'd'));
    EXPECT_EQ(Native(GetUsersFolder(out, false, u"bob")), "");
    EXPECT_EQ(Native(GetUsersFolder(out, true, u"bob")), m_temp + "/Velmo Details/Users/bob");

    // Neither folder usable: empty.
    m_env.Set("TMPDIR", m_dir.Path() + "/blocker/tmp");
    EXPECT_EQ(Native(GetCacheFolder(out, true)), "");
    EXPECT_TRUE(out.empty());
}

TEST(AppendPathComponent, PutsExactlyOneSeparatorBetween)
{
    const struct {
        const char16_t* path;
        const char16_t* part;
        const char16_t* result;
    } cases[] = {
        {u"/a", u"b", u"/a/b"},   {u"/a/", u"b", u"/a/b"},   {u"/a", u"/b", u"/a/b"},
        {u"/a/", u"/b", u"/a/b"}, {u"", u"b", u"/b"},        {u"/a", u"", u"/a"},
        {u"", u"", u""},          {u"a\\", u"b", u"a\\b"},   {u"a\\", u"\\b", u"a\\b"},
        {u"/a", u"b/c", u"/a/b/c"},
    };
    for (const auto& c : cases) {
        std::u16string path = c.path;
        AppendPathComponent(path, c.part);
        EXPECT_EQ(path, c.result) << win::Utf16ToUtf8(c.path) << " + " << win::Utf16ToUtf8(c.part);
    }
}

} // namespace
