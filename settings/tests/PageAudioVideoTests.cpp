// The audio and video page in the settings window over real stores: the video entries for fast and
// slow processors and what they store, the help and check links, the speaker boxes over a PulseAudio
// daemon of the test's own (null sinks loaded and unloaded by the test, the device manager told as its
// monitor would tell it), and the speakers that Save stores and announces.
#include "devices/MediaDeviceMgr.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/HelpTopic.h"
#include "platform/audio/AudioBackend.h"
#include "runtime/CpuInfo.h"
#include "runtime/SettingsReg.h"
#include "settings/PageAudioVideo.h"
#include "settings/tests/PageTestSupport.h"
#include "testing/PulseBackend.h"

#include <algorithm>

using namespace settingstest;

namespace {

constexpr GUID kMic = MakeGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
constexpr GUID kGone = MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1");

std::vector<int> g_topics;
void RecordTopic(int topic) { g_topics.push_back(topic); }

std::vector<std::string> Entries(CComboBoxExt& box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box.GetCount(); ++i)
        out.push_back(Text(box.GetLBText(i)));
    return out;
}

class AudioVideoPage : public PageFixture {
protected:
    void TearDown() override
    {
        PageFixture::TearDown();
        ResetCpuForTesting();
    }
    static void UseCpu(bool fast) { fast ? SetCpuForTesting(15, 0, 0) : SetCpuForTesting(5, 0, 0); }
    static void StoreVideo(int32_t resolution, DWORD frameRate)
    {
        CSettingsReg::CVideo video;
        video.Reset(true);
        video.Load(true);
        video.DefResolution = resolution;
        video.FrameRate = frameRate;
        ASSERT_TRUE(video.Save());
    }
    static void StoreDevices(const GUID& mic, const GUID& speakers, const GUID& appSpeakers, int32_t autoConfig = 0)
    {
        auto audio = StoredGroup<CSettingsReg::CAudioDevices>();
        audio.MicDeviceNameDS = mic;
        audio.SpkDeviceNameDS = speakers;
        audio.SpkDeviceNameIncomingDS = appSpeakers;
        audio.MxAutoConfig = autoConfig;
        ASSERT_TRUE(audio.Save());
    }
    static CSettingsReg::CAudioDevices StoredDevices() { return StoredGroup<CSettingsReg::CAudioDevices>(); }
    static CSettingsReg::CVideo StoredVideo() { return StoredGroup<CSettingsReg::CVideo>(); }
    CPageAudioVideo* OpenPage()
    {
        Open();
        dlg->SelectPage(1);
        return Page<CPageAudioVideo>(1);
    }
};

class AudioVideoStores : public AudioVideoPage, public ::testing::WithParamInterface<Store> {};

} // namespace

TEST_F(AudioVideoPage, VideoEntriesFollowTheProcessorAndTheStoredValues)
{
    struct Case {
        const char* name;
        bool fast;
        int32_t resolution;
        DWORD frameRate;
        int shownResolution, shownRate, rates;
    };
    for (const Case& c : {Case{"rate between the entries", true, 0, 12, 1, 1, 6}, Case{"slow processor", false, 3, 20, 0, 2, 3},
                          Case{"fast processor", true, 0, 30, 1, 5, 6}, Case{"slow and low", false, 0, 5, 1, 0, 3}}) {
        SCOPED_TRACE(c.name);
        UseCpu(c.fast);
        StoreVideo(c.resolution, c.frameRate);
        CPageAudioVideo* page = OpenPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Entries(page->ResolutionBox()),
                  (std::vector<std::string>{"Low resolution 176x144", "Standard resolution 352x288"}));
        const std::vector<std::string> all{"5 fps", "10 fps", "15 fps", "20 fps", "25 fps", "30 fps"};
        EXPECT_EQ(Entries(page->FrameRateBox()), std::vector<std::string>(all.begin(), all.begin() + c.rates));
        EXPECT_EQ(page->ResolutionBox().GetCurSel(), c.shownResolution);
        EXPECT_EQ(page->FrameRateBox().GetCurSel(), c.shownRate);
        // Shown as stored: nothing to save.
        Save();
        EXPECT_TRUE(SettingEvents().empty());
        EXPECT_FALSE(dlg);
        Close();
    }
}

