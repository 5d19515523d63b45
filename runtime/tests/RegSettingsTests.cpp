#include "runtime/RegSettings.h"

#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr GUID kMic = MakeGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");

// A program folder and a registry of the test's own; the process-wide mode undecided again.
class RegSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        fs::create_directories(m_dir + "/bin");
        win::SetProgramPathForTesting(win::Utf8ToUtf16(m_dir + "/bin/velmo"));
        m_ini = m_dir + "/bin/Config.ini";
        CRegSettings::SetIniModeFlag(-1);
        registry::SetProblemReporter([this](std::u16string_view text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_problems.push_back(win::Utf16ToUtf8(text));
        });
    }
    void TearDown() override
    {
        registry::SetProblemReporter(nullptr);
        CRegSettings::SetIniModeFlag(-1);
        win::SetProgramPathForTesting({});
        if (m_oldConfig)
            ::setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Crudini(const std::string& section, const std::string& key)
    {
        return testsupport::CrudiniGet(m_ini, section, key).value_or("<failed>");
    }
    // The raw registry value: type and bytes, or nullopt when missing.
    static std::optional<std::pair<DWORD, std::vector<uint8_t>>> RawValue(const char16_t* path, const char16_t* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != 0)
            return std::nullopt;
        DWORD type = 0, size = 0;
        std::optional<std::pair<DWORD, std::vector<uint8_t>>> result;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == 0) {
            std::vector<uint8_t> data(size);
            if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == 0)
                result.emplace(type, std::move(data));
        }
        RegCloseKey(key);
        return result;
    }
    static void SetRaw(const char16_t* path, const char16_t* name, DWORD type, const std::vector<uint8_t>& data)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), 0);
        RegCloseKey(key);
    }
    static std::vector<uint8_t> Utf16Bytes(std::u16string_view s, bool withNul)
    {
        std::vector<uint8_t> b;
        for (char16_t c : s) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        if (withNul)
            b.insert(b.end(), {0, 0});
        return b;
    }
    std::vector<std::string> Problems()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_problems;
    }
    void BlockRegistry() { WriteFile(m_dir + "/blocker", "x"), ::setenv("XDG_CONFIG_HOME", (m_dir + "/blocker/c").c_str(), 1); }

    std::string m_dir;
    std::string m_ini;

private:
    std::optional<std::string> m_oldConfig;
    std::mutex m_mutex;
    std::vector<std::string> m_problems;
};

TEST_F(RegSettings, RegistryModeKeepsGroupsUnderSettingsAndPathsUnderVelmo)
{
    {
        CRegSettings save;
        EXPECT_EQ(CRegSettings::GetIniModeFlag(), 0);
        ASSERT_TRUE(save.OpenSection(u"Conn", true, KEY_SET_VALUE));
        EXPECT_FALSE(save.IsIniMode());
        EXPECT_TRUE(save.WriteDword(u"Port", 37674));
        EXPECT_TRUE(save.WriteString(u"WebApi", u"api.example.net"));
        EXPECT_TRUE(save.WriteBool(u"Port443AltInc", true));
    }
    auto marker = RawValue(u"Software\\Velmo\\Settings", u"");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->first, REG_DWORD);
    EXPECT_EQ(marker->second, (std::vector<uint8_t>{0, 0, 0, 0}));
    auto port = RawValue(u"Software\\Velmo\\Settings\\Conn", u"Port");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->first, REG_DWORD);
    EXPECT_EQ(port->second, (std::vector<uint8_t>{0x2A, 0x93, 0, 0}));
    auto api = RawValue(u"Software\\Velmo\\Settings\\Conn", u"WebApi");
    ASSERT_TRUE(api);
    EXPECT_EQ(api->first, REG_SZ);
    EXPECT_EQ(api->second, Utf16Bytes(u"api.example.net", false)); // no terminator

    CRegSettings load;
    ASSERT_TRUE(load.OpenSection(u"Conn", false, KEY_QUERY_VALUE));
    EXPECT_EQ(load.ReadDword(u"Port"), 37674u);
    EXPECT_EQ(load.ReadBool(u"Port443AltInc"), 1);
    std::u16string text;
    load.ReadString(u"WebApi", text, u"default");
    EXPECT_EQ(text, u"api.example.net");
    EXPECT_FALSE(load.WriteDword(u"Port", 1)); // opened for reading only

    CRegSettings main;
    ASSERT_TRUE(main.OpenPath(u"Software\\Velmo\\Main", true));
    EXPECT_TRUE(main.WriteDword(u"Dump", 1));
    EXPECT_TRUE(RawValue(u"Software\\Velmo\\Main", u"Dump"));
    EXPECT_FALSE(fs::exists(m_ini));

    // The mode is decided once: a Config.ini appearing later changes nothing.
    WriteFile(m_ini, "");
    CRegSettings later;
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), 0);
    ASSERT_TRUE(later.OpenSection(u"Conn", false, KEY_QUERY_VALUE));
    EXPECT_FALSE(later.IsIniMode());
}

