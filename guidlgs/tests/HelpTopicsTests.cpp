#include "guidlgs/HelpTopics.h"

#include "guiutils/HelpTopic.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/OpenerPipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace help_topics_tests {

namespace {

namespace fs = std::filesystem;

TEST(HelpTopics, EveryTopicHasItsAddressForTheVersionAndLanguage)
{
    struct Row {
        int topic;
        std::u16string address;
    };
    // Version 3.5.7.45, language "de", help site https://help.test, product site https://site.test.
    const Row rows[] = {
        {0, u"https://help.test/windows/3.5.7/de/#Sound_problem.htm"},
        {1, u"https://help.test/windows/3.5.7/de/#Microphone_failed_test.htm"},
        {2, u"https://help.test/windows/3.5.7/de/#Change_your_connection_settings.htm"},
        {3, u"https://help.test/windows/3.5.7/de/#Change_your_video_options.htm"},
        {4, u"https://help.test/windows/3.5.7/de/#Change_your_audio_devices.htm"},
        {5, u"https://help.test/windows/3.5.7/de/#Define_your_audio_video_message_settings.htm"},
        {6, u"https://help.test/windows/3.5.7/de/#Camera_not_working_properly_in_video_message.htm#nopreview"},
        {7, u"https://help.test/windows/3.5.7/de/#Connection_test_failed.htm"},
        {8, u"https://help.test/windows/3.5.7/de/#Send_a_new_voice_or_video_message.htm"},
        {9, u"https://help.test/windows/3.5.7/de/#using_messages.htm"},
        {10, u"https://help.test/windows/3.5.7/de/#Microphone_not_working_properly.htm"},
        {11, u"https://help.test/windows/3.5.7/de/Camera_not_working_properly_in_video_message.htm"},
        {12, u"https://help.test/windows/3.5.7/de/#Sound_problem.htm"},
        {13, u"https://help.test/windows/3.5.7/de/#lost_files.htm"},
        {14, u"https://help.test/windows/3.5.7/de/#file_format.htm"},
        {15, u""},
        {16, u""},
        {17, u""},
        {18, u""},
        {19, u""},
        {20, u"https://help.test/windows/3.5.7/de/#Add_a_contact_to_your_contact_list.htm"},
        {21, u"https://help.test/windows/3.5.7/de/#Import_Tarn_Video_contacts_from_your_email_contacts.htm"},
        {22, u"https://help.test/windows/3.5.7/de/#using_text_chat.htm"},
        {23, u"https://help.test/windows/3.5.7/de/#send_files.htm"},
        {24, u"https://help.test/windows/3.5.7/de/#received_files_settings.htm"},
        {25, u"https://help.test/windows/3.5.7/de/#Velmo.htm"},
        {26, u"https://help.test/windows/3.5.7/de/#change_general_settings.htm"},
        {27, u"https://help.test/windows/3.5.7/de/#notifications.htm"},
        {28, u"https://help.test/windows/3.5.7/de/#set_sound_notifications.htm"},
        {29, u"https://site.test/supportcenter.html"},
        {30, u"https://help.test/windows/3.5.7/de/#Camera_not_working_properly_in_video_message.htm#notactivated"},
        {31, u"https://help.test/windows/3.5.7/de/#Camera_not_working_properly_in_video_message.htm"},
        {32, u"https://help.test/windows/3.5.7/de/#Microphone_not_working_properly.htm#notactivated"},
        {33, u"https://help.test/windows/3.5.7/de/#Microphone_not_working_properly.htm#notdetected"},
        {34, u"https://help.test/windows/3.5.7/de/#bandwidth_problem.htm"},
        {35, u"https://help.test/windows/3.5.7/de/#participate_video_call.htm"},
        {36, u"https://help.test/windows/3.5.7/de/#login_main.htm"},
        {37, u"https://help.test/windows/3.5.7/de/#edit_card.htm"},
        {38, u"https://help.test/windows/3.5.7/de/#Tell_a_friend_about_Tarn_Video.htm"},
        {39, u"https://help.test/windows/3.5.7/de/#manage_blocked_contacts.htm"},
        {40, u"https://help.test/windows/3.5.7/de/#create_group.htm"},
        {41, u"https://help.test/windows/3.5.7/de/#view_call_history.htm"},
        {42, u"https://help.test/windows/3.5.7/de/#Manage_video_messages.htm"},
        {43, u"https://help.test/windows/3.5.7/de/#Manage%20your%20received%20files.htm"},
        {44, u"https://help.test/windows/3.5.7/de/#send_contact_list.htm"},
        {45, u"https://help.test/windows/3.5.7/de/#get_new_account.htm"},
        {46, u"https://help.test/windows/3.5.7/de/#Edit_your_personal_settings_attach_photo.htm"},
        {47, u"https://help.test/windows/3.5.7/de/#Display_a_contacts_card.htm"},
        {48, u"https://help.test/windows/3.5.7/de/#cpu.htm"},
        {49, u"https://help.test/windows/3.5.7/de/#privacy.htm"},
        {50, u"https://help.test/windows/3.5.7/de/#recorded.htm"},
        {51, u"https://help.test/windows/3.5.7/de/#external.htm"},
        {52, u"https://help.test/windows/3.5.7/de/#managerecorded.htm"},
        {53, u"https://help.test/windows/3.5.7/de/#managephonebk.htm"},
        {54, u"https://help.test/windows/3.5.7/de/#invitefriends.htm#email"},
        {55, u"https://help.test/windows/3.5.7/de/#invitefriends.htm#video"},
        {56, u"https://help.test/windows/3.5.7/de/#managephonebk.htm"},
        {57, u""},
        {58, u"https://help.test/windows/3.5.7/de/#Send_a_new_voice_or_video_message.htm#addrecip"},
        {59, u"https://help.test/windows/3.5.7/de/#Change_your_video_options.htm#upload"},
        {60, u"https://help.test/windows/3.5.7/de/#change_general_settings.htm"},
        {61, u"https://help.test/windows/3.5.7/de/#emails.htm"},
        {62, u"https://help.test/windows/3.5.7/de/#support.htm"},
        {63, u"https://help.test/windows/3.5.7/de/#Change_your_connection_settings.htm"},
        {64, u"https://help.test/windows/3.5.7/de/#change_general_settings.htm"},
        {65, u"https://help.test/windows/3.5.7/de/#invitefriends.htm#im"},
        {66, u"https://help.test/windows/3.5.7/de/#invitefriends.htm#Socialnetwork"},
        {67, u"https://help.test/windows/3.5.7/de/#notifications.htm#tips"},
        {68, u""},
        {69, u""},
        {70, u"https://help.test/windows/3.5.7/de/#webvideocall.htm"},
        {71, u"https://help.test/windows/3.5.7/de/#video_call_settings.htm"},
        {72, u"https://help.test/windows/3.5.7/de/#change_general_settings.htm"},
        {73, u"https://help.test/windows/3.5.7/de/#Change_your_video_options.htm#resolution"},
        {74, u"https://help.test/windows/3.5.7/de/#call_non_velmo.htm"},
        {75, u"https://help.test/windows/3.5.7/de/#videocallroom.htm"},
        {76, u"https://help.test/windows/3.5.7/de/#callnonvelmo.htm"},
        {77, u"https://help.test/windows/3.5.7/de/#video_call_settings.htm"},
        {78, u"https://help.test/windows/3.5.7/de/#Microphone_not_working_properly.htm"},
        {79, u"https://help.test/windows/3.5.7/de/#chat_history.htm"},
        {80, u"https://help.test/windows/3.5.7/de/#participate%20in%20the%20conversation.htm"},
        {81, u"https://help.test/windows/3.5.7/de/#lostconnection.htm"},
        {82, u"https://help.test/windows/3.5.7/de/#video3Dacceleration.htm"},
        {83, u"https://help.test/windows/3.5.7/de/#video_low_memory.htm"},
        {-1, u""},
        {84, u""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MakeHelpTopicUrl(row.topic, u"3.5.7.45", u"de", u"https://help.test", u"https://site.test"),
                  row.address)
            << row.topic;
}

TEST(HelpTopics, AVersionWithoutADotGivesItsFirstFiveCharactersAndSharedPagesMatch)
{
    EXPECT_EQ(MakeHelpTopicUrl(11, u"35745", u"en", u"h", u"s"),
              u"h/windows/35745/en/Camera_not_working_properly_in_video_message.htm");
    EXPECT_EQ(MakeHelpTopicUrl(1, u"3574512", u"en", u"h", u"s"), u"h/windows/35745/en/#Microphone_failed_test.htm");
    EXPECT_EQ(MakeHelpTopicUrl(1, u"", u"en", u"h", u"s"), u"h/windows//en/#Microphone_failed_test.htm");
    const std::vector<std::vector<int>> shared = {{0, 12}, {10, 78}, {26, 60, 64, 72}, {53, 56}, {71, 77}};
    for (const auto& group : shared)
        for (int topic : group)
            EXPECT_EQ(std::u16string(GetHelpTopicAnchor(topic)), GetHelpTopicAnchor(group[0])) << topic;
    // The running program: its version cut, the UI language and the default sites.
    std::u16string version = GetAppVersionString();
    version = version.substr(0, version.rfind(u'.'));
    EXPECT_EQ(GetHelpTopicUrl(48), std::u16string(kDefaultHelpAddress) + u"/windows/" + version + u"/" +
                                       GetLanguageCode2() + u"/#cpu.htm");
    EXPECT_EQ(GetHelpTopicUrl(29), std::u16string(kDefaultProductSite) + u"/supportcenter.html");
    EXPECT_EQ(GetLanguageCode2().size(), 2u);
}

struct Counted : IStatisticsTarget {
    std::vector<std::pair<DWORD, DWORD>> set;
    void Set(DWORD id, DWORD value) override { set.push_back({id, value}); }
    void SetText(DWORD, const std::u16string&) override {}
};

// A stand-in "xdg-open" first on PATH writes its arguments, one a line, into a pipe.
class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        opened = std::make_unique<testsupport::OpenerPipe>((root / "opened").string());
        opened->WriteOpener((root / "bin").string());
        env.Set("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
        MSG probe;
        PeekMessageW(&probe, nullptr, 0, 0, 0); // this thread gets its queue
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        SetStatisticsTarget(0, nullptr);
        opened.reset();
        fs::remove_all(root);
    }
    // What the next start of the opener wrote, up to its end of the pipe; then listens again.
    std::string Opened() { return opened->Next(); }

    fs::path root = fs::path(::testing::TempDir()) / ("velmo_help_" + std::to_string(::getpid()));
    std::unique_ptr<testsupport::OpenerPipe> opened;
    testsupport::EnvGuard env;
    Counted stats;
};

TEST_F(Browser, OpeningATopicOpensItsPageAndCountsItAlsoWithoutAPage)
{
    HelpTopicOpener previous = SetHelpTopicOpener(nullptr);
    InstallHelpTopics();
    OpenHelpTopic(48);
    const std::string page48 = win::Utf16ToUtf8(GetHelpTopicUrl(48));
    EXPECT_EQ(page48.rfind("https://help.velmo.com/windows/", 0), 0u);
    EXPECT_EQ(Opened(), page48 + "\n");
    OpenHelpTopic(15); // no page: nothing opens
    OpenHelpTopic(25);
    EXPECT_EQ(Opened(), win::Utf16ToUtf8(GetHelpTopicUrl(25)) + "\n") << "the next opening is topic 25's";
    // Anchors with spaces reach the browser escaped, for the toolkit's opener as for the direct one.
    const std::string folder = page48.substr(0, page48.rfind('/') + 1);
    OpenHelpTopic(80);
    EXPECT_EQ(Opened(), folder + "#participate%20in%20the%20conversation.htm\n");
    OpenHelpTopicPage(43);
    EXPECT_EQ(Opened(), folder + "#Manage%20your%20received%20files.htm\n");
    std::thread other([] { OpenHelpTopic(57); });
    other.join();
    DrainPendingStatistics();
    SetHelpTopicOpener(previous);
    const std::vector<std::pair<DWORD, DWORD>> expected = {{58, 0}, {58, 0}, {59, 0}, {58, 0}, {58, 0}, {58, 0}};
    EXPECT_EQ(stats.set, expected);
}

TEST_F(Browser, OnlyWebAddressesAndExistingFilesAreOpenedAsOneArgument)
{
    for (const char16_t* refused : {u"", u"file:///etc/passwd", u"javascript:alert(1)", u"/no/such/file", u"ftp://x"})
        OpenUrl(refused);
    OpenUrl(u"https://example.test/a;$(touch)x&b=c");
    EXPECT_EQ(Opened(), "https://example.test/a;$(touch)x&b=c\n") << "the first opening is the web address";
}

} // namespace

} // namespace help_topics_tests
