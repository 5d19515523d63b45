// Video through the media manager: picture headers, the camera control and encoded frames of the send
// path, and a render's release rule (queue length, lip sync, key-frame wait, incomplete frames) with
// VP8 that ffmpeg coded decoded back to ffmpeg's own pictures.
#include "avsctrl/tests/LossyVideoLink.h"
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "avsctrl/VideoRender.h"

#include <cmath>
#include <fstream>
#include <thread>

using namespace mediamgr_tests;

namespace {

constexpr DWORD kVP80 = MakeFourCC('V', 'P', '8', '0');

// ---- Picture headers ------------------------------------------------------------------------------

TEST(VideoHeaderTest, TypeFromHeader)
{
    struct Case {
        DWORD compression;
        WORD bits;
        int type;
    };
    const Case cases[] = {
        {kVP80, 0, 11},          {kFourCC_H264, 0, 1},  {BI_RGB, 16, -1}, {BI_RGB, 24, 8},
        {BI_RGB, 32, 9},         {kFourCC_I420, 12, 7}, {MakeFourCC('I', 'Y', 'U', 'V'), 12, 7},
        {kFourCC_YUY2, 16, 5},   {kFourCC_UYVY, 16, 10}, {MakeFourCC('N', 'V', '1', '2'), 12, 6},
        {kFourCC_YV12, 12, 4},   {MakeFourCC('V', 'P', '6', '2'), 0, 2}, {MakeFourCC('V', 'P', '7', '1'), 0, 3},
        {MakeFourCC('M', 'J', 'P', 'G'), 24, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetVideoTypeFromHeader(MakeVideoHeader(c.compression, 640, 480, c.bits)), c.type) << c.compression;
}

TEST(VideoHeaderTest, OutputFormatHeaderBitsAndRows)
{
    struct Case {
        DWORD fourcc;
        LONG width, height;
        WORD bits;
        DWORD image;
    };
    const Case cases[] = {
        {kFourCC_YUY2, 640, 480, 16, 640 * 2 * 480},
        {kFourCC_UYVY, 176, 144, 16, 176 * 2 * 144},
        {kFourCC_I420, 640, 480, 12, 960 * 480},
        {kFourCC_I420, 90, 64, 12, 136 * 64}, // (90 x 12 + 7) / 8 = 135, up to 136
        {kFourCC_YV12, 352, -288, 12, 528 * 288},
        {MakeFourCC('N', 'V', '1', '2'), 80, 64, 12, 120 * 64},
        {MakeFourCC('M', 'J', 'P', 'G'), 90, 64, 0, 272 * 64}, // counted as 24 bits: 270 up to 272
    };
    for (const Case& c : cases) {
        const BITMAPINFOHEADER h = BuildOutputFormatHeader(c.fourcc, 0, c.width, c.height);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biCompression, c.fourcc);
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biBitCount, c.bits) << c.fourcc;
        EXPECT_EQ(h.biSizeImage, c.image) << c.fourcc << " " << c.width;
    }
}

// ---- Release rule ---------------------------------------------------------------------------------

constexpr WORD kPathStream = 21;
constexpr int kPathFormat = 3; // 352 x 288

// One packet of a frame; the payload is `size` bytes of `fill`.
CObjPtr<CAvsMsg_VIDEO_STREAM> Packet(WORD frame, DWORD timestamp, BYTE flags, BYTE index, bool last, int codec = enVC_ON2VP6,
                                     DWORD size = 4, BYTE fill = 0x5A, WORD format = kPathFormat)
{
    CObjPtr<CAvsMsg_VIDEO_STREAM> p = new CAvsMsg_VIDEO_STREAM2;
    p->m_wStreamId = kPathStream;
    p->m_bCodecId = BYTE(codec);
    p->m_dwTimestamp = timestamp;
    p->m_bFrameFlags = flags;
    p->m_bFragmentIndex = index;
    p->m_bLastFragment = last ? 1 : 0;
    p->m_wFrameAttr = format;
    p->m_wFrameNum = frame;
    std::vector<BYTE> data(size, fill);
    p->m_payload.Write(data.data(), size);
    return p;
}

// A render of a remote source with VP6 (pass-through) frames.
CObjPtr<CVideoRender> StartedRender()
{
    CObjPtr<CVideoRender> r = new CVideoRender(77, false, true);
    EXPECT_TRUE(r->StartRender(kPathFormat, kPathStream, 5, enVC_VP8, nullptr, {kFourCC_I420}));
    return r;
}

// Adds whole one-packet frames: frame number i at `start` + i x `step` ms.
void AddFrames(CVideoRender& r, WORD first, int count, DWORD start, DWORD step, BYTE flags = 0x11)
{
    for (int i = 0; i < count; ++i)
        r.AddPacket(Packet(WORD(first + i), start + DWORD(i) * step, flags, 0, true).Get(), false);
}