TEST_F(RegSettings, ConfigIniBesideTheProgramHoldsGroupsAndPathsAsSections)
{
    WriteFile(m_ini, "");
    CRegSettings save;
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), 1);
    ASSERT_TRUE(save.OpenSection(u"Conn", true, KEY_SET_VALUE));
    EXPECT_EQ(save.GetSection(), u"Conn");
    EXPECT_EQ(save.GetIniFile(), win::Utf8ToUtf16(m_ini));
    EXPECT_TRUE(save.WriteDword(u"Port", 37674));
    EXPECT_TRUE(save.WriteBool(u"Port443AltInc", false));
    EXPECT_TRUE(save.WriteString(u"WebApi", u"api.example.net"));

    CRegSettings main;
    ASSERT_TRUE(main.OpenPath(u"Software\\Velmo\\Main", false));
    EXPECT_EQ(main.GetSection(), u"Software_Velmo_Main");
    EXPECT_TRUE(main.WriteString(u"LastUser", u"j\u00fcrgen"));

    EXPECT_EQ(Crudini("Conn", "Port"), "37674");
    EXPECT_EQ(Crudini("Conn", "Port443AltInc"), "0");
    EXPECT_EQ(Crudini("Conn", "WebApi"), "api.example.net");
    EXPECT_EQ(Crudini("Software_Velmo_Main", "LastUser"), "j\xC3\xBCrgen");
    EXPECT_FALSE(RawValue(u"Software\\Velmo\\Settings\\Conn", u"Port"));

    CRegSettings load;
    ASSERT_TRUE(load.OpenSection(u"Conn", false, KEY_QUERY_VALUE));
    EXPECT_EQ(load.ReadDword(u"Port"), 37674u);
    EXPECT_EQ(load.ReadBool(u"Port443AltInc"), 0);
}

TEST_F(RegSettings, UnwritableRegistryWithoutConfigIniSavesIntoANewConfigIni)
{
    BlockRegistry();
    {
        CRegSettings load;
        EXPECT_EQ(CRegSettings::GetIniModeFlag(), -1);
        EXPECT_FALSE(load.OpenSection(u"Video", false, KEY_QUERY_VALUE)); // nothing to load: defaults stay
        EXPECT_FALSE(fs::exists(m_ini));
    }
    {
        CRegSettings save;
        ASSERT_TRUE(save.OpenSection(u"Video", true, KEY_SET_VALUE));
        EXPECT_TRUE(save.WriteDword(u"FrameRate", 15));
    }
    EXPECT_EQ(Crudini("Video", "FrameRate"), "15");
    EXPECT_FALSE(Problems().empty());

    // Once Config.ini exists the next store object settles on INI mode.
    CRegSettings load;
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), 1);
    ASSERT_TRUE(load.OpenSection(u"Video", false, KEY_QUERY_VALUE));
    EXPECT_EQ(load.ReadDword(u"FrameRate"), 15u);
}

