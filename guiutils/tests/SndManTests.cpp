// The sound manager on the fake back end, mixed by hand on its virtual clock: the facility rules as
// request sequences and the sounds each facility then plays (asked of the worker, which runs the
// requests in order), the settings group, custom files, the end of a sound and the recording feed.
#include "guiutils/SndMan.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/Registry.h"
#include "platform/threads/Tick.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

namespace snd_man_tests {

using namespace audio;
using Sets = std::vector<std::vector<UINT>>;

namespace {

class SndManTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        ASSERT_FALSE(folder.Path().empty());
        env.Set("XDG_CONFIG_HOME", folder.Path() + "/config");
        CRegSettings::SetIniModeFlag(0);
        SetDirectSoundManualMixing(true);
        SetBackend(fake);
    }
    void TearDown() override
    {
        Snd::SndMan::Destroy();
        Snd::SetLiveRecordingSink(nullptr);
        SetBackend(nullptr);
        SetDirectSoundManualMixing(false);
        CRegSettings::SetIniModeFlag(-1);
        // Stopping the worker waited through this thread's context.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    Sets Playing() { return Snd::SndMan::Get()->PlayingSets(testsupport::kWaitLimitMs); }
    // Mixes 10 ms steps of virtual time until `done` holds, within the wait limit.
    template <class F> bool MixUntil(F done)
    {
        const int64_t until = win::TickCount64() + testsupport::kWaitLimitMs;
        while (win::TickCount64() < until) {
            fake->Advance(10);
            DirectSoundMixNow();
            if (done())
                return true;
        }
        return false;
    }
    bool Silent() { return Playing() == Sets(4); }
    // A sound's last samples still wait in the device after it ended: played out here.
    void Drain()
    {
        fake->Advance(2 * kDsLeadMs);
        DirectSoundMixNow();
    }
    // The sound played since `from`, without the silence before and after it.
    std::vector<int16_t> Sound(size_t from)
    {
        const auto p = fake->Played();
        auto nonzero = [](int16_t v) { return v != 0; };
        auto first = std::find_if(p.begin() + long(from), p.end(), nonzero);
        auto last = std::find_if(p.rbegin(), p.rend(), nonzero).base();
        return first < last ? std::vector<int16_t>(first, last) : std::vector<int16_t>();
    }
    std::u16string Wav(const std::string& name, int hz)
    {
        const auto r = testsupport::RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", name, "synth", "0.2",
                                             "sine", std::to_string(hz), "vol", "0.5"},
                                            {}, folder.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string path = folder.Path() + "/" + name;
        return std::u16string(path.begin(), path.end());
    }

    testsupport::TempFolder folder{"velmo-snd"};
    testsupport::EnvGuard env;
    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
};

} // namespace

