#include "avsctrl/CodecsLib/AmrNBCodec.h"
#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/CodecsLib/G711Codec.h"
#include "avsctrl/CodecsLib/G7221Codec.h"
#include "platform/crypt/tests/ToolRun.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using velmo_test::Bytes;
using velmo_test::RunTool;
using velmo_test::TempDir;

// The 60-byte frames of the transform codec built by hand (wire order: 16-bit words, low byte first).
// Region 0 at its lowest power, each further region 12 steps lower down to the floor, rate control 15,
// filler bits all 1: a valid frame of near silence.
constexpr BYTE kSilentSirenFrame[60] = {
    0x04, 0x04, 0x2C, 0x94, 0xCF, 0xB7, 0xCB, 0x8E, 0x8A, 0x60, 0xFA, 0xC1, 0x4B, 0xDF, 0x17, 0xDC, 0x90, 0x7D, 0x73,
    0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF};

TEST(AudioCodecFactories, GiveTheCodersThatCanBeBuiltWithTheirFrameSizes)
{
    ASSERT_NE(avcodec_find_decoder_by_name("siren"), nullptr) << "libavcodec without its siren decoder";
    struct Case {
        int type;
        bool encoder, decoder;
        int rate, frameMs, samples, coded;
    };
    const Case cases[] = {
        {0, true, true, 8000, 10, 80, 80},    {1, false, true, 16000, 20, 320, 60}, {2, false, false, 0, 0, 0, 0},
        {3, false, true, 16000, 20, 320, 60}, {4, true, true, 8000, 10, 80, 10},    {5, true, true, 8000, 20, 160, 32},
        {6, false, false, 0, 0, 0, 0},        {7, false, false, 0, 0, 0, 0},        {8, false, true, 16000, 20, 320, 60},
        {-1, false, false, 0, 0, 0, 0},       {255, false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::unique_ptr<CAudioEncoder> enc(CreateAudioEncoder(c.type));
        std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(c.type));
        EXPECT_EQ(enc != nullptr, c.encoder);
        EXPECT_EQ(dec != nullptr, c.decoder);
        for (CAudioCoder* coder : {static_cast<CAudioCoder*>(enc.get()), static_cast<CAudioCoder*>(dec.get())}) {
            if (!coder)
                continue;
            EXPECT_EQ(coder->CodecType(), c.type);
            EXPECT_EQ(coder->FrameDuration(), c.frameMs);
            EXPECT_EQ(coder->SamplesPerFrame(), c.samples);
            EXPECT_EQ(coder->CodedBytesPerFrame(), c.coded);
            EXPECT_EQ(coder->PcmBytesPerFrame(), c.samples * 2);
            EXPECT_EQ(coder->SamplesPerMs(), c.rate / 1000);
            const WAVEFORMATEX& f = coder->PcmFormat();
            EXPECT_EQ(f.wFormatTag, 1);
            EXPECT_EQ(f.nChannels, 1);
            EXPECT_EQ(f.nSamplesPerSec, static_cast<DWORD>(c.rate));
            EXPECT_EQ(f.nAvgBytesPerSec, static_cast<DWORD>(c.rate * 2));
            EXPECT_EQ(f.nBlockAlign, 2);
            EXPECT_EQ(f.wBitsPerSample, 16);
            EXPECT_EQ(f.cbSize, 18);
        }
    }
    EXPECT_EQ(kDefaultAudioCodecType, 5);
}