TEST_F(RegSettings, RegistryThatCannotBeWrittenSwitchesToIniMode)
{
    // The branch exists, but the lock beside the tree cannot be opened: it can be read, not written.
    std::string folder = m_dir + "/readonly";
    WriteFile(folder + "/Velmo/HKCU.reg", "[Software\\Velmo\\Settings]\n@=dword:00000000\n");
    fs::create_directories(folder + "/Velmo/HKCU.lock");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    CRegSettings settings;
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), 1);
    EXPECT_FALSE(settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE));
}

TEST_F(RegSettings, UndecidedModeIsDecidedAgainByTheNextStoreObject)
{
    BlockRegistry();
    { CRegSettings first; }
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), -1);
    ::setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    CRegSettings second;
    EXPECT_EQ(CRegSettings::GetIniModeFlag(), 0);
}

TEST_F(RegSettings, RegistryStringsAreTrimmedAndLimitedTo259Characters)
{
    const char16_t* conn = u"Software\\Velmo\\Settings\\Conn";
    std::u16string c259(259, u'x'), c260(260, u'y');
    const struct {
        const char16_t* name;
        std::vector<uint8_t> stored;
        std::u16string expected;
    } cases[] = {
        {u"Spaces", Utf16Bytes(u"   \t ", false), u"default"},
        {u"Padded", Utf16Bytes(u"  host \r\n", false), u"host"},
        {u"WithNul", Utf16Bytes(u"host", true), u"host"},
        {u"Max", Utf16Bytes(c259, false), c259},
        {u"MaxWithNul", Utf16Bytes(c259, true), c259},
        {u"TooLong", Utf16Bytes(c260, false), u"default"},
        {u"TooLongWithNul", Utf16Bytes(c260, true), u"default"},
        {u"Empty", {}, u"default"},
    };
    for (const auto& c : cases)
        SetRaw(conn, c.name, REG_SZ, c.stored);

    CRegSettings settings;
    ASSERT_TRUE(settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE));
    for (const auto& c : cases) {
        std::u16string out = u"junk";
        settings.ReadString(c.name, out, u"default");
        EXPECT_EQ(out, c.expected) << win::Utf16ToUtf8(c.name);
    }
    std::u16string out;
    settings.ReadString(u"Missing", out, u"default");
    EXPECT_EQ(out, u"default");

    WCHAR buf[kRegTextChars];
    settings.ReadStringBuf(u"Max", buf);
    EXPECT_EQ(std::u16string(buf), c259);
    settings.ReadStringBuf(u"TooLong", buf);
    EXPECT_EQ(std::u16string(buf), u"");
    settings.ReadStringBuf(u"Padded", buf); // the buffer form is not trimmed
    EXPECT_EQ(std::u16string(buf), u"  host \r\n");

    CRegSettings closed;
    buf[0] = u'k';
    buf[1] = 0;
    closed.ReadStringBuf(u"Max", buf);
    EXPECT_EQ(std::u16string(buf), u"k");

    // Writing: up to 259 characters.
    CRegSettings writer;
    ASSERT_TRUE(writer.OpenSection(u"Conn", true, KEY_SET_VALUE));
    EXPECT_TRUE(writer.WriteString(u"Long", c259));
    EXPECT_FALSE(writer.WriteString(u"Long", c260));
    EXPECT_EQ(RawValue(conn, u"Long")->second, Utf16Bytes(c259, false));
    EXPECT_FALSE(closed.WriteString(u"Long", u"x"));
    EXPECT_FALSE(closed.WriteDword(u"Long", 1));
    EXPECT_FALSE(closed.WriteBool(u"Long", true));
    EXPECT_FALSE(closed.DeleteValue(u"Long"));
}