// Frame numbers released by repeated Process calls until one gives nothing.
std::vector<DWORD> Drain(CVideoRender& r, LONGLONG now, LONGLONG clock, LONGLONG update)
{
    std::vector<DWORD> out;
    for (;;) {
        CObjPtr<CVideoFrame> coded;
        CObjPtr<CVideoFrame> decoded = r.Process(now, clock, update, coded);
        if (!coded)
            return out;
        EXPECT_EQ(decoded.Get(), coded.Get()); // VP6 frames pass through
        out.push_back(coded->m_dwFrameId);
    }
}

TEST(VideoRenderTest, TargetQueueLength)
{
    struct Case {
        size_t frames;
        uint64_t oldest, newest;
        int target;
    };
    const Case cases[] = {
        {0, 0, 0, 3},       {1, 100, 100, 3},  {4, 500, 500, 3}, // no time between them
        {5, 0, 200, 6},     // 4 x 1,000 / 200 = 20 fps: 6
        {6, 0, 240, 6},     // 5,000 / 240 = 20
        {2, 0, 1000, 2},    // 1 fps: at least 2
        {31, 0, 1000, 9},   // 30 fps
        {11, 0, 400, 8},    // 25 fps: 7.5 up to 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVideoRender::TargetQueueLength(c.frames, c.oldest, c.newest), c.target) << c.frames << " " << c.newest;
}

// Five frames over 200 ms want six queued; a sixth 40 ms later lets the front go, and the target
// goes with the queue.
TEST(VideoRenderTest, FiveFramesOver200msWaitForASixth)
{
    CObjPtr<CVideoRender> r = StartedRender();
    AddFrames(*r, 1, 5, 1000, 50);
    EXPECT_EQ(r->GetTargetQueueLength(), 6);
    EXPECT_TRUE(Drain(*r, 0, -1, -1).empty());
    r->AddPacket(Packet(6, 1240, 0x11, 0, true).Get(), false);
    EXPECT_EQ(r->GetTargetQueueLength(), 6);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{1}));
    // The target follows the queue: the five left span 190 ms (21 fps), and an emptied queue has none.
    EXPECT_EQ(r->GetTargetQueueLength(), 7);
    r->StopRender();
    EXPECT_EQ(r->GetTargetQueueLength(), 3);
}

// T = timestamp - now - clock + update; released while T < 20. The clock -1 (no stamp) releases at once.
TEST(VideoRenderTest, LipSyncReleasesBelow20ms)
{
    struct Case {
        LONGLONG ahead; // T of the front frame
        bool noClock;
        bool released;
    };
    const Case cases[] = {{19, false, true}, {20, false, false}, {-500, false, true}, {5000, true, true}, {0, false, true}};
    for (const Case& c : cases) {
        CObjPtr<CVideoRender> r = StartedRender();
        AddFrames(*r, 1, 4, 10000, 100); // 10 fps: target 3
        const LONGLONG now = 777, update = 700;
        // The sound heard now was captured at clock + (now - update); the front frame is T ahead of it.
        const LONGLONG clock = c.noClock ? -1 : 10000 - c.ahead - (now - update);
        CObjPtr<CVideoFrame> coded;
        r->Process(now, clock, update, coded);
        EXPECT_EQ(coded != nullptr, c.released) << c.ahead;
        if (coded) {
            EXPECT_EQ(coded->m_dwFrameId, 1u);
        }
    }
}

// A stub clock-stamp feed: the audio play time advances 10 ms a step on a virtual clock; each frame
// comes out at the first step where it is less than 20 ms ahead of the sound.
TEST(VideoRenderTest, FramesFollowTheAudioClock)
{
    CObjPtr<CVideoRender> r = StartedRender();
    AddFrames(*r, 1, 8, 5000, 100);
    CObjPtr<CTimeSync> sync = new CTimeSync(5, 3);
    sync->Update(1000, 5000); // stream time 1,000 was captured at 5,000 on the sender's clock
    std::vector<std::pair<DWORD, LONGLONG>> released; // frame, clock of the sound at release
    for (LONGLONG play = 900; play <= 1600; play += 10) {
        const LONGLONG now = 20000 + (play - 1000); // local ms; the speaker was filled just now
        const LONGLONG clock = sync->ToClock(play);
        for (DWORD f : Drain(*r, now, clock, now))
            released.emplace_back(f, clock);
    }
    // 8 frames at 10 fps: a queue of 3 is enough, so 6 come out, each at the first step within 20 ms.
    ASSERT_EQ(released.size(), 6u);
    for (size_t i = 0; i < released.size(); ++i) {
        EXPECT_EQ(released[i].first, DWORD(i + 1));
        const LONGLONG ahead = 5000 + LONGLONG(i) * 100 - released[i].second;
        EXPECT_LT(ahead, 20);
        EXPECT_GE(ahead, 10);
    }
}

