// PCM streams over files that sox and ffmpeg write: PCM is read back byte for byte as sox decodes it,
// the other WAVE codecs and MP3 decode to the same sound, damaged or foreign blocks are refused, and
// the recording feed turns what is read into 22050 Hz mono blocks.
#include "guiutils/PcmStream.h"
#include "testing/AudioAnalysis.h"
#include "testing/Raised.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pcm_stream_tests {

using testsupport::RaisedBy;

namespace {

std::vector<BYTE> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads a stream to its end in pieces of `piece` bytes.
std::vector<BYTE> ReadStream(PcmStreamEx* s, DWORD piece = 1000)
{
    std::vector<BYTE> all, buf(piece);
    for (;;) {
        const DWORD n = s->Read(buf.data(), piece);
        if (n == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

std::vector<int16_t> Samples(const std::vector<BYTE>& b) { return velmo_test::FromS16le(b); }

// The first channel of interleaved samples.
std::vector<int16_t> Channel(const std::vector<int16_t>& s, int channels, int which = 0)
{
    std::vector<int16_t> c;
    for (size_t i = which; i < s.size(); i += channels)
        c.push_back(s[i]);
    return c;
}

class PcmStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        ASSERT_FALSE(folder.Path().empty());
    }
    // Runs a shell line in the fixture folder; the path of `name` there.
    std::string Make(const std::string& name, const std::string& line)
    {
        const auto r = testsupport::RunTool({"/bin/sh", "-c", line}, {}, folder.Path());
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
        return folder.Path() + "/" + name;
    }
    ComPtr<PcmStreamEx> Open(const std::string& path)
    {
        ComPtr<PcmStreamEx> s;
        OpenPcmStreamFile(Wide(path), &s);
        return s;
    }

    testsupport::TempFolder folder{"velmo-pcm"};
};

} // namespace

TEST_F(PcmStreamTest, PcmWaveIsReadInPlaceExactlyAsSoxDecodesIt)
{
    struct Case {
        const char* synth;
        WORD channels, bits;
        DWORD rate;
    } cases[] = {
        {"-r 44100 -c 2 -b 16", 2, 16, 44100},
        {"-r 8000 -c 1 -b 8 -e unsigned", 1, 8, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.synth);
        const std::string wav = Make("pcm.wav", std::string("sox -n ") + c.synth + " pcm.wav synth 0.3 sine 440 vol 0.5");
        const std::string raw = Make("pcm.raw", "sox pcm.wav -t raw pcm.raw");
        ComPtr<PcmStreamEx> s = Open(wav);
        const WAVEFORMATEX& f = s->GetFormat();
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.nAvgBytesPerSec, c.rate * f.nBlockAlign);
        EXPECT_EQ(f.cbSize, 0);
        const std::vector<BYTE> expected = ReadAll(raw);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadStream(s.Get(), 777), expected);
        s->Reset();
        EXPECT_EQ(ReadStream(s.Get(), 4096), expected);
    }
}

TEST_F(PcmStreamTest, OtherWaveCodecsPlayAs16BitPcmOfTheSameRateAndChannels)
{
    struct Case {
        const char* encoding;
        int channels, rate;
        double tolerance; // largest difference from sox's own decode
        size_t padding;   // samples of a last block that one decoder keeps and the other drops
    } cases[] = {
        {"ima-adpcm", 1, 22050, 64, 0}, {"ms-adpcm", 2, 22050, 64, 0}, {"gsm-full-rate", 1, 8000, 64, 320},
        {"u-law", 1, 8000, 1, 0},       {"a-law", 2, 16000, 1, 0},     {"signed -b 24", 1, 48000, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string synth = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                                  " -e " + c.encoding + " x.wav synth 0.5 sine 440 vol 0.5";
        const std::string wav = Make("x.wav", synth);
        const std::string raw = Make("x.raw", "sox -D x.wav -t raw -e signed -b 16 x.raw");
        ComPtr<PcmStreamEx> s = Open(wav);
        const WAVEFORMATEX& f = s->GetFormat();
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, DWORD(c.rate));
        EXPECT_EQ(f.wBitsPerSample, 16);
        const auto ours = Samples(ReadStream(s.Get(), 1000));
        const auto sox = Samples(ReadAll(raw));
        ASSERT_GE(ours.size(), sox.size());
        ASSERT_LE(ours.size(), sox.size() + c.padding);
        int worst = 0;
        for (size_t i = 0; i < sox.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(sox[i])));
        EXPECT_LE(worst, c.tolerance);
        EXPECT_GT(velmo_test::ToneShare(Channel(ours, c.channels), 440, c.rate), 0.8);
        s->Reset();
        EXPECT_EQ(Samples(ReadStream(s.Get(), 4096)), ours);
    }
}

