// The Media SDK helpers and the system-memory allocators.
#include "avsctrl/MSDK/common/MfxUtils.h"
#include "avsctrl/MSDK/common/SysMemAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MfxUtils, StatusTexts)
{
    const std::pair<mfxStatus, std::u16string> cases[] = {
        {MFX_ERR_NONE, u"no error or task has been completed"},
        {MFX_ERR_MORE_DATA, u"expect more data at input "},
        {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, u"incompatible video parameters "},
        {MFX_ERR_MORE_BITSTREAM, u"expect more bitstream buffers at output "},
        {MFX_WRN_IN_EXECUTION, u"the previous asynchronous operation is in execution "},
        {MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, u"incompatible video parameters "},
        {MFX_TASK_BUSY, u"task is waiting for resources "},
        {static_cast<mfxStatus>(-19), u"Unknown error"},
        {static_cast<mfxStatus>(10), u"Unknown error"},
        {static_cast<mfxStatus>(-10000), u"Unknown error"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(MfxStatusToString(status), text) << status;
}

TEST(MfxUtils, FrameRateFractions)
{
    struct Case {
        double rate;
        mfxU32 n, d;
    };
    const Case cases[] = {{30.0, 30, 1},         {29.97, 30000, 1001}, {12.5, 125000, 10000},
                          {15.00001, 15, 1},     {59.94, 60000, 1001}, {23.976, 24000, 1001},
                          {7.3, 73000, 10000}};
    for (const Case& c : cases) {
        mfxU32 n = 0, d = 0;
        ASSERT_EQ(ConvertFrameRate(c.rate, &n, &d), MFX_ERR_NONE);
        EXPECT_EQ(n, c.n) << c.rate;
        EXPECT_EQ(d, c.d) << c.rate;
    }
    mfxU32 n = 0;
    EXPECT_EQ(ConvertFrameRate(30, &n, nullptr), MFX_ERR_NULL_PTR);
}

TEST(MfxUtils, BitstreamBuffers)
{
    EXPECT_EQ(InitMfxBitstream(nullptr, 10), MFX_ERR_NULL_PTR);
    mfxBitstream bs{};
    EXPECT_EQ(InitMfxBitstream(&bs, 0), MFX_ERR_NOT_INITIALIZED);
    ASSERT_EQ(InitMfxBitstream(&bs, 8), MFX_ERR_NONE);
    EXPECT_EQ(bs.MaxLength, 8u);
    std::memcpy(bs.Data, "abcdefgh", 8);
    bs.DataOffset = 3;
    bs.DataLength = 4;
    // Not larger: refused, nothing moves.
    EXPECT_EQ(ExtendMfxBitstream(&bs, 8), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(bs.DataOffset, 3u);
    // Larger: the unread bytes move to the start of the new buffer.
    ASSERT_EQ(ExtendMfxBitstream(&bs, 20), MFX_ERR_NONE);
    EXPECT_EQ(bs.MaxLength, 20u);
    EXPECT_EQ(bs.DataOffset, 0u);
    EXPECT_EQ(bs.DataLength, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bs.Data), 4), "defg");
    EXPECT_EQ(ExtendMfxBitstream(nullptr, 40), MFX_ERR_NULL_PTR);
    WipeMfxBitstream(&bs);
    EXPECT_EQ(bs.Data, nullptr);
    EXPECT_EQ(bs.MaxLength, 0u);
}

TEST(MfxUtils, FreeSurfaceSearch)
{
    std::vector<mfxFrameSurface1> pool(3);
    pool[0].Data.Locked = 1;
    EXPECT_EQ(GetFreeSurfaceIndex(pool.data(), 3), 1);
    EXPECT_EQ(GetFreeSurface(pool.data(), 3), 1);
    pool[1].Data.Locked = 2;
    pool[2].Data.Locked = 1;
    EXPECT_EQ(GetFreeSurfaceIndex(pool.data(), 3), kNoFreeSurface);
    EXPECT_EQ(GetFreeSurfaceIndex(nullptr, 3), kNoFreeSurface);
    EXPECT_EQ(GetFreeSurface(nullptr, 3), kNoFreeSurface);
}

mfxFrameAllocRequest Request(mfxU32 fourcc, mfxU16 w, mfxU16 h, mfxU16 frames, mfxU16 type)
{
    mfxFrameAllocRequest r{};
    r.Info.FourCC = fourcc;
    r.Info.Width = w;
    r.Info.Height = h;
    r.Info.CropW = w;
    r.Info.CropH = h;
    r.NumFrameSuggested = frames;
    r.NumFrameMin = frames;
    r.Type = type;
    return r;
}

constexpr mfxU16 kDecoderFrames = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE;
constexpr mfxU16 kEncoderFrames = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_ENCODE;

TEST(SysMemAllocator, FrameSizesAndPlaneLayouts)
{
    SysMemFrameAllocator alloc;
    ASSERT_EQ(alloc.Init(nullptr), MFX_ERR_NONE);
    struct Case {
        mfxU32 fourcc;
        mfxU32 pitch;
        mfxU64 bytes;
        ptrdiff_t u, v; // from the picture start
    };
    // 640 x 360 is kept as 640 x 384.
    const Case cases[] = {
        {MFX_FOURCC_NV12, 640, 368640, 245760, 245761},
        {MFX_FOURCC_YV12, 640, 368640, 245760 + 320 * 192, 245760},
        {MFX_FOURCC_YUY2, 1280, 491520, 1, 3},
        {MFX_FOURCC_RGB3, 1920, 737280, 1, 0}, // G and B
        {MFX_FOURCC_RGB4, 2560, 983040, 1, 0},
    };
    for (const Case& c : cases) {
        mfxFrameAllocRequest req = Request(c.fourcc, 640, 360, 2, kEncoderFrames);
        EXPECT_EQ(SysMemFrameAllocator::FramePictureSize(req.Info), c.bytes);
        mfxFrameAllocResponse resp{};
        ASSERT_EQ(alloc.Alloc(alloc.pthis, &req, &resp), MFX_ERR_NONE);
        ASSERT_EQ(resp.NumFrameActual, 2);
        // The buffer holds the 96-byte frame header and the picture.
        const mfxU32* bufferHeader = static_cast<const mfxU32*>(resp.mids[0]);
        EXPECT_EQ(bufferHeader[0], static_cast<mfxU32>(MFX_MAKEFOURCC('B', 'U', 'F', 'F')));
        EXPECT_EQ(bufferHeader[1], c.bytes + 96);
        const mfxU8* frame = reinterpret_cast<const mfxU8*>(resp.mids[0]) + 32;
        EXPECT_EQ(std::memcmp(frame, "FRME", 4), 0);

        mfxFrameData d{};
        ASSERT_EQ(alloc.Lock(alloc.pthis, resp.mids[0], &d), MFX_ERR_NONE);
        EXPECT_EQ(d.Pitch, c.pitch);
        if (c.fourcc == MFX_FOURCC_RGB3 || c.fourcc == MFX_FOURCC_RGB4) {
            EXPECT_EQ(d.B, frame + 96);
            EXPECT_EQ(d.G - d.B, c.u);
            EXPECT_EQ(d.R - d.B, 2);
            EXPECT_EQ(d.A != nullptr, c.fourcc == MFX_FOURCC_RGB4);
        } else {
            EXPECT_EQ(d.Y, frame + 96);
            EXPECT_EQ(d.U - d.Y, c.u);
            EXPECT_EQ(d.V - d.Y, c.v);
        }
        ASSERT_EQ(alloc.Unlock(alloc.pthis, resp.mids[0], &d), MFX_ERR_NONE);
        EXPECT_EQ(d.Y, nullptr);
        EXPECT_EQ(d.Pitch, 0);
        EXPECT_EQ(alloc.Free(alloc.pthis, &resp), MFX_ERR_NONE);
    }
    mfxFrameAllocRequest other = Request(MFX_FOURCC_P010, 64, 64, 1, kEncoderFrames);
    mfxFrameAllocResponse resp{};
    EXPECT_EQ(alloc.AllocFrames(&other, &resp), MFX_ERR_UNSUPPORTED);
    mfxHDL handle = nullptr;
    EXPECT_EQ(alloc.GetFrameHDL(nullptr, &handle), MFX_ERR_UNSUPPORTED);
}

TEST(SysMemAllocator, RequestChecks)
{
    SysMemFrameAllocator alloc;
    ASSERT_EQ(alloc.Init(nullptr), MFX_ERR_NONE);
    mfxFrameAllocResponse resp{};
    mfxFrameAllocRequest none = Request(MFX_FOURCC_NV12, 64, 64, 0, kEncoderFrames);
    EXPECT_EQ(alloc.AllocFrames(&none, &resp), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(alloc.AllocFrames(nullptr, &resp), MFX_ERR_MEMORY_ALLOC);
    // Video memory, or no component: refused.
    mfxFrameAllocRequest video = Request(MFX_FOURCC_NV12, 64, 64, 1,
                                         MFX_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET | MFX_MEMTYPE_FROM_DECODE);
    EXPECT_EQ(alloc.AllocFrames(&video, &resp), MFX_ERR_UNSUPPORTED);
    mfxFrameAllocRequest noComponent = Request(MFX_FOURCC_NV12, 64, 64, 1, MFX_MEMTYPE_SYSTEM_MEMORY);
    EXPECT_EQ(alloc.AllocFrames(&noComponent, &resp), MFX_ERR_UNSUPPORTED);
    // Freeing what was never handed out.
    EXPECT_EQ(alloc.FreeFrames(nullptr), MFX_ERR_INVALID_HANDLE);
    mfxMemId stray[1] = {reinterpret_cast<mfxMemId>(0x10)};
    mfxFrameAllocResponse unknown{};
    unknown.mids = stray;
    unknown.NumFrameActual = 1;
    EXPECT_EQ(alloc.FreeFrames(&unknown), MFX_ERR_INVALID_HANDLE);
    // A record without its object.
    mfxFrameAllocator bare = alloc;
    bare.pthis = nullptr;
    mfxFrameAllocRequest ok = Request(MFX_FOURCC_NV12, 64, 64, 1, kEncoderFrames);
    EXPECT_EQ(bare.Alloc(bare.pthis, &ok, &resp), MFX_ERR_MEMORY_ALLOC);
    // Parameters of another kind.
    SysMemFrameAllocator second;
    mfxAllocatorParams plain;
    EXPECT_EQ(second.Init(&plain), MFX_ERR_NOT_INITIALIZED);
    mfxFrameAllocRequest beforeInit = Request(MFX_FOURCC_NV12, 64, 64, 1, kEncoderFrames);
    EXPECT_EQ(second.AllocFrames(&beforeInit, &resp), MFX_ERR_NOT_INITIALIZED);
}

TEST(SysMemAllocator, DecoderFramesAreSharedByReference)
{
    SysMemFrameAllocator alloc;
    ASSERT_EQ(alloc.Init(nullptr), MFX_ERR_NONE);
    mfxFrameAllocRequest req = Request(MFX_FOURCC_NV12, 64, 64, 3, kDecoderFrames);
    mfxFrameAllocResponse first{}, second{}, third{};
    ASSERT_EQ(alloc.AllocFrames(&req, &first), MFX_ERR_NONE);
    ASSERT_EQ(alloc.AllocFrames(&req, &second), MFX_ERR_NONE);
    EXPECT_EQ(second.mids, first.mids);
    mfxFrameAllocRequest more = Request(MFX_FOURCC_NV12, 64, 64, 4, kDecoderFrames);
    EXPECT_EQ(alloc.AllocFrames(&more, &third), MFX_ERR_MEMORY_ALLOC);
    // The first free keeps the frames for the other user.
    ASSERT_EQ(alloc.FreeFrames(&first), MFX_ERR_NONE);
    mfxFrameData d{};
    EXPECT_EQ(alloc.LockFrame(second.mids[2], &d), MFX_ERR_NONE);
    ASSERT_EQ(alloc.FreeFrames(&second), MFX_ERR_NONE);
    // Released: a new request allocates afresh.
    ASSERT_EQ(alloc.AllocFrames(&more, &third), MFX_ERR_NONE);
    EXPECT_EQ(third.NumFrameActual, 4);
    alloc.Close(); // releases what is still out
}

// A buffer allocator that runs out after a number of buffers.
class LimitedBuffers : public SysMemBufferAllocator {
public:
    explicit LimitedBuffers(int left) : m_left(left) {}
    mfxStatus AllocBuffer(mfxU32 nbytes, mfxU16 type, mfxMemId* mid) override
    {
        if (m_left-- <= 0)
            return MFX_ERR_MEMORY_ALLOC;
        ++live;
        return SysMemBufferAllocator::AllocBuffer(nbytes, type, mid);
    }
    mfxStatus FreeBuffer(mfxMemId mid) override
    {
        --live;
        return SysMemBufferAllocator::FreeBuffer(mid);
    }
    int live = 0;

private:
    int m_left;
};

TEST(SysMemAllocator, CallersBufferAllocatorAndShortAllocations)
{
    LimitedBuffers buffers(3);
    SysMemAllocatorParams params;
    params.pBufferAllocator = &buffers;
    {
        SysMemFrameAllocator alloc;
        ASSERT_EQ(alloc.Init(&params), MFX_ERR_NONE);
        // Five wanted, at least four needed, three made: nothing is kept.
        mfxFrameAllocRequest req = Request(MFX_FOURCC_NV12, 64, 64, 5, kEncoderFrames);
        req.NumFrameMin = 4;
        mfxFrameAllocResponse resp{};
        EXPECT_EQ(alloc.AllocFrames(&req, &resp), MFX_ERR_MEMORY_ALLOC);
        EXPECT_EQ(buffers.live, 0);
    }
    LimitedBuffers some(3);
    params.pBufferAllocator = &some;
    SysMemFrameAllocator alloc;
    ASSERT_EQ(alloc.Init(&params), MFX_ERR_NONE);
    // Five wanted, two needed: the three that could be made are handed out.
    mfxFrameAllocRequest req = Request(MFX_FOURCC_NV12, 64, 64, 5, kEncoderFrames);
    req.NumFrameMin = 2;
    mfxFrameAllocResponse resp{};
    ASSERT_EQ(alloc.AllocFrames(&req, &resp), MFX_ERR_NONE);
    EXPECT_EQ(resp.NumFrameActual, 3);
    ASSERT_EQ(alloc.FreeFrames(&resp), MFX_ERR_NONE);
    EXPECT_EQ(some.live, 0);
}

TEST(SysMemBufferAllocator, HeadersGuardEveryCall)
{
    SysMemBufferAllocator buffers;
    mfxMemId mid = nullptr;
    EXPECT_EQ(buffers.AllocBuffer(16, MFX_MEMTYPE_FROM_ENCODE, &mid), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(buffers.AllocBuffer(16, MFX_MEMTYPE_SYSTEM_MEMORY, nullptr), MFX_ERR_NULL_PTR);
    ASSERT_EQ(buffers.Alloc(buffers.pthis, 16, MFX_MEMTYPE_SYSTEM_MEMORY, &mid), MFX_ERR_NONE);
    mfxU8* p = nullptr;
    ASSERT_EQ(buffers.LockBuffer(mid, &p), MFX_ERR_NONE);
    EXPECT_EQ(p, static_cast<mfxU8*>(mid) + 32);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(buffers.LockBuffer(mid, nullptr), MFX_ERR_NULL_PTR);
    EXPECT_EQ(buffers.UnlockBuffer(mid), MFX_ERR_NONE);

    // Another header: refused, the pointer left as it was.
    alignas(8) mfxU8 foreign[64] = {'B', 'U', 'F', 'X'};
    mfxU8* untouched = foreign;
    EXPECT_EQ(buffers.LockBuffer(foreign, &untouched), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(untouched, foreign);
    EXPECT_EQ(buffers.UnlockBuffer(foreign), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(buffers.FreeBuffer(foreign), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(buffers.LockBuffer(nullptr, &untouched), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(buffers.Free(buffers.pthis, mid), MFX_ERR_NONE);

    // A frame id whose buffer carries no frame header.
    SysMemAllocatorParams params;
    params.pBufferAllocator = &buffers;
    SysMemFrameAllocator frames;
    ASSERT_EQ(frames.Init(&params), MFX_ERR_NONE);
    ASSERT_EQ(buffers.AllocBuffer(128, MFX_MEMTYPE_SYSTEM_MEMORY, &mid), MFX_ERR_NONE);
    mfxFrameData d{};
    EXPECT_EQ(frames.LockFrame(mid, &d), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(frames.LockFrame(mid, nullptr), MFX_ERR_NULL_PTR);
    EXPECT_EQ(buffers.FreeBuffer(mid), MFX_ERR_NONE);
}

} // namespace