TEST_F(RegSettings, IniStringsAreUntrimmedAndLongOnesReadAsEmptyIntoTheBuffer)
{
    std::string long1100(1100, 'z');
    WriteFile(m_ini, "[Video]\nCamera=\"  cam  \"\nName=plain\nLong=" + long1100 + "\nEdge=" + std::string(260, 'e') +
                         "\nFits=" + std::string(259, 'f') + "\n");
    CRegSettings settings;
    ASSERT_TRUE(settings.OpenSection(u"Video", false, KEY_QUERY_VALUE));
    std::u16string out;
    settings.ReadString(u"Camera", out, u"d");
    EXPECT_EQ(out, u"  cam  ");
    settings.ReadString(u"Missing", out, u"d");
    EXPECT_EQ(out, u"d");
    settings.ReadString(u"Long", out, u"d");
    EXPECT_EQ(out, std::u16string(1023, u'z'));

    WCHAR buf[kRegTextChars];
    settings.ReadStringBuf(u"Fits", buf);
    EXPECT_EQ(std::u16string(buf), std::u16string(259, u'f'));
    settings.ReadStringBuf(u"Edge", buf);
    EXPECT_EQ(std::u16string(buf), u"");
    settings.ReadStringBuf(u"Name", buf);
    EXPECT_EQ(std::u16string(buf), u"plain");
}

TEST_F(RegSettings, NumbersAndFlagsWithTheirDefaultsInBothModes)
{
    const char16_t* group = u"Software\\Velmo\\Settings\\Notifications";
    SetRaw(group, u"One", REG_DWORD, {1, 0, 0, 0});
    SetRaw(group, u"Two", REG_DWORD, {2, 0, 0, 0});
    SetRaw(group, u"AsText", REG_SZ, {0x37, 0, 0, 0}); // 4 bytes read as a number, type unchecked
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Notifications", false, KEY_QUERY_VALUE));
        EXPECT_EQ(reg.ReadDword(u"Missing"), 0xFFFFFFFFu);
        EXPECT_EQ(reg.ReadDword(u"Two"), 2u);
        EXPECT_EQ(reg.ReadDword(u"AsText"), 0x37u);
        EXPECT_EQ(reg.ReadBool(u"Missing"), 0);
        EXPECT_EQ(reg.ReadBool(u"One"), 1);
        EXPECT_EQ(reg.ReadBool(u"Two"), 0); // only 1 is true
    }
    CRegSettings::SetIniModeFlag(1);
    WriteFile(m_ini, "[Notifications]\nZero=0\nSeven=7\n");
    CRegSettings ini;
    ASSERT_TRUE(ini.OpenSection(u"Notifications", false, KEY_QUERY_VALUE));
    EXPECT_EQ(ini.ReadDword(u"Missing"), 0xFFFFFFFFu);
    EXPECT_EQ(ini.ReadDword(u"Seven"), 7u);
    EXPECT_EQ(ini.ReadBool(u"Missing"), 1);
    EXPECT_EQ(ini.ReadBool(u"Zero"), 0);
    EXPECT_EQ(ini.ReadBool(u"Seven"), 7);
}

