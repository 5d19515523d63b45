// The hardware H.264 decoder and its pipeline against the scripted Media SDK.
#include "CodecLogTest.h"
#include "ScriptedMfx.h"

#include "avsctrl/MSDK/QSVH264Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace mfx_script;

namespace {

using Bytes = std::vector<BYTE>;

// A stream piece: sequence and picture parameters and a picture, or a picture alone.
const Bytes kHeaderAndPicture = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88};
const Bytes kPicture = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03};

// The I420 picture the scripted decoder's surface holds within the crop rectangle.
Bytes ExpectedI420(size_t x, size_t y, size_t w, size_t h)
{
    Bytes out;
    for (size_t r = 0; r < h; ++r)
        for (size_t c = 0; c < w; ++c)
            out.push_back(LumaAt(y + r, x + c));
    for (int plane = 0; plane < 2; ++plane)
        for (size_t r = 0; r < h / 2; ++r)
            for (size_t c = 0; c < w / 2; ++c)
                out.push_back(ChromaAt(y / 2 + r, x + 2 * c + plane));
    return out;
}

class QsvDecoderTest : public CodecLogTest {
protected:
    void SetUp() override
    {
        CodecLogTest::SetUp();
        LogInit();
    }
    static BITMAPINFOHEADER I420(LONG w, LONG h) { return MakeVideoHeader(kFourCC_I420, w, h, 12); }

    ScriptedMfx sdk;
};

TEST_F(QsvDecoderTest, HeaderStepThenPictures)
{
    QSVH264Decoder dec;
    const BITMAPINFOHEADER out = I420(640, 360);
    ASSERT_TRUE(dec.Init(&out));
    EXPECT_EQ(sdk->lastImpl, MFX_IMPL_AUTO);
    EXPECT_EQ(sdk->lastVersion.Major, 1);
    EXPECT_EQ(sdk->lastVersion.Minor, 0);
    EXPECT_EQ(dec.GetOutputSize(), 345600);
    EXPECT_EQ(dec.GetOutputFormat()->biCompression, kFourCC_I420);

    // A first buffer without sequence parameters: the header step fails and is tried again next time.
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    EXPECT_FALSE(dec.IsStarted());
    EXPECT_EQ(sdk->Count("DecodeInit"), 0);

    // Parameters and the first picture in one buffer: that picture comes out of this call.
    sdk->decodeSteps.push_back({});
    ASSERT_TRUE(dec.Decode(kHeaderAndPicture.data(), static_cast<DWORD>(kHeaderAndPicture.size())));
    EXPECT_TRUE(dec.IsStarted());
    EXPECT_EQ(sdk->headerSearches, 2u);
    EXPECT_EQ(dec.Pipeline()->VideoParams().IOPattern, MFX_IOPATTERN_OUT_SYSTEM_MEMORY);
    EXPECT_EQ(dec.Pipeline()->VideoParams().AsyncDepth, 1);
    const Bytes expected = ExpectedI420(0, 0, 640, 360);
    ASSERT_EQ(expected.size(), 345600u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dec.GetOutputBuffer()));

    // Bytes that complete no picture: -10, a failed call.
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    // Two pictures in one call, then more data: success.
    sdk->decodeSteps.push_back({MFX_ERR_NONE, true, 4});
    sdk->decodeSteps.push_back({});
    EXPECT_TRUE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    EXPECT_EQ(dec.Pipeline()->DecodedFrames(), 3u);
    // Incompatible parameters count as success.
    sdk->decodeSteps.push_back({MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, false});
    EXPECT_TRUE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    // A failing wait for the picture.
    sdk->decodeSteps.push_back({});
    sdk->syncStatus = MFX_ERR_DEVICE_FAILED;
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    sdk->syncStatus = MFX_ERR_NONE;

    dec.UnInit();
    EXPECT_EQ(sdk->openSessions, 0);
    EXPECT_EQ(sdk->Count("DecodeClose"), 1);
    EXPECT_EQ(dec.GetOutputBuffer(), nullptr);

    const std::vector<std::u16string> expectedLog = {
        u"QSVH264Decoder::Decode !m_bInit",
        u"Intel Media SDK error: -10 - expect more data at input ",
        u"QSVH264Decoder::Decode could not DecodeFirstFrame",
        u"QSVH264Decoder::Decode !m_bInit",
        u"QSVH264Decoder::Decode m_bInit = true",
        u"Intel Media SDK error: -10 - expect more data at input ",
        u"QSVH264Decoder::Decode error in m_Pipeline.RunDecoding",
        u"Intel Media SDK error: -17 - device operation failure ",
        u"QSVH264Decoder::Decode error in m_Pipeline.RunDecoding",
    };
    EXPECT_EQ(CodecLog(), expectedLog);
}

