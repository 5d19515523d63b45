#include "avsctrl/ISBACP.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using velmo_test::RunTool;
using velmo_test::TempDir;

// A kit that records what the canceller asks of it and answers echo values the test sets.
struct KitRecord {
    std::map<int, bool> switches;
    std::vector<bool> halfDuplexCalls;
    std::vector<int> fixedDelays;
    std::vector<std::pair<int, int>> delayRanges;
    std::vector<float> spkGains, micGains;
    std::vector<std::string> paramLines;
    int profile = -1, resets = 0, frames = 0, endFrames = 0;
    float erl = -100, erle = -100;
};

class FakeKit : public AudioKit::IEchoCanceller {
public:
    explicit FakeKit(KitRecord& r, int rate = 32000) : m_r(r), m_rate(rate) {}
    void Reset() override { ++m_r.resets; }
    void SetMicCount(int count) override { m_mics = count; }
    int SampleRate() const override { return m_rate; }
    int FrameSize() const override { return 320; }
    int MicCount() const override { return m_mics; }
    void SetLogOutput(AudioKit::LogOutput output) override { m_log = std::move(output); }
    void RegisterCommands() override {}
    bool RunCommand(std::string_view) override { return false; }
    void Enable(int index, bool on) override { m_r.switches[index] = on; }
    bool IsEnabled(int index) const override { return m_r.switches.count(index) && m_r.switches.at(index); }
    void SetSpkGain(float dB) override { m_r.spkGains.push_back(dB); }
    void SetMicGain(int mic, float dB) override { m_r.micGains.push_back(dB); }
    void SetFixedDelay(int samples) override { m_r.fixedDelays.push_back(samples); }
    void SetDelayRange(int lo, int hi) override { m_r.delayRanges.emplace_back(lo, hi); }
    bool SetParamLine(std::string_view line) override
    {
        m_r.paramLines.emplace_back(line);
        return true;
    }
    void SetProfile(int profile) override { m_r.profile = profile; }
    void SetHalfDuplex(bool on) override { m_r.halfDuplexCalls.push_back(on); }
    void Process(const float* const* mics, const float* spkRef, float* micOut, float* spkOut) override
    {
        for (int i = 0; i < 320; ++i) {
            micOut[i] = mics[0][i] * 0.5f;
            spkOut[i] = spkRef[i];
        }
        ++m_r.frames;
        if (m_log)
            m_log("frame");
    }
    void EndFrame() override { ++m_r.endFrames; }
    void GetEchoMetrics(int, float* erl, float* erle, float* third) override
    {
        *erl = m_r.erl;
        *erle = m_r.erle;
        *third = 1.5f;
    }
    bool MicSignalDetect() override { return true; }
    bool SpeechDetect() override { return true; }
    float MicLevel_dB() override { return -20.0f; }
    float SpkLevel_dB() override { return -30.0f; }
    int MicGainDelta() override { return 3; }

private:
    KitRecord& m_r;
    int m_rate;
    int m_mics = 0;
    AudioKit::LogOutput m_log;
};

// Texts sent to the debugger channel.
std::mutex g_debugLock;
std::vector<std::string> g_debugLines;
void CaptureDebug(std::u16string_view text)
{
    std::lock_guard g(g_debugLock);
    g_debugLines.push_back(win::Utf16ToUtf8(text));
}

// Runs in a folder of its own (the canceller reads "SBACP.ini" from the current folder).
class SbacpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        m_oldDir = buf;
        ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
        m_oldSink = win::SetDebugOutputSink(CaptureDebug);
        std::lock_guard g(g_debugLock);
        g_debugLines.clear();
    }
    void TearDown() override
    {
        win::SetDebugOutputSink(m_oldSink);
        ASSERT_EQ(::chdir(m_oldDir.c_str()), 0);
    }
    void WriteIni(const std::string& text) { velmo_test::WriteFileBytes(m_dir.File("SBACP.ini"), {text.begin(), text.end()}); }
    std::unique_ptr<I_SBACP> Make(KitRecord& r) { return std::make_unique<I_SBACP>(std::make_unique<FakeKit>(r)); }
    static std::vector<std::string> DebugLines()
    {
        std::lock_guard g(g_debugLock);
        return g_debugLines;
    }
    void Frames(I_SBACP& aec, int n)
    {
        std::vector<float> mic(320, 100.0f), spk(320, 200.0f), micOut(320), spkOut(320);
        for (int i = 0; i < n; ++i)
            aec.ProcessFrame(mic.data(), spk.data(), micOut.data(), spkOut.data());
    }

    TempDir m_dir;
    std::string m_oldDir;
    win::DebugOutputSink m_oldSink = nullptr;
};

