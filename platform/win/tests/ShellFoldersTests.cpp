#include "platform/win/ShellFolders.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    ~EnvGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class ShellFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-shell-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        win::SetProgramPathForTesting({});
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::u16string U(const std::string& s) { return win::Utf8ToUtf16(s); }

    EnvGuard m_env;
    std::string m_dir;
};

TEST_F(ShellFolders, XdgVariablesWinAndRelativeValuesFallBackToHome)
{
    m_env.Set("HOME", m_dir.c_str());
    m_env.Set("XDG_DATA_HOME", (m_dir + "/data/").c_str());
    m_env.Set("XDG_CONFIG_HOME", (m_dir + "/conf").c_str());
    EXPECT_EQ(win::GetUserDataFolder(), U(m_dir + "/data"));
    EXPECT_EQ(win::GetUserConfigFolder(), U(m_dir + "/conf"));

    // Relative or empty values are not base directories: the home defaults apply.
    m_env.Set("XDG_DATA_HOME", "relative/data");
    m_env.Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(win::GetUserDataFolder(), U(m_dir + "/.local/share"));
    EXPECT_EQ(win::GetUserConfigFolder(), U(m_dir + "/.config"));
    m_env.Set("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(win::GetUserDocumentsFolder(), U(m_dir + "/Documents"));
}

TEST_F(ShellFolders, TheDocumentsFolderComesFromTheUserDirsFileOrTheEnvironment)
{
    m_env.Set("HOME", m_dir.c_str());
    m_env.Set("XDG_CONFIG_HOME", (m_dir + "/conf").c_str());
    m_env.Set("XDG_DOCUMENTS_DIR", nullptr);
    fs::create_directories(m_dir + "/conf");
    struct Case {
        std::string file;
        std::string expect;
    } cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         m_dir + "/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", m_dir + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", m_dir + "/Documents"},
    };
    for (const Case& c : cases) {
        std::ofstream(m_dir + "/conf/user-dirs.dirs") << c.file;
        EXPECT_EQ(win::GetUserDocumentsFolder(), U(c.expect)) << c.file;
    }
    m_env.Set("XDG_DOCUMENTS_DIR", (m_dir + "/env-docs").c_str());
    EXPECT_EQ(win::GetUserDocumentsFolder(), U(m_dir + "/env-docs"));
}

TEST_F(ShellFolders, AppDataReportsMissingFolderAndCreatesItOnRequest)
{
    std::string data = m_dir + "/deep/data";
    m_env.Set("XDG_DATA_HOME", data.c_str());
    WCHAR path[260];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_FALSE);
    EXPECT_EQ(std::u16string(path), U(data));
    EXPECT_FALSE(fs::exists(data));

    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);

    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

TEST_F(ShellFolders, FolderThatCannotBeMadeOrDoesNotFitFails)
{
    // A regular file in the way of the folder.
    std::string blocker = m_dir + "/file";
    std::ofstream(blocker) << "x";
    ASSERT_TRUE(fs::is_regular_file(blocker));
    m_env.Set("XDG_DATA_HOME", (blocker + "/data").c_str());
    WCHAR path[260];
    EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)));

    std::string longPath = "/" + std::string(300, 'x');
    m_env.Set("XDG_DATA_HOME", longPath.c_str());
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(ShellFolders, CreateDirectoryReportsExistingFolders)
{
    std::u16string target = U(m_dir + "/a/b/c");
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, target.c_str(), nullptr), static_cast<int>(ERROR_SUCCESS));
    EXPECT_TRUE(fs::is_directory(m_dir + "/a/b/c"));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, target.c_str(), nullptr), static_cast<int>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"relative/x", nullptr), static_cast<int>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ShellFolders, ProgramPathIsTheRunningBinaryUnlessOverridden)
{
    std::error_code ec;
    fs::path real = fs::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(win::GetProgramPath(), U(real.string()));
    EXPECT_EQ(win::GetProgramFolder(), U(real.parent_path().string()));

    win::SetProgramPathForTesting(U(m_dir + "/bin/velmo"));
    EXPECT_EQ(win::GetProgramFolder(), U(m_dir + "/bin"));

    WCHAR small[6];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), U(m_dir.substr(0, 5)));

    WCHAR full[2048];
    std::u16string expected = U(m_dir + "/bin/velmo");
    EXPECT_EQ(GetModuleFileNameW(nullptr, full, 2048), expected.size());
    EXPECT_EQ(std::u16string(full), expected);
}

TEST_F(ShellFolders, TempPathEndsWithSeparatorAndReportsNeededSize)
{
    m_env.Set("TMPDIR", m_dir.c_str());
    std::u16string expected = U(m_dir + "/");
    WCHAR buf[260];
    EXPECT_EQ(GetTempPathW(260, buf), expected.size());
    EXPECT_EQ(std::u16string(buf), expected);
    EXPECT_EQ(GetTempPathW(3, buf), expected.size() + 1);

    m_env.Set("TMPDIR", "not/absolute");
    EXPECT_EQ(win::GetTempFolder(), u"/tmp");
}

TEST(PathFolder, DropsTheLastComponent)
{
    EXPECT_EQ(win::PathFolder(u"/a/b/c"), u"/a/b");
    EXPECT_EQ(win::PathFolder(u"/a"), u"/");
    EXPECT_EQ(win::PathFolder(u"c"), u"");
}

} // namespace
