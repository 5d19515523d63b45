// The AVI export of a 30-second 352x288 recording (the first half of FlvRecording.h's), against the
// same work done by bare library calls: libavcodec decoding the H.264 frames, libswscale turning them
// into BGR and xvidcore encoding them with the export's settings, with nothing written. What the
// figure shows is the cost of the chunk tree, the temporary files, the copies and the sound.
#include "Figures.h"
#include "FlvRecording.h"

#include "recording/AviWriter.h"
#include "recording/tests/MemContainer.h"
#include "runtime/SysUtils.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
#include <xvid.h>

#include <vector>

namespace {

using namespace velmo_bench;

constexpr int kExportSeconds = 30;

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

CMemContainer& Export()
{
    static CMemContainer* box = [] {
        CMemContainer& all = Recording();
        auto* c = new CMemContainer;
        for (const auto& f : all.video)
            if (f->m_dwTime < kExportSeconds * 1000u)
                c->AddVideo(f->m_dwTime, f->m_nKeyFrame != 0,
                            std::string(reinterpret_cast<const char*>(f->m_pData.get()), size_t(f->m_nSize)));
        int n = 0;
        for (const Mp3FrameNode* a = all.audio.Head(); a && n < kExportSeconds * kMp3SampleRate / kMp3BlockSamples;
             a = a->pNext, ++n)
            c->AddAudio(std::string(reinterpret_cast<const char*>(a->Data()), size_t(a->nLength)));
        c->duration = kExportSeconds * 1000;
        c->frameRate = kFps;
        return c;
    }();
    return *box;
}

void BM_WriteAviFile(benchmark::State& state)
{
    CMemContainer& box = Export();
    ComPtr<CCountStream> sink(new CCountStream);
    for (auto _ : state) {
        box.Rewind();
        WriteAviFile(sink.Get(), box, kW, kH, FlvCtx::Codec_H264);
    }
    state.SetBytesProcessed(int64_t(sink->bytes));
}
BENCHMARK(BM_WriteAviFile)->Unit(benchmark::kMillisecond);

void BM_Libav_Xvid_Recode(benchmark::State& state)
{
    CMemContainer& box = Export();
    av_log_set_level(AV_LOG_ERROR);
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    const int stride = (kW * 3 + 3) & ~3;
    std::vector<uint8_t> bgr(size_t(stride) * kH);
    std::vector<uint8_t> out(size_t(kW) * kH * 3 + 4096);
    uint64_t bytes = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* pkt = av_packet_alloc();
        SwsContext* sws = nullptr;
        xvid_enc_create_t create{};
        create.version = XVID_VERSION;
        create.profile = XVID_PROFILE_AS_L4;
        create.width = kW;
        create.height = kH;
        create.fincr = 1000;
        create.fbase = kFps * 1000;
        create.max_key_interval = kFps * 10;
        create.bquant_ratio = 150;
        create.bquant_offset = 100;
        xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
        std::vector<uint8_t> padded;
        for (const auto& f : box.video) {
            padded.assign(f->m_pData.get(), f->m_pData.get() + f->m_nSize);
            padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            pkt->data = padded.data();
            pkt->size = f->m_nSize;
            if (avcodec_send_packet(ctx, pkt) < 0)
                continue;
            while (avcodec_receive_frame(ctx, frame) == 0) {
                sws = sws_getCachedContext(sws, kW, kH, AVPixelFormat(frame->format), kW, kH, AV_PIX_FMT_BGR24,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
                uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
                int dstStride[4] = {stride, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, kH, dst, dstStride);
                xvid_enc_frame_t enc{};
                enc.version = XVID_VERSION;
                enc.vop_flags = 0x8E;
                enc.motion = 0x3C53;
                enc.input.csp = XVID_CSP_BGR;
                enc.input.plane[0] = bgr.data();
                enc.input.stride[0] = stride;
                enc.bitstream = out.data();
                enc.length = int(out.size());
                xvid_enc_stats_t stats{};
                stats.version = XVID_VERSION;
                const int n = xvid_encore(create.handle, XVID_ENC_ENCODE, &enc, &stats);
                bytes += n > 0 ? uint64_t(n) : 0;
                av_frame_unref(frame);
            }
        }
        xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
        sws_freeContext(sws);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Libav_Xvid_Recode)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"AVI export of 30 s 352x288 H.264 + MP3 / libavcodec + xvidcore", "BM_WriteAviFile", "BM_Libav_Xvid_Recode",
     Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
