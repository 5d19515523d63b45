// The hardware H.264 encoder and its pipeline against the scripted Media SDK.
#include "ScriptedMfx.h"

#include "avsctrl/MSDK/QSVH264Codec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace mfx_script;

namespace {

using Bytes = std::vector<BYTE>;

// A w x h planar 4:2:0 picture, U plane first, with distinct values in each plane.
Bytes PlanarPicture(size_t w, size_t h)
{
    Bytes p(w * h * 3 / 2);
    for (size_t i = 0; i < w * h; ++i)
        p[i] = static_cast<BYTE>(i * 3);
    for (size_t i = 0; i < w * h / 4; ++i) {
        p[w * h + i] = static_cast<BYTE>(0x40 + i);
        p[w * h + w * h / 4 + i] = static_cast<BYTE>(0xC0 - i);
    }
    return p;
}

// The same picture as NV12 (interleaved chroma rows).
Bytes ToNV12(const Bytes& planar, size_t w, size_t h)
{
    Bytes out(planar.begin(), planar.begin() + static_cast<ptrdiff_t>(w * h));
    for (size_t i = 0; i < w * h / 4; ++i) {
        out.push_back(planar[w * h + i]);
        out.push_back(planar[w * h + w * h / 4 + i]);
    }
    return out;
}

Bytes Luma(const Bytes& picture, size_t w, size_t h) { return Bytes(picture.begin(), picture.begin() + w * h); }
Bytes Chroma(const Bytes& nv12, size_t w, size_t h) { return Bytes(nv12.begin() + w * h, nv12.end()); }

TEST(QsvEncoder, NV12PicturesSkipTheVpp)
{
    ScriptedMfx sdk;
    CQSVH264Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(MakeFourCC('N', 'V', '1', '2'), 1280, 720, 12);
    ASSERT_EQ(enc.Init(&in, 10000, 2000, 30, 300), 1);
    const CEncodingPipeline* pipeline = enc.Pipeline();
    EXPECT_FALSE(pipeline->HasVpp());
    EXPECT_EQ(sdk->Count("VppInit"), 0);
    const mfxVideoParam& par = sdk->encParams;
    EXPECT_EQ(par.mfx.FrameInfo.Width, 1280);
    EXPECT_EQ(par.mfx.FrameInfo.Height, 720);
    EXPECT_EQ(par.mfx.FrameInfo.CropW, 1280);
    EXPECT_EQ(par.mfx.FrameInfo.FourCC, static_cast<mfxU32>(MFX_FOURCC_NV12));
    EXPECT_EQ(par.mfx.TargetKbps, 2000);
    EXPECT_EQ(par.mfx.MaxKbps, 4000);
    EXPECT_EQ(par.mfx.GopPicSize, 300);
    EXPECT_EQ(par.mfx.GopRefDist, 1);
    EXPECT_EQ(par.mfx.CodecProfile, MFX_PROFILE_AVC_BASELINE);
    EXPECT_EQ(par.mfx.CodecLevel, MFX_LEVEL_AVC_31);
    EXPECT_EQ(par.mfx.RateControlMethod, MFX_RATECONTROL_CBR);
    EXPECT_EQ(par.IOPattern, MFX_IOPATTERN_IN_SYSTEM_MEMORY);
    ASSERT_EQ(par.NumExtParam, 1);
    const mfxU8* option = reinterpret_cast<const mfxU8*>(par.ExtParam[0]);
    const auto at = [option](size_t offset) { return static_cast<int>(option[offset] | option[offset + 1] << 8); };
    EXPECT_EQ(par.ExtParam[0]->BufferId, static_cast<mfxU32>(MFX_MAKEFOURCC('C', 'D', 'O', 'P')));
    EXPECT_EQ(par.ExtParam[0]->BufferSz, 64u);
    EXPECT_EQ(at(34), 0x20);
    EXPECT_EQ(at(36), 0x10);
    EXPECT_EQ(at(56), 0x20);
    ASSERT_EQ(pipeline->TaskPool().TaskCount(), 1u);
    EXPECT_EQ(pipeline->TaskPool().TaskBufferSize(0), 3686400u);

    const Bytes picture = ToNV12(PlanarPicture(1280, 720), 1280, 720);
    const BYTE* data = nullptr;
    DWORD size = 0;
    int key = 0;
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(sdk->encodedY, Luma(picture, 1280, 720));
    EXPECT_EQ(sdk->encodedUV, Chroma(picture, 1280, 720));

    // A second frame, then one asked to be a key frame.
    sdk->encodeSteps.push_back({MFX_ERR_NONE, 60});
    key = 0;
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    EXPECT_EQ(size, 60u);
    EXPECT_EQ(key, 0);
    key = 1;
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(sdk->ctrlFrameTypes, (std::vector<mfxU16>{0, 0, MFX_FRAMETYPE_I}));

    // A picture shorter than its header says is refused.
    EXPECT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size() - 1), &data, &size, &key), 0);
    enc.UnInit();
    EXPECT_EQ(sdk->openSessions, 0);
    EXPECT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 0);
}