TEST_F(SbacpTest, InitHandsTheSettingsToTheKit)
{
    KitRecord r;
    auto aec = Make(r);
    EXPECT_TRUE(r.switches[AudioKit::TxAGC]);
    EXPECT_TRUE(r.switches[AudioKit::RxAGC]);
    EXPECT_FALSE(r.switches[AudioKit::AdaptDelay]);
    EXPECT_TRUE(r.switches[AudioKit::EchoCanceller]);
    ASSERT_FALSE(r.fixedDelays.empty());
    EXPECT_EQ(r.fixedDelays.back(), 3200) << "100 ms x 32 samples";
    EXPECT_EQ(r.profile, 2);
    EXPECT_EQ(r.micGains.back(), 0.0f);
    EXPECT_EQ(aec->GetAECMode(), I_SBACP::Auto);
    EXPECT_TRUE(aec->IsHalfDuplex());
    EXPECT_EQ(aec->GetHalfDuplexTHR(), -5.0f);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Mic.wav"))) << "no SBACP.ini, no dumps";

    aec->SetEchoDelay(60);
    aec->Init();
    EXPECT_EQ(r.fixedDelays.back(), 60 * 32);
    EXPECT_EQ(aec->GetMicGainDelta(), 3);
    EXPECT_EQ(aec->GetMicLevel_dB(), -20.0f);
}

TEST_F(SbacpTest, ModesSetTheKitAsTheTableSays)
{
    const struct {
        int mode;
        bool echoCanceller;
        bool halfDuplex;
        const char* debugLine;
    } cases[] = {
        {I_SBACP::FullDuplex, true, false, "I_SBACP: current AEC mode Full Duplex\n"},
        {I_SBACP::HalfDuplex, true, true, "I_SBACP: current AEC mode Half Duplex\n"},
        {I_SBACP::Auto, true, true, "I_SBACP: current AEC mode Half Duplex\n"},
    };
    for (const auto& c : cases) {
        KitRecord r;
        auto aec = Make(r);
        r.halfDuplexCalls.clear();
        aec->SetAECMode(c.mode);
        EXPECT_EQ(r.switches[AudioKit::EchoCanceller], c.echoCanceller) << c.mode;
        ASSERT_EQ(r.halfDuplexCalls.size(), 1u) << c.mode;
        EXPECT_EQ(r.halfDuplexCalls[0], c.halfDuplex);
        EXPECT_EQ(DebugLines().back(), c.debugLine);
    }
    // Full and half duplex never switch, whatever the echo values.
    for (int mode : {int(I_SBACP::FullDuplex), int(I_SBACP::HalfDuplex)}) {
        KitRecord r;
        auto aec = Make(r);
        aec->SetAECMode(mode);
        r.halfDuplexCalls.clear();
        for (float erle : {8.0f, 3.0f, 30.0f, -50.0f}) {
            r.erl = -10, r.erle = erle;
            Frames(*aec, 2);
        }
        EXPECT_TRUE(r.halfDuplexCalls.empty()) << mode;
    }
    // Disable only switches the canceller off; the half-duplex state stays as it was.
    KitRecord r;
    auto aec = Make(r);
    r.halfDuplexCalls.clear();
    aec->SetAECMode(I_SBACP::Disable);
    EXPECT_FALSE(r.switches[AudioKit::EchoCanceller]);
    EXPECT_TRUE(r.halfDuplexCalls.empty());
    EXPECT_TRUE(aec->IsHalfDuplex());
    EXPECT_EQ(DebugLines().back(), "I_SBACP: current AEC mode Half Duplex\n");
}

