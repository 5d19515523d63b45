#include "runtime/SettingsReg.h"

#include "platform/registry/Registry.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/CpuInfo.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"
#include "runtime/tests/StreamTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/RunTool.h"
#include "platform/win/LeBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr GUID kMicDevice = MakeGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
constexpr GUID kSpk = MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1");

using RawValue = std::optional<std::pair<DWORD, std::vector<uint8_t>>>;

// A registry and a program folder of the test's own; the store's mode undecided again; the built-in
// stored-secret key.
class Settings : public velmo_test::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_FALSE(m_dir.Path().empty());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/config").c_str(), 1);
        fs::create_directories(m_dir.Path() + "/bin");
        win::SetProgramPathForTesting(win::Utf8ToUtf16(m_dir.Path() + "/bin/velmo"));
        m_ini = m_dir.Path() + "/bin/Config.ini";
        CRegSettings::SetIniModeFlag(-1);
        SYSUtils::ResetStoredSecretKey();
    }
    void TearDown() override
    {
        SYSUtils::ResetStoredSecretKey();
        CRegSettings::SetIniModeFlag(-1);
        win::SetProgramPathForTesting({});
        if (m_oldConfig)
            ::setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        RuntimeTest::TearDown();
    }

    void UseConfigIni() { m_dir.WriteFile("bin/Config.ini", ""); }

    static std::u16string GroupPath(const char16_t* group) { return std::u16string(u"Software\\Velmo\\Settings\\") + group; }

    static RawValue Raw(const std::u16string& path, const char16_t* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != 0)
            return std::nullopt;
        DWORD type = 0, size = 0;
        RawValue result;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == 0) {
            std::vector<uint8_t> data(size);
            if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == 0)
                result.emplace(type, std::move(data));
        }
        RegCloseKey(key);
        return result;
    }
    static void SetRaw(const std::u16string& path, const char16_t* name, DWORD type, const std::vector<uint8_t>& data)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), 0);
        RegCloseKey(key);
    }
    static void DeleteRaw(const char16_t* group, const char16_t* name)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, GroupPath(group).c_str(), 0, KEY_SET_VALUE, &key), 0);
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    static void SetDword(const char16_t* group, const char16_t* name, DWORD v)
    {
        SetRaw(GroupPath(group), name, REG_DWORD,
               {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)});
    }
    static void SetText(const char16_t* group, const char16_t* name, std::u16string_view text)
    {
        std::vector<uint8_t> b;
        for (char16_t c : text) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        SetRaw(GroupPath(group), name, REG_SZ, b);
    }
    // A stored DWORD, or nullopt when the value is missing or of another type.
    static std::optional<DWORD> StoredDword(const char16_t* group, const char16_t* name)
    {
        RawValue v = Raw(GroupPath(group), name);
        if (!v || v->first != REG_DWORD || v->second.size() != 4)
            return std::nullopt;
        return win::LoadLe32(v->second.data());
    }
    static std::optional<std::u16string> StoredText(const char16_t* group, const char16_t* name)
    {
        RawValue v = Raw(GroupPath(group), name);
        if (!v || v->first != REG_SZ)
            return std::nullopt;
        std::u16string s;
        for (size_t i = 0; i + 1 < v->second.size(); i += 2)
            s += static_cast<char16_t>(v->second[i] | v->second[i + 1] << 8);
        return s;
    }
    std::string Crudini(const std::string& section, const std::string& key)
    {
        return testsupport::CrudiniGet(m_ini, section, key).value_or("<missing>");
    }

    testsupport::TempFolder m_dir{"velmo-settingsreg"};
    std::string m_ini;

private:
    std::optional<std::string> m_oldConfig;
};

// ---- defaults ----------------------------------------------------------------------------------