TEST(AudioSampleHelpers, RoundHalvesAwayFromZeroAndSaturate)
{
    const struct {
        float in;
        int16_t out;
    } cases[] = {{0.5f, 1},        {-0.5f, -1},     {1.49f, 1},          {-1.5f, -2},        {2.5f, 3},
                 {32766.5f, 32767}, {32767.4f, 32767}, {40000.0f, 32767}, {-32768.4f, -32768}, {-40000.0f, -32768},
                 {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatToShort(c.in), c.out) << c.in;

    std::vector<float> in(320);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i) * 103.5f - 16000.0f;
    std::vector<int16_t> stereo(640);
    FloatToStereoShort320(in.data(), stereo.data());
    std::vector<int16_t> mono(320);
    FloatToShort(in.data(), mono.data(), 320);
    for (size_t i = 0; i < 320; ++i) {
        ASSERT_EQ(stereo[2 * i], mono[i]);
        ASSERT_EQ(stereo[2 * i + 1], mono[i]);
    }
    std::vector<float> back(320);
    ShortToFloat(mono.data(), back.data(), 320);
    EXPECT_EQ(back[5], static_cast<float>(mono[5]));
}

TEST(G711, CodesTheReferenceVectors)
{
    const struct {
        float sample;
        BYTE code;
    } encodes[] = {{32767, 0x80}, {-32768, 0x00}, {0, 0xFF}, {-1, 0x7E}, {40000.0f, 0x80}, {-40000.0f, 0x00}};
    CG711Encoder enc;
    for (const auto& c : encodes) {
        std::vector<float> frame(80, c.sample);
        std::vector<BYTE> out(80);
        int kind = 0;
        ASSERT_TRUE(enc.Encode(frame.data(), out.data(), &kind));
        EXPECT_EQ(out[0], c.code) << c.sample;
        EXPECT_EQ(out[79], c.code);
        EXPECT_EQ(kind, kAudioFrameSpeech);
    }
    const struct {
        BYTE code;
        float sample;
    } decodes[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}};
    CG711Decoder dec;
    for (const auto& c : decodes) {
        std::vector<BYTE> frame(80, c.code);
        std::vector<float> out(80);
        int kind = 0;
        ASSERT_TRUE(dec.Decode(frame.data(), &kind, out.data()));
        EXPECT_EQ(out[0], c.sample) << int(c.code);
        EXPECT_EQ(kind, kAudioFrameSpeech);
    }
}

// Every 16-bit value coded by our encoder and by sox's mu-law writer.
TEST(G711, EqualsSoxMuLawForEverySixteenBitValue)
{
    TempDir dir;
    std::vector<int16_t> all;
    for (int v = -32768; v <= 32767; ++v)
        all.push_back(static_cast<int16_t>(v));
    all.resize((all.size() + 79) / 80 * 80, 0);
    velmo_test::WriteFileBytes(dir.File("in.raw"), velmo_test::ToS16le(all));
    const auto sox = RunTool(dir, "sox -D -V1 -t raw -r 8000 -e signed -b 16 -c 1 in.raw -t raw -e mu-law out.raw && cat out.raw");
    ASSERT_EQ(sox.status, 0) << sox.err;
    ASSERT_EQ(sox.out.size(), all.size());
    // sox rounds to 14 bits where G.711 drops the two low bits: where a value ending in binary 10 or 11
    // sits just below a step, sox codes it as we code the value 2 higher. Every other value agrees.
    size_t differ = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const int v = all[i];
        if (LinearToMuLaw(all[i]) == sox.out[i])
            continue;
        ++differ;
        ASSERT_GE(((v % 4) + 4) % 4, 2) << v;
        ASSERT_LE(v, 32765) << v;
        ASSERT_EQ(LinearToMuLaw(static_cast<int16_t>(v + 2)), sox.out[i]) << v;
    }
    EXPECT_LT(differ, 600u);
}

struct ToneResult {
    double hz = 0, levelDb = -200;
};

// The tone's frequency and level up to `untilMs`, after the codec's first 20 ms.
ToneResult Analyse(std::vector<int16_t> pcm, int rate, size_t untilMs = 1000)
{
    const size_t skip = static_cast<size_t>(rate) / 50;
    pcm.resize(std::min(pcm.size(), untilMs * static_cast<size_t>(rate) / 1000));
    ToneResult r;
    r.hz = velmo_test::DominantFrequency(pcm, rate, skip);
    r.levelDb = velmo_test::RmsDb(pcm, skip);
    return r;
}