// After a start non-key frames are dropped until a key frame; a frame stamped like the last released
// one still goes; an older one is dropped.
TEST(VideoRenderTest, WaitsForKeyFrameAndNeverGoesBack)
{
    CObjPtr<CVideoRender> r = StartedRender();
    AddFrames(*r, 1, 2, 1000, 100, 0x10); // not key
    AddFrames(*r, 3, 1, 1200, 100, 0x11); // key
    AddFrames(*r, 4, 1, 1200, 100, 0x10); // same capture time
    AddFrames(*r, 5, 3, 1300, 100, 0x10);
    EXPECT_TRUE(r->IsWaitingForKey());
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{3, 4, 5}));
    EXPECT_FALSE(r->IsWaitingForKey());
    // A key frame older than the last released one is dropped all the same.
    AddFrames(*r, 20, 1, 1250, 100, 0x11);
    AddFrames(*r, 21, 2, 1600, 100, 0x10);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{6, 7}));

    // Restarting waits again.
    r->StopRender();
    ASSERT_TRUE(r->StartRender(kPathFormat, kPathStream, 5, enVC_VP8, nullptr, {}));
    AddFrames(*r, 10, 4, 2000, 100, 0x10);
    EXPECT_TRUE(Drain(*r, 0, -1, -1).empty());
    EXPECT_EQ(r->QueuedFrames(), 2u); // two went for want of a key frame; two wait for more
}

// An incomplete front frame stays while its successor is not due, and for the grace after (its group's
// check packets may still rebuild it); its source is asked for a key frame as soon as the successor is
// due. Once the successor is overdue by the grace the front goes ("Not full and old.") and the render
// waits for a key frame: a successor that is not one goes too. Without a clock the front goes once the
// queue is longer than the target.
TEST(VideoRenderTest, IncompleteFrontWaitsOutTheGraceThenWaitsForAKeyFrame)
{
    constexpr LONGLONG kGrace = CVideoRender::kIncompleteGraceMs;
    struct Case {
        const char* name;
        LONGLONG secondAhead; // T of the second frame; -100000 marks "no clock"
        BYTE flags;           // of the frames after the front
        std::vector<DWORD> released;
        bool keyWanted;
        size_t queued;
        DWORD spoiled; // frames given up, as the quality control counts them for the source
    };
    const Case cases[] = {
        {"successor not due", 1, 0x11, {}, false, 4, 0},
        {"successor due", 0, 0x11, {}, true, 4, 0},
        {"successor overdue within the grace", 1 - kGrace, 0x11, {}, true, 4, 0},
        {"successor overdue by the grace, a key frame", -kGrace, 0x11, {2}, true, 2, 1},
        {"successor overdue by the grace, no key frame", -kGrace, 0x10, {}, true, 2, 2},
        {"no clock", -100000, 0x11, {2}, true, 2, 1},
    };
    for (const Case& c : cases) {
        CObjPtr<CVideoRender> r = StartedRender();
        r->AddPacket(Packet(1, 1000, 0x11, 0, false).Get(), false); // its last fragment is missing
        AddFrames(*r, 2, 3, 1100, 100, c.flags); // target 3; the front is incomplete
        const bool noClock = c.secondAhead == -100000;
        const LONGLONG now = 50, update = 50;
        const LONGLONG clock = noClock ? -1 : 1100 - c.secondAhead;
        CObjPtr<CVideoFrame> coded;
        r->Process(now, clock, update, coded);
        std::vector<DWORD> got;
        if (coded)
            got.push_back(coded->m_dwFrameId);
        EXPECT_EQ(got, c.released) << c.name;
        EXPECT_EQ(r->QueuedFrames(), c.queued) << c.name;
        EXPECT_EQ(r->TakeKeyFrameWanted(), c.keyWanted) << c.name;
        EXPECT_FALSE(r->TakeKeyFrameWanted()) << c.name << ": taken";
        DWORD shown = 0, spoiled = 0;
        r->TakePictureCounts(shown, spoiled);
        EXPECT_EQ(shown, DWORD(got.size())) << c.name;
        EXPECT_EQ(spoiled, c.spoiled) << c.name;
        r->TakePictureCounts(shown, spoiled);
        EXPECT_EQ(shown + spoiled, 0u) << c.name << ": taken";
    }
    // Without a clock the incomplete front stays while the queue holds no more than the target.
    CObjPtr<CVideoRender> r = StartedRender();
    r->AddPacket(Packet(1, 1000, 0x11, 0, false).Get(), false);
    AddFrames(*r, 2, 2, 1100, 100); // three frames at 10 fps: target 3
    EXPECT_TRUE(Drain(*r, 0, -1, -1).empty());
    EXPECT_EQ(r->QueuedFrames(), 3u);
    EXPECT_FALSE(r->TakeKeyFrameWanted());
}

