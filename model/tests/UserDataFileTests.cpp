#include "model/UserDataFile.h"

#include "model/SignedInUser.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/Raised.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::RaisedBy;

class TestUser final : public ISignedInUserHost {
public:
    std::u16string SignedInUserName() override
    {
        std::lock_guard lock(m_mutex);
        return m_name;
    }
    void SetName(std::u16string name)
    {
        std::lock_guard lock(m_mutex);
        m_name = std::move(name);
    }

private:
    std::mutex m_mutex;
    std::u16string m_name;
};

// Data, settings and temporary folders of the test's own, and a signed-in user.
class UserDataFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/data");
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
        m_env.Set("TMPDIR", m_dir.Path() + "/tmp");
        fs::create_directories(m_dir.Path() + "/tmp");
        CRegSettings::SetIniModeFlag(0); // the registry, not an INI file beside the test binary
        m_user.SetName(u"alice");
        SetSignedInUserHost(&m_user);
    }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        CRegSettings::SetIniModeFlag(-1);
    }

    std::string Cache() const { return m_dir.Path() + "/data/Velmo Details/Cache/"; }
    std::string UserFolder(const std::string& name) const
    {
        return m_dir.Path() + "/data/Velmo Details/Users/" + name + "/";
    }
    static void Put(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string ReadHandle(HANDLE h)
    {
        std::string text(64, '\0');
        DWORD n = 0;
        if (!::ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr))
            return "<unreadable>";
        text.resize(n);
        return text;
    }
    void SetJabberDomain(const char16_t* domain)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Conn", true, KEY_SET_VALUE));
        ASSERT_TRUE(reg.WriteString(u"Jabber Domain", domain));
    }
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(m_dir.Path()))
            names.insert(e.path().string());
        return names;
    }

    testsupport::TempFolder m_dir{"velmo-userdata"};
    testsupport::EnvGuard m_env;
    TestUser m_user;
};