TEST_F(SndManTest, FacilityRulesDecideWhatPlays)
{
    // A request: 'p' plays id n, 's' stops facility n, 'a' stops all.
    struct Req {
        char kind;
        UINT n;
    };
    struct Case {
        const char* what;
        std::vector<UINT> off; // sounds switched off
        std::vector<Req> requests;
        Sets playing;
    } cases[] = {
        {"a second chat message stops the first", {}, {{'p', 3}, {'p', 3}}, {{3}, {}, {}, {}}},
        {"ringing joins ring-back in the looping facility", {}, {{'p', 5}, {'p', 0}}, {{}, {}, {}, {0, 5}}},
        {"ringing again while it rings does nothing", {}, {{'p', 5}, {'p', 0}, {'p', 0}}, {{}, {}, {}, {0, 5}}},
        {"facilities do not touch each other", {}, {{'p', 0}, {'p', 3}, {'p', 9}, {'p', 22}}, {{3}, {9}, {22}, {0}}},
        {"call events replace each other", {}, {{'p', 6}, {'p', 7}}, {{}, {7}, {}, {}}},
        {"a switched-off sound still silences its facility", {3}, {{'p', 1}, {'p', 3}}, {{}, {}, {}, {}}},
        {"a switched-off ringing leaves ring-back", {0}, {{'p', 5}, {'p', 0}}, {{}, {}, {}, {5}}},
        {"sounds off by default stay silent", {}, {{'p', 4}, {'p', 13}, {'p', 14}}, {{}, {}, {}, {}}},
        {"dial keys and the snapshot always play",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         {{'p', 24}, {'p', 35}},
         {{35}, {}, {}, {}}},
        {"stopping a facility", {}, {{'p', 5}, {'p', 0}, {'p', 3}, {'s', 3}}, {{3}, {}, {}, {}}},
        {"stopping all", {}, {{'p', 5}, {'p', 3}, {'p', 9}, {'a', 0}}, {{}, {}, {}, {}}},
        {"ids off the table are dropped", {}, {{'p', 37}, {'p', 1000}, {'s', 7}}, {{}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Snd::SndMan::Create();
        Snd::SndMan* m = Snd::SndMan::Get();
        ASSERT_TRUE(m);
        for (UINT id : c.off)
            m->SetEntry(id, {false, {}});
        for (const Req& r : c.requests) {
            if (r.kind == 'p')
                Snd::PlaySound(r.n);
            else if (r.kind == 's')
                Snd::StopFacility(r.n);
            else
                Snd::StopAll();
        }
        EXPECT_EQ(Playing(), c.playing);
        Snd::SndMan::Destroy();
    }

    // Call control reaches the manager through its host: by id, by log name, and by facility.
    Snd::SndMan::Create();
    IVCallSounds& host = Snd::CallSoundsHost();
    host.PlayNamedSound(u"SOMEONE_CALLS_ME");
    host.PlayNamedSound(u"NO_SUCH_SOUND");
    host.PlaySound(9);
    host.PlaySound(-1);
    EXPECT_EQ(Playing(), (Sets{{}, {9}, {}, {0}}));
    host.StopFacility(3);
    EXPECT_EQ(Playing(), (Sets{{}, {9}, {}, {}}));
    Snd::SndMan::Destroy();

    // Without a device nothing plays.
    fake->FailOpen(Direction::Playback, true);
    Snd::SndMan::Create();
    Snd::PlaySound(3);
    Snd::PlaySound(0);
    EXPECT_EQ(Playing(), Sets(4));
}

// The named cues reach the manager with their sound ids (each on the general facility, which keeps
// one sound), and stopping all silences every facility even when nothing plays.
TEST_F(SndManTest, NamedCuesPlayTheirSounds)
{
    Snd::SndMan::Create();
    Snd::SndMan* m = Snd::SndMan::Get();
    ASSERT_TRUE(m);
    // The two cues whose sounds are off by default are switched on for the check.
    m->SetEntry(4, {true, {}});
    m->SetEntry(13, {true, {}});
    const std::pair<void (*)(), UINT> cues[] = {
        {PlaySound_SomeoneSendsMeVM, 1}, {PlaySound_SomeoneSendsMeFiles, 2}, {PlaySound_SomeoneSendsMeChat, 3},
        {PlaySound_SomeoneSignIn, 4},    {PlaySound_SendVMCompleted, 13},    {PlaySound_ISignIn, 15},
        {PlaySound_ISignOut, 16},
    };
    for (const auto& [cue, id] : cues) {
        SCOPED_TRACE(id);
        cue();
        EXPECT_EQ(Playing(), (Sets{{id}, {}, {}, {}}));
    }
    Snd::PlaySound(0);
    Snd::PlaySound(9);
    Snd_StopAll();
    EXPECT_TRUE(Silent());
    Snd_StopAll();
    EXPECT_TRUE(Silent());
}

TEST_F(SndManTest, ASoundEndsByItselfAndCustomFilesReplaceTheBuiltInOnes)
{
    Snd::SndMan::Create();
    Snd::SndMan* m = Snd::SndMan::Get();
    // The built-in chat sound (a 1320 Hz tone, 0.25 s) plays to its end and leaves its facility.
    size_t from = fake->Played().size();
    Snd::PlaySound(3);
    ASSERT_TRUE(MixUntil([&] { return Silent(); }));
    Drain();
    auto sound = Sound(from);
    EXPECT_GT(sound.size(), 44100u / 5);
    EXPECT_GT(velmo_test::ToneShare(sound, 1320, 44100), 0.8);

    // A file of the user's plays in its place; an empty file name gives the built-in sound again.
    m->SetEntry(3, {true, Wav("custom.wav", 700)});
    Drain();
    from = fake->Played().size();
    Snd::PlaySound(3);
    ASSERT_TRUE(MixUntil([&] { return Silent(); }));
    Drain();
    EXPECT_GT(velmo_test::ToneShare(Sound(from), 700, 44100), 0.8);

    // A file that cannot be opened ends that request only.
    m->SetEntry(3, {true, u"/no/such/sound.wav"});
    Snd::PlaySound(3);
    EXPECT_EQ(Playing(), Sets(4));
    m->SetEntry(3, {true, u""});
    Snd::PlaySound(3);
    EXPECT_EQ(Playing(), (Sets{{3}, {}, {}, {}}));

    // A looping sound keeps playing until its facility is stopped.
    Snd::PlaySound(0);
    for (int i = 0; i < 300; ++i) {
        fake->Advance(10);
        DirectSoundMixNow();
    }
    EXPECT_EQ(Playing(), (Sets{{}, {}, {}, {0}}));
    Snd::StopFacility(3);
    EXPECT_EQ(Playing(), Sets(4));
}

TEST(BuiltInSoundsTest, EverySoundAndTheSpeakerTestAreMp3ResourcesOfTheProgram)
{
    SysUtilsInitialize();
    for (UINT id = 0; id < Snd::kSoundCount; ++id) {
        SCOPED_TRACE(id);
        ComPtr<PcmStreamEx> s;
        Snd::OpenBuiltInSoundStream(id, &s);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetFormat().nSamplesPerSec, 44100u);
        std::vector<BYTE> buf(4608);
        EXPECT_GT(s->Read(buf.data(), DWORD(buf.size())), 0u);
    }
    ComPtr<PcmStreamEx> test;
    OpenPcmStreamResource(nullptr, Snd::kSpeakerTestResource, &test);
    ASSERT_TRUE(test);
    std::vector<int16_t> samples(44100 / 2);
    ASSERT_EQ(test->Read(samples.data(), DWORD(samples.size() * 2)), samples.size() * 2);
    EXPECT_GT(velmo_test::ToneShare(samples, 1000, 44100, 4410), 0.9);
    ComPtr<PcmStreamEx> none;
    EXPECT_THROW(OpenPcmStreamResource(nullptr, 9999, &none), SYSUtils::SYSUtilsException);
}

namespace {
struct Recording : Snd::ILiveRecordingSink {
    std::atomic<size_t> samples{0};
    bool IsLiveRecordingActive() override { return true; }
    void OnAudioMix(const int16_t*, DWORD count, DWORD, IUnknown*) override { samples += count; }
};
} // namespace

TEST_F(SndManTest, CallSoundsGoIntoARunningRecordingAndGeneralOnesDoNot)
{
    auto recording = std::make_shared<Recording>();
    Snd::SetLiveRecordingSink(recording);
    Snd::SndMan::Create();
    Snd::PlaySound(3); // facility 0
    ASSERT_TRUE(MixUntil([&] { return Silent(); }));
    EXPECT_EQ(recording->samples.load(), 0u);
    Snd::PlaySound(9); // facility 1: 0.4 s at 44100 Hz
    ASSERT_TRUE(MixUntil([&] { return Silent(); }));
    EXPECT_GT(recording->samples.load(), 22050u * 3 / 10);
}

TEST_F(SndManTest, TheSettingsGroupHoldsTheSwitchesAndTheCustomFiles)
{
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"Sounds", true, KEY_ALL_ACCESS));
        s.WriteDword(u"SomeoneSendChatMsg", 0);
        s.WriteDword(u"SomeoneSignin", 7);
        s.WriteString(u"SomeoneSendFileSZ", u"/sounds/file.wav");
    }
    Snd::SndMan::Create();
    Snd::SndMan* m = Snd::SndMan::Get();
    EXPECT_FALSE(m->GetEntry(3).enabled);
    EXPECT_TRUE(m->GetEntry(4).enabled) << "any value but 0 is on";
    EXPECT_FALSE(m->GetEntry(13).enabled) << "absent: the default";
    EXPECT_TRUE(m->GetEntry(0).enabled);
    EXPECT_EQ(m->GetEntry(2).file, u"/sounds/file.wav");
    EXPECT_EQ(m->GetEntry(1).file, u"");

    m->SetEntry(2, {true, u""});
    m->SetEntry(5, {false, u"/sounds/ringback.mp3"});
    m->SaveSettings();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\Sounds", 0, KEY_READ, &key), 0);
    EXPECT_NE(RegQueryValueExW(key, u"SomeoneSendFileSZ", nullptr, nullptr, nullptr, nullptr), 0) << "deleted";
    RegCloseKey(key);
    CRegSettings s;
    ASSERT_TRUE(s.OpenSection(u"Sounds", false, KEY_READ));
    EXPECT_EQ(s.ReadDword(u"IamCallingSomeone"), 0u);
    EXPECT_EQ(s.ReadDword(u"SomeoneSendChatMsg"), 0u);
    EXPECT_EQ(s.ReadDword(u"SomeoneSignin"), 1u);
    EXPECT_EQ(s.ReadDword(u"RestoreVideo"), 1u);
    std::u16string file;
    s.ReadString(u"IamCallingSomeoneSZ", file, u"");
    EXPECT_EQ(file, u"/sounds/ringback.mp3");
}

} // namespace snd_man_tests