// A frame whose predecessor never arrived (no packet of it came) decodes over a picture this side never
// had: it goes, the render waits for a key frame and wants one; the frames while it waits go and keep
// wanting one; the key frame restarts the pictures. A stream announced again as it runs (the answer to
// a key-frame request) keeps what is queued.
TEST(VideoRenderTest, AFrameAfterAMissingOneWaitsForAKeyFrame)
{
    CObjPtr<CVideoRender> r = StartedRender();
    AddFrames(*r, 1, 2, 1000, 100, 0x11);
    AddFrames(*r, 3, 2, 1200, 100, 0x10);
    // 10 a second: a queue of 3 is held.
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{1, 2}));
    EXPECT_FALSE(r->TakeKeyFrameWanted());
    AddFrames(*r, 6, 2, 1500, 100, 0x10); // frame 5 lost whole
    AddFrames(*r, 8, 2, 1700, 100, 0x10);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{3, 4}));
    EXPECT_TRUE(r->IsWaitingForKey());
    EXPECT_TRUE(r->TakeKeyFrameWanted());
    EXPECT_EQ(r->QueuedFrames(), 2u); // 6 and 7 went
    AddFrames(*r, 10, 1, 1900, 100, 0x10);
    EXPECT_TRUE(Drain(*r, 0, -1, -1).empty());
    EXPECT_TRUE(r->TakeKeyFrameWanted()) << "still waiting";
    EXPECT_EQ(r->QueuedFrames(), 2u);
    // The stream announced again with the same parameters: the queue stays.
    ASSERT_TRUE(r->StartRender(kPathFormat, kPathStream, 5, enVC_VP8, nullptr, {kFourCC_I420}));
    EXPECT_EQ(r->QueuedFrames(), 2u);
    AddFrames(*r, 11, 1, 2000, 100, 0x11);
    AddFrames(*r, 12, 3, 2100, 100, 0x10);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{11, 12}));
    EXPECT_FALSE(r->IsWaitingForKey());
    EXPECT_TRUE(r->TakeKeyFrameWanted()) << "9 and 10 went before the key frame";
    AddFrames(*r, 15, 2, 2400, 100, 0x10);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{13, 14}));
    EXPECT_FALSE(r->TakeKeyFrameWanted());
    // Announced with another format, it starts over.
    ASSERT_TRUE(r->StartRender(kPathFormat + 1, kPathStream, 5, enVC_VP8, nullptr, {kFourCC_I420}));
    EXPECT_EQ(r->QueuedFrames(), 0u);
    EXPECT_TRUE(r->IsWaitingForKey());
}

// A frame of another format is dropped; restored packets complete a queued frame but start none.
TEST(VideoRenderTest, OtherFormatsDropAndRestoredPacketsOnlyComplete)
{
    CObjPtr<CVideoRender> r = StartedRender();
    r->AddPacket(Packet(1, 1000, 0x11, 0, true, enVC_ON2VP6, 4, 0x5A, 4).Get(), false); // format 4
    r->AddPacket(Packet(2, 1100, 0x11, 0, false).Get(), false);
    r->AddPacket(Packet(9, 1150, 0x11, 0, true).Get(), true); // restored, no frame 9 queued: ignored
    AddFrames(*r, 3, 2, 1200, 100);
    EXPECT_EQ(r->QueuedFrames(), 4u);
    r->AddPacket(Packet(2, 1100, 0x11, 1, true).Get(), true); // restored: frame 2 complete
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{2}));
}

// A stopped render takes no packets and releases nothing.
TEST(VideoRenderTest, StoppedRenderIgnoresPackets)
{
    CObjPtr<CVideoRender> r = StartedRender();
    r->StopRender();
    AddFrames(*r, 1, 5, 1000, 100);
    EXPECT_EQ(r->QueuedFrames(), 0u);
    EXPECT_TRUE(Drain(*r, 0, -1, -1).empty());
    CObjPtr<CVideoRender> bad = new CVideoRender(1, false, true);
    EXPECT_FALSE(bad->StartRender(-1, kPathStream, 0, 11, nullptr, {}));
    EXPECT_FALSE(bad->StartRender(kPathFormat, 0, 0, 11, nullptr, {}));
}

// ---- Decoding -------------------------------------------------------------------------------------