TEST_F(PcmStreamTest, Mp3WithAndWithoutAnId3TagDecodesFrameByFrame)
{
    const char* tails[] = {"-id3v2_version 0", "-metadata title=Ringing"};
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        const std::string mp3 =
            Make("x.mp3", std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                                      "-ac 2 -c:a libmp3lame -b:a 128k ") + tail + " x.mp3");
        const std::string raw = Make("x.raw", "ffmpeg -v error -y -i x.mp3 -f s16le -ac 2 x.raw");
        const std::vector<BYTE> file = ReadAll(mp3);
        EXPECT_EQ(file[0] == 'I' && file[1] == 'D' && file[2] == '3', std::string(tail).find("title") != std::string::npos);
        ComPtr<PcmStreamEx> s = Open(mp3);
        const WAVEFORMATEX& f = s->GetFormat();
        EXPECT_EQ(f.nChannels, 2);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(f.nAvgBytesPerSec, 44100u * 4);
        const auto ours = Samples(ReadStream(s.Get(), 1000));
        const auto ffmpeg = Samples(ReadAll(raw));
        // The same sound; the decoders differ only in how much start-up and padding they keep.
        EXPECT_NEAR(double(ours.size()), double(ffmpeg.size()), 2.0 * 1152 * 2);
        const auto left = Channel(ours, 2);
        EXPECT_GT(velmo_test::ToneShare(left, 440, 44100, 4410), 0.9);
        EXPECT_NEAR(velmo_test::Rms(left, 4410), velmo_test::Rms(Channel(ffmpeg, 2), 4410), 300);
        s->Reset();
        EXPECT_EQ(Samples(ReadStream(s.Get(), 4608)), ours);
    }
    // Mono at 22050 Hz keeps its shape.
    const std::string mono = Make("m.mp3", "ffmpeg -v error -y -f lavfi -i sine=frequency=300:sample_rate=22050:duration=0.5 "
                                           "-ac 1 -c:a libmp3lame m.mp3");
    ComPtr<PcmStreamEx> m = Open(mono);
    EXPECT_EQ(m->GetFormat().nChannels, 1);
    EXPECT_EQ(m->GetFormat().nSamplesPerSec, 22050u);
    const auto monoSamples = Samples(ReadStream(m.Get()));
    EXPECT_NEAR(double(monoSamples.size()), 11025.0, 2.0 * 576 * 2);
    EXPECT_GT(velmo_test::ToneShare(monoSamples, 300, 22050, 2205), 0.9);
}