TEST_F(RegSettings, GuidsReadFromTheirBracedTextInBothModes)
{
    const char16_t* group = u"Software\\Velmo\\Settings\\AudioDevices";
    SetRaw(group, u"MicDeviceNameDS", REG_SZ, Utf16Bytes(win::GuidToString(kMic), true));
    SetRaw(group, u"Bare", REG_SZ, Utf16Bytes(u"6B29FC40-CA47-1067-B31D-00DD010662DA", false));
    SetRaw(group, u"Junk", REG_SZ, Utf16Bytes(u"{not a guid at all, really not one}", false));
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"AudioDevices", false, KEY_QUERY_VALUE));
        EXPECT_EQ(reg.ReadGuid(u"MicDeviceNameDS"), kMic);
        EXPECT_EQ(reg.ReadGuid(u"Bare"), GUID_NULL);
        EXPECT_EQ(reg.ReadGuid(u"Junk"), GUID_NULL);
        EXPECT_EQ(reg.ReadGuid(u"Missing"), GUID_NULL);
        CRegSettings closed;
        EXPECT_EQ(closed.ReadGuid(u"MicDeviceNameDS"), GUID_NULL);
    }
    CRegSettings::SetIniModeFlag(1);
    WriteFile(m_ini, "");
    {
        CRegSettings save;
        ASSERT_TRUE(save.OpenSection(u"AudioDevices", true, KEY_SET_VALUE));
        EXPECT_TRUE(save.WriteString(u"MicDeviceNameDS", win::GuidToString(kMic)));
    }
    CRegSettings load;
    ASSERT_TRUE(load.OpenSection(u"AudioDevices", false, KEY_QUERY_VALUE));
    EXPECT_EQ(load.ReadGuid(u"MicDeviceNameDS"), kMic);
}

