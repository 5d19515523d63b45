#include "platform/registry/PrivateProfile.h"

#include "TestFolder.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PrivateProfile : public RegistryTestFolder {
protected:
    void SetUp() override
    {
        RegistryTestFolder::SetUp();
        m_path = m_dir + "/Config.ini";
        m_file = win::Utf8ToUtf16(m_path);
    }

    std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def = u"")
    {
        WCHAR buf[1024];
        DWORD n = GetPrivateProfileStringW(section, key, def, buf, 1024, m_file.c_str());
        return std::u16string(buf, n);
    }
    bool Put(const char16_t* section, const char16_t* key, const char16_t* value)
    {
        return WritePrivateProfileStringW(section, key, value, m_file.c_str()) != FALSE;
    }
    std::string Crudini(const std::string& section, const std::string& key)
    {
        return testsupport::CrudiniGet(m_path, section, key).value_or("<failed>");
    }
    bool CrudiniSet(const std::string& section, const std::string& key, const std::string& value)
    {
        return testsupport::RunTool({"crudini", "--set", m_path, section, key, value}).status == 0;
    }

    std::string m_path;
    std::u16string m_file;
};

TEST_F(PrivateProfile, WrittenValuesReadBackHereAndInCrudini)
{
    ASSERT_TRUE(Put(u"Conn", u"Port", u"37674"));
    ASSERT_TRUE(Put(u"Conn", u"WebApi", u"api.example.net"));
    ASSERT_TRUE(Put(u"Software_Velmo_Main", u"Camera", u"Caméra intégrée"));
    ASSERT_TRUE(Put(u"conn", u"PORT", u"443")); // same section and key, other case

    EXPECT_EQ(Get(u"CONN", u"port"), u"443");
    EXPECT_EQ(Crudini("Conn", "Port"), "443");
    EXPECT_EQ(Crudini("Conn", "WebApi"), "api.example.net");
    EXPECT_EQ(Crudini("Software_Velmo_Main", "Camera"), "Caméra intégrée");
    EXPECT_EQ(ReadFile(m_path), "[Conn]\nPort=443\nWebApi=api.example.net\n[Software_Velmo_Main]\n"
                                "Camera=Caméra intégrée\n");

    struct stat st{};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrivateProfile, ValuesWrittenByCrudiniAreRead)
{
    ASSERT_TRUE(CrudiniSet("Video", "Camera", "Front cam"));
    ASSERT_TRUE(CrudiniSet("Video", "FrameRate", "15"));
    EXPECT_EQ(Get(u"Video", u"Camera"), u"Front cam");
    EXPECT_EQ(GetPrivateProfileIntW(u"Video", u"FrameRate", -1, m_file.c_str()), 15u);
}