// Encodes one second of a 1 kHz tone with our encoder; returns the coded frames and, through our own
// decoder, the decoded samples.
void CodeTone(int type, Bytes& coded, std::vector<int16_t>& decoded, double& inputDb)
{
    std::unique_ptr<CAudioEncoder> enc(CreateAudioEncoder(type));
    std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(type));
    ASSERT_TRUE(enc && dec);
    const int n = enc->SamplesPerFrame();
    const auto tone = velmo_test::Tone(1000, 8000, 8000);
    inputDb = velmo_test::RmsDb(tone);
    std::vector<BYTE> frame(enc->CodedBytesPerFrame());
    std::vector<float> out(dec->SamplesPerFrame());
    for (size_t at = 0; at + n <= tone.size(); at += n) {
        int kind = -1;
        ASSERT_TRUE(enc->Encode(tone.data() + at, frame.data(), &kind));
        ASSERT_EQ(kind, kAudioFrameSpeech);
        coded.insert(coded.end(), frame.begin(), frame.end());
        int dkind = kind;
        ASSERT_TRUE(dec->Decode(frame.data(), &dkind, out.data()));
        EXPECT_EQ(dkind, kAudioFrameSpeech);
        for (float v : out)
            decoded.push_back(FloatToShort(v));
    }
}