TEST(QsvEncoder, PlanarPicturesGoThroughTheVpp)
{
    ScriptedMfx sdk;
    CQSVH264Encoder enc;
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, 640, 480, 12);
    // Frame rate 0 and bit rate -1: the defaults.
    ASSERT_EQ(enc.Init(&in, 10000, -1, 0, 60), 1);
    EXPECT_TRUE(enc.Pipeline()->HasVpp());
    EXPECT_EQ(enc.Params().dFrameRate, 15.0);
    EXPECT_EQ(enc.Params().nBitRate, 3231);
    EXPECT_EQ(sdk->encParams.mfx.FrameInfo.FrameRateExtN, 15u);
    EXPECT_EQ(sdk->encParams.mfx.FrameInfo.FrameRateExtD, 1u);
    EXPECT_EQ(sdk->encParams.mfx.TargetKbps, 3231);
    EXPECT_EQ(sdk->encParams.mfx.MaxKbps, 6462);
    const mfxVideoParam& vpp = sdk->vppParams;
    EXPECT_EQ(vpp.vpp.In.FourCC, static_cast<mfxU32>(MFX_FOURCC_YV12));
    EXPECT_EQ(vpp.vpp.Out.FourCC, static_cast<mfxU32>(MFX_FOURCC_NV12));
    EXPECT_EQ(vpp.IOPattern, MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY);
    ASSERT_EQ(vpp.NumExtParam, 1);
    const auto* doNotUse = reinterpret_cast<const mfxExtVPPDoNotUse*>(vpp.ExtParam[0]);
    EXPECT_EQ(doNotUse->Header.BufferId, static_cast<mfxU32>(MFX_EXTBUFF_VPP_DONOTUSE));
    ASSERT_EQ(doNotUse->NumAlg, 4u);
    EXPECT_EQ(doNotUse->AlgList[0], static_cast<mfxU32>(MFX_MAKEFOURCC('D', 'N', 'I', 'S')));
    EXPECT_EQ(doNotUse->AlgList[3], static_cast<mfxU32>(MFX_MAKEFOURCC('P', 'A', 'M', 'P')));

    // The encoder gets the picture converted: U and V interleaved in the order of the input's planes.
    const Bytes picture = PlanarPicture(640, 480);
    const BYTE* data = nullptr;
    DWORD size = 0;
    int key = 0;
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    EXPECT_EQ(sdk->Count("VppRunFrameAsync"), 1);
    EXPECT_EQ(sdk->encodedY, Luma(picture, 640, 480));
    EXPECT_EQ(sdk->encodedUV, Chroma(ToNV12(picture, 640, 480), 640, 480));

    // A busy device without a sync point is asked again; then a frame too big for the task's buffer
    // grows it to the encoder's buffer size.
    sdk->vppSteps.push_back({MFX_WRN_DEVICE_BUSY, false});
    sdk->encodeSteps.push_back({MFX_ERR_NONE, 4000 * 1000 - 10});
    ASSERT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 1);
    EXPECT_EQ(sdk->Count("VppRunFrameAsync"), 3);
    EXPECT_EQ(size, 4000u * 1000 - 10);
    EXPECT_EQ(enc.Pipeline()->TaskPool().TaskBufferSize(0), 4000u * 1000);

    // The encoder holding the frame back: no new frame, none reported.
    sdk->encodeSteps.push_back({MFX_ERR_MORE_DATA, 0, false});
    EXPECT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 0);
    // A failing encode call.
    sdk->encodeSteps.push_back({MFX_ERR_DEVICE_FAILED});
    EXPECT_EQ(enc.Encode(picture.data(), static_cast<DWORD>(picture.size()), &data, &size, &key), 0);
}