TEST_F(UserDataFiles, FolderAndNameFollowTheFlagAndTheSignedInUser)
{
    CUserDataFile shared(kPicFileSuffix, false), own(kVCardFileSuffix, true);
    EXPECT_EQ(win::Utf16ToUtf8(shared.GetPath(u"MOBILE:+1555@phone")), Cache() + "MOBILE:+1555@phone_Pic.bin");
    EXPECT_EQ(win::Utf16ToUtf8(own.GetPath(u"name@domain")), UserFolder("alice") + "name@domain_VCard.bin");

    // With the flag clear two signed-in users share one cache file.
    HANDLE h = INVALID_HANDLE_VALUE;
    CUserDataFile(kPicFileSuffix, false).Open(u"bob", h, false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(h, "from alice", 10, &n, nullptr);
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    m_user.SetName(u"carol");
    CUserDataFile(kPicFileSuffix, false).Open(u"bob", h, true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadHandle(h), "from alice");
    CloseHandle(h);
    struct stat st {};
    ASSERT_EQ(::stat((Cache() + "bob_Pic.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "cache files are the user's own";

    // With the flag set each user has a folder of their own.
    h = INVALID_HANDLE_VALUE;
    CUserDataFile(kPicFileSuffix, true).Open(u"bob", h, true);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "carol has no picture of bob";
    CUserDataFile(kPicFileSuffix, true).Open(u"bob", h, false);
    CloseHandle(h);
    EXPECT_EQ(Get(UserFolder("carol") + "bob_Pic.bin"), "");
}

TEST_F(UserDataFiles, TheOlderNameIsMovedOnTheFirstOpenForReadingAndForWriting)
{
    struct Case {
        bool forReading;
        const char16_t* domain; // null: the setting is left unset
        const char* legacyName;
    };
    const Case cases[] = {
        {true, nullptr, "dave@velmo.com_Pic.bin"},
        {false, nullptr, "dave@velmo.com_Pic.bin"},
        {true, u"chat.example.org", "dave@chat.example.org_Pic.bin"},
        {false, u"chat.example.org", "dave@chat.example.org_Pic.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.legacyName) + (c.forReading ? " read" : " write"));
        if (c.domain)
            SetJabberDomain(c.domain);
        Put(Cache() + c.legacyName, "legacy");
        Put(Cache() + "dave_Pic.bin", "current");
        HANDLE h = INVALID_HANDLE_VALUE;
        CUserDataFile(kPicFileSuffix, false).Open(u"dave", h, c.forReading);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        if (c.forReading) {
            EXPECT_EQ(ReadHandle(h), "legacy");
        }
        CloseHandle(h);
        EXPECT_EQ(Get(Cache() + c.legacyName), "<missing>");
        EXPECT_EQ(Get(Cache() + "dave_Pic.bin"), c.forReading ? "legacy" : "") << "the older file replaced the current";
    }
}

TEST_F(UserDataFiles, AMissingFileReadsAsNoHandleAndClosesTheOldOne)
{
    Put(Cache() + "erin_Pic.bin", "x");
    CUserDataFile file(kPicFileSuffix, false);
    HANDLE h = INVALID_HANDLE_VALUE;
    file.Open(u"erin", h, true);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const HANDLE before = h;
    file.Open(u"frank", h, true);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CloseHandle(before)) << "the handle held before was closed";

    EXPECT_TRUE(file.Delete(u"erin"));
    EXPECT_EQ(Get(Cache() + "erin_Pic.bin"), "<missing>");
    EXPECT_TRUE(file.Delete(u"erin")) << "a missing file is no error";
}

TEST_F(UserDataFiles, WriteFailuresRetryOnceThenRaiseTheMappedError)
{
    // The resolved folder turns into a file: the folder is resolved again, which falls back to the
    // temporary folder.
    CUserDataFile file(kPicFileSuffix, false);
    file.GetPath(u"gina");
    fs::remove_all(Cache());
    Put(m_dir.Path() + "/data/Velmo Details/Cache", "not a folder");
    HANDLE h = INVALID_HANDLE_VALUE;
    file.Open(u"gina", h, false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Get(m_dir.Path() + "/tmp/Velmo Details/Cache/gina_Pic.bin"), "");

    // A folder where the file should be: access denied, as the platform maps EISDIR.
    fs::create_directories(m_dir.Path() + "/tmp/Velmo Details/Cache/hank_Pic.bin");
    h = INVALID_HANDLE_VALUE;
    auto raised = RaisedBy([&] { file.Open(u"hank", h, false); });
    EXPECT_TRUE(raised.raised);
    EXPECT_EQ(raised.hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

TEST_F(UserDataFiles, HostileIdsAreRefusedAndTouchNothing)
{
    Put(m_dir.Path() + "/data/Velmo Details/x_Pic.bin", "outside");
    Put(Cache() + ".hidden_Pic.bin", "hidden");
    Put(Cache() + "ok_Pic.bin", "ok");
    const auto before = Listing();
    const std::u16string ids[] = {
        u"../x", u"..", u".", u".hidden", u"a/b", u"a\\b", u"/etc/passwd", std::u16string(u"ok\0x", 4), u"..\\x",
    };
    for (const auto& id : ids) {
        SCOPED_TRACE(win::Utf16ToUtf8(id));
        EXPECT_FALSE(IsUserFileIdAllowed(id));
        for (bool perUser : {false, true}) {
            CUserDataFile file(kPicFileSuffix, perUser);
            HANDLE h = INVALID_HANDLE_VALUE;
            for (bool forReading : {true, false}) {
                auto r = RaisedBy([&] { file.Open(id, h, forReading); });
                EXPECT_TRUE(r.raised);
                EXPECT_EQ(r.hr, E_INVALIDARG);
                EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            }
            auto r = RaisedBy([&] { file.Delete(id); });
            EXPECT_EQ(r.hr, E_INVALIDARG);
        }
    }
    EXPECT_EQ(Listing(), before);
    for (const char16_t* id : {u"name@domain", u"MOBILE:+1555@phone", u"a..b", u"x."})
        EXPECT_TRUE(IsUserFileIdAllowed(id)) << win::Utf16ToUtf8(id);
}

} // namespace