TEST_F(PcmStreamTest, BlocksThatCannotBePlayedAreRefused)
{
    auto le32 = [](std::vector<BYTE>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(BYTE(x >> (8 * i)));
    };
    auto tag = [](std::vector<BYTE>& v, const char* t) { v.insert(v.end(), t, t + 4); };
    // A RIFF WAVE block of the given chunks (id, declared length, body).
    struct Chunk {
        const char* id;
        uint32_t length;
        std::vector<BYTE> body;
    };
    auto riff = [&](const char* form, std::vector<Chunk> chunks) {
        std::vector<BYTE> b;
        tag(b, "RIFF");
        le32(b, 0);
        tag(b, form);
        for (auto& c : chunks) {
            tag(b, c.id);
            le32(b, c.length);
            b.insert(b.end(), c.body.begin(), c.body.end());
        }
        const uint32_t size = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[4 + i] = BYTE(size >> (8 * i));
        return b;
    };
    const std::vector<BYTE> fmt16 = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0}; // 8000 Hz mono 16-bit
    std::vector<BYTE> badAlign = fmt16;
    badAlign[12] = 4;
    const std::vector<BYTE> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        std::vector<BYTE> block;
        HRESULT hr;
    } cases[] = {
        {"three bytes", {'R', 'I', 'F'}, E_INVALIDARG},
        {"not a WAVE form", riff("AVI ", {{"fmt ", 16, fmt16}, {"data", 8, samples}}), E_INVALIDARG},
        {"no fmt chunk", riff("WAVE", {{"data", 8, samples}}), E_INVALIDARG},
        {"no data chunk", riff("WAVE", {{"fmt ", 16, fmt16}}), E_INVALIDARG},
        {"fmt chunk of 14 bytes", riff("WAVE", {{"fmt ", 14, std::vector<BYTE>(fmt16.begin(), fmt16.begin() + 14)}, {"data", 8, samples}}), E_INVALIDARG},
        {"fmt chunk past the end", riff("WAVE", {{"fmt ", 400, fmt16}}), E_INVALIDARG},
        {"block size not the frame size", riff("WAVE", {{"fmt ", 16, badAlign}, {"data", 8, samples}}), E_INVALIDARG},
        {"unknown codec", riff("WAVE", {{"fmt ", 16, {0x34, 0x12, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0}}, {"data", 8, samples}}), E_INVALIDARG},
        {"no MP3 frame", std::vector<BYTE>(5000, 0x41), E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<PcmStreamEx> s;
        const auto r = RaisedBy([&] { CreatePcmStream(c.block.data(), c.block.size(), nullptr, &s); });
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_FALSE(s);
    }

    // A data chunk that runs past the end is cut to the block; chunks before it are skipped with their pad byte.
    const std::vector<BYTE> cut = riff("WAVE", {{"LIST", 3, {9, 9, 9, 0}}, {"fmt ", 16, fmt16}, {"data", 100, samples}});
    ComPtr<PcmStreamEx> s;
    CreatePcmStream(cut.data(), cut.size(), nullptr, &s);
    EXPECT_EQ(ReadStream(s.Get()), samples);

    const auto missing = RaisedBy([&] { OpenPcmStreamFile(Wide(folder.Path() + "/none.wav"), &s); });
    EXPECT_EQ(missing.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    const auto empty = RaisedBy([&] { OpenPcmStreamFile(Wide(folder.WriteFile("empty.wav", "")), &s); });
    EXPECT_EQ(empty.hr, E_INVALIDARG);
}

TEST(RecordingResamplerTest, BlocksAreTheRateRatioReducedAndDoubledBelow128)
{
    struct Case {
        DWORD rate;
        DWORD in, out;
    } cases[] = {{44100, 128, 64}, {48000, 320, 147}, {8000, 160, 441}, {22050, 128, 128}, {16000, 320, 441}};
    for (const auto& c : cases) {
        Snd::RecordingResampler r;
        r.Configure(c.rate, 1);
        EXPECT_EQ(r.InputBlock(), c.in) << c.rate;
        EXPECT_EQ(r.OutputBlock(), c.out) << c.rate;
    }
}

namespace {
struct RecordingSink : Snd::ILiveRecordingSink {
    bool active = true;
    std::vector<int16_t> samples;
    std::vector<size_t> counts;
    bool IsLiveRecordingActive() override { return active; }
    void OnAudioMix(const int16_t* s, DWORD count, DWORD, IUnknown* source) override
    {
        EXPECT_TRUE(source);
        samples.insert(samples.end(), s, s + count);
        counts.push_back(count);
    }
};
} // namespace

TEST_F(PcmStreamTest, TheRecordingGets64SamplesFor512BytesOf44100HzStereoCarriedAcrossReads)
{
    const std::string wav = Make("t.wav", "sox -n -r 44100 -c 2 -b 16 t.wav synth 1 sine 440 vol 0.5");
    ComPtr<PcmStreamEx> inner = Open(wav);
    ComPtr<PcmStreamEx> s(new Snd::PcmStreamEx_NotifyVCall(inner.Get()));
    EXPECT_EQ(s->GetFormat().nChannels, 2);

    // No sink: the sound only passes through.
    const std::vector<BYTE> plain = ReadStream(inner.Get());
    inner->Reset();
    EXPECT_EQ(ReadStream(s.Get()), plain);
    s->Reset();

    auto sink = std::make_shared<RecordingSink>();
    sink->active = false;
    Snd::SetLiveRecordingSink(sink);
    std::vector<BYTE> buf(1000);
    s->Read(buf.data(), 1000);
    EXPECT_TRUE(sink->counts.empty()) << "no recording running";
    sink->active = true;
    size_t total = 0;
    for (int k = 1; k <= 40; ++k) {
        ASSERT_EQ(s->Read(buf.data(), 1000), 1000u);
        total += 1000;
        EXPECT_EQ(sink->samples.size(), total / 512 * 64) << "after read " << k;
    }
    Snd::SetLiveRecordingSink(nullptr);
    s->Read(buf.data(), 1000);
    EXPECT_EQ(sink->samples.size(), total / 512 * 64);
    EXPECT_GT(velmo_test::ToneShare(sink->samples, 440, 22050, 64), 0.9);
}

} // namespace pcm_stream_tests