TEST_F(PrivateProfile, EditsKeepOtherLinesByteForByte)
{
    std::string original = "; settings\r\n"
                           "[Conn]\r\n"
                           "  Port = 1 \r\n"
                           "\r\n"
                           "[Video]\r\n"
                           "Camera=x\r\n"
                           "\r\n"
                           "[Other]\r\n"
                           "Keep=\xC3\xA9\r\n";
    WriteFile(m_path, original);
    ASSERT_EQ(::chmod(m_path.c_str(), 0644), 0);

    ASSERT_TRUE(Put(u"conn", u"port", u"2"));
    ASSERT_TRUE(Put(u"Conn", u"New", u"n"));
    ASSERT_TRUE(Put(u"Video", u"Camera", nullptr));
    EXPECT_EQ(ReadFile(m_path), "; settings\r\n"
                                "[Conn]\r\n"
                                "Port=2\r\n"
                                "New=n\r\n"
                                "\r\n"
                                "[Video]\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "Keep=\xC3\xA9\r\n");
    struct stat st{};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_TRUE(Put(u"VIDEO", nullptr, nullptr));
    EXPECT_EQ(Get(nullptr, nullptr).size(), std::u16string(u"Conn\0Other\0", 11).size());
    EXPECT_EQ(Get(nullptr, nullptr), std::u16string(u"Conn\0Other\0", 11));
}

TEST_F(PrivateProfile, StringRulesForDefaultsQuotesAndBlanks)
{
    WriteFile(m_path, "[S]\n"
                      "dq = \"quoted value\" \n"
                      "sq='single'\n"
                      "half=\"open\n"
                      "mixed=\"a'\n"
                      "empty=\n"
                      "keyonly\n"
                      "; comment=ignored\n");
    const struct {
        const char16_t* key;
        const char16_t* def;
        std::u16string expected;
    } cases[] = {
        {u"dq", u"", u"quoted value"},
        {u"sq", u"", u"single"},
        {u"half", u"", u"\"open"},
        {u"mixed", u"", u"\"a'"},
        {u"empty", u"def", u""},
        {u"keyonly", u"def", u""},
        {u"; comment", u"def", u"def"},
        {u"missing", u"def  \t", u"def"},
        {u"missing", nullptr, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(u"s", c.key, c.def), c.expected) << win::Utf16ToUtf8(c.key);

    EXPECT_EQ(Get(u"S", nullptr), std::u16string(u"dq\0sq\0half\0mixed\0empty\0keyonly\0", 31));
    WCHAR buf[256];
    DWORD n = GetPrivateProfileSectionW(u"S", buf, 256, m_file.c_str());
    EXPECT_EQ(std::u16string(buf, n),
              std::u16string(u"dq=\"quoted value\"\0sq='single'\0half=\"open\0mixed=\"a'\0empty=\0keyonly\0", 66));
    EXPECT_EQ(buf[n], 0);
}

TEST_F(PrivateProfile, SmallBuffersAreCutByTheWindowsRules)
{
    ASSERT_TRUE(Put(u"Conn", u"WebApi", u"abcdefgh"));
    ASSERT_TRUE(Put(u"Conn", u"Port", u"1"));
    WCHAR buf[16];

    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"WebApi", u"", buf, 5, m_file.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"abcd\0", 5));
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"WebApi", u"", buf, 9, m_file.c_str()), 8u);
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"Nope", u"default", buf, 4, m_file.c_str()), 3u);
    EXPECT_EQ(std::u16string(buf), u"def");
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"WebApi", u"", buf, 0, m_file.c_str()), 0u);

    // Key list "WebApi\0Port\0\0" needs 13.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", nullptr, u"", buf, 13, m_file.c_str()), 12u);
    EXPECT_EQ(std::u16string(buf, 13), std::u16string(u"WebApi\0Port\0\0", 13));
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", nullptr, u"", buf, 10, m_file.c_str()), 8u);
    EXPECT_EQ(std::u16string(buf, 10), std::u16string(u"WebApi\0P\0\0", 10));
    // The first name fills all but the last place: the second must not be copied past the end.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", nullptr, u"", buf, 8, m_file.c_str()), 6u);
    EXPECT_EQ(std::u16string(buf, 16), std::u16string(u"WebApi\0\0########", 16));

    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"Missing", nullptr, u"", buf, 16, m_file.c_str()), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
}

TEST_F(PrivateProfile, IntegersParseLikeWindows)
{
    WriteFile(m_path, "[N]\na=42\nb=-1\nc=12abc\nd=\ne=abc\nf='7'\ng=+5\n");
    const struct {
        const char16_t* key;
        UINT expected;
    } cases[] = {
        {u"a", 42}, {u"b", 0xFFFFFFFFu}, {u"c", 12}, {u"d", 99}, {u"e", 0}, {u"f", 7}, {u"g", 5}, {u"missing", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(u"n", c.key, 99, m_file.c_str()), c.expected) << win::Utf16ToUtf8(c.key);
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"missing", -1, m_file.c_str()), 0xFFFFFFFFu);
}

