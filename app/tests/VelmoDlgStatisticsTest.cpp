// The main window's usage statistics: the save-time snapshot of the client, the machine and the
// contact list, the sign-in values about the camera, and the machine description (processor, memory,
// Java runtime).
#include "app/MachineInfo.h"
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "devices/tests/CameraTestSupport.h"
#include "model/GUIUsers.h"
#include "platform/registry/Registry.h"
#include "runtime/SettingsReg.h"
#include "services/AppShell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmo_dlg_statistics_test {

namespace {

// Every statistic the main window sets, in order, numbers and texts alike.
struct StatisticsLog : IStatisticsTarget {
    StatisticsLog() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~StatisticsLog() { SetStatisticsTarget(0, nullptr); }
    void Set(DWORD id, DWORD value) override
    {
        order.push_back(id);
        numbers[id] = value;
    }
    void SetText(DWORD id, const std::u16string& text) override
    {
        order.push_back(id);
        texts[id] = text;
    }
    void Clear()
    {
        order.clear();
        numbers.clear();
        texts.clear();
    }
    std::vector<DWORD> order;
    std::map<DWORD, DWORD> numbers;
    std::map<DWORD, std::u16string> texts;
};

// The Java runtime key with its values and sub-keys.
void WriteJavaKey(const char16_t* browserVersion, std::initializer_list<const char16_t*> subKeys)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\JavaSoft\\Java Runtime Environment", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (browserVersion) {
        const std::u16string v(browserVersion);
        RegSetValueExW(key, u"BrowserJavaVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
    }
    for (const char16_t* name : subKeys) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    RegCloseKey(key);
}

CObjPtr<CGUIUser> User(const char16_t* jid, DWORD subscription, int presence)
{
    int created = 0;
    CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
    u->SetSubscriptionFlags(subscription);
    u->m_nPresence = presence;
    return u;
}

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
        GetSignedInUser()->m_Picture.Destroy();
        GetUserDirectory().RemoveAll();
    }
    apptest::UserFolders folders{"vstat"};
    StatisticsLog stats;
    CVelmoDlg dlg{nullptr, nullptr};
};

} // namespace

// The 27 values in their order; the contact counts of one pass over the users (contacts by presence
// and kind, the pending mark of any user, the numbers); the offline-chat mark reported once.
TEST_F(StatisticsTest, TheSnapshotCountsTheContactsAndReportsTheOfflineChatMarkOnce)
{
    GetSignedInUser()->m_Picture.Create(4, 4, 24);
    User(u"ann@velmo.test", 3, 2)->m_sMobilePhone = u"+4930123";
    User(u"bob@velmo.test", 1, 5);
    User(u"dave@velmo.test", 1 | 8, 4);
    User(u"carl@velmo.test", 8, 2); // pending, not a contact
    CObjPtr<CGUIUser> book = User(u"PHONEBOOK:7@PB", 0, 5);
    book->m_sHomePhone = u"+4930999";
    ASSERT_EQ(book->GetUserType(), USER_PHONEBOOK);
    dlg.MainTree()->m_nViewMode = 1;
    dlg.MainTree()->m_nGroupBy = 2;
    dlg.RaiseOfflineChatHighest(7);

    dlg.CollectStatistics();
    EXPECT_EQ(stats.order, (std::vector<DWORD>{37, 76, 124, 134, 36, 241, 24, 25, 28, 30, 31, 90, 200, 89, 41, 42, 40,
                                               81, 86, 175, 177, 176, 213, 236, 239, 297, 298}));
    const std::map<DWORD, DWORD> counts{{36, 1}, {241, 2}, {24, 4}, {25, 1}, {28, 2}, {30, 1}, {31, 2},
                                        {90, 2}, {200, 1}, {175, 0}, {177, 0}, {213, 7}, {236, 0}, {239, 0}};
    for (const auto& [id, value] : counts)
        EXPECT_EQ(stats.numbers[id], value) << "statistic " << id;
    EXPECT_EQ(stats.texts[124], u"Not Installed");
    EXPECT_EQ(stats.texts[297], u"Win PC");
    EXPECT_EQ(stats.texts[298], u"");
    EXPECT_EQ(stats.texts[81].find(u'x') != std::u16string::npos, true) << "the screen as WxH";
    EXPECT_EQ(stats.numbers[40], GetPhysicalMemoryMB());

    stats.Clear();
    GetSignedInUser()->m_Picture.Destroy();
    CUserRegKey main;
    ASSERT_TRUE(main.Open(u"Software\\Velmo\\Main", true));
    main.WriteString(u"DMGuid", u"{0A0B}");
    dlg.CollectStatistics();
    EXPECT_EQ(stats.numbers[213], 0u);
    EXPECT_EQ(stats.numbers[36], 0u);
    EXPECT_EQ(stats.texts[298], u"{0A0B}");
}