TEST(QsvEncoder, RateChangesPastFifteenPercentResetTheEncoder)
{
    ScriptedMfx sdk;
    CQSVH264Encoder enc;
    enc.SetRate(10000, 900, 0, 0); // not initialised: nothing
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_YV12, 320, 240, 12);
    ASSERT_EQ(enc.Init(&in, 10000, 500, 30, 90), 1);
    struct Step {
        int bitRate, frameRate, keyInterval;
        int resets;
        int kbps;
    };
    const Step steps[] = {
        {560, 0, 0, 0, 500},  // 60 x 100 / 560 = 10
        {600, 0, 0, 1, 600},  // 100 x 100 / 600 = 16
        {0, 30, 90, 1, 600},  // the same frame rate and interval
        {-5, 25, 0, 2, 600},  // a new frame rate
        {0, 0, 120, 3, 600},  // a new interval
    };
    for (const Step& s : steps) {
        enc.SetRate(10000, s.bitRate, s.frameRate, s.keyInterval);
        EXPECT_EQ(sdk->encodeResets, s.resets) << s.bitRate;
        EXPECT_EQ(enc.Params().nBitRate, s.kbps) << s.bitRate;
    }
    EXPECT_EQ(sdk->encParams.mfx.FrameInfo.FrameRateExtN, 25u);
    EXPECT_EQ(sdk->encParams.mfx.GopPicSize, 120);
    EXPECT_EQ(sdk->encParams.mfx.TargetKbps, 600);
}

TEST(QsvEncoder, OtherInputFormatsAndFailedSessions)
{
    ScriptedMfx sdk;
    CQSVH264Encoder enc;
    const BITMAPINFOHEADER rgb = MakeRGB24Header(320, 240);
    EXPECT_EQ(enc.Init(&rgb, 10000, 500, 30, 90), 0);
    sdk->initStatus = MFX_ERR_UNSUPPORTED;
    const BITMAPINFOHEADER nv12 = MakeVideoHeader(MakeFourCC('N', 'V', '1', '2'), 320, 240, 12);
    EXPECT_EQ(enc.Init(&nv12, 10000, 500, 30, 90), 0);
    EXPECT_EQ(enc.Pipeline() != nullptr, true);
    sdk->initStatus = MFX_ERR_NONE;
    ASSERT_EQ(enc.Init(&nv12, 10000, 500, 30, 90), 1);
}

