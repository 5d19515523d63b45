// The hardware probe with the factories, on this machine and against the scripted SDK, and the codec
// dumps.
#include "CodecLogTest.h"
#include "ScriptedMfx.h"

#include "avsctrl/CodecsLib/H264Codec.h"
#include "avsctrl/MSDK/QSVH264Codec.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/win/ShellFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace mfx_script;
using velmo_test::Bytes;

namespace {

using HardwareProbeTest = CodecLogTest;

// The machine's own answer: without a VA-API device that vainfo can open, the Media SDK has no hardware
// implementation either, and the factories hand out the software codecs without a word about hardware.
TEST_F(HardwareProbeTest, ThisMachineHasNoHardwareH264)
{
    velmo_test::TempDir dir;
    const velmo_test::ToolResult va =
        velmo_test::RunTool(dir, "vainfo --display drm --device /dev/dri/renderD128 >/dev/null 2>&1");
    if (va.status == 0)
        GTEST_SKIP() << "this machine has a VA-API device";
    LogInit();
    LogWrite(LOG_SITE("test", LOG_INFO), u"probe"); // the log has one record at least
    EXPECT_FALSE(IsHardwareH264Available());
    std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(enVC_H264, false));
    EXPECT_NE(dynamic_cast<CH264Decoder*>(dec.get()), nullptr);
    std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(enVC_H264, false));
    EXPECT_NE(dynamic_cast<CH264Encoder*>(enc.get()), nullptr);
    EXPECT_EQ(CodecLog(), std::vector<std::u16string>{});
}

TEST_F(HardwareProbeTest, ScriptedHardwareChoosesTheHardwareCodecs)
{
    ScriptedMfx sdk;
    LogInit();
    sdk->initStatus = MFX_ERR_UNSUPPORTED;
    EXPECT_FALSE(IsHardwareH264Available());
    EXPECT_EQ(sdk->closesWithoutSession, 1);
    EXPECT_EQ(sdk->lastImpl, MFX_IMPL_HARDWARE);
    EXPECT_EQ(sdk->lastVersion.Major, 1);
    EXPECT_EQ(sdk->lastVersion.Minor, 4);

    sdk->initStatus = MFX_ERR_NONE;
    std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(enVC_H264, false));
    EXPECT_NE(dynamic_cast<QSVH264Decoder*>(dec.get()), nullptr);
    std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(enVC_H264, false));
    EXPECT_NE(dynamic_cast<CQSVH264Encoder*>(enc.get()), nullptr);
    EXPECT_EQ(enc->GetCodecType(), enVC_H264);
    EXPECT_EQ(sdk->openSessions, 0);
    // Software only: no probe at all.
    const int inits = sdk->Count("Init");
    std::unique_ptr<CVideoEncoder> soft(CreateVideoEncoder(enVC_H264, true));
    EXPECT_NE(dynamic_cast<CH264Encoder*>(soft.get()), nullptr);
    EXPECT_EQ(sdk->Count("Init"), inits);

    const std::vector<std::u16string> expected = {
        u"Intel MSDK QSVH264Decoder HW version:1.4 API Level: 1.35\n",
        u"Using Intel MSDK Hardware h.264 decoder",
        u"Intel MSDK QSVH264Decoder HW version:1.4 API Level: 1.35\n",
        u"Using Intel MSDK Hardware h.264 encoder",
    };
    EXPECT_EQ(CodecLog(), expected);
}

class CodecDumpTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        m_program = Root() + "/bin";
        std::filesystem::create_directories(m_program);
        win::SetProgramPathForTesting(win::Utf8ToUtf16(m_program + "/velmo"));
    }
    void TearDown() override
    {
        win::SetProgramPathForTesting(u"");
        log_tests::LogTest::TearDown();
    }
    void WriteIni(const std::string& text) { std::ofstream(m_program + "/velmo.ini") << text; }
    std::vector<std::string> Dumps() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(LogFolder(), ec))
            if (e.path().extension() == ".h264")
                names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_program;
    ScriptedMfx sdk;
};

TEST_F(CodecDumpTest, DumpsOnlyWhenAskedAndIntoTheLogFolder)
{
    LogInit();
    const BITMAPINFOHEADER out = MakeVideoHeader(kFourCC_I420, 640, 360, 12);
    const Bytes piece = {0, 0, 0, 1, 0x41, 0x9A};
    for (const char* ini : {"", "[config]\ndumpCodec=2\n"}) {
        WriteIni(ini);
        QSVH264Decoder dec;
        ASSERT_TRUE(dec.Init(&out));
        dec.Decode(piece.data(), static_cast<DWORD>(piece.size()));
    }
    std::filesystem::remove(m_program + "/velmo.ini");
    {
        QSVH264Decoder dec;
        ASSERT_TRUE(dec.Init(&out));
    }
    EXPECT_EQ(Dumps(), std::vector<std::string>{});

    WriteIni("[config]\ndumpCodec=1\n");
    {
        QSVH264Decoder dec;
        ASSERT_TRUE(dec.Init(&out));
        dec.Decode(piece.data(), static_cast<DWORD>(piece.size()));
        dec.Decode(piece.data(), 4);
    }
    std::vector<std::string> names = Dumps();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("decoder_", 0), 0u);
    EXPECT_NE(names[0].find("_640x360.h264"), std::string::npos);
    const std::string path = LogFolder() + "/" + names[0];
    Bytes expected = piece;
    expected.insert(expected.end(), piece.begin(), piece.begin() + 4);
    EXPECT_EQ(velmo_test::ReadFileBytes(path), expected);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(m_program + "/" + names[0]));
    std::filesystem::remove(path);

    // The encoder's file is made at its first frame.
    CQSVH264Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(MakeFourCC('N', 'V', '1', '2'), 64, 48, 12);
    ASSERT_EQ(enc.Init(&in, 10000, 300, 30, 30), 1);
    EXPECT_EQ(Dumps(), std::vector<std::string>{});
    const Bytes picture(64 * 48 * 3 / 2, 0x10);
    const BYTE* data = nullptr;
    DWORD size = 0;
    int key = 0;
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    const Bytes frame(data, data + size);
    enc.UnInit();
    names = Dumps();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("encoder_", 0), 0u);
    EXPECT_NE(names[0].find("_64x48.h264"), std::string::npos);
    EXPECT_EQ(velmo_test::ReadFileBytes(LogFolder() + "/" + names[0]), frame);

    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    int opened = 0;
    for (const log_tests::LogRecord& r : log.records)
        opened += r.text.rfind(u"Codec dump file ", 0) == 0 && r.text.find(u" opened") != std::u16string::npos;
    EXPECT_EQ(opened, 2);
}

} // namespace