// The Java runtime: the browser's version when the key names one, else the highest version sub-key;
// "Not Installed" without the key or with an empty browser version.
TEST_F(StatisticsTest, TheJavaRuntimeIsTheBrowserVersionOrTheHighestSubKey)
{
    EXPECT_EQ(GetJavaRuntimeVersion(), u"Not Installed");
    WriteJavaKey(nullptr, {u"1.5.0", u"1.6.0_20", u"1.4.2"});
    EXPECT_EQ(GetJavaRuntimeVersion(), u"1.6.0_20");
    WriteJavaKey(u"", {});
    EXPECT_EQ(GetJavaRuntimeVersion(), u"Not Installed");
    WriteJavaKey(u"1.7.0_45", {});
    EXPECT_EQ(GetJavaRuntimeVersion(), u"1.7.0_45");
    // The major number decides before the minor one.
    EXPECT_TRUE(IsNewerJavaKey(u"2.0", u"1.6"));
    EXPECT_FALSE(IsNewerJavaKey(u"1.6", u"2.0"));
    EXPECT_FALSE(IsNewerJavaKey(u"1.6.1", u"1.6.0"));
}

// The sign-in values: signed in, a webcam known, and the configured camera by name and device id,
// which is left out when that camera is not plugged in.
TEST_F(StatisticsTest, TheSignInRecordsTheConfiguredCameraOnlyWhilePluggedIn)
{
    camera_tests::SyntheticCamera camera{u"Cam (stats)", camera_tests::UsbPath(u"vid_7777&pid_0042", u"s&0")};
    ASSERT_TRUE(CreateMediaDeviceMgr());
    g_pMediaDeviceMgr->RefreshVideoDevices();
    CSettingsReg::CVideo video;
    video.Load();
    video.Camera = camera_tests::UsbPath(u"vid_7777&pid_0042", u"s&0");
    ASSERT_TRUE(video.Save());
    dlg.RecordSignInStatistics();
    EXPECT_EQ(stats.numbers[35], 1u);
    EXPECT_EQ(stats.numbers[38], 1u);
    EXPECT_EQ(stats.texts[39], u"Cam (stats)@vid_7777&pid_0042");

    stats.Clear();
    video.Camera = camera_tests::UsbPath(u"vid_7777&pid_0043", u"s&1");
    ASSERT_TRUE(video.Save());
    dlg.RecordSignInStatistics();
    EXPECT_EQ(stats.order, (std::vector<DWORD>{35, 38}));
    DestroyMediaDeviceMgr();
}

// The processor is described once and the same pair answered afterwards, also through the host; the
// memory is the machine's.
TEST(MachineDescription, TheProcessorIsDescribedOnceAndTheMemoryIsTheMachines)
{
    InitContactModel();
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    DWORD clock = 0;
    std::u16string text;
    ASSERT_TRUE(host.GetCPUInfo(clock, text));
    EXPECT_EQ(text.rfind(u"Name:", 0), 0u) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u", Vendor:"), std::u16string::npos);
    EXPECT_NE(text.find(u", Family:"), std::u16string::npos);
    EXPECT_NE(text.find(u", Model:"), std::u16string::npos);
    host.MainDlg()->m_strCPUInfo = u"kept";
    DWORD again = 0;
    std::u16string second;
    ASSERT_TRUE(host.GetCPUInfo(again, second));
    EXPECT_EQ(second, u"kept");
    EXPECT_EQ(again, clock);
    const unsigned long long bytes =
        static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const DWORD mb = host.GetPhysicalMemoryMB();
    EXPECT_GT(mb, 0u);
    EXPECT_LE(mb > (bytes >> 20) ? mb - (bytes >> 20) : (bytes >> 20) - mb, 1u);
    QApplication::processEvents();
}

} // namespace velmo_dlg_statistics_test
