// Two media managers back to back: A's synthetic camera (the capture graph on the pattern source, on a
// virtual clock) encodes VP8; each frame A hands out is cut into stream packets with erasure-code
// packets as a sender cuts it, passes the wire format, loses some packets and reaches B's render, with
// the packets that B's error correction rebuilds. B's pictures carry the camera's frame counter.
#include "avsctrl/errorcorrection/VideoStreamEncoder.h"
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "devices/On2EncoderFilter.h"
#include "devices/VideoCapMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "platform/video/TestPattern.h"

#include <random>

using namespace mediamgr_tests;

namespace {

constexpr REFERENCE_TIME kFrame = 666666; // 15 frames a second
constexpr LONG kW = 320, kH = 240;
constexpr int kFormat = 9; // 320 x 240
constexpr WORD kStream = 30;
constexpr DWORD kSourceA = 100, kClientB = 200;
constexpr WORD kFragment = 400;

// Waits (bounded) until `done` holds; it runs under the side's lock, and the side's callbacks wake it.
template <class Done>
bool WaitUntil(Side& side, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::unique_lock<std::mutex> g(side.lock);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        side.sentChanged.wait_for(g, std::chrono::milliseconds(20));
    }
    return true;
}

// A's sink: cuts every frame into packets (and check packets), loses some and feeds B.
class SenderSide : public Side {
public:
    void SendVideoFrame(CVideoFrame* f) override
    {
        for (const CObjPtr<CAvsMsg_VIDEO_STREAM2>& p : CutIntoPackets(*f, kStream, kFragment, frameNum, packetNum)) {
            Deliver(p.Get());
            fec.AddPacket(VideoPacketPtr(p.Get()));
            for (const FecPacketPtr& check : fec.Encode())
                Deliver(check.Get());
        }
        ++frameNum;
        {
            std::lock_guard<std::mutex> g(lock);
            ++framesSent;
            if (f->m_bFlags & FF_KEY_FRAME)
                ++keyFramesSent;
        }
        sentChanged.notify_all();
    }

    // One packet over the wire to B, unless it is lost on the way.
    void Deliver(CAvsMsg* msg)
    {
        clockMs += 5;
        if (lossPercent && int(random() % 100) < lossPercent) {
            ++lost;
            return;
        }
        if (auto* video = dynamic_cast<CAvsMsg_VIDEO_STREAM2*>(msg)) {
            CObjPtr<CAvsMsg_VIDEO_STREAM2> got = OverTheWire<CAvsMsg_VIDEO_STREAM2>(video);
            {
                std::lock_guard<std::mutex> g(lock);
                wire.push_back(got);
            }
            receiver->OnVideoPacket(got.Get(), false);
            decoder.AddStreamPacket(VideoPacketPtr(got.Get()));
        } else if (auto* check = dynamic_cast<CAvsMsg_FEC_DATA*>(msg)) {
            decoder.AddFecPacket(OverTheWire<CAvsMsg_FEC_DATA>(check));
        }
        for (const VideoPacketPtr& p : decoder.GetRestoredPackets()) {
            ++restored;
            receiver->OnVideoPacket(p.Get(), true);
        }
    }

    int Sent()
    {
        std::lock_guard<std::mutex> g(lock);
        return framesSent;
    }

    // Used on A's encode worker only.
    VideoStreamFecEncoder fec{nullptr, kFragment, VideoStreamFecEncoder::kModeAllPackets};
    DWORD clockMs = 0;
    VideoStreamDecoder decoder{100, 1000, [this] { return clockMs; }};
    std::minstd_rand random{49};
    WORD packetNum = 0, frameNum = 0;
    int lossPercent = 0;
    std::atomic<int> lost{0}, restored{0};
    CMediaMgr* receiver = nullptr;
    std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM2>> wire; // under lock: the video packets B received
    int framesSent = 0, keyFramesSent = 0; // under lock
};