// VP6 and raw frames pass unchanged when their size fits their format (the type and the format index
// come from the wire): a raw picture has exactly its bytes, a VP6 frame at least one and no more
// than a raw picture of 32 bits a pixel. H.264 or VP8 that does not decode gives no picture.
TEST(VideoRenderTest, DecodeByType)
{
    CObjPtr<CVideoRender> r = new CVideoRender(1, false, true);
    ASSERT_TRUE(r->StartRender(kPathFormat, kPathStream, 0, 11, nullptr, {MakeFourCC('M', 'J', 'P', 'G'), kFourCC_I420}));
    constexpr DWORD kPixels = 352 * 288;
    struct Case {
        int type;
        DWORD size;
        int format;
        bool passes;
    };
    const Case cases[] = {
        {enVC_ON2VP6, 8, kPathFormat, true},
        {enVC_ON2VP6, kPixels * 4, kPathFormat, true},
        {enVC_ON2VP6, kPixels * 4 + 1, kPathFormat, false},
        {enVC_ON2VP6, 8, 99, false}, // no such format
        {enVC_I420, kPixels * 3 / 2, kPathFormat, true},
        {enVC_I420, 8, kPathFormat, false},
        {enVC_I420, kPixels * 3 / 2, 0, false}, // 80 x 64 is far smaller
        {enVC_YUY2, kPixels * 2, kPathFormat, true},
        {enVC_YUY2, kPixels * 2 - 1, kPathFormat, false},
        {enVC_RGB24, kPixels * 3, kPathFormat, true},
        {enVC_RGB32, kPixels * 3, kPathFormat, false},
        {12, 8, kPathFormat, false}, // no such type
        {enVC_VP8, 8, kPathFormat, false},
        {enVC_H264, 8, kPathFormat, false},
    };
    for (const Case& c : cases) {
        CObjPtr<CVideoFrame> f = new CVideoFrame;
        f->m_nType = c.type;
        f->SetFormat(c.format);
        const std::vector<BYTE> bytes(c.size, 0x33);
        f->Append(bytes.data(), DWORD(bytes.size()));
        CObjPtr<CVideoFrame> out = r->Decode(f.Get());
        EXPECT_EQ(out.Get() == f.Get(), c.passes) << c.type << " " << c.size;
        if (!c.passes) {
            EXPECT_FALSE(out) << c.type << " " << c.size;
        }
    }
}

// A raw frame whose size does not fit its format never leaves the render, not even as the coded
// frame; the frames after it do.
TEST(VideoRenderTest, RawFramesOfTheWrongSizeAreDropped)
{
    CObjPtr<CVideoRender> r = StartedRender();
    r->AddPacket(Packet(1, 10000, 0x11, 0, true, enVC_I420, 1000).Get(), false); // 352 x 288 needs 152,064
    AddFrames(*r, 2, 4, 10100, 100);
    EXPECT_EQ(Drain(*r, 0, -1, -1), (std::vector<DWORD>{2, 3}));
}

// The frames of an IVF file.
std::vector<std::vector<BYTE>> ReadIvf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<BYTE>> frames;
    if (all.size() < 32)
        return frames;
    size_t at = 32;
    while (at + 12 <= all.size()) {
        const size_t len = size_t(all[at]) | size_t(all[at + 1]) << 8 | size_t(all[at + 2]) << 16 | size_t(all[at + 3]) << 24;
        at += 12;
        if (at + len > all.size())
            break;
        frames.emplace_back(all.begin() + long(at), all.begin() + long(at + len));
        at += len;
    }
    return frames;
}