TEST_P(AudioVideoStores, SavesTheVideoChoicesAndTheMicrophoneOption)
{
    UseStore(GetParam());
    UseCpu(true);
    StoreVideo(0, 25);
    StoreDevices(kMic, GUID_NULL, GUID_NULL, 0);
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->ResolutionBox().SetCurSel(0);
    // Restore puts the frame rate back to 15 fps.
    Click(page->RestoreButton());
    EXPECT_EQ(page->FrameRateBox().GetCurSel(), 2);
    Click(page->MicAutoBox());
    Save();
    EXPECT_FALSE(dlg);
    // The speakers stayed as stored: no device event.
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_EQ(StoredVideo().DefResolution, 3);
    EXPECT_EQ(StoredVideo().FrameRate, 15u);
    EXPECT_EQ(StoredDevices().MxAutoConfig, 1);
    EXPECT_EQ(StoredDevices().MicDeviceNameDS, kMic);

    page = OpenPage();
    EXPECT_EQ(page->ResolutionBox().GetCurSel(), 0);
    EXPECT_EQ(page->FrameRateBox().GetCurSel(), 2);
    EXPECT_EQ(page->MicAutoBox().GetCheck(), BST_CHECKED);
}

INSTANTIATE_TEST_SUITE_P(Stores, AudioVideoStores, ::testing::Values(Store::Registry, Store::Ini), StoreName);

TEST_F(AudioVideoPage, WithoutPlaybackDevicesTheStoredSpeakersStay)
{
    fakeAudio->SetEndpoints(audio::Direction::Playback, {});
    StoreDevices(kMic, kGone, kGone);
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->SpeakersBox().isEnabled());
    EXPECT_FALSE(page->AppSpeakersBox().isEnabled());
    EXPECT_EQ(page->SpeakersBox().GetCount(), 0);
    page->FrameRateBox().SetCurSel(0);
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_EQ(StoredDevices().SpkDeviceNameDS, kGone);
    EXPECT_EQ(StoredDevices().SpkDeviceNameIncomingDS, kGone);
    EXPECT_EQ(StoredVideo().FrameRate, 5u);
}

TEST_F(AudioVideoPage, LinksOpenTheirHelpTopicsAndTheCheck)
{
    const HelpTopicOpener previous = SetHelpTopicOpener(&RecordTopic);
    g_topics.clear();
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (UINT id : {CPageAudioVideo::IDC_RESOLUTION_HELP, CPageAudioVideo::IDC_FRAME_RATE_HELP, CPageAudioVideo::IDC_MIC_HELP})
        Click(*page->GetDlgItem(static_cast<int>(id)));
    EXPECT_EQ(g_topics, (std::vector<int>{72, 60, 64}));
    SetHelpTopicOpener(previous);

    EXPECT_EQ(Text(CLinkCtrlEx::ShownText(page->CheckDevicesLink().GetWindowText())), "Check your audio & video devices");
    observer.types.clear();
    observer.payloads.clear();
    Click(page->CheckDevicesLink());
    // The welcome centre on its audio and video check, through the window's subject.
    const auto at = std::find(observer.types.begin(), observer.types.end(), EvtId::CEvGEN_ShowModule);
    ASSERT_NE(at, observer.types.end());
    EXPECT_EQ(observer.payloads[static_cast<size_t>(at - observer.types.begin())], "module 52 1");
    EXPECT_EQ(std::count(observer.types.begin(), observer.types.end(), EvtId::CEvGEN_ShowModule), 1);
    EXPECT_TRUE(dlg);
}

TEST_F(AudioVideoPage, ALanguageChangeRebuildsTheEntriesAndKeepsTheChoices)
{
    UseCpu(true);
    StoreVideo(3, 10);
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    page->FrameRateBox().SetCurSel(4);
    ASSERT_EQ(page->SpeakersBox().GetCount(), 2);
    CObjPtr<CEvtLangChanged> changed(new CEvtLangChanged);
    CGuiNotifierSubject::Get().Notify(changed.Get());
    EXPECT_EQ(page->FrameRateBox().GetCount(), 6);
    EXPECT_EQ(page->FrameRateBox().GetCurSel(), 4);
    EXPECT_EQ(page->ResolutionBox().GetCurSel(), 0);
    EXPECT_EQ(page->SpeakersBox().GetCount(), 2);
    EXPECT_EQ(page->SpeakersBox().GetCurSel(), 0);
}

// ---- the speakers over PulseAudio ----