TEST_F(RegSettings, DeleteValueAndSectionListing)
{
    CRegSettings::SetIniModeFlag(1);
    WriteFile(m_ini, "[Folders]\nVideo=/home/u/Videos\nEmpty=\nFiles=/home/u/Files\n");
    CRegSettings ini;
    ASSERT_TRUE(ini.OpenSection(u"Folders", false, KEY_QUERY_VALUE | KEY_SET_VALUE));
    std::vector<std::u16string> list{u"kept"};
    ini.ReadSectionValues(u"Folders", list);
    EXPECT_EQ(list, (std::vector<std::u16string>{u"kept", u"Video;/home/u/Videos", u"Files;/home/u/Files"}));
    EXPECT_TRUE(ini.DeleteValue(u"Video"));
    EXPECT_EQ(Crudini("Folders", "Video"), "<failed>");
    EXPECT_EQ(Crudini("Folders", "Files"), "/home/u/Files");

    CRegSettings::SetIniModeFlag(0);
    SetRaw(u"Software\\Velmo\\Settings\\Video", u"ShowVideoAuto", REG_DWORD, {1, 0, 0, 0});
    CRegSettings reg;
    ASSERT_TRUE(reg.OpenSection(u"Video", true, KEY_QUERY_VALUE | KEY_SET_VALUE));
    EXPECT_TRUE(reg.DeleteValue(u"ShowVideoAuto"));
    EXPECT_FALSE(reg.DeleteValue(u"ShowVideoAuto"));
    EXPECT_EQ(reg.GetStatus(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    std::vector<std::u16string> none;
    reg.ReadSectionValues(u"Video", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(RegSettings, OpenWithIniUsesTheRegistryPathUnlessConfigIniExists)
{
    SetRaw(u"Software\\Velmo\\Main", u"Dump", REG_DWORD, {1, 0, 0, 0});
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenWithIni(u"Software\\Velmo\\Main", true, false));
        EXPECT_FALSE(s.IsIniMode());
        EXPECT_EQ(s.ReadDword(u"Dump"), 1u);
        CRegSettings missing;
        EXPECT_FALSE(missing.OpenWithIni(u"Software\\Velmo\\Other", true, false));
        EXPECT_EQ(missing.GetStatus(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    }
    WriteFile(m_ini, "[Software_Velmo_Main]\nDump=0\n");
    CRegSettings::SetIniModeFlag(1);
    CRegSettings s;
    ASSERT_TRUE(s.OpenWithIni(u"Software\\Velmo\\Main", true, false));
    EXPECT_TRUE(s.IsIniMode());
    EXPECT_EQ(s.GetSection(), u"Software_Velmo_Main");
    EXPECT_EQ(s.ReadDword(u"Dump"), 0u);
}

TEST_F(RegSettings, DamagedStoresGiveDefaultsAndAreReported)
{
    WriteFile(m_dir + "/config/Velmo/HKCU.reg", std::string("\x01\x02[Software\\Velmo\n\xFF garbage\n", 24));
    {
        CRegSettings settings;
        EXPECT_EQ(CRegSettings::GetIniModeFlag(), 0);
        EXPECT_TRUE(settings.OpenSection(u"Video", false, KEY_QUERY_VALUE) == false);
        EXPECT_EQ(settings.ReadDword(u"FrameRate"), 0xFFFFFFFFu);
    }
    EXPECT_FALSE(Problems().empty());

    CRegSettings::SetIniModeFlag(1);
    WriteFile(m_ini, std::string("[Video\nFrameRate=12\n\x00\xFF\n[Conn]\nPort=9\n", 38));
    CRegSettings ini;
    ASSERT_TRUE(ini.OpenSection(u"Video", false, KEY_QUERY_VALUE));
    EXPECT_EQ(ini.ReadDword(u"FrameRate"), 12u);
    EXPECT_EQ(ini.ReadDword(u"Missing"), 0xFFFFFFFFu);
    EXPECT_GE(Problems().size(), 2u);
}

TEST_F(RegSettings, UserRegKeyReadsAndWritesTheRegistryOnly)
{
    WriteFile(m_ini, ""); // INI mode does not apply to this class
    CUserRegKey key;
    std::u16string text;
    DWORD number = 5;
    EXPECT_FALSE(key.Open(u"Software\\Velmo\\Settings\\General", false));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.ReadString(u"Logs", u"def", text));
    EXPECT_EQ(text, u"def");
    EXPECT_FALSE(key.ReadDword(u"Dump", 7, number));
    EXPECT_EQ(number, 7u);

    ASSERT_TRUE(key.Open(u"Software\\Velmo\\Settings\\General", true));
    EXPECT_TRUE(key.WriteString(u"Logs", u"B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61"));
    EXPECT_TRUE(key.WriteString(u"Empty", u""));
    EXPECT_TRUE(key.WriteString(u"Max", std::u16string(4095, u'm')));
    EXPECT_FALSE(key.WriteString(u"TooLong", std::u16string(4096, u'm')));
    auto stored = RawValue(u"Software\\Velmo\\Settings\\General", u"Empty");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->second, (std::vector<uint8_t>{0, 0})); // with its terminator
    EXPECT_FALSE(RawValue(u"Software\\Velmo\\Settings\\General", u"TooLong"));

    EXPECT_TRUE(key.ReadString(u"Empty", u"def", text));
    EXPECT_EQ(text, u"");
    EXPECT_TRUE(key.ReadString(u"Max", u"def", text));
    EXPECT_EQ(text.size(), 4095u);
    EXPECT_FALSE(key.ReadString(u"Missing", u"def", text));
    EXPECT_EQ(text, u"def");

    number = 99;
    EXPECT_FALSE(key.ReadDword(u"Missing", 7, number));
    EXPECT_EQ(number, 99u); // kept, not the default
    SetRaw(u"Software\\Velmo\\Settings\\General", u"Count", REG_DWORD, {3, 0, 0, 0});
    EXPECT_TRUE(key.ReadDword(u"Count", 7, number));
    EXPECT_EQ(number, 3u);
    EXPECT_TRUE(key.ReadDwordA("Count", 7, number));
    key.Close();
    EXPECT_FALSE(key.IsOpen());

    // The narrow form, as the logger's enable check reads it.
    CUserRegKey narrow;
    ASSERT_TRUE(narrow.OpenA("Software\\Velmo\\Settings\\General", false));
    std::string marker;
    EXPECT_TRUE(narrow.ReadStringA("Logs", "", marker));
    EXPECT_EQ(marker, "B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61");
    EXPECT_TRUE(narrow.ReadStringA("Empty", "default", marker));
    EXPECT_EQ(marker, "default");
    EXPECT_FALSE(narrow.ReadStringA("Missing", "default", marker));
    EXPECT_FALSE(narrow.WriteString(u"Logs", u"x")); // opened for reading only
}

} // namespace