double Psnr(const BYTE* a, const BYTE* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

// The access units of an H.264 stream whose encoder wrote a delimiter (NAL type 9) before each.
std::vector<std::vector<BYTE>> ReadAnnexB(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < all.size(); ++i)
        if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 0 && all[i + 3] == 1 && (all[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<std::vector<BYTE>> frames;
    for (size_t k = 0; k < starts.size(); ++k)
        frames.emplace_back(all.begin() + long(starts[k]), k + 1 < starts.size() ? all.begin() + long(starts[k + 1]) : all.end());
    return frames;
}

bool IsKeyFrame(int codec, const std::vector<BYTE>& f)
{
    if (codec == enVC_VP8)
        return !f.empty() && (f[0] & 1) == 0;
    for (size_t i = 0; i + 3 < f.size(); ++i)
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && (f[i + 3] & 0x1F) == 5)
            return true; // an IDR slice
    return false;
}

struct CodedClip {
    const char* name;
    int codec;
    const char* encoder; // ffmpeg's output options
    const char* file;
};

class FfmpegClipTest : public ::testing::TestWithParam<CodedClip> {};

// A clip ffmpeg coded, cut into stream packets as a sender cuts it, comes out of the render as the
// pictures ffmpeg itself decodes; a frame that lost a packet is given up and the rest still arrive.
TEST_P(FfmpegClipTest, DecodesToFfmpegsPictures)
{
    const CodedClip& clip = GetParam();
    testsupport::TempFolder dir{"velmo-video-render"};
    const std::string coded = dir.Path() + "/" + clip.file, yuv = dir.Path() + "/clip.yuv";
    auto made = testsupport::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=15 -frames:v 30 " +
                                      std::string(clip.encoder) + " '" + coded + "' && ffmpeg -v error -y -i '" +
                                      coded + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::vector<BYTE>> frames = clip.codec == enVC_VP8 ? ReadIvf(coded) : ReadAnnexB(coded);
    ASSERT_EQ(frames.size(), 30u);
    ASSERT_TRUE(IsKeyFrame(clip.codec, frames[0]));
    std::ifstream ref(yuv, std::ios::binary);
    std::vector<BYTE> reference((std::istreambuf_iterator<char>(ref)), std::istreambuf_iterator<char>());
    const size_t picture = 352 * 288 * 3 / 2;
    ASSERT_EQ(reference.size(), picture * 30);

    CObjPtr<CVideoRender> r = new CVideoRender(9, false, true);
    ASSERT_TRUE(r->StartRender(kPathFormat, kPathStream, 0, DWORD(clip.codec), nullptr, {kFourCC_I420}));
    constexpr DWORD kFragment = 500;
    const WORD lostFrame = 29; // the last frame, so that no later frame refers to it
    std::vector<std::pair<DWORD, double>> got;
    const auto drain = [&] {
        for (;;) {
            CObjPtr<CVideoFrame> coded;
            CObjPtr<CVideoFrame> decoded = r->Process(0, -1, -1, coded);
            if (!coded)
                return;
            if (coded->m_dwFrameId >= frames.size())
                continue; // the raw frames that push the last ones out
            ASSERT_TRUE(decoded) << coded->m_dwFrameId;
            EXPECT_EQ(decoded->m_nType, enVC_I420);
            EXPECT_EQ(decoded->m_nFormat, kPathFormat);
            ASSERT_EQ(decoded->m_dwSize, picture);
            got.emplace_back(coded->m_dwFrameId,
                             Psnr(decoded->m_pData, reference.data() + picture * coded->m_dwFrameId, picture));
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<BYTE>& f = frames[i];
        const BYTE flags = BYTE(0x10 | (IsKeyFrame(clip.codec, f) ? FF_KEY_FRAME : 0));
        const size_t count = (f.size() + kFragment - 1) / kFragment;
        for (size_t k = 0; k < count; ++k) {
            if (i == lostFrame && k == 0)
                continue;
            const DWORD len = DWORD(std::min<size_t>(kFragment, f.size() - k * kFragment));
            CObjPtr<CAvsMsg_VIDEO_STREAM> p = Packet(WORD(i), DWORD(1000 + i * 66), flags, BYTE(k), k + 1 == count,
                                                     clip.codec, 0);
            ASSERT_TRUE(p->m_payload.Write(f.data() + k * kFragment, len));
            r->AddPacket(p.Get(), false);
        }
        drain();
    }
    // The queue keeps about 300 ms back; with the last frames held, release what is left by pushing on.
    for (WORD extra = 30; extra < 40; ++extra) {
        r->AddPacket(Packet(extra, DWORD(1000 + extra * 66), 0x10, 0, true, enVC_ON2VP6, 4).Get(), false);
        drain();
    }
    ASSERT_GE(got.size(), 29u);
    for (size_t i = 0; i < 29; ++i) {
        EXPECT_EQ(got[i].first, i);
        EXPECT_GT(got[i].second, 35.0) << "frame " << i;
    }
    for (const auto& g : got)
        EXPECT_NE(g.first, lostFrame);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FfmpegClipTest,
    ::testing::Values(CodedClip{"VP8", enVC_VP8, "-c:v libvpx -b:v 500k -g 45 -f ivf", "clip.ivf"},
                      CodedClip{"H264", enVC_H264,
                                "-pix_fmt yuv420p -c:v libx264 -profile:v baseline -b:v 500k -g 45 -x264-params aud=1 -f h264",
                                "clip.h264"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Send path through the manager ------------------------------------------------------------------

// A camera whose formats are VP8 at 640 x 480 and a YUY2 preview; frames come from the test.
class FormatCamera : public ICameraCapture {
public:
    int Open(const CVideoCapParams& params, CVideoCapMgrNotify* n) override
    {
        opened = params;
        notify = n;
        n->OnVideoDeviceCreated(0);
        return 0;
    }
    std::u16string GetCurrentDevicePath() override { return u"cam"; }
    int Run() override
    {
        ++runs;
        return 1;
    }
    void Stop() override { ++stops; }
    int SetVideoCapParams(const CVideoCapParams& p) override
    {
        applied = p;
        ++applies;
        return 1;
    }
    void Close() override {}
    void SetEncodeBitRate(DWORD kbps) override { bitRate = kbps; }
    void ForceKeyFrame() override { ++keyRequests; }
    bool GetEncodedFormat(BITMAPINFOHEADER& f) override
    {
        f = MakeVideoHeader(kVP80, 640, 480, 24);
        return true;
    }
    bool GetPreviewFormat(BITMAPINFOHEADER& f) override
    {
        f = MakeVideoHeader(kFourCC_YUY2, 640, 480, 16);
        return true;
    }

    CVideoCapParams opened, applied;
    CVideoCapMgrNotify* notify = nullptr;
    std::atomic<int> runs{0}, stops{0}, applies{0}, keyRequests{0};
    std::atomic<DWORD> bitRate{0};
};

// The sink's video calls in order.
class VideoSide : public Side {
public:
    struct Call {
        std::string what;
        DWORD source;
        int type;
        BYTE flags;
        int format;
        uint64_t time;
        DWORD size;
    };
    void SendVideoFrame(CVideoFrame* f) override { Record({"send", 0, f->m_nType, f->m_bFlags, f->m_nFormat, f->m_qwTimeStamp, f->m_dwSize}); }
    void OnVideoFrame(DWORD source, CVideoFrame* decoded, CVideoFrame* coded) override
    {
        CVideoFrame* f = decoded ? decoded : coded;
        Record({decoded ? "picture" : "coded", source, f->m_nType, f->m_bFlags, f->m_nFormat, f->m_qwTimeStamp, f->m_dwSize});
    }
    void OnVideoOutReady(int format) override { Record({"ready", 0, format, 0, 0, 0, 0}); }
    void OnVideoOutStopped() override { Record({"stopped", 0, 0, 0, 0, 0, 0}); }

    void Record(const Call& c)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            calls.push_back(c);
        }
        sentChanged.notify_all();
    }
    bool WaitCalls(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return sentChanged.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return calls.size() >= n; });
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
    std::vector<Call> calls;
};

class VideoSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = new FormatCamera;
        side.mgr = new CMediaMgr(&side, side.backend, false, camera.Get());
        params = new CMediaParams;
        params->m_pVideoOut = new CVideoOutParams;
        params->m_pVideoOut->m_VideoFormat = 4;
        params->m_pVideoOut->m_Value2 = 15;
        params->m_pVideoOut->m_Bitrate = 500;
        ASSERT_TRUE(side.mgr->Create(params.Get()));
        ASSERT_TRUE(Settle(*side.mgr));
    }
    void TearDown() override
    {
        if (side.mgr) {
            ASSERT_TRUE(side.mgr->Destroy()->Wait(kWaitMs));
        }
        side.mgr = nullptr;
    }

    VideoSide side;
    CObjPtr<FormatCamera> camera;
    CObjPtr<CMediaParams> params;
};