// B's sink: the counters read from its pictures; a gap in the coded frames asks A for a key frame, as
// a receiving client asks through the relay.
class ReceiverSide : public Side {
public:
    void OnVideoFrame(DWORD source, CVideoFrame* decoded, CVideoFrame* coded) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (coded) {
            if (haveLast && coded->m_dwFrameId != lastFrameId + 1 && sender) {
                ++keyRequests;
                sender->FastUpdatePicture();
            }
            haveLast = true;
            lastFrameId = coded->m_dwFrameId;
            if ((coded->m_bFlags & FF_KEY_FRAME) && keyRequests)
                ++keyFramesAfterRequest;
        }
        sentChanged.notify_all();
        if (decoded && source == kSourceA) {
            ++pictures;
            if (decoded->m_nType == enVC_I420 && decoded->m_nWidth == kW)
                if (auto counter = pattern.ReadCounter(decoded->m_pData, decoded->m_dwSize))
                    counters.push_back(*counter);
        }
    }
    std::vector<uint32_t> Counters()
    {
        std::lock_guard<std::mutex> g(lock);
        return counters;
    }

    video::CTestPattern pattern{MEDIASUBTYPE_I420, kW, kH};
    CMediaMgr* sender = nullptr;
    std::vector<uint32_t> counters;
    int pictures = 0, keyRequests = 0, keyFramesAfterRequest = 0;
    bool haveLast = false;
    DWORD lastFrameId = 0;
};

class VideoBackToBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = std::make_unique<camera_tests::SyntheticCamera>(
            u"Synthetic (video b2b)", path, std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, kW, kH, kFrame}}, clock);
        CreateMediaDeviceMgr();

        a.mgr = new CMediaMgr(&a, a.backend, false, CObjPtr<ICameraCapture>(new CVideoCapMgr()));
        b.mgr = new CMediaMgr(&b, b.backend, false);
        a.receiver = b.mgr.Get();
        b.sender = a.mgr.Get();

        out = new CVideoOutParams;
        out->m_VideoFormat = kFormat;
        out->m_Value2 = 15;
        out->m_Bitrate = 400;
        out->m_EncoderCodec = enVC_VP8;
        for (Side* s : {static_cast<Side*>(&a), static_cast<Side*>(&b)}) {
            CObjPtr<CMediaParams> p = new CMediaParams;
            p->SetCamera(path);
            p->m_pVideoOut = out;
            p->m_AcceptedFormats = {kFourCC_I420};
            ASSERT_TRUE(s->mgr->Create(p.Get()));
            ASSERT_TRUE(Settle(*s->mgr));
        }
        ASSERT_TRUE(WaitUntil(a, [&] { return a.videoStatus == 0; }));

        render = b.mgr->VideoInOn(kSourceA, kClientB);
        ASSERT_TRUE(render);
        CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> on = new CAvsMsg_SOURCE_VIDEO_ON;
        on->m_dwClientId = kSourceA;
        on->m_wStreamId = kStream;
        on->m_wVideoFormat = kFormat;
        on->m_dwVideoCodec = enVC_VP8;
        ASSERT_TRUE(b.mgr->OnSourceVideoOn(on.Get()));

        a.mgr->m_wOwnVideoStreamId = kStream;
        ASSERT_TRUE(a.mgr->VideoOutOn(out.Get()));
        ASSERT_TRUE(Settle(*a.mgr));
    }
    void TearDown() override
    {
        for (Side* s : {static_cast<Side*>(&a), static_cast<Side*>(&b)})
            if (s->mgr) {
                EXPECT_TRUE(s->mgr->Destroy()->Wait(kWaitMs));
            }
        a.receiver = nullptr;
        b.sender = nullptr;
        a.mgr = nullptr;
        b.mgr = nullptr;
        render = nullptr;
    }

    // Moves the camera's clock a frame at a time until A has sent at least `frames` frames and `done`
    // holds (under B's lock), at most kMaxExtraFrames frames more. Each frame goes all the way before
    // the clock moves on, however slowly the threads on the way get to run: A never runs ahead of B,
    // whose queue would otherwise fill and drop its oldest frames.
    template <class Done>
    bool Run(int frames, Done done)
    {
        while (a.Sent() < frames || !Locked(b, done)) {
            if (a.Sent() >= frames + kMaxExtraFrames || !SettleFrame())
                return false;
            clock->Advance(kFrame);
        }
        return SettleFrame();
    }
    // Waits (bounded) until the camera's frame of now has gone as far as it goes: the camera waits for
    // its next frame time, A's encoder and send queue are idle and B's render has released what it
    // would release.
    bool SettleFrame()
    {
        using std::chrono::milliseconds;
        return clock->WaitForWaiter(milliseconds(kWaitMs)) && CVEncObj::WaitNoJobs(kWaitMs) &&
               CMediaMgr::CVideoJobCounter::WaitIdle(CMediaMgr::s_encodeJobs, CMediaMgr::s_encodeJobs, kWaitMs) &&
               WaitUntil(b, [&] { return render->QueuedFrames() <= size_t(render->GetTargetQueueLength()); });
    }
    bool Run(int frames)
    {
        return Run(frames, [] { return true; });
    }
    // What `read` gives under the side's lock.
    template <class Read>
    static auto Locked(Side& side, Read read)
    {
        std::lock_guard<std::mutex> g(side.lock);
        return read();
    }
    static constexpr int kMaxExtraFrames = 300;

    camera_tests::DeviceMgrFixture devices;
    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    std::u16string path = camera_tests::UsbPath(u"vid_4949&pid_0001&mi_00", u"b2b&0");
    std::unique_ptr<camera_tests::SyntheticCamera> camera;
    CObjPtr<CVideoOutParams> out;
    CObjPtr<CVideoRender> render; // B's render of A's video
    SenderSide a;
    ReceiverSide b;
};

}

