// The MP3 frame list against LAME's own CLI, sox, ffmpeg and ffprobe: frames cut from real streams,
// frames we encode read back by ffmpeg, and the frame-header scan over damaged ranges.
#include "devices/Mp3FrameList.h"
#include "platform/crypt/tests/ToolRun.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using velmo_test::Bytes;

namespace {

struct ToolDir {
    velmo_test::TempDir dir;
    Bytes Run(const std::string& command, const Bytes& input = {})
    {
        velmo_test::ToolResult r = velmo_test::RunTool(dir, command, input);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
        return r.out;
    }
    std::string Text(const std::string& command) { const Bytes b = Run(command); return {b.begin(), b.end()}; }
};

// A 3 s 440 Hz tone made by sox, 22050 Hz mono 16-bit.
std::vector<int16_t> SoxTone(ToolDir& t)
{
    return velmo_test::FromS16le(t.Run("sox -n -r 22050 -c 1 -b 16 -e signed -t raw - synth 3 sine 440 vol 0.5"));
}

Bytes FrameHeader(BYTE b1, BYTE b2, size_t size)
{
    Bytes b(size, 0);
    b[0] = 0xFF, b[1] = b1, b[2] = b2, b[3] = 0xC4;
    return b;
}

} // namespace

TEST(FindMp3FrameEnd, HeaderBytesGiveTheFrameLengthOrNothing)
{
    struct Case {
        const char* what;
        Bytes data;
        int32_t end;
    } cases[] = {
        {"32 kbps, no padding", FrameHeader(0xF3, 0x40, 200), 104},
        {"padding bit", FrameHeader(0xF3, 0x42, 200), 105},
        {"sampling field not 22050", FrameHeader(0xF3, 0x48, 200), 0},
        {"free format", FrameHeader(0xF3, 0x00, 200), 0},
        {"bit-rate index 15", FrameHeader(0xF3, 0xF0, 200), 0},
        {"160 kbps", FrameHeader(0xF3, 0xE0, 600), 522},
        {"8 kbps", FrameHeader(0xF3, 0x10, 60), 26},
        {"MPEG-1 version bit missing", FrameHeader(0xE3, 0x40, 200), 0},
        {"ends exactly at the end", FrameHeader(0xF3, 0x40, 104), 104},
        {"one byte past the end", FrameHeader(0xF3, 0x42, 104), 0},
        {"shorter than a header", Bytes{0xFF, 0xF3, 0x40}, 0},
        {"0xFF among the last three bytes", Bytes{0, 0, 0, 0, 0xFF, 0xF3, 0x40}, 0},
        {"empty", Bytes{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMp3FrameEnd(c.data.data(), int32_t(c.data.size())), c.end) << c.what;

    // A leading sync byte whose next byte has none of 0x0E is skipped; the frame after it counts.
    Bytes skipped = {0x00, 0xFF, 0x01};
    const Bytes frame = FrameHeader(0xF3, 0x40, 104);
    skipped.insert(skipped.end(), frame.begin(), frame.end());
    EXPECT_EQ(FindMp3FrameEnd(skipped.data(), int32_t(skipped.size())), 3 + 104);
}

TEST(Mp3FrameList, AppendClearAndClose)
{
    CMp3FrameList list;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HasEncoder());
    EXPECT_FALSE(list.HasDecoder());
    const BYTE a[3] = {1, 2, 3};
    Mp3FrameNode* first = list.Append(a, 3);
    Mp3FrameNode* second = list.Append(nullptr, 5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(list.Head(), first);
    EXPECT_EQ(list.Tail(), second);
    EXPECT_EQ(first->pNext, second);
    EXPECT_EQ(Bytes(first->Data(), first->Data() + 3), Bytes(a, a + 3));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Append(a, -1), nullptr);
    EXPECT_EQ(list.Count(), 2);

    list.InitCodecs();
    list.Clear();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.HasEncoder());
    EXPECT_TRUE(list.HasDecoder());
    const std::vector<int16_t> silence(kMp3BlockSamples, 0);
    list.EncodeBlock(silence.data());
    EXPECT_EQ(list.Count(), 1);
    list.Close();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.HasEncoder());
    EXPECT_FALSE(list.HasDecoder());
}