TEST_F(SbacpTest, AutoModeSwitchesOnErlPlusErleOncePerChange)
{
    KitRecord r;
    auto aec = Make(r);
    r.halfDuplexCalls.clear();
    const struct {
        float erl, erle;
        bool halfDuplex;
    } steps[] = {
        {-10, 8, true},   // sum -2 > -5: stays in half duplex, no change
        {-10, 3, false},  // sum -7: full duplex
        {-10, 3, false},  // no second change
        {-10, 5, false},  // sum -5 is not above the threshold
        {-10, 5.5f, true}, // -4.5: half duplex again
    };
    for (const auto& s : steps) {
        r.erl = s.erl, r.erle = s.erle;
        Frames(*aec, 3);
        EXPECT_EQ(aec->IsHalfDuplex(), s.halfDuplex) << s.erle;
        if (!r.halfDuplexCalls.empty()) {
            EXPECT_EQ(r.halfDuplexCalls.back(), s.halfDuplex);
        }
    }
    EXPECT_EQ(r.halfDuplexCalls, (std::vector<bool>{false, true})) << "one kit switch per change";
    size_t changeLines = 0;
    for (const auto& line : DebugLines())
        changeLines += line.rfind("I_SBACP: AEC mode changed to ", 0) == 0;
    EXPECT_EQ(changeLines, 2u);
    EXPECT_EQ(DebugLines().back(), "I_SBACP: AEC mode changed to Half Duplex\n");
    EXPECT_EQ(r.frames, 15);
    EXPECT_EQ(r.endFrames, 15);
}

TEST_F(SbacpTest, SpeakerVolumeMapsWithTheNaturalLogarithm)
{
    KitRecord r;
    auto aec = Make(r);
    const struct {
        float volume, gain;
    } cases[] = {{100, 15.0f}, {50, 1.1371f}, {10, -31.0517f}, {0, -123.155f}, {-5, -123.155f}, {0.1f, -123.155f}};
    for (const auto& c : cases) {
        aec->SetSpkVolume(c.volume);
        EXPECT_NEAR(aec->GetSpkGain(), c.gain, 1e-3) << c.volume;
        EXPECT_NEAR(r.spkGains.back(), c.gain, 1e-3) << c.volume;
    }
    aec->Init();
    EXPECT_NEAR(r.spkGains.back(), -123.155f, 1e-3) << "Init hands the stored gain on";
}

TEST_F(SbacpTest, IniLinesOverrideTheKitSettings)
{
    WriteIni("FixedDelay 120\r\nMicGain=6.0\nSpkGain=-3.5\nDelayRange 10, 20\nFixedDelay\nDelayRange 5\nMicGain\n"
             "NoiseReduction=1\n" + std::string(400, 'x') + "\n");
    KitRecord r;
    auto aec = Make(r);
    ASSERT_EQ(r.fixedDelays.size(), 2u) << "Init's own setting, then the file's; the bare line is ignored";
    EXPECT_EQ(r.fixedDelays.back(), 3840);
    EXPECT_EQ(r.micGains.back(), 6.0f);
    EXPECT_EQ(r.spkGains.back(), -3.5f);
    ASSERT_EQ(r.delayRanges.size(), 1u);
    EXPECT_EQ(r.delayRanges[0], (std::pair<int, int>(320, 640)));
    ASSERT_EQ(r.paramLines.size(), 2u);
    EXPECT_EQ(r.paramLines[0], "NoiseReduction=1");
    EXPECT_EQ(r.paramLines[1].size(), 254u) << "a line is cut at 254 characters";
}