TEST_F(Settings, NothingStoredGivesEveryDefault)
{
    CSettingsReg s;
    const bool fast = IsFastCpu();

    EXPECT_EQ(s.Conn.WebApi.Host, kDefaultWebApiHost);
    EXPECT_EQ(s.Conn.WebStats.Host, kDefaultWebStatsHost);
    EXPECT_EQ(s.Conn.WebCdr.Host, kDefaultWebCdrHost);
    EXPECT_EQ(s.Conn.WebPortal.Host, kDefaultWebPortalHost);
    EXPECT_EQ(s.Conn.WebGraph.Host, kDefaultWebGraphHost);
    EXPECT_EQ(s.Conn.WebApi.Port, 443);
    EXPECT_EQ(s.Conn.WebStats.Port, 443);
    EXPECT_EQ(s.Conn.WebCdr.Port, 443);
    EXPECT_EQ(s.Conn.WebPortal.Port, 80);
    EXPECT_EQ(s.Conn.WebGraph.Port, 80);
    EXPECT_EQ(s.Conn.Port, 37674);
    EXPECT_EQ(s.Conn.PortEx, 0);
    EXPECT_EQ(s.Conn.ProxyType, 0);
    EXPECT_EQ(s.Conn.Port443AltInc, 1);
    EXPECT_TRUE(s.Conn.Proxy.Host.empty());
    EXPECT_EQ(s.Conn.Proxy.Port, 0);
    EXPECT_TRUE(s.Conn.ProxyUser.empty());

    EXPECT_EQ(s.Video.Use3DVideo, 1);
    EXPECT_EQ(s.Video.BWQuality, 1);
    EXPECT_EQ(s.Video.FrameRate, fast ? 15u : 10u);
    EXPECT_EQ(s.Video.FrameRateHR, 10);
    EXPECT_EQ(s.Video.DefResolution, 0);
    EXPECT_EQ(s.Video.UseHardwareAcceleration, 1);
    EXPECT_TRUE(s.Video.Camera.empty());

    EXPECT_EQ(s.AudioDevices.Valid, 1);
    EXPECT_EQ(s.AudioDevices.SpkVolume, 60);
    EXPECT_EQ(s.AudioDevices.MicDeviceNameDS, GUID_NULL);
    EXPECT_EQ(s.AudioDevices.MxAutoConfig, 1);

    EXPECT_EQ(s.VideoMessages.MaxSend, 50);
    EXPECT_EQ(s.VideoMessages.MaxDraft, 50);
    EXPECT_EQ(s.VideoMessages.AutoSendOutbox, 0);
    EXPECT_EQ(s.VideoCalls.MaxMissedCalls, 0);

    EXPECT_EQ(s.General.ListHistoryChunks, 1000);
    EXPECT_EQ(s.General.SignAuto, 1);
    EXPECT_EQ(s.General.SaveChatHistory, 1);
    EXPECT_EQ(s.General.VMAfterVCNew, -1);
    EXPECT_EQ(s.General.Fixed1, 20000);
    EXPECT_EQ(s.General.Fixed2, 3277);
    EXPECT_EQ(s.General.VCIgnoreChunks, 5);
    EXPECT_EQ(s.General.VCDesktopSharingBitRate, 128);
    EXPECT_EQ(s.General.VCDSResendKeyFrame, 5000);

    for (int32_t flag : {s.Notifications.VideoMsg, s.Notifications.ChatMsg, s.Notifications.SendFiles,
                         s.Notifications.LoggedIn, s.Notifications.ShowTips, s.Notifications.ShowCallNotify})
        EXPECT_EQ(flag, 1);
    // The group is missing, so its Load default (2) does not apply.
    EXPECT_EQ(s.RecordedFiles.RecordingQuality, 0);
    EXPECT_EQ(s.RecordedFiles.ShowMsg, 1);

    // Only "Conn" reads on without its key.
    CSettingsReg::CGeneral general;
    general.Reset();
    EXPECT_FALSE(general.Load());
    CSettingsReg::CConn conn;
    conn.Reset();
    EXPECT_TRUE(conn.Load());
    CSettingsReg::CDialer dialer;
    dialer.Reset();
    EXPECT_FALSE(dialer.Load());
    EXPECT_EQ(dialer.DialingAccessCode, u"011") << "the default stays without the group";
    SetText(u"Dialer", u"Unrelated", u"x");
    EXPECT_TRUE(dialer.Load());
    EXPECT_EQ(dialer.DialingAccessCode, u"") << "a group without the value has no access code";
}