TEST(EncodingPipeline, LoadFrameIntoWiderSurfaces)
{
    // A 176 x 144 picture into surfaces whose rows are 192 bytes.
    const size_t w = 176, h = 144, pitch = 192;
    const Bytes planar = PlanarPicture(w, h);
    const Bytes nv12 = ToNV12(planar, w, h);
    std::vector<mfxU8> memory(pitch * 160 * 3 / 2);
    mfxFrameSurface1 s{};
    s.Info.Width = 192;
    s.Info.Height = 160;
    s.Data.Pitch = pitch;
    s.Data.Y = memory.data();
    const auto rows = [&](const mfxU8* base, size_t count, size_t bytes, size_t stride) {
        Bytes out;
        for (size_t r = 0; r < count; ++r)
            out.insert(out.end(), base + r * stride, base + r * stride + bytes);
        return out;
    };

    s.Info.FourCC = MFX_FOURCC_NV12;
    s.Data.UV = memory.data() + pitch * 160;
    s.Data.V = s.Data.UV + 1;
    for (mfxU32 fourcc : {MFX_FOURCC_NV12, MFX_FOURCC_YV12}) {
        std::fill(memory.begin(), memory.end(), 0);
        const Bytes& input = fourcc == MFX_FOURCC_NV12 ? nv12 : planar;
        ASSERT_EQ(CEncodingPipeline::LoadFrame(&s, input.data(), w, fourcc, w, h), MFX_ERR_NONE);
        EXPECT_EQ(rows(s.Data.Y, h, w, pitch), Luma(nv12, w, h));
        EXPECT_EQ(rows(s.Data.UV, h / 2, w, pitch), Chroma(nv12, w, h)) << fourcc;
    }

    // Planar into planar: U and V planes of half the surface's pitch.
    s.Info.FourCC = MFX_FOURCC_YV12;
    s.Data.V = memory.data() + pitch * 160;
    s.Data.U = s.Data.V + (pitch / 2) * 80;
    ASSERT_EQ(CEncodingPipeline::LoadFrame(&s, planar.data(), w, MFX_FOURCC_YV12, w, h), MFX_ERR_NONE);
    EXPECT_EQ(rows(s.Data.U, h / 2, w / 2, pitch / 2), Bytes(planar.begin() + w * h, planar.begin() + w * h * 5 / 4));
    EXPECT_EQ(rows(s.Data.V, h / 2, w / 2, pitch / 2), Bytes(planar.begin() + w * h * 5 / 4, planar.end()));

    EXPECT_EQ(CEncodingPipeline::LoadFrame(&s, nv12.data(), w, MFX_FOURCC_NV12, w, h), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(CEncodingPipeline::LoadFrame(&s, planar.data(), w, MFX_FOURCC_YUY2, w, h), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(CEncodingPipeline::LoadFrame(&s, planar.data(), w, MFX_FOURCC_YV12, 200, h), MFX_ERR_UNSUPPORTED);
    s.Info.FourCC = MFX_FOURCC_RGB4;
    EXPECT_EQ(CEncodingPipeline::LoadFrame(&s, planar.data(), w, MFX_FOURCC_YV12, w, h), MFX_ERR_UNSUPPORTED);
}

TEST(EncodingPipeline, WriterAndTaskPool)
{
    CWriteBuff writer;
    mfxBitstream bs{};
    EXPECT_EQ(writer.WriteNextFrame(&bs), MFX_ERR_NOT_INITIALIZED);
    ASSERT_EQ(writer.Init(), MFX_ERR_NONE);
    EXPECT_EQ(writer.Init(), MFX_ERR_UNKNOWN);
    EXPECT_EQ(writer.GetLastFrame(nullptr, nullptr, nullptr), MFX_ERR_UNKNOWN);
    EXPECT_EQ(writer.WriteNextFrame(nullptr), MFX_ERR_NULL_PTR);
    mfxU8 buffer[16] = {};
    bs.Data = buffer;
    bs.DataOffset = 4;
    bs.DataLength = 7;
    bs.FrameType = 0xC1;
    ASSERT_EQ(writer.WriteNextFrame(&bs), MFX_ERR_NONE);
    EXPECT_EQ(bs.DataLength, 0u);
    mfxU16 type = 0;
    mfxU32 size = 0;
    const mfxU8* data = nullptr;
    ASSERT_EQ(writer.GetLastFrame(&type, &size, &data), MFX_ERR_NONE);
    EXPECT_EQ(type, 0xC1);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(data, buffer + 4);
    writer.Close();
    EXPECT_EQ(writer.FrameCount(), 0u);

    ScriptedMfx sdk;
    CEncTaskPool pool;
    EXPECT_EQ(pool.Init(nullptr, &writer, 1, 10), MFX_ERR_NULL_PTR);
    EXPECT_EQ(pool.Init(FakeSession(), &writer, 0, 10), MFX_ERR_NOT_FOUND);
    EXPECT_EQ(pool.SynchronizeFirstTask(), MFX_ERR_NOT_INITIALIZED);
    ASSERT_EQ(pool.Init(FakeSession(), &writer, 2, 10), MFX_ERR_NONE);
    EXPECT_EQ(pool.SynchronizeFirstTask(), MFX_ERR_NOT_FOUND);
    ASSERT_EQ(writer.Init(), MFX_ERR_NONE);
    sTask* a = nullptr;
    sTask* b = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&a), MFX_ERR_NONE);
    a->EncSyncP = FakeSync();
    ASSERT_EQ(pool.GetFreeTask(&b), MFX_ERR_NONE);
    EXPECT_NE(a, b);
    b->EncSyncP = FakeSync();
    // Both busy: the oldest is synchronised and handed to the writer.
    sTask* c = nullptr;
    ASSERT_EQ(pool.GetFreeTask(&c), MFX_ERR_NONE);
    EXPECT_EQ(c, a);
    EXPECT_EQ(writer.FrameCount(), 1u);
    c->EncSyncP = FakeSync();
    // An aborted frame waits for the VPP work it depended on.
    sdk->syncSteps = {MFX_ERR_ABORTED, MFX_ERR_NONE, MFX_ERR_NONE};
    b->DependentVppTasks = {FakeSync(), FakeSync()};
    EXPECT_EQ(pool.SynchronizeFirstTask(), MFX_ERR_ABORTED);
    EXPECT_TRUE(b->DependentVppTasks.empty());
}

} // namespace