TEST(Mp3FrameList, EncodedNodesAreAnMp3StreamThatFfmpegPlaysAsTheTone)
{
    ToolDir t;
    const std::vector<int16_t> tone = SoxTone(t);
    CMp3FrameList list;
    for (size_t i = 0; i + kMp3BlockSamples <= tone.size(); i += kMp3BlockSamples)
        list.EncodeBlock(tone.data() + i);
    ASSERT_EQ(list.Count(), int32_t(tone.size() / kMp3BlockSamples));
    Bytes file;
    int32_t frames = 0;
    for (const Mp3FrameNode* n = list.Head(); n; n = n->pNext) {
        // The first block only fills the encoder's look-ahead; every other node is one whole frame.
        if (n == list.Head() && n->nLength == 0)
            continue;
        EXPECT_EQ(FindMp3FrameEnd(n->Data(), n->nLength), n->nLength);
        file.insert(file.end(), n->Data(), n->Data() + n->nLength);
        ++frames;
    }
    velmo_test::WriteFileBytes(t.dir.File("ours.mp3"), file);
    EXPECT_EQ(t.Text("ffprobe -v error -count_packets -show_entries stream=codec_name,sample_rate,channels,nb_read_packets "
                     "-of csv=p=0 ours.mp3"),
              "mp3,22050,1," + std::to_string(frames) + "\n");
    const std::vector<int16_t> back = velmo_test::FromS16le(t.Run("ffmpeg -v error -i ours.mp3 -f s16le -ac 1 -"));
    ASSERT_GT(back.size(), size_t(22050));
    EXPECT_NEAR(velmo_test::DominantFrequency(back, 22050, 4096), 440.0, 5.0);
    // At the tone's own level, not the near-silence of frames that hold only an encoder's start-up.
    EXPECT_NEAR(velmo_test::RmsDb(back, 4096), velmo_test::RmsDb(tone), 3.0);
}

TEST(Mp3FrameList, LameStreamCutIntoFramesDecodesToTheTone)
{
    ToolDir t;
    const std::vector<int16_t> tone = SoxTone(t);
    velmo_test::WriteFileBytes(t.dir.File("tone.raw"), velmo_test::ToS16le(tone));
    t.Run("lame --quiet -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -b 32 tone.raw lame.mp3");
    Bytes mp3 = velmo_test::ReadFileBytes(t.dir.File("lame.mp3"));
    std::istringstream sizes(t.Text("ffprobe -v error -show_entries packet=size -of csv=p=0 lame.mp3"));
    std::vector<int32_t> expected;
    for (std::string line; std::getline(sizes, line);)
        expected.push_back(std::stoi(line));
    ASSERT_GT(expected.size(), 100u);

    // The encoder's tag frame in front of the sound is cut like any other frame; ffprobe does not
    // count it as a packet.
    CMp3FrameList list;
    size_t pos = 0;
    while (pos < mp3.size()) {
        const int32_t end = FindMp3FrameEnd(mp3.data() + pos, int32_t(mp3.size() - pos));
        if (end == 0)
            break;
        list.Append(mp3.data() + pos, end);
        pos += size_t(end);
    }
    EXPECT_EQ(pos, mp3.size());
    std::vector<int32_t> cut;
    for (const Mp3FrameNode* n = list.Head(); n; n = n->pNext)
        cut.push_back(n->nLength);
    ASSERT_GE(cut.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(cut.end() - expected.size(), cut.end()), expected);

    std::vector<int16_t> pcm;
    int16_t frame[1152];
    for (const Mp3FrameNode* n = list.Head(); n; n = n->pNext) {
        const int32_t r = list.DecodeFrame(n, frame, 1152);
        if (r > 0)
            pcm.insert(pcm.end(), frame, frame + r);
    }
    ASSERT_GT(pcm.size(), size_t(2 * 22050));
    EXPECT_NEAR(velmo_test::DominantFrequency(pcm, 22050, 4096), 440.0, 5.0);
}

TEST(Mp3FrameList, DecodeFrameOfBytesThatNeverDecodeGivesNothing)
{
    CMp3FrameList list;
    const Bytes junk(64, 0x11);
    const Mp3FrameNode* node = list.Append(junk.data(), int32_t(junk.size()));
    int16_t pcm[1152];
    EXPECT_LE(list.DecodeFrame(node, pcm, 1152), 0);
    // An empty node too.
    EXPECT_LE(list.DecodeFrame(list.Append(nullptr, 0), pcm, 1152), 0);
}

TEST(Mp3FrameList, RandomRangesNeverReadOrWriteOutside)
{
    std::mt19937 rng(7);
    CMp3FrameList list;
    for (int i = 0; i < 2000; ++i) {
        const size_t n = rng() % 700;
        auto bytes = std::make_unique<BYTE[]>(n + 1);
        for (size_t k = 0; k < n; ++k)
            bytes[k] = (rng() % 3 == 0) ? BYTE(0xFF) : (rng() % 2 ? BYTE(0xF3) : BYTE(rng()));
        const int32_t end = FindMp3FrameEnd(bytes.get(), int32_t(n));
        EXPECT_LE(end, int32_t(n));
        const size_t capacity = 1 + rng() % 1152;
        std::vector<int16_t> pcm(capacity);
        const int32_t r = list.DecodeFrame(list.Append(bytes.get(), int32_t(n)), pcm.data(), capacity);
        EXPECT_LE(r, int32_t(capacity));
        if (list.Count() > 50)
            list.Clear();
    }
}