// Without loss B shows A's frames in order, each with the camera's counter readable.
TEST_F(VideoBackToBack, CameraFramesReachTheOtherRenderInOrder)
{
    ASSERT_TRUE(Run(60, [&] { return b.counters.size() >= 40; }));
    const std::vector<uint32_t> counters = b.Counters();
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_GT(counters[i], counters[i - 1]) << i;
    EXPECT_EQ(Locked(b, [&] { return b.keyRequests; }), 0);

    // The packets on the wire, put together again, are a VP8 stream that ffprobe reads whole. A frame
    // still being sent is left out.
    std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM2>> wire;
    {
        std::lock_guard<std::mutex> g(a.lock);
        for (const auto& p : a.wire)
            if (p->m_wFrameNum < a.framesSent)
                wire.push_back(p);
    }
    std::vector<std::vector<BYTE>> frames;
    for (const auto& p : wire) {
        if (p->m_bFragmentIndex == 0)
            frames.emplace_back();
        ASSERT_FALSE(frames.empty());
        frames.back().insert(frames.back().end(), p->m_payload.GetData(), p->m_payload.GetData() + p->m_payload.GetLength());
    }
    std::vector<BYTE> ivf = {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'V', 'P', '8', '0'};
    const auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            ivf.push_back(BYTE(v >> (8 * i)));
    };
    put(kW, 2), put(kH, 2), put(15, 4), put(1, 4), put(frames.size(), 4), put(0, 4);
    for (size_t i = 0; i < frames.size(); ++i) {
        put(frames[i].size(), 4), put(i, 8);
        ivf.insert(ivf.end(), frames[i].begin(), frames[i].end());
    }
    testsupport::TempFolder dir{"velmo-video-b2b"};
    const std::string file = dir.Path() + "/sent.ivf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(ivf.data()), std::streamsize(ivf.size()));
    const auto probe = testsupport::RunShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + file + "'");
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "vp8,320,240," + std::to_string(frames.size()) + "\n");
    EXPECT_GE(frames.size(), 60u);
}

// With 5 % of the packets lost and every packet covered by check packets, frames keep arriving; a
// frame that could not be rebuilt brings a key-frame request, and a key frame follows.
TEST_F(VideoBackToBack, FivePercentLossWithCheckPacketsKeepsFramesComing)
{
    a.lossPercent = 5;
    ASSERT_TRUE(Run(150, [&] { return b.counters.size() >= 60; }));
    EXPECT_GT(a.lost.load(), 0);
    EXPECT_GT(a.restored.load(), 0);
    if (Locked(b, [&] { return b.keyRequests; }) > 0) {
        EXPECT_TRUE(Run(200, [&] { return b.keyFramesAfterRequest > 0; }));
    }
}