// Our frames decode back to the tone with our decoder and with ffmpeg's own decoder of the format.
TEST(AudioCodecs, ToneRoundTripsThroughOurDecoderAndFfmpegs)
{
    const struct {
        int type;
        const char* header;
        const char* ffmpegInput;
        size_t ffmpegLevelUntilMs;
    } cases[] = {
        {0, "", "-f mulaw -ar 8000 -ac 1 -i coded.bin", 1000},
        {4, "", "-f g729 -i coded.bin", 1000},
        // ffmpeg's own AMR decoder lets a steady pure tone fade from its second frame on (to -6 dB within
        // a second; opencore's decoder keeps the level), so its level is taken over the first 100 ms.
        {5, "#!AMR\n", "-c:a amrnb -i coded.bin", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Bytes coded(c.header, c.header + std::strlen(c.header));
        std::vector<int16_t> ours;
        double inputDb = 0;
        CodeTone(c.type, coded, ours, inputDb);
        const ToneResult own = Analyse(ours, 8000);
        EXPECT_NEAR(own.hz, 1000, 5);
        EXPECT_NEAR(own.levelDb, inputDb, 3);

        TempDir dir;
        velmo_test::WriteFileBytes(dir.File("coded.bin"), coded);
        const auto ff = RunTool(dir, std::string("ffmpeg -hide_banner -loglevel error ") + c.ffmpegInput +
                                         " -f s16le -ar 8000 -ac 1 -");
        ASSERT_EQ(ff.status, 0) << ff.err;
        const auto pcm = velmo_test::FromS16le(ff.out);
        ASSERT_GE(pcm.size(), 7000u);
        const ToneResult theirs = Analyse(pcm, 8000, c.ffmpegLevelUntilMs);
        EXPECT_NEAR(theirs.hz, 1000, 5);
        EXPECT_NEAR(theirs.levelDb, inputDb, 3);
    }
}

TEST(AmrNB, ReportsTheFrameKindFromTheHeader)
{
    CAmrNBDecoder dec;
    const struct {
        BYTE header;
        int kind;
    } cases[] = {{0x3C, kAudioFrameSpeech}, {0x44, kAudioFrameSid}, {0x7C, kAudioFrameSpeech}, {0x04, kAudioFrameSpeech}};
    for (const auto& c : cases) {
        std::vector<BYTE> frame(32, 0x55);
        frame[0] = c.header;
        std::vector<float> out(160 + 8, 12345.0f);
        int kind = kAudioFrameLost;
        EXPECT_TRUE(dec.Decode(frame.data(), &kind, out.data()));
        EXPECT_EQ(kind, c.kind) << int(c.header);
        EXPECT_EQ(out[160], 12345.0f) << "wrote past the frame";
    }
}

// A lost frame in a steady tone: filled by the codec itself, the lost frame and the frames after it
// still carry the tone (the codec lowers the level for a few frames after a gap, never to silence); a
// decoder that never hears of the gap decodes the next frame from a state the encoder never had.
TEST(AmrNB, ALostFrameConcealedByTheCodecKeepsTheFramesAfterItWhole)
{
    CAmrNBEncoder enc;
    std::vector<std::vector<BYTE>> coded;
    for (int f = 0; f < 40; ++f) {
        std::vector<float> pcm(160);
        for (int i = 0; i < 160; ++i)
            pcm[size_t(i)] = float(8000 * std::sin(2 * M_PI * 1500 * double(f * 160 + i) / 8000));
        std::vector<BYTE> frame(32);
        int kind = 0;
        ASSERT_TRUE(enc.Encode(pcm.data(), frame.data(), &kind));
        coded.push_back(frame);
    }
    constexpr size_t kLost = 25;
    // The share of the tone and the level of each frame from the lost one on.
    const auto decode = [&](bool conceal) {
        CAmrNBDecoder dec;
        std::vector<std::pair<double, double>> after;
        for (size_t f = 0; f < coded.size(); ++f) {
            std::vector<float> out(160, 0.0f);
            if (f == kLost) {
                if (!conceal)
                    continue;
                EXPECT_TRUE(dec.Conceal(out.data()));
            } else {
                int kind = kAudioFrameSpeech;
                EXPECT_TRUE(dec.Decode(coded[f].data(), &kind, out.data()));
            }
            if (f >= kLost)
                after.emplace_back(velmo_test::ToneShare(out, 1500, 8000), velmo_test::Rms(out));
        }
        return after;
    };
    const auto concealed = decode(true);
    ASSERT_EQ(concealed.size(), coded.size() - kLost);
    for (size_t i = 0; i < concealed.size(); ++i) {
        EXPECT_GT(concealed[i].first, 0.7) << "frame " << kLost + i;
        EXPECT_GT(concealed[i].second, 500) << "frame " << kLost + i;
    }
    const auto skipped = decode(false);
    ASSERT_FALSE(skipped.empty());
    EXPECT_LT(skipped[0].first, 0.5) << "the gap left unannounced garbles the frame after it";
    std::vector<float> none(160, 1.0f);
    EXPECT_FALSE(CG711Decoder().Conceal(none.data())) << "a codec that leaves lost frames to the caller";
    EXPECT_EQ(none[0], 1.0f);
}

TEST(SirenDecoders, HandMadeSilentFrameDecodesToNearSilence)
{
    for (int type : {1, 3, 8}) {
        std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(type));
        ASSERT_TRUE(dec);
        std::vector<float> out(320 + 16, 5.0f);
        for (int i = 0; i < 3; ++i) {
            int kind = kAudioFrameSpeech;
            ASSERT_TRUE(dec->Decode(kSilentSirenFrame, &kind, out.data())) << type;
        }
        std::vector<float> frame(out.begin(), out.begin() + 320);
        EXPECT_LT(velmo_test::Rms(frame), 1.0) << type;
        EXPECT_EQ(out[320], 5.0f) << "wrote past the frame";
    }
}

TEST(SirenDecoders, TypeOneDecodesOnlySpeechAndSilenceDescriptions)
{
    CG7221Decoder dec(1);
    std::vector<float> out(320);
    for (int kind : {int(kAudioFrameNone), int(kAudioFrameLost), 4, -1}) {
        int k = kind;
        EXPECT_FALSE(dec.Decode(kSilentSirenFrame, &k, out.data())) << kind;
    }
    for (int kind : {int(kAudioFrameSpeech), int(kAudioFrameSid)}) {
        int k = kind;
        EXPECT_TRUE(dec.Decode(kSilentSirenFrame, &k, out.data())) << kind;
    }
}