TEST_F(VideoSendTest, CameraParametersFromTheVideoOutParameters)
{
    EXPECT_EQ(camera->opened.keyFrameInterval, 45u);
    EXPECT_EQ(camera->opened.width, 640);
    EXPECT_FALSE(camera->opened.allowResize);
    EXPECT_EQ(camera->opened.branches, 5);
    EXPECT_EQ(side.mgr->GetEncodedCodecId(), 11);
    EXPECT_EQ(side.mgr->GetEncodedFormat(), 4);
    EXPECT_EQ(side.mgr->GetPreviewFormat(), 4);

    CObjPtr<CVideoOutParams> out = new CVideoOutParams;
    out->m_VideoFormat = 3;
    out->m_Value2 = 10;
    out->m_Bitrate = 300;
    ASSERT_TRUE(side.mgr->VideoOutOn(out.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(camera->applies, 1);
    EXPECT_EQ(camera->runs, 1);
    EXPECT_EQ(camera->applied.keyFrameInterval, 30u);
    EXPECT_TRUE(camera->applied.allowResize);
    EXPECT_EQ(camera->applied.width, 352);
    EXPECT_TRUE(camera->applied.devicePath.empty());
    EXPECT_TRUE(camera->applied.allowHardwareEncoder);

    ASSERT_TRUE(side.mgr->FastUpdatePicture());
    ASSERT_TRUE(side.mgr->SetVideoBitRate(200));
    ASSERT_TRUE(side.mgr->VideoOutOff());
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(camera->keyRequests, 1);
    EXPECT_EQ(camera->bitRate, 200u);
    EXPECT_EQ(camera->stops, 1);
    ASSERT_TRUE(side.WaitCalls(1));
    EXPECT_EQ(side.Calls().back().what, "stopped");
}

TEST_F(VideoSendTest, CaptureStatesReportTheFormat)
{
    for (int state : {0, 2, 3, 1})
        camera->notify->OnCaptureState(state);
    const auto calls = side.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, -1);
    EXPECT_EQ(calls[1].type, 4);
}

// Encoded frames go out as CVideoFrames (0x11 key, 0x10 other) in order; while recording each is
// first given to the recorder under the preview's source id; nothing goes without a stream id.
TEST_F(VideoSendTest, EncodedFramesToTheSinkWithTheirFlags)
{
    ASSERT_TRUE(side.mgr->VideoOutOn(params->m_pVideoOut.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    const BYTE data[100] = {7};
    camera->notify->OnCaptureFrame(500, true, data, 100); // no stream id yet: dropped
    side.mgr->m_wOwnVideoStreamId = 12;
    CObjPtr<CVideoRender> preview = side.mgr->VideoInOn(1234, 1234);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->IsPreview());
    EXPECT_EQ(side.mgr->GetRenderByStream(12).Get(), preview.Get());
    camera->notify->OnCaptureFrame(1000, true, data, 100);
    camera->notify->OnCaptureFrame(1066, false, data, 60);
    ASSERT_TRUE(side.WaitCalls(2)); // both sent before recording starts
    side.mgr->m_recording = 1;
    camera->notify->OnCaptureFrame(1133, false, data, 30);
    ASSERT_TRUE(side.WaitCalls(4));
    const auto calls = side.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::vector<std::tuple<std::string, BYTE, uint64_t, DWORD>> expected = {
        {"send", 0x11, 1000, 100}, {"send", 0x10, 1066, 60}, {"coded", 0x10, 1133, 30}, {"send", 0x10, 1133, 30}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].what, std::get<0>(expected[i])) << i;
        EXPECT_EQ(calls[i].flags, std::get<1>(expected[i])) << i;
        EXPECT_EQ(calls[i].time, std::get<2>(expected[i])) << i;
        EXPECT_EQ(calls[i].size, std::get<3>(expected[i])) << i;
        EXPECT_EQ(calls[i].type, 11);
        EXPECT_EQ(calls[i].format, 4);
    }
    EXPECT_EQ(calls[2].source, 1234u);

    // The preview picture goes out as a key frame of the preview type under the same source id.
    const BYTE yuy2[16] = {};
    camera->notify->OnPreviewFrame(0, yuy2, 16);
    ASSERT_TRUE(side.WaitCalls(5));
    const auto p = side.Calls().back();
    EXPECT_EQ(p.what, "picture");
    EXPECT_EQ(p.source, 1234u);
    EXPECT_EQ(p.type, enVC_YUY2);
    EXPECT_EQ(p.flags, 0x11);
}

