// A WAV file through the engine on the fake back end: sox makes the microphone's sound, the handler
// sends it back to the speaker, the played sound is written as WAV and measured with sox.
#include "avsctrl/CodecsLib/WaveStream.h"
#include "devices/tests/DevicesTestSupport.h"
#include "platform/win/Text.h"
#include "testing/AudioAnalysis.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <cmath>
#include <fstream>
#include <iterator>

using devices_tests::FakeEngine;

namespace {

class Echo : public IFullDuplex_Events {
public:
    void Process(float* speaker, float* microphone, int count) override
    {
        std::copy(microphone, microphone + count, speaker);
    }
};

} // namespace

TEST(WavThroughEngineTest, MicrophoneWavComesBackOutOfTheSpeaker)
{
    testsupport::TempFolder dir("velmo-wav");
    const std::string in = dir.Path() + "/in.wav", raw = dir.Path() + "/in.raw", out = dir.Path() + "/out.wav";
    ASSERT_EQ(testsupport::RunShell("sox -n -r 32000 -b 16 -c 1 '" + in + "' synth 2 sine 800 vol 0.25 && "
                                    "sox '" + in + "' -t raw -e signed -b 16 '" + raw + "'")
                  .status,
              0);
    std::ifstream file(raw, std::ios::binary);
    const std::vector<int16_t> signal = velmo_test::FromS16le(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    ASSERT_EQ(signal.size(), 64000u);

    FakeEngine e;
    e.backend->SetMicSignal([&](uint64_t i) { return i < signal.size() ? signal[i] : int16_t(0); });
    ASSERT_EQ(e.Initialize(), S_OK);
    CObjPtr<Echo> echo = new Echo;
    e.engine->SetEvents(echo.Get());
    e.engine->Run();
    e.engine->TopUp();
    for (int i = 0; i < 200; ++i)
        e.Step();

    const std::vector<int16_t> played = e.backend->Played();
    IWaveStream wav;
    ASSERT_EQ(wav.Open(win::Utf8ToUtf16(out).c_str(), MakePcmMonoFormat(32000)), S_OK);
    DWORD written = 0;
    for (size_t at = 0; at + 320 <= played.size(); at += 320)
        ASSERT_EQ(wav.Write(played.data() + at, &written), S_OK);
    ASSERT_EQ(wav.Close(), S_OK);

    // The middle second: the tone's frequency and level (0.25 of full scale, RMS 0.177).
    const auto stat = testsupport::RunShell("sox '" + out + "' -n trim 0.5 1 stat 2>&1");
    ASSERT_EQ(stat.status, 0) << stat.out;
    const auto hz = stat.out.find("Rough   frequency:");
    ASSERT_NE(hz, std::string::npos);
    EXPECT_NEAR(std::stod(stat.out.substr(hz + 18)), 800, 20) << stat.out; // sox's estimate is rough
    const auto rms = stat.out.find("RMS     amplitude:");
    ASSERT_NE(rms, std::string::npos);
    EXPECT_NEAR(std::stod(stat.out.substr(rms + 18)), 0.25 / std::sqrt(2.0), 0.01) << stat.out;
}