TEST_F(Settings, EmptyGroupsTakeTheirLoadDefaults)
{
    for (const char16_t* g : {u"Video", u"Notifications", u"RecordedFiles", u"General"})
        SetDword(g, u"Unrelated", 7);
    CSettingsReg s;
    EXPECT_EQ(s.RecordedFiles.RecordingQuality, 2);
    EXPECT_EQ(s.RecordedFiles.ShowMsg, 1); // kept
    // From the registry a missing flag reads 0; ShowCallNotify is a number that reads 1 when missing.
    EXPECT_EQ(s.Notifications.VideoMsg, 0);
    EXPECT_EQ(s.Notifications.ShowTips, 0);
    EXPECT_EQ(s.Notifications.ShowCallNotify, 1);
    EXPECT_EQ(s.General.SaveChatHistory, 1);
    EXPECT_EQ(s.General.VMAfterVCNew, -1);
}

// A group loaded on its own without being reset first (a snapshot's group made on the stack) still
// reads as the defaults under whatever it is stored over: the video-message window read "audio
// only" from a new user's missing group as whatever its stack held.
TEST_F(Settings, AGroupLoadedWithoutResetReadsItsDefaults)
{
    const auto dirty = [](auto* group) {
        std::memset(static_cast<void*>(group), 0xA5, sizeof *group);
        return new (group) std::remove_pointer_t<decltype(group)>;
    };
    const auto check = [&](bool stored) {
        SCOPED_TRACE(stored ? "groups stored without these values" : "no groups stored");
        alignas(CSettingsReg::CVideoMessages) unsigned char vmRaw[sizeof(CSettingsReg::CVideoMessages)];
        auto* vm = dirty(reinterpret_cast<CSettingsReg::CVideoMessages*>(vmRaw));
        EXPECT_EQ(vm->Load(), stored);
        EXPECT_EQ(vm->AudioOnly, 0);
        EXPECT_EQ(vm->AutoSendOutbox, 0);
        EXPECT_EQ(vm->MaxSend, 50);
        EXPECT_EQ(vm->MaxDraft, 50);
        vm->~CVideoMessages();

        alignas(CSettingsReg::CVideo) unsigned char videoRaw[sizeof(CSettingsReg::CVideo)];
        auto* video = dirty(reinterpret_cast<CSettingsReg::CVideo*>(videoRaw));
        EXPECT_EQ(video->Load(true), stored);
        EXPECT_EQ(video->FrameRate, 15u);
        EXPECT_EQ(video->FrameRateHR, 10);
        EXPECT_EQ(video->KSStreaming, 0);
        EXPECT_EQ(video->AutoRecord, 0);
        EXPECT_TRUE(video->Camera.empty());
        video->~CVideo();
    };
    check(false);
    for (const char16_t* g : {u"Video", u"VideoMessages"})
        SetDword(g, u"Unrelated", 7);
    check(true);
}

// ---- round trips -------------------------------------------------------------------------------

