// The FLV writer on a 60-second recording held in memory (FlvRecording.h), against
// libavformat's FLV muxer writing the same packets through its API. Both write into a sink that only
// counts the bytes; both turn the Annex B frames into length-framed NAL units.
#include "Figures.h"
#include "FlvRecording.h"

#include "recording/FlvWriter.h"
#include "recording/tests/MemContainer.h"
#include "runtime/SysUtils.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace velmo_bench;

// Counts what is written and keeps nothing.
class CCountStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        benchmark::DoNotOptimize(data);
        bytes += length;
    }
    DWORD Read(void*, DWORD) override { return 0; }
    uint64_t bytes = 0;
};

void BM_WriteFlvFile(benchmark::State& state)
{
    CMemContainer& box = Recording();
    ComPtr<CCountStream> sink(new CCountStream);
    for (auto _ : state) {
        box.Rewind();
        WriteFlvFile(box, kW, kH, sink.Get());
    }
    state.SetBytesProcessed(int64_t(sink->bytes));
}
BENCHMARK(BM_WriteFlvFile)->Unit(benchmark::kMillisecond);

int CountBytes(void* opaque, uint8_t*, int size)
{
    *static_cast<uint64_t*>(opaque) += uint64_t(size);
    return size;
}

// The parameter sets of the first frame, as Annex B, for the muxer's sequence header.
std::vector<uint8_t> FirstParameterSets(const CMemContainer& box)
{
    std::vector<FlvCtx::NalUnit> units;
    const CVMVideoFrameItem& first = *box.video.front().Get();
    FlvCtx::SplitAnnexB(first.m_pData.get(), size_t(first.m_nSize), units);
    std::vector<uint8_t> sets;
    for (const FlvCtx::NalUnit& u : units)
        if (u.Type() == FlvCtx::Nal_Sps || u.Type() == FlvCtx::Nal_Pps) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), u.data, u.data + u.size);
        }
    return sets;
}

void BM_Libavformat_FlvMux(benchmark::State& state)
{
    CMemContainer& box = Recording();
    const std::vector<uint8_t> sets = FirstParameterSets(box);
    av_log_set_level(AV_LOG_ERROR);
    uint64_t bytes = 0;
    for (auto _ : state) {
        AVFormatContext* ctx = nullptr;
        avformat_alloc_output_context2(&ctx, nullptr, "flv", nullptr);
        const int bufferSize = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
        ctx->pb = avio_alloc_context(buffer, bufferSize, 1, &bytes, nullptr, CountBytes, nullptr);
        AVStream* video = avformat_new_stream(ctx, nullptr);
        video->time_base = {1, 1000};
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = kW;
        video->codecpar->height = kH;
        video->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(video->codecpar->extradata, sets.data(), sets.size());
        video->codecpar->extradata_size = int(sets.size());
        AVStream* audio = avformat_new_stream(ctx, nullptr);
        audio->time_base = {1, 1000};
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_MP3;
        audio->codecpar->sample_rate = kMp3SampleRate;
        av_channel_layout_default(&audio->codecpar->ch_layout, 1);
        // One pass, as ours: no seeking back to patch the duration and size.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "flvflags", "no_duration_filesize", 0);
        const int written = avformat_write_header(ctx, &options);
        av_dict_free(&options);
        if (written < 0) {
            state.SkipWithError("avformat_write_header failed");
            break;
        }
        AVPacket* pkt = av_packet_alloc();
        const Mp3FrameNode* node = box.audio.Head();
        uint64_t n = 0;
        size_t v = 0;
        while (node || v < box.video.size()) {
            const uint64_t audioTime = n * 576000 / kMp3SampleRate;
            const bool takeAudio = node && (v == box.video.size() || audioTime <= box.video[v]->m_dwTime);
            av_packet_unref(pkt);
            if (takeAudio) {
                pkt->data = const_cast<uint8_t*>(node->Data());
                pkt->size = node->nLength;
                pkt->stream_index = audio->index;
                pkt->pts = pkt->dts = int64_t(audioTime);
                pkt->flags = AV_PKT_FLAG_KEY;
                node = node->pNext;
                ++n;
            } else {
                const CVMVideoFrameItem& f = *box.video[v++].Get();
                pkt->data = f.m_pData.get();
                pkt->size = f.m_nSize;
                pkt->stream_index = video->index;
                pkt->pts = pkt->dts = f.m_dwTime;
                pkt->flags = f.m_nKeyFrame ? AV_PKT_FLAG_KEY : 0;
            }
            if (pkt->size > 0)
                av_interleaved_write_frame(ctx, pkt);
        }
        av_packet_free(&pkt);
        av_write_trailer(ctx);
        av_freep(&ctx->pb->buffer); // the context does not own the buffer it was given
        avio_context_free(&ctx->pb);
        avformat_free_context(ctx);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Libavformat_FlvMux)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"FLV write of 60 s H.264 + MP3 / libavformat", "BM_WriteFlvFile", "BM_Libavformat_FlvMux", Goal::TimeAtMost,
     1.5},
};

} // namespace

BENCHMARK_MAIN();
