// The echo canceller on the real kit, against speech: espeak-ng speaks the far end, sox makes the
// microphone signal (the far end 100 ms later, 6 dB down, low-passed, with a little noise) and measures
// the dumps the canceller writes when "SBACP.ini" is present.
#include "avsctrl/ISBACP.h"
#include "platform/crypt/tests/ToolRun.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using velmo_test::RunTool;
using velmo_test::TempDir;

double RmsLevel(const TempDir& dir, const std::string& wav, const std::string& effects)
{
    const auto r = RunTool(dir, "sox " + wav + " -n " + effects + " stats 2>&1 | grep '^RMS lev dB'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text(r.out.begin(), r.out.end());
    const size_t at = text.find_first_of("-0123456789");
    return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at);
}

TEST(EchoCanceller, RemovesTheEchoOfSpeechAfterTwoSecondsInEachMode)
{
    TempDir dir;
    const auto made = RunTool(
        dir, "espeak-ng -w speech.wav 'The quick brown fox jumps over the lazy dog. Echo cancellation keeps the far "
             "end from hearing itself. One two three four five six seven eight nine ten.' && "
             "sox speech.wav -r 32000 -c 1 -b 16 -e signed far.wav && "
             "sox far.wav echo.wav pad 0.1 0 gain -6 lowpass 3000 trim 0 9 && "
             "sox -n -r 32000 -c 1 -b 16 noise.wav synth 9 whitenoise vol 0.002 && "
             "sox -m echo.wav noise.wav -e signed -b 16 near.wav && "
             "sox far.wav -t raw far.raw trim 0 9 && sox near.wav -t raw near.raw trim 0 9 && printf '\\n' > SBACP.ini");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto far = velmo_test::FromS16le(velmo_test::ReadFileBytes(dir.File("far.raw")));
    const auto near = velmo_test::FromS16le(velmo_test::ReadFileBytes(dir.File("near.raw")));
    ASSERT_GT(far.size(), 32000u * 6);
    ASSERT_GE(near.size(), far.size());

    // Mode, and the least reduction of the echo from 2 s on.
    const struct {
        int mode;
        double minReductionDb, maxReductionDb;
    } cases[] = {
        {I_SBACP::FullDuplex, 15, 200},
        {I_SBACP::HalfDuplex, 25, 200}, // the microphone is also held down while the far end talks
        {I_SBACP::Disable, -7, 7},      // only the gain control acts
    };
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    for (const auto& c : cases) {
        ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
        {
            I_SBACP aec; // the echo delay of 100 ms is its default
            aec.SetAECMode(c.mode);
            float mic[320], spk[320], micOut[320], spkOut[320];
            for (size_t at = 0; at + 320 <= far.size(); at += 320) {
                for (size_t i = 0; i < 320; ++i) {
                    spk[i] = far[at + i];
                    mic[i] = near[at + i];
                }
                aec.ProcessFrame(mic, spk, micOut, spkOut);
            }
            float erl = 0, erle = 0, third = 0;
            aec.GetEchoValues(&erl, &erle, &third);
            if (c.mode != I_SBACP::Disable) {
                EXPECT_GT(erle, 0.0f) << "the kit reports its enhancement";
            }
        }
        ASSERT_EQ(::chdir(old), 0);

        const double in = RmsLevel(dir, "Mic.wav", "trim 2");
        const double out = RmsLevel(dir, "TxOut.wav", "trim 2");
        std::printf("mode %d: microphone %.1f dB, after the canceller %.1f dB\n", c.mode, in, out);
        EXPECT_GE(in - out, c.minReductionDb) << "mode " << c.mode;
        EXPECT_LE(in - out, c.maxReductionDb) << "mode " << c.mode;
        EXPECT_NEAR(RmsLevel(dir, "Spk.wav", "trim 2"), RmsLevel(dir, "SpkOut.wav", "trim 2"), 6.0);
    }
}

} // namespace