TEST_F(SbacpTest, IniFileSwitchesOnTheDumps)
{
    WriteIni("\n");
    // A symbolic link at a dump's name is refused, not followed.
    const std::string outside = m_dir.File("outside.wav");
    ASSERT_EQ(::symlink(outside.c_str(), m_dir.File("SpkOut.wav").c_str()), 0);
    {
        KitRecord r;
        auto aec = Make(r);
        Frames(*aec, 100);
    }
    for (const char* name : {"Mic.wav", "Spk.wav", "TxOut.wav", "SBACP_Log.txt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(m_dir.File(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    const auto soxi = RunTool(m_dir, "soxi -r Mic.wav; soxi -s Mic.wav; soxi -s TxOut.wav; sox TxOut.wav -n stat 2>&1 | grep Maximum.amp");
    ASSERT_EQ(soxi.status, 0) << soxi.err;
    const std::string text(soxi.out.begin(), soxi.out.end());
    EXPECT_EQ(text.substr(0, text.find("Maximum")), "32000\n32000\n32000\n");
    EXPECT_NE(text.find("0.001526"), std::string::npos) << text; // 50 / 32768: the kit's output went in
    const auto log = velmo_test::ReadFileBytes(m_dir.File("SBACP_Log.txt"));
    EXPECT_EQ(std::string(log.begin(), log.begin() + 6), "frame\n");

    // Without the file the next Init stops them.
    std::filesystem::remove(m_dir.File("SBACP.ini"));
    std::filesystem::remove(m_dir.File("Mic.wav"));
    KitRecord r;
    auto aec = Make(r);
    Frames(*aec, 3);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Mic.wav")));
}

TEST_F(SbacpTest, WithoutAKitEverythingIsQuietAndZero)
{
    KitRecord r;
    for (int variant = 0; variant < 2; ++variant) {
        I_SBACP aec(variant == 0 ? nullptr : std::make_unique<FakeKit>(r, 16000));
        std::vector<float> mic(320, 1.0f), spk(320, 1.0f), micOut(320, 9.0f), spkOut(320, 9.0f);
        aec.ProcessFrame(mic.data(), spk.data(), micOut.data(), spkOut.data());
        EXPECT_EQ(micOut[0], 9.0f);
        EXPECT_FALSE(aec.GetMicSignalDetect());
        EXPECT_FALSE(aec.GetSpeechDetect());
        EXPECT_EQ(aec.GetMicLevel_dB(), 0.0f);
        EXPECT_EQ(aec.GetSpkLevel_dB(), 0.0f);
        EXPECT_EQ(aec.GetMicGainDelta(), 0);
        aec.SetSpkVolume(50);
        EXPECT_EQ(aec.GetSpkGain(), 0.0f);
    }
    EXPECT_EQ(r.frames, 0) << "a kit of another frame format is not used";
}

TEST(OutputDebugStringEx, FormatsWideText)
{
    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    auto old = win::SetDebugOutputSink([](std::u16string_view t) { sink->push_back(win::Utf16ToUtf8(t)); });
    OutputDebugStringEx(u"%s %d %.2f\n", u"mode", 3, 1.5);
    OutputDebugStringEx(nullptr);
    win::SetDebugOutputSink(old);
    EXPECT_EQ(lines, (std::vector<std::string>{"mode 3 1.50\n", "OutputDebugStringEx FAILED"}));
}

// The canceller's lines read back from a real log file.
class SbacpLogTest : public log_tests::LogTest {};

TEST_F(SbacpLogTest, ModeChangesDumpsAndIgnoredLinesAreLoggedOnce)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    TempDir dir;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    velmo_test::WriteFileBytes(dir.File("SBACP.ini"), {'F', 'i', 'x', 'e', 'd', 'D', 'e', 'l', 'a', 'y', '\n'});
    {
        KitRecord r;
        I_SBACP aec(std::make_unique<FakeKit>(r));
        std::vector<float> mic(320), spk(320), micOut(320), spkOut(320);
        const float erles[] = {3, 3, 3, 8, 8};
        for (float erle : erles) {
            r.erl = -10, r.erle = erle;
            aec.ProcessFrame(mic.data(), spk.data(), micOut.data(), spkOut.data());
        }
    }
    ASSERT_EQ(::chdir(old), 0);
    LogShutdown();

    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    auto count = [&](const std::u16string& text) {
        return std::count_if(log.records.begin(), log.records.end(), [&](const log_tests::LogRecord& rec) {
            if (rec.text != text)
                return false;
            EXPECT_EQ(rec.tag, LogTag("codc"));
            EXPECT_EQ(rec.file, u"ISBACP.cpp");
            return true;
        });
    };
    EXPECT_EQ(count(u"I_SBACP: AEC mode Auto"), 1);
    EXPECT_EQ(count(u"I_SBACP: Half Duplex THR is set to -5.000000"), 1);
    EXPECT_EQ(count(u"I_SBACP: AEC mode changed to Full Duplex -- ERL_dB: -10.00 ERLE_dB: 3.00 SUM: -7.00"), 1);
    EXPECT_EQ(count(u"I_SBACP: AEC mode changed to Half Duplex -- ERL_dB: -10.00 ERLE_dB: 8.00 SUM: -2.00"), 1);
    EXPECT_EQ(count(u"I_SBACP: SBACP.ini line without its numbers ignored: FixedDelay"), 1);
    EXPECT_EQ(count(u"I_SBACP: SBACP.ini found: recording microphone and speaker audio into " +
                    win::Utf8ToUtf16(std::filesystem::canonical(dir.Path()).string())),
              1);
}

} // namespace