// Packets reach a render only through its stream id; the 1 ms timer's jobs release and decode.
TEST_F(VideoSendTest, ReceivedPacketsReachTheRenderOfTheirStream)
{
    EXPECT_FALSE(side.mgr->OnVideoPacket(Packet(1, 1000, 0x11, 0, true).Get(), false));
    CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> on = new CAvsMsg_SOURCE_VIDEO_ON;
    on->m_dwClientId = 55;
    on->m_wStreamId = kPathStream;
    on->m_wWallClockId = 9;
    on->m_wVideoFormat = kPathFormat;
    on->m_dwVideoCodec = 11;
    EXPECT_FALSE(side.mgr->OnSourceVideoOn(on.Get())); // no render asked for yet
    CObjPtr<CVideoRender> r = side.mgr->VideoInOn(55, 1234);
    EXPECT_FALSE(r->IsPreview());
    ASSERT_TRUE(side.mgr->OnSourceVideoOn(on.Get()));
    for (WORD i = 0; i < 4; ++i)
        EXPECT_TRUE(side.mgr->OnVideoPacket(Packet(i, 1000 + i * 100, 0x11, 0, true).Get(), false));
    ASSERT_TRUE(side.WaitCalls(1)); // released by a render job of the 1 ms timer
    const auto c = side.Calls().front();
    EXPECT_EQ(c.what, "picture"); // VP6 passes as the picture itself
    EXPECT_EQ(c.source, 55u);
    side.mgr->VideoInOff(55);
    EXPECT_FALSE(r->IsRunning());
    EXPECT_TRUE(side.mgr->OnVideoPacket(Packet(9, 2000, 0x11, 0, true).Get(), false)); // taken, ignored
    EXPECT_EQ(r->QueuedFrames(), 0u);
}

} // namespace

// What a viewer sees of a 15-a-second stream on a link that loses a tenth of the packets each way and
// delays them by 100 ms, through the error correction and the render on a virtual clock with the same
// seeded losses each run: in every one of 20 calls of 10 s at least 10 whole pictures a second and no
// freeze over 1 s (the check packets rebuild most losses, a lost frame asks for a key frame). At a fifth
// lost and 150 ms the pictures go on.
TEST(VideoOverALossyLinkTest, TenPicturesASecondAndNoFreezeOverASecondAtATenthLost)
{
    struct Case {
        int lossPercent;
        int delayMs;
        double leastPictures;
        int longestFreezeMs;
    };
    const Case cases[] = {{0, 0, 14.9, 67}, {5, 0, 12, 1000}, {10, 100, 10, 1000}, {20, 150, 5, 3000}};
    for (const Case& c : cases) {
        std::mt19937 rng(194);
        for (int call = 0; call < 20; ++call) {
            const lossy_video::Seen seen = lossy_video::Watch(c.lossPercent, c.delayMs, 10000, rng);
            EXPECT_GE(seen.picturesPerSecond, c.leastPictures) << c.lossPercent << " % lost, call " << call;
            EXPECT_LE(seen.longestFreezeMs, c.longestFreezeMs) << c.lossPercent << " % lost, call " << call;
        }
    }
}