TEST_F(Settings, SavedGroupsLoadBackAndUnsavedValuesStayOut)
{
    CSettingsReg::CVideo video;
    video.Reset(true);
    video.Use3DVideo = 0;
    video.PinnedRibbon = 1;
    video.AutoAccept = 1;
    video.BWQuality = 4;
    video.FrameRate = 24;
    video.FrameRateHR = 30;
    video.Camera = u"USB Camera \u00e9";
    video.KSStreaming = 1;
    video.DefResolution = 3;
    video.UseHardwareAcceleration = 0;
    ASSERT_TRUE(video.Save());

    CSettingsReg::CAudioDevices audio;
    audio.Reset();
    audio.SpkVolume = 35;
    audio.MicDeviceNameDS = kMicDevice;
    audio.SpkDeviceNameIncomingDS = kSpk;
    audio.MxAutoConfig = 0;
    ASSERT_TRUE(audio.Save());

    CSettingsReg::CGeneral general;
    general.Reset();
    general.ListHistoryChunks = 200;
    general.SaveChatHistory = 0;
    general.BusyInCall = 1;
    general.VMAfterVCNew = 2;
    general.VCDSResendKeyFrame = 100;
    general.VCNotifySharing = 9; // a flag: stored as 1
    ASSERT_TRUE(general.Save());

    CSettingsReg::CVideoMessages vm;
    vm.Reset();
    vm.MaxOutbox = 7;
    vm.AudioOnly = 1;
    ASSERT_TRUE(vm.Save());

    CSettingsReg::CNotifications notes;
    notes.Reset();
    notes.ChatMsg = 0;
    notes.ShowCallNotify = 0;
    ASSERT_TRUE(notes.Save());

    CSettingsReg::CRecordedFiles rec;
    rec.Reset();
    rec.ShowMsg = 0;
    rec.RecordingQuality = 1;
    rec.RecordingResolution = 2;
    ASSERT_TRUE(rec.Save());

    // Value types as stored.
    EXPECT_EQ(StoredDword(u"Video", u"FrameRate"), 24u);
    EXPECT_EQ(StoredText(u"Video", u"Camera"), u"USB Camera \u00e9");
    EXPECT_FALSE(Raw(GroupPath(u"Video"), u"AutoAccept"));
    EXPECT_FALSE(Raw(GroupPath(u"Video"), u"AutoRecord"));
    EXPECT_FALSE(Raw(GroupPath(u"Video"), u"FrameRateHR"));
    EXPECT_EQ(StoredText(u"AudioDevices", u"MicDeviceNameDS"), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(StoredText(u"AudioDevices", u"SpkDeviceNameDS"), u"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(StoredDword(u"General", u"VCNotifySharing"), 1u);
    EXPECT_EQ(StoredDword(u"General", u"BusyInCall"), 1u);
    EXPECT_FALSE(Raw(GroupPath(u"General"), u"Fixed1"));

    CSettingsReg s;
    EXPECT_EQ(s.Video.Use3DVideo, 0);
    EXPECT_EQ(s.Video.PinnedRibbon, 1);
    EXPECT_EQ(s.Video.AutoAccept, 0); // never written
    EXPECT_EQ(s.Video.BWQuality, 4);
    EXPECT_EQ(s.Video.FrameRate, IsFastCpu() ? 24u : 15u);
    EXPECT_EQ(s.Video.FrameRateHR, 10);
    EXPECT_EQ(s.Video.Camera, u"USB Camera \u00e9");
    EXPECT_EQ(s.Video.KSStreaming, 1);
    EXPECT_EQ(s.Video.DefResolution, 3);
    EXPECT_EQ(s.Video.UseHardwareAcceleration, 0);

    EXPECT_EQ(s.AudioDevices.SpkVolume, 35);
    EXPECT_EQ(s.AudioDevices.MicDeviceNameDS, kMicDevice);
    EXPECT_EQ(s.AudioDevices.SpkDeviceNameDS, GUID_NULL);
    EXPECT_EQ(s.AudioDevices.SpkDeviceNameIncomingDS, kSpk);
    EXPECT_EQ(s.AudioDevices.MxAutoConfig, 0);

    EXPECT_EQ(s.General.ListHistoryChunks, 200);
    EXPECT_EQ(s.General.SaveChatHistory, 0);
    EXPECT_EQ(s.General.BusyInCall, 0); // written, never read
    EXPECT_EQ(s.General.VMAfterVCNew, 2);
    EXPECT_EQ(s.General.VCDSResendKeyFrame, 100);
    EXPECT_EQ(s.General.VCNotifySharing, 1);

    EXPECT_EQ(s.VideoMessages.MaxOutbox, 7);
    EXPECT_EQ(s.VideoMessages.AudioOnly, 1);
    EXPECT_EQ(s.Notifications.ChatMsg, 0);
    EXPECT_EQ(s.Notifications.VideoMsg, 1);
    EXPECT_EQ(s.Notifications.ShowCallNotify, 0);
    EXPECT_EQ(s.RecordedFiles.ShowMsg, 0);
    EXPECT_EQ(s.RecordedFiles.RecordingQuality, 1);
    EXPECT_EQ(s.RecordedFiles.RecordingResolution, 2);
}

TEST_F(Settings, StoredNumbersAreTakenByEachGroupsRule)
{
    SetDword(u"General", u"SaveChatHistory", 7); // only 0 turns it off
    SetDword(u"Notifications", u"VideoMsg", 2);  // a flag from the registry is set only by 1
    SetDword(u"Notifications", u"ShowCallNotify", 5);
    SetDword(u"VideoCalls", u"MaxIncomingCalls", 12);
    SetText(u"Dialer", u"DialingAccessCode", u" 9 ");
    CSettingsReg s;
    EXPECT_EQ(s.General.SaveChatHistory, 1);
    EXPECT_EQ(s.Notifications.VideoMsg, 0);
    EXPECT_EQ(s.Notifications.ShowCallNotify, 1);
    EXPECT_EQ(s.VideoCalls.MaxIncomingCalls, 12);
    CSettingsReg::CDialer dialer;
    dialer.Reset();
    EXPECT_TRUE(dialer.Load());
    EXPECT_EQ(dialer.DialingAccessCode, u" 9 "); // the raw buffer read does not trim
}

// ---- "Video" -----------------------------------------------------------------------------------

TEST_F(Settings, FrameRateAboveFifteenOnlyOnAFastProcessor)
{
    CSettingsReg::CVideo v;
    v.Reset(false);
    EXPECT_EQ(v.FrameRate, 10u);
    v.Reset(true);
    EXPECT_EQ(v.FrameRate, 15u);

    SetDword(u"Video", u"Use3DVideo", 0); // the group exists, FrameRate is missing: kept
    v.Reset(false);
    ASSERT_TRUE(v.Load(false));
    EXPECT_EQ(v.FrameRate, 10u);

    SetDword(u"Video", u"FrameRate", 30);
    v.Reset(false);
    ASSERT_TRUE(v.Load(false));
    EXPECT_EQ(v.FrameRate, 15u);
    v.Reset(true);
    ASSERT_TRUE(v.Load(true));
    EXPECT_EQ(v.FrameRate, 30u);

    SetDword(u"Video", u"FrameRate", 12);
    v.Reset(false);
    ASSERT_TRUE(v.Load(false));
    EXPECT_EQ(v.FrameRate, 12u);
}

TEST_F(Settings, DefResolutionTakesOnlyZeroAndThree)
{
    const struct {
        std::optional<DWORD> stored;
        int32_t loaded;
    } cases[] = {{0u, 0}, {3u, 3}, {2u, 0}, {1u, 0}, {4u, 0}, {0xFFFFFFFDu, 0}, {std::nullopt, 0}};
    SetDword(u"Video", u"BWQuality", 2);
    for (const auto& c : cases) {
        if (c.stored)
            SetDword(u"Video", u"DefResolution", *c.stored);
        else
            DeleteRaw(u"Video", u"DefResolution");
        CSettingsReg::CVideo v;
        v.Reset();
        v.DefResolution = 3;
        ASSERT_TRUE(v.Load());
        EXPECT_EQ(v.DefResolution, c.loaded) << (c.stored ? std::to_string(*c.stored) : "missing");
    }
}

// ---- "Conn" ------------------------------------------------------------------------------------

TEST_F(Settings, ServicePortsAreFixedWhateverIsStored)
{
    SetDword(u"Conn", u"WebApiPort", 8080);
    SetDword(u"Conn", u"WebStatsPort", 1);
    SetDword(u"Conn", u"WebCdrPort", 2);
    SetDword(u"Conn", u"WebGraphPort", 3);
    SetDword(u"Conn", u"WebPortalPort", 8081);
    SetText(u"Conn", u"WebApi", u"  api.example.net  ");
    CSettingsReg::CConn conn;
    conn.Reset();
    ASSERT_TRUE(conn.Load());
    EXPECT_EQ(conn.WebApi.Host, u"api.example.net");
    EXPECT_EQ(conn.WebApi.Port, 443);
    EXPECT_EQ(conn.WebStats.Port, 443);
    EXPECT_EQ(conn.WebCdr.Port, 443);
    EXPECT_EQ(conn.WebGraph.Port, 80);
    EXPECT_EQ(conn.WebPortal.Port, 8081);

    conn.WebApi.Port = 1234; // the fixed port is written whatever the field holds
    ASSERT_TRUE(conn.Save());
    EXPECT_EQ(StoredDword(u"Conn", u"WebApiPort"), 443u);
    EXPECT_EQ(StoredDword(u"Conn", u"WebStatsPort"), 443u);
    EXPECT_EQ(StoredDword(u"Conn", u"WebGraphPort"), 80u);
    EXPECT_EQ(StoredDword(u"Conn", u"WebPortalPort"), 8081u);
    EXPECT_EQ(StoredDword(u"Conn", u"WebCdrPort"), 2u); // WebCdr is never written
    EXPECT_EQ(StoredText(u"Conn", u"WebApi"), u"api.example.net");
    EXPECT_EQ(StoredText(u"Conn", u"WebCdr"), std::nullopt);
}

TEST_F(Settings, ProxyTypeDecidesWhichProxyValuesAreRead)
{
    const struct {
        const char* name;
        std::optional<DWORD> type;
        std::u16string proxy; // empty: not stored
        std::optional<DWORD> proxyPort;
        int32_t wantType;
        std::u16string wantProxy;
        WORD wantPort;
        bool wantCredentials;
    } cases[] = {
        {"type missing: proxy not read", std::nullopt, u"p.example", 8080u, 0, u"", 0, true},
        {"type 1 with empty host", 1u, u"", 8080u, 3, u"", 8080, false},
        {"type 1 without port", 1u, u"p.example", std::nullopt, 3, u"p.example", 0, false},
        {"type 1 complete", 1u, u"p.example", 3128u, 1, u"p.example", 3128, true},
        {"type 2 complete", 2u, u"p.example", 3128u, 2, u"p.example", 3128, true},
        {"type 3", 3u, u"p.example", 3128u, 3, u"p.example", 3128, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyW(HKEY_CURRENT_USER, GroupPath(u"Conn").c_str());
        SetText(u"Conn", u"ProxyUser", u"alice");
        std::u16string secret = u"pw";
        SYSUtils::CryptSettingString(secret, SYSUtils::kMarkerProxyPassword, true);
        SetText(u"Conn", u"ProxyPassword", secret);
        SetText(u"Conn", u"ProxyRealm", u"corp");
        if (c.type)
            SetDword(u"Conn", u"ProxyType", *c.type);
        if (!c.proxy.empty())
            SetText(u"Conn", u"Proxy", c.proxy);
        if (c.proxyPort)
            SetDword(u"Conn", u"ProxyPort", *c.proxyPort);

        CSettingsReg::CConn conn;
        conn.Reset();
        ASSERT_TRUE(conn.Load());
        EXPECT_EQ(conn.ProxyType, c.wantType);
        EXPECT_EQ(conn.Proxy.Host, c.wantProxy);
        EXPECT_EQ(conn.Proxy.Port, c.wantPort);
        EXPECT_EQ(conn.ProxyUser, c.wantCredentials ? u"alice" : u"");
        EXPECT_EQ(conn.ProxyPassword, c.wantCredentials ? u"pw" : u"");
        EXPECT_EQ(conn.ProxyRealm, c.wantCredentials ? u"corp" : u"");
    }
}

TEST_F(Settings, ProxyPasswordIsStoredEnciphered)
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.ProxyType = 2;
    conn.Proxy = {u"proxy.example", 3128};
    conn.ProxyUser = u"alice";
    conn.ProxyPassword = u"s3cret";
    ASSERT_TRUE(conn.Save());

    std::optional<std::u16string> stored = StoredText(u"Conn", u"ProxyPassword");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find(u"s3cret"), std::u16string::npos);
    std::u16string copy = *stored;
    SYSUtils::CryptSettingString(copy, SYSUtils::kMarkerProxyPassword, false);
    EXPECT_EQ(copy, u"s3cret");
    EXPECT_EQ(conn.ProxyPassword, u"s3cret"); // Save enciphers a copy

    CSettingsReg::CConn back;
    back.Reset();
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ProxyPassword, u"s3cret");
    EXPECT_EQ(back.Proxy.Host, u"proxy.example");

    // A secret of another kind does not pass for the proxy password.
    std::u16string other = u"s3cret";
    SYSUtils::CryptSettingString(other, SYSUtils::kMarkerJabberPass, true);
    SetText(u"Conn", u"ProxyPassword", other);
    back.Reset();
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.ProxyPassword, u"");
    EXPECT_EQ(back.ProxyUser, u"alice");
}