TEST_F(QsvDecoderTest, RefusalsAndMissingSurfaces)
{
    QSVH264Decoder dec;
    const BITMAPINFOHEADER rgb = MakeRGB24Header(640, 360);
    EXPECT_FALSE(dec.Init(&rgb));
    EXPECT_EQ(sdk->Count("Init"), 0);

    // No session: Init fails with the status logged.
    sdk->initStatus = MFX_ERR_UNSUPPORTED;
    const BITMAPINFOHEADER out = I420(640, 360);
    EXPECT_FALSE(dec.Init(&out));
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    sdk->initStatus = MFX_ERR_NONE;

    // A stream larger than the size given to Init is refused, however often it comes.
    const BITMAPINFOHEADER small = I420(320, 180);
    ASSERT_TRUE(dec.Init(&small));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(dec.Decode(kHeaderAndPicture.data(), static_cast<DWORD>(kHeaderAndPicture.size())));
        EXPECT_FALSE(dec.IsStarted());
    }
    EXPECT_EQ(sdk->Count("DecodeInit"), 0);

    // Every surface held by the SDK: the call fails with -4.
    ASSERT_TRUE(dec.Init(&out));
    sdk->decodeSuggested = 2;
    sdk->decodeSteps.push_back({MFX_ERR_MORE_DATA, false, 0xFFFFFFFF, true});
    EXPECT_FALSE(dec.Decode(kHeaderAndPicture.data(), static_cast<DWORD>(kHeaderAndPicture.size())));
    sdk->decodeSteps.push_back({MFX_ERR_MORE_DATA, false, 0xFFFFFFFF, true});
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    sdk->decodeSteps.push_back({});
    EXPECT_FALSE(dec.Decode(kPicture.data(), static_cast<DWORD>(kPicture.size())));
    EXPECT_EQ(sdk->decodeSteps.size(), 1u); // not even tried
    dec.UnInit();
    EXPECT_EQ(sdk->openSessions, 0);

    const std::vector<std::u16string> log = CodecLog();
    EXPECT_NE(std::find(log.begin(), log.end(), u"Intel Media SDK error: -3 - undeveloped feature "), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), u"Media SDK decoder: pictures of 640x360 exceed 320x180, refused"),
              log.end());
}

TEST(DecodingPipeline, WriteFrameCropsIntoI420)
{
    // A 64 x 32 NV12 surface with pitch 80 and a crop of 40 x 20 at (8, 6).
    const size_t pitch = 80;
    std::vector<mfxU8> memory(pitch * 48);
    mfxFrameSurface1 s{};
    s.Info.FourCC = MFX_FOURCC_NV12;
    s.Info.Width = 64;
    s.Info.Height = 32;
    s.Info.CropX = 8;
    s.Info.CropY = 6;
    s.Info.CropW = 40;
    s.Info.CropH = 20;
    s.Data.Pitch = pitch;
    s.Data.Y = memory.data();
    s.Data.UV = memory.data() + pitch * 32;
    for (size_t r = 0; r < 32; ++r)
        for (size_t c = 0; c < 64; ++c)
            s.Data.Y[r * pitch + c] = LumaAt(r, c);
    for (size_t r = 0; r < 16; ++r)
        for (size_t c = 0; c < 64; ++c)
            s.Data.UV[r * pitch + c] = ChromaAt(r, c);

    const Bytes expected = ExpectedI420(8, 6, 40, 20);
    ASSERT_EQ(expected.size(), 1200u);
    Bytes out(expected.size());
    ASSERT_EQ(CDecodingPipeline::WriteFrame(&s, out.data(), out.size()), MFX_ERR_NONE);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(CDecodingPipeline::WriteFrame(&s, out.data(), out.size() - 1), MFX_ERR_NOT_ENOUGH_BUFFER);
    s.Info.CropX = 30; // beyond the surface
    EXPECT_EQ(CDecodingPipeline::WriteFrame(&s, out.data(), out.size()), MFX_ERR_UNDEFINED_BEHAVIOR);
    s.Info.FourCC = MFX_FOURCC_YV12;
    EXPECT_EQ(CDecodingPipeline::WriteFrame(&s, out.data(), out.size()), MFX_ERR_UNSUPPORTED);
}

TEST(DecodingPipeline, SessionRules)
{
    ScriptedMfx sdk;
    CDecodingPipeline pipeline;
    EXPECT_EQ(pipeline.Init(nullptr), MFX_ERR_NULL_PTR);
    sDecodeParams p;
    p.videoType = MFX_CODEC_HEVC;
    p.bLowLat = true;
    EXPECT_EQ(pipeline.Init(&p), MFX_ERR_UNSUPPORTED);
    p.videoType = MFX_CODEC_AVC;
    p.bUseHWLib = true;
    ASSERT_EQ(pipeline.Init(&p), MFX_ERR_NONE);
    EXPECT_EQ(sdk->lastImpl, MFX_IMPL_HARDWARE);
    EXPECT_EQ(pipeline.Init(&p), MFX_ERR_NOT_INITIALIZED);
    ASSERT_EQ(pipeline.DecodeFirstFrame(&p, kHeaderAndPicture.data(), static_cast<mfxU32>(kHeaderAndPicture.size())),
              MFX_ERR_NONE);
    // A frame that outgrows the 1 MiB input buffer reaches the decoder whole, behind the unread bytes.
    std::vector<mfxU8> big(3 * 1024 * 1024 / 2, 0x11);
    Bytes out(16);
    EXPECT_EQ(pipeline.RunDecoding(big.data(), static_cast<mfxU32>(big.size()), out.data(), out.size()),
              MFX_ERR_MORE_DATA);
    // (The header step left the stream from the three-byte start code of the parameters on.)
    EXPECT_EQ(sdk->lastDecodeInput, big.size() + kHeaderAndPicture.size() - 1);
    pipeline.Close();
    EXPECT_EQ(sdk->openSessions, 0);
}

} // namespace
