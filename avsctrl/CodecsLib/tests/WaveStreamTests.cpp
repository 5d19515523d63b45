#include "avsctrl/CodecsLib/WaveStream.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/win/Text.h"
#include "testing/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using velmo_test::RunTool;
using velmo_test::TempDir;

uint32_t Le32(const velmo_test::Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WaveStream, HundredFramesMakeAFileThatSoxReads)
{
    TempDir dir;
    const auto path = dir.File("dump.wav");
    IWaveStream w;
    DWORD n = 7;
    std::vector<int16_t> frame(320);
    EXPECT_EQ(w.Write(frame.data(), &n), CO_E_NOTINITIALIZED);
    EXPECT_EQ(w.Close(), S_OK);
    ASSERT_EQ(w.Open(win::Utf8ToUtf16(path).c_str(), MakePcmMonoFormat(32000)), S_OK);
    EXPECT_EQ(w.Write(nullptr, &n), E_INVALIDARG);
    EXPECT_EQ(w.Write(frame.data(), nullptr), E_INVALIDARG);
    for (int i = 0; i < 100; ++i) {
        for (int s = 0; s < 320; ++s)
            frame[s] = static_cast<int16_t>(i * 320 + s - 16000);
        ASSERT_EQ(w.Write(frame.data(), &n), S_OK);
        EXPECT_EQ(n, 640u);
    }
    EXPECT_EQ(w.Close(), S_OK);

    const auto b = velmo_test::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 8u + 64048u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), 64048u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "fact");
    EXPECT_EQ(Le32(b, 44), 0u) << "fact value after Close";
    EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "data");
    EXPECT_EQ(Le32(b, 52), 64000u);
    const auto samples = velmo_test::FromS16le(b, 56);
    EXPECT_EQ(samples[0], -16000);
    EXPECT_EQ(samples[31999], 99 * 320 + 319 - 16000);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto soxi = RunTool(dir, "soxi -r dump.wav; soxi -c dump.wav; soxi -b dump.wav; soxi -s dump.wav");
    ASSERT_EQ(soxi.status, 0) << soxi.err;
    EXPECT_EQ(std::string(soxi.out.begin(), soxi.out.end()), "32000\n1\n16\n32000\n");
    // Python's reader steps over the "fact" chunk to the samples.
    const auto py = RunTool(dir, "/usr/bin/python3 -c \"import wave; w = wave.open('dump.wav'); "
                                 "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes(), "
                                 "len(w.readframes(40000)))\"");
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(std::string(py.out.begin(), py.out.end()), "32000 1 2 32000 64000\n");
}

TEST(WaveStream, RefusesASymbolicLinkAtItsName)
{
    TempDir dir;
    const auto target = dir.File("elsewhere");
    ASSERT_EQ(::symlink(target.c_str(), dir.File("Mic.wav").c_str()), 0);
    IWaveStream w;
    EXPECT_EQ(w.Open(win::Utf8ToUtf16(dir.File("Mic.wav")).c_str(), MakePcmMonoFormat(32000)), E_FAIL);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