TEST_F(PrivateProfile, DeletingFromAMissingFileCreatesNothing)
{
    EXPECT_TRUE(Put(u"Conn", u"Port", nullptr));
    EXPECT_TRUE(Put(u"Conn", nullptr, nullptr));
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_EQ(Get(u"Conn", u"Port", u"d"), u"d");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrivateProfile, RefusesTextThatWouldBreakTheLines)
{
    EXPECT_FALSE(Put(u"Conn", u"Proxy", u"evil\n[Conn]\nPort=1"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Put(u"Conn", u"a=b", u"x"));
    EXPECT_FALSE(Put(u"Co\rnn", u"a", u"x"));
    EXPECT_FALSE(Put(nullptr, u"a", u"x"));
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(PrivateProfile, DamagedFileIsReadAsFarAsItGoesAndItsBytesSurviveAWrite)
{
    std::string damaged = "[Conn]\nPort=5\nbad=\xFF\xFE\nnul=a";
    damaged += '\0';
    damaged += "b\n[Video\nCamera=cam\n";
    WriteFile(m_path, damaged);

    EXPECT_EQ(Get(u"Conn", u"Port"), u"5");
    EXPECT_EQ(Get(u"Video", u"Camera"), u"cam");
    EXPECT_EQ(Get(u"Conn", u"bad"), u"\uFFFD\uFFFD");
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("3 unreadable line(s), the first is line 3"), std::string::npos) << Problems()[0];
    Get(u"Conn", u"Port");
    EXPECT_EQ(Problems().size(), 1u); // once per file version

    ASSERT_TRUE(Put(u"Video", u"Camera", u"other"));
    std::string after = damaged;
    after.replace(after.find("Camera=cam"), 10, "Camera=other");
    EXPECT_EQ(ReadFile(m_path), after);
}

TEST_F(PrivateProfile, Utf16FileIsReadAndRewrittenAsUtf8)
{
    std::u16string text = u"[Conn]\r\nPort=7\r\nName=\u00e9\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteFile(m_path, bytes);
    EXPECT_EQ(Get(u"Conn", u"Name"), u"\u00e9");
    ASSERT_TRUE(Put(u"Conn", u"Port", u"8"));
    EXPECT_EQ(ReadFile(m_path), "[Conn]\r\nPort=8\r\nName=\xC3\xA9\r\n");
}

TEST_F(PrivateProfile, UnwritableFolderFailsTheWrite)
{
    WriteFile(m_dir + "/blocker", "x");
    std::u16string file = win::Utf8ToUtf16(m_dir + "/blocker/Config.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"Conn", u"Port", u"1", file.c_str()));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    WCHAR buf[8];
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"Port", u"d", buf, 8, file.c_str()), 1u);

    fs::create_directories(m_dir + "/dir.ini");
    std::u16string dirFile = win::Utf8ToUtf16(m_dir + "/dir.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"Conn", u"Port", u"1", dirFile.c_str()));
    EXPECT_EQ(GetPrivateProfileStringW(u"Conn", u"Port", u"d", buf, 8, dirFile.c_str()), 1u);
}

TEST_F(PrivateProfile, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kPerProcess = 30;
    auto writer = [this](char tag) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kPerProcess; ++i) {
                std::u16string key = win::ToU16(std::string(1, tag) + std::to_string(i));
                std::u16string value = win::ToU16(std::to_string(i));
                if (!WritePrivateProfileStringW(u"Shared", key.c_str(), value.c_str(), m_file.c_str()))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        return pid;
    };
    pid_t a = writer('a');
    pid_t b = writer('b');
    for (pid_t pid : {a, b}) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int found = 0;
    for (char tag : {'a', 'b'}) {
        for (int i = 0; i < kPerProcess; ++i) {
            std::u16string key = win::ToU16(std::string(1, tag) + std::to_string(i));
            if (GetPrivateProfileIntW(u"Shared", key.c_str(), -1, m_file.c_str()) == static_cast<UINT>(i))
                ++found;
        }
    }
    EXPECT_EQ(found, 2 * kPerProcess);
}

} // namespace