TEST_F(Settings, StoredSecretKeyComesFromTheMainState)
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.ProxyType = 1;
    conn.Proxy = {u"proxy.example", 3128};
    conn.ProxyPassword = u"under-the-built-in-key";
    ASSERT_TRUE(conn.Save());

    // A key of the wrong size or type is ignored.
    SetRaw(kMainStatePath, kStoredSecretKeyValue, REG_BINARY, std::vector<uint8_t>(15, 0x11));
    EXPECT_FALSE(LoadStoredSecretKey());
    SetRaw(kMainStatePath, kStoredSecretKeyValue, REG_SZ, std::vector<uint8_t>(16, 0x41));
    EXPECT_FALSE(LoadStoredSecretKey());
    conn.Reset();
    ASSERT_TRUE(conn.Load());
    EXPECT_EQ(conn.ProxyPassword, u"under-the-built-in-key");

    std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SetRaw(kMainStatePath, kStoredSecretKeyValue, REG_BINARY, key);
    conn.Reset();
    ASSERT_TRUE(conn.Load());
    BYTE inUse[SYSUtils::kStoredSecretKeyLength];
    SYSUtils::GetStoredSecretKey(inUse);
    EXPECT_EQ(std::vector<uint8_t>(inUse, inUse + 16), key);
    EXPECT_EQ(conn.ProxyPassword, u""); // enciphered under the other key

    conn.ProxyPassword = u"under-the-installed-key";
    ASSERT_TRUE(conn.Save());
    SYSUtils::ResetStoredSecretKey();
    CSettingsReg s; // loads the key again on its way
    EXPECT_EQ(s.Conn.ProxyPassword, u"under-the-installed-key");
}