// The recovery counter starts at 5; a lost frame is concealed only at 0 and sets it to 5 again (then the
// count-down after the decode leaves 4); kinds 1 and 2 count it down.
TEST(SirenDecoders, LostFramesWaitForTheRecoveryCounter)
{
    CG722Decoder dec(3);
    std::vector<float> out(320);
    const struct {
        int kind;
        bool result;
        int counter;
    } steps[] = {
        {kAudioFrameLost, false, 5},   {kAudioFrameSpeech, true, 4}, {kAudioFrameSid, false, 3},
        {kAudioFrameSpeech, true, 2},  {kAudioFrameSpeech, true, 1}, {kAudioFrameLost, false, 1},
        {kAudioFrameSpeech, true, 0},  {kAudioFrameSpeech, true, 0}, {kAudioFrameLost, true, 4},
        {kAudioFrameLost, false, 4},   {kAudioFrameSid, false, 3},   {kAudioFrameSpeech, true, 2},
        {kAudioFrameSid, false, 1},    {kAudioFrameLost, false, 1},  {kAudioFrameSpeech, true, 0},
        {kAudioFrameLost, true, 4},    {kAudioFrameNone, false, 4},
    };
    int i = 0;
    for (const auto& s : steps) {
        int kind = s.kind;
        EXPECT_EQ(dec.Decode(kSilentSirenFrame, &kind, out.data()), s.result) << "step " << i;
        EXPECT_EQ(dec.RecoveryCounter(), s.counter) << "step " << i;
        ++i;
    }
}

// A lost frame repeats the last good frame's sound; the one after a second loss would be silence.
TEST(SirenDecoders, LostFrameRepeatsTheLastGoodSpectrum)
{
    CSirenFrameDecoder siren;
    ASSERT_TRUE(siren.IsReady());
    // Search a loud frame among pseudo-random ones (valid frames need no encoder to exist).
    std::mt19937 rng(11);
    std::vector<BYTE> loud(60);
    std::vector<float> out(320);
    bool found = false;
    for (int attempt = 0; attempt < 3000 && !found; ++attempt) {
        for (auto& b : loud)
            b = static_cast<BYTE>(rng());
        siren.Reset();
        found = siren.Decode(loud.data(), out.data()) && siren.Decode(loud.data(), out.data()) &&
                velmo_test::Rms(out) > 1000;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(siren.Decode(loud.data(), out.data()));
    const double good = velmo_test::Rms(out);
    ASSERT_TRUE(siren.DecodeLost(out.data()));
    EXPECT_NEAR(velmo_test::Rms(out), good, good * 0.05) << "the same spectrum again";
    ASSERT_TRUE(siren.DecodeLost(out.data())); // only the overlap of the repeated frame remains
    ASSERT_TRUE(siren.DecodeLost(out.data()));
    EXPECT_LT(velmo_test::Rms(out), 1.0);
}

// Frames from the network: random bytes give false or a decoded frame, never a read or write outside the
// frame (ASan watches the exact 60-byte heap buffer and the 320-float output).
TEST(SirenDecoders, RandomFramesNeverReadOrWriteOutsideTheFrame)
{
    std::mt19937 rng(5);
    for (int type : {1, 3, 8}) {
        std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(type));
        for (int i = 0; i < 300; ++i) {
            auto frame = std::make_unique<BYTE[]>(60);
            for (int b = 0; b < 60; ++b)
                frame[b] = static_cast<BYTE>(rng());
            auto out = std::make_unique<float[]>(320);
            int kind = (i % 7 == 0) ? kAudioFrameLost : kAudioFrameSpeech;
            (void)dec->Decode(frame.get(), &kind, out.get());
        }
    }
}

} // namespace