namespace {

class AudioVideoPulse : public AudioVideoPage {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        AudioVideoPage::SetUp();
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        ASSERT_TRUE(CreateMediaDeviceMgr());
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        Close();
        DestroyMediaDeviceMgr();
        AudioVideoPage::TearDown();
        daemon.Stop();
    }
    // Loads a null sink; its module number.
    std::string LoadSink(const std::string& name, const std::string& description)
    {
        const auto r = daemon.Shell("pactl load-module module-null-sink sink_name=" + name +
                                    " rate=32000 channels=1 sink_properties=device.description=" + description);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string module = r.out;
        while (!module.empty() && (module.back() == '\n' || module.back() == ' '))
            module.pop_back();
        return module;
    }
    size_t SinkCount()
    {
        const auto r = daemon.Shell("pactl list short sinks");
        return static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    }

    testsupport::PulseDaemon daemon;
};

} // namespace

TEST_F(AudioVideoPulse, ListsTheSinksAndFollowsAChosenSinkThatLeaves)
{
    const std::string desk = LoadSink("velmo_desk", "Desk_Speakers");
    LoadSink("velmo_head", "Headphones");
    StoreDevices(kMic, audio::DeviceGuid("velmo_desk"), audio::DeviceGuid("velmo_head"));
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    for (CComboBoxExt* box : {&page->SpeakersBox(), &page->AppSpeakersBox()}) {
        const std::vector<std::string> entries = Entries(*box);
        EXPECT_TRUE(box->isEnabled());
        ASSERT_EQ(entries.size(), 1 + SinkCount());
        EXPECT_EQ(entries.front(), "Default device");
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "Desk_Speakers"), 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "Headphones"), 1);
    }
    EXPECT_EQ(Text(page->SpeakersBox().GetWindowText()), "Desk_Speakers");
    EXPECT_EQ(Text(page->AppSpeakersBox().GetWindowText()), "Headphones");
    EXPECT_EQ(page->SelectedSpeakers(), audio::DeviceGuid("velmo_desk"));

    // The chosen speakers leave while the page is open: that box moves to the default entry at once.
    ASSERT_EQ(daemon.Shell("pactl unload-module " + desk).status, 0);
    g_pMediaDeviceMgr->OnAudioDeviceRemoval(u"velmo_desk");
    EXPECT_EQ(page->SpeakersBox().GetCurSel(), 0);
    EXPECT_EQ(page->SelectedSpeakers(), GUID_NULL);
    EXPECT_EQ(Text(page->AppSpeakersBox().GetWindowText()), "Headphones");
    std::vector<std::string> entries = Entries(page->SpeakersBox());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Desk_Speakers"), 0);
    // A sink that arrives is listed.
    LoadSink("velmo_new", "New_Speakers");
    g_pMediaDeviceMgr->OnAudioDeviceArrival(u"velmo_new");
    entries = Entries(page->SpeakersBox());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "New_Speakers"), 1);
    EXPECT_EQ(page->SpeakersBox().GetCurSel(), 0);

    // Closed, the page no longer hears the manager.
    Close();
    g_pMediaDeviceMgr->OnAudioDeviceRemoval(u"velmo_new");
}

TEST_F(AudioVideoPulse, AStoredSpeakerThatIsGoneIsSavedAsTheDefaultWithTheOtherChanges)
{
    UseCpu(true);
    StoreVideo(0, 15);
    LoadSink("velmo_head", "Headphones");
    StoreDevices(kMic, kGone, audio::DeviceGuid("velmo_head"));
    CPageAudioVideo* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SpeakersBox().GetCurSel(), 0);
    EXPECT_EQ(page->SelectedSpeakers(), GUID_NULL);
    // A video change in the same save: both are stored.
    page->FrameRateBox().SetCurSel(3);
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredDevices().SpkDeviceNameDS, GUID_NULL);
    EXPECT_EQ(StoredDevices().SpkDeviceNameIncomingDS, audio::DeviceGuid("velmo_head"));
    EXPECT_EQ(StoredDevices().MicDeviceNameDS, kMic);
    EXPECT_EQ(StoredVideo().FrameRate, 20u);
    // The event carries the stored microphone, the default speakers and the application speakers.
    EXPECT_EQ(SettingEvents(), std::vector<WORD>{EvtId::CEvSU_AudioDevsChanged});
    EXPECT_EQ(SettingPayloads(), std::vector<std::string>{std::to_string(kMic.Data1) + " 0 " +
                                                          std::to_string(audio::DeviceGuid("velmo_head").Data1)});
}