TEST_F(Settings, MakeUrlPicksSchemeAndSuffixByPort)
{
    const struct {
        WORD port;
        const char16_t* path;
        const char16_t* url;
    } cases[] = {
        {0, u"svc/x.asmx", u"http://h.example/svc/x.asmx"},  {80, u"a", u"http://h.example/a"},
        {21, u"f", u"ftp://h.example/f"},                     {443, u"", u"https://h.example/"},
        {8080, u"a?b=1", u"http://h.example:8080/a?b=1"},     {65535, u"", u"http://h.example:65535/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWebEndpoint::MakeUrl({u"h.example", c.port}, c.path), c.url);
}

// ---- "Privacy" ---------------------------------------------------------------------------------

TEST_F(Settings, ShowVideoAutoMovesOutOfVideoIntoPrivacy)
{
    SetDword(u"Video", u"ShowVideoAuto", 0);
    SetDword(u"Video", u"BWQuality", 3);
    CSettingsReg::CPrivacy privacy;
    privacy.Reset();
    EXPECT_TRUE(privacy.Load());
    EXPECT_EQ(privacy.ShowVideoAuto, 0);
    EXPECT_EQ(privacy.AcceptAnyCalls, 0);
    EXPECT_FALSE(Raw(GroupPath(u"Video"), u"ShowVideoAuto"));
    EXPECT_EQ(StoredDword(u"Video", u"BWQuality"), 3u);
    EXPECT_EQ(StoredDword(u"Privacy", u"ShowVideoAuto"), 0u);
    EXPECT_EQ(StoredDword(u"Privacy", u"AcceptAnyCalls"), 0u);

    // From now on "Privacy" is read, and a value left in "Video" is not touched.
    SetDword(u"Privacy", u"AcceptAnyCalls", 1);
    SetDword(u"Video", u"ShowVideoAuto", 1);
    privacy.Reset();
    EXPECT_TRUE(privacy.Load());
    EXPECT_EQ(privacy.ShowVideoAuto, 0);
    EXPECT_EQ(privacy.AcceptAnyCalls, 1);
    EXPECT_EQ(StoredDword(u"Video", u"ShowVideoAuto"), 1u);
}

TEST_F(Settings, PrivacyWithNothingToMoveIsMadeWithItsDefaults)
{
    CSettingsReg::CPrivacy privacy;
    privacy.Reset();
    EXPECT_TRUE(privacy.Load());
    EXPECT_EQ(privacy.ShowVideoAuto, 1);
    EXPECT_EQ(StoredDword(u"Privacy", u"ShowVideoAuto"), 1u);
    EXPECT_EQ(StoredDword(u"Privacy", u"AcceptAnyCalls"), 0u);
}

// ---- Config.ini --------------------------------------------------------------------------------

TEST_F(Settings, ConfigIniHoldsTheGroupsAsSections)
{
    UseConfigIni();
    {
        CSettingsReg::CConn conn;
        conn.Reset();
        ASSERT_TRUE(conn.Load());
        conn.ProxyType = 2;
        conn.Proxy = {u"proxy.example", 3128};
        conn.ProxyUser = u"alice";
        conn.ProxyPassword = u"s3cret";
        conn.Port443AltInc = 0;
        ASSERT_TRUE(conn.Save());
    }
    EXPECT_EQ(Crudini("Conn", "Proxy"), "proxy.example");
    EXPECT_EQ(Crudini("Conn", "ProxyPort"), "3128");
    EXPECT_EQ(Crudini("Conn", "WebApiPort"), "443");
    EXPECT_EQ(Crudini("Conn", "Port"), "37674");
    EXPECT_EQ(Crudini("Conn", "Port443AltInc"), "0");
    EXPECT_EQ(Crudini("Conn", "WebCdr"), "<missing>");
    std::u16string stored = win::Utf8ToUtf16(Crudini("Conn", "ProxyPassword"));
    SYSUtils::CryptSettingString(stored, SYSUtils::kMarkerProxyPassword, false);
    EXPECT_EQ(stored, u"s3cret");
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/config/Velmo"));

    CSettingsReg s;
    EXPECT_EQ(s.Conn.ProxyType, 2);
    EXPECT_EQ(s.Conn.Proxy.Host, u"proxy.example");
    EXPECT_EQ(s.Conn.ProxyPassword, u"s3cret");
    EXPECT_EQ(s.Conn.Port443AltInc, 0);
    // Groups without a section: their Load defaults, and a missing flag reads 1 from the file.
    EXPECT_EQ(s.RecordedFiles.RecordingQuality, 2);
    EXPECT_EQ(s.Notifications.VideoMsg, 1);
    EXPECT_EQ(s.General.ListHistoryChunks, 1000);
}

} // namespace
