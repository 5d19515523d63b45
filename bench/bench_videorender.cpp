// A video render's work against what a user would write instead: a render job that finds nothing due
// (the 1 ms poll's idle cost) against a locked frame queue asked whether its head is due, and one
// frame's 30 stream packets collected, released and decoded (640 x 480, 30 frames of moving pictures,
// one key frame) against the bare VP8 decoder call on the same frames.
#include "Figures.h"
#include "VideoPictures.h"

#include "avsctrl/CodecsLib/VP8Codec.h"
#include "avsctrl/VideoRender.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kW = 640, kH = 480, kFormat = 4;
constexpr WORD kStream = 9;
constexpr size_t kPackets = 30;

const std::vector<std::vector<BYTE>>& Vp8Frames()
{
    static const std::vector<std::vector<BYTE>> frames = [] {
        std::vector<std::vector<BYTE>> out;
        const auto pics = I420Pictures(kW, kH);
        const size_t pic = size_t(kW) * kH * 3 / 2;
        CVP8Encoder enc;
        const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, kW, kH, 12);
        if (!enc.Init(&in, 0, 4000, 30, 1000))
            return out;
        for (int i = 0; i < kFrames; ++i) {
            const BYTE* data = nullptr;
            DWORD size = 0;
            int key = i == 0;
            if (enc.Encode(pics.data() + i * pic, DWORD(pic), &data, &size, &key) && size)
                out.emplace_back(data, data + size);
        }
        return out;
    }();
    return frames;
}

// The frame's packets as a sender cuts it: kPackets fragments.
std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM>> Packets(const std::vector<BYTE>& frame, WORD number, DWORD timestamp, bool key)
{
    std::vector<CObjPtr<CAvsMsg_VIDEO_STREAM>> out;
    const size_t step = (frame.size() + kPackets - 1) / kPackets;
    for (size_t k = 0, at = 0; at < frame.size(); ++k, at += step) {
        CObjPtr<CAvsMsg_VIDEO_STREAM> p = new CAvsMsg_VIDEO_STREAM2;
        p->m_wStreamId = kStream;
        p->m_bCodecId = enVC_VP8;
        p->m_dwTimestamp = timestamp;
        p->m_bFrameFlags = BYTE(0x10 | (key ? 1 : 0));
        p->m_bFragmentIndex = BYTE(k);
        p->m_bLastFragment = at + step >= frame.size() ? 1 : 0;
        p->m_wFrameAttr = kFormat;
        p->m_wFrameNum = number;
        p->m_payload.Write(frame.data() + at, DWORD(std::min(step, frame.size() - at)));
        out.push_back(p);
    }
    return out;
}

CObjPtr<CVideoRender> Render()
{
    CObjPtr<CVideoRender> r = new CVideoRender(1, false, true);
    r->StartRender(kFormat, kStream, 0, enVC_VP8, nullptr, {kFourCC_I420});
    return r;
}

void BM_RenderJob_NothingDue(benchmark::State& state)
{
    const auto& frames = Vp8Frames();
    if (frames.empty())
        return state.SkipWithError("encode");
    CObjPtr<CVideoRender> r = Render();
    for (const auto& p : Packets(frames[0], 0, 1000, true))
        r->AddPacket(p.Get(), false); // one frame: short of the queue's target
    for (auto _ : state) {
        CObjPtr<CVideoFrame> coded;
        benchmark::DoNotOptimize(r->Process(5000, -1, -1, coded));
    }
}

// The plain idle poll: a mutex-guarded queue holding the same one frame, short of a queue target of
// two, asked under the lock whether its head may go.
void BM_Bare_LockedQueuePoll(benchmark::State& state)
{
    std::mutex lock;
    std::deque<std::vector<BYTE>> queue;
    const auto& frames = Vp8Frames();
    if (frames.empty())
        return state.SkipWithError("encode");
    queue.push_back(frames[0]);
    size_t target = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        std::lock_guard g(lock);
        const std::vector<BYTE>* due = queue.empty() || queue.size() < target ? nullptr : &queue.front();
        benchmark::DoNotOptimize(due);
    }
}

void BM_Render_ReassembleDecode30Packets(benchmark::State& state)
{
    const auto& frames = Vp8Frames();
    if (frames.size() != size_t(kFrames))
        return state.SkipWithError("encode");
    // The packets are made outside the timing (each holds a block of the bounded pool, so only the
    // frames in flight have theirs): what is measured is the render's own work.
    const auto packetsOf = [&](size_t i) { return Packets(frames[i], WORD(i), DWORD(i * 33), i == 0); };
    CObjPtr<CVideoRender> r;
    size_t next = kFrames;
    size_t released = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next == size_t(kFrames)) {
            r = Render(); // a new stream from its key frame, the queue primed one short of its target
            next = 0;
            while (r->QueuedFrames() + 1 < size_t(r->GetTargetQueueLength()) || next < 2) {
                for (const auto& p : packetsOf(next))
                    r->AddPacket(p.Get(), false);
                ++next;
            }
        }
        const auto packets = packetsOf(next++);
        state.ResumeTiming();
        for (const auto& p : packets)
            r->AddPacket(p.Get(), false);
        CObjPtr<CVideoFrame> coded;
        CObjPtr<CVideoFrame> picture = r->Process(100000, -1, -1, coded);
        released += picture ? 1 : 0;
    }
    if (released == 0)
        state.SkipWithError("nothing released");
}

void BM_Bare_Vp8Decode(benchmark::State& state)
{
    const auto& frames = Vp8Frames();
    if (frames.empty())
        return state.SkipWithError("encode");
    CVP8Decoder dec;
    const BITMAPINFOHEADER out = BuildOutputFormatHeader(kFourCC_I420, 0, kW, kH);
    dec.Init(&out);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dec.Decode(frames[i].data(), DWORD(frames[i].size())));
        i = (i + 1) % frames.size();
    }
}

BENCHMARK(BM_RenderJob_NothingDue);
BENCHMARK(BM_Bare_LockedQueuePoll);
BENCHMARK(BM_Render_ReassembleDecode30Packets);
BENCHMARK(BM_Bare_Vp8Decode);

using velmo_bench::Figure;
using velmo_bench::Goal;
const velmo_bench::Figures kFigures{
    Figure{"render job, nothing due / locked queue poll", "BM_RenderJob_NothingDue", "BM_Bare_LockedQueuePoll",
           Goal::TimeAtMost, 2.0},
    Figure{"30-packet frame collected and decoded / bare VP8 decode", "BM_Render_ReassembleDecode30Packets",
           "BM_Bare_Vp8Decode"},
};

} // namespace

BENCHMARK_MAIN();
