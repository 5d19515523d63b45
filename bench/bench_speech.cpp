// Speech codec wrappers and the echo canceller against the bare library calls they wrap, on the same
// PCM: the wrappers' own cost is the float conversion and the bookkeeping around the call.
#include "Figures.h"
#include "Speechlike.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/CodecsLib/G7221Codec.h"
#include "avsctrl/ISBACP.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <libavcodec/avcodec.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}
#include <webrtc/modules/audio_processing/include/audio_processing.h>

// After the standard headers (spandsp declares the maths functions again).
extern "C" {
#include <spandsp.h>
}

namespace {

using velmo_bench::Speechlike;

std::vector<int16_t> ToPcm(const std::vector<float>& f)
{
    std::vector<int16_t> p(f.size());
    FloatToShort(f.data(), p.data(), f.size());
    return p;
}

// ---- Encoders ----

void WrapperEncode(benchmark::State& state, int type)
{
    std::unique_ptr<CAudioEncoder> enc(CreateAudioEncoder(type));
    const auto pcm = Speechlike(8000, 8000);
    std::vector<BYTE> out(static_cast<size_t>(enc->CodedBytesPerFrame()));
    const size_t n = static_cast<size_t>(enc->SamplesPerFrame());
    size_t at = 0;
    for (auto _ : state) {
        int kind = 0;
        benchmark::DoNotOptimize(enc->Encode(pcm.data() + at, out.data(), &kind));
        at = (at + n + n <= pcm.size()) ? at + n : 0;
    }
}
void BM_Wrapper_Encode_G711(benchmark::State& s) { WrapperEncode(s, 0); }
void BM_Wrapper_Encode_G729(benchmark::State& s) { WrapperEncode(s, 4); }
void BM_Wrapper_Encode_AMR(benchmark::State& s) { WrapperEncode(s, 5); }

void BM_Bare_Encode_G711_spandsp(benchmark::State& state)
{
    const auto pcm = ToPcm(Speechlike(8000, 8000));
    g711_state_t* g = g711_init(nullptr, G711_ULAW);
    uint8_t out[80];
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g711_encode(g, out, pcm.data() + at, 80));
        at = (at + 160 <= pcm.size()) ? at + 80 : 0;
    }
    g711_free(g);
}

void BM_Bare_Encode_G729_bcg729(benchmark::State& state)
{
    const auto pcm = ToPcm(Speechlike(8000, 8000));
    auto* enc = initBcg729EncoderChannel(0);
    uint8_t out[10];
    uint8_t len = 0;
    size_t at = 0;
    for (auto _ : state) {
        bcg729Encoder(enc, pcm.data() + at, out, &len);
        benchmark::DoNotOptimize(len);
        at = (at + 160 <= pcm.size()) ? at + 80 : 0;
    }
    closeBcg729EncoderChannel(enc);
}

void BM_Bare_Encode_AMR_opencore(benchmark::State& state)
{
    const auto pcm = ToPcm(Speechlike(8000, 8000));
    void* enc = Encoder_Interface_init(0);
    unsigned char out[64];
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encoder_Interface_Encode(enc, MR122, pcm.data() + at, out, 0));
        at = (at + 320 <= pcm.size()) ? at + 160 : 0;
    }
    Encoder_Interface_exit(enc);
}

// ---- Decoders (frames made once by the wrapper's encoder) ----

std::vector<BYTE> CodedSecond(int type)
{
    std::unique_ptr<CAudioEncoder> enc(CreateAudioEncoder(type));
    const auto pcm = Speechlike(8000, 8000);
    const size_t n = static_cast<size_t>(enc->SamplesPerFrame()), c = static_cast<size_t>(enc->CodedBytesPerFrame());
    std::vector<BYTE> coded;
    std::vector<BYTE> frame(c);
    for (size_t at = 0; at + n <= pcm.size(); at += n) {
        int kind = 0;
        enc->Encode(pcm.data() + at, frame.data(), &kind);
        coded.insert(coded.end(), frame.begin(), frame.end());
    }
    return coded;
}

void WrapperDecode(benchmark::State& state, int type)
{
    const auto coded = CodedSecond(type);
    std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(type));
    const size_t c = static_cast<size_t>(dec->CodedBytesPerFrame());
    std::vector<float> out(static_cast<size_t>(dec->SamplesPerFrame()));
    size_t at = 0;
    for (auto _ : state) {
        int kind = 1;
        benchmark::DoNotOptimize(dec->Decode(coded.data() + at, &kind, out.data()));
        at = (at + 2 * c <= coded.size()) ? at + c : 0;
    }
}
void BM_Wrapper_Decode_G711(benchmark::State& s) { WrapperDecode(s, 0); }
void BM_Wrapper_Decode_G729(benchmark::State& s) { WrapperDecode(s, 4); }
void BM_Wrapper_Decode_AMR(benchmark::State& s) { WrapperDecode(s, 5); }

void BM_Bare_Decode_G711_spandsp(benchmark::State& state)
{
    const auto coded = CodedSecond(0);
    g711_state_t* g = g711_init(nullptr, G711_ULAW);
    int16_t out[80];
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g711_decode(g, out, coded.data() + at, 80));
        at = (at + 160 <= coded.size()) ? at + 80 : 0;
    }
    g711_free(g);
}

void BM_Bare_Decode_G729_bcg729(benchmark::State& state)
{
    const auto coded = CodedSecond(4);
    auto* dec = initBcg729DecoderChannel();
    int16_t out[80];
    size_t at = 0;
    for (auto _ : state) {
        bcg729Decoder(dec, coded.data() + at, 10, 0, 0, 0, out);
        benchmark::DoNotOptimize(out[0]);
        at = (at + 20 <= coded.size()) ? at + 10 : 0;
    }
    closeBcg729DecoderChannel(dec);
}

void BM_Bare_Decode_AMR_opencore(benchmark::State& state)
{
    const auto coded = CodedSecond(5);
    void* dec = Decoder_Interface_init();
    short out[160];
    size_t at = 0;
    for (auto _ : state) {
        Decoder_Interface_Decode(dec, coded.data() + at, out, 0);
        benchmark::DoNotOptimize(out[0]);
        at = (at + 64 <= coded.size()) ? at + 32 : 0;
    }
    Decoder_Interface_exit(dec);
}

// ---- Transform-codec decoder: the wrapper against libavcodec alone ----

// The hand-made frame of near silence (wire order) that the tests also decode.
constexpr BYTE kSirenFrame[60] = {0x04, 0x04, 0x2C, 0x94, 0xCF, 0xB7, 0xCB, 0x8E, 0x8A, 0x60, 0xFA, 0xC1,
                                  0x4B, 0xDF, 0x17, 0xDC, 0x90, 0x7D, 0x73, 0x22, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void BM_Wrapper_Decode_Siren(benchmark::State& state)
{
    std::unique_ptr<CAudioDecoder> dec(CreateAudioDecoder(1));
    float out[320];
    for (auto _ : state) {
        int kind = 1;
        benchmark::DoNotOptimize(dec->Decode(kSirenFrame, &kind, out));
    }
}

void BM_Bare_Decode_Siren_libavcodec(benchmark::State& state)
{
    const AVCodec* codec = avcodec_find_decoder_by_name("siren");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 16000;
    ctx->bit_rate = 24000;
    ctx->ch_layout.nb_channels = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    BYTE swapped[60];
    for (int i = 0; i < 60; i += 2) {
        swapped[i] = kSirenFrame[i + 1];
        swapped[i + 1] = kSirenFrame[i];
    }
    for (auto _ : state) {
        av_new_packet(pkt, 60);
        std::memcpy(pkt->data, swapped, 60);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0)
            av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// ---- Echo canceller: one 10 ms frame ----

void BM_Wrapper_SBACP_ProcessFrame(benchmark::State& state)
{
    I_SBACP aec;
    aec.SetAECMode(I_SBACP::FullDuplex);
    const auto far = Speechlike(32000, 32000);
    std::vector<float> near(far.size());
    for (size_t i = 3200; i < far.size(); ++i)
        near[i] = far[i - 3200] * 0.5f;
    float micOut[320], spkOut[320];
    size_t at = 0;
    for (auto _ : state) {
        aec.ProcessFrame(near.data() + at, far.data() + at, micOut, spkOut);
        at = (at + 640 <= far.size()) ? at + 320 : 0;
    }
}

void BM_Bare_WebRtc_ProcessStreamPair(benchmark::State& state)
{
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    const webrtc::StreamConfig mono(32000, 1);
    apm->Initialize({{mono, mono, mono, mono}});
    apm->echo_cancellation()->Enable(true);
    apm->echo_cancellation()->enable_metrics(true);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->voice_detection()->Enable(true);
    const auto far = Speechlike(32000, 32000);
    std::vector<float> farScaled(far.size()), nearScaled(far.size());
    for (size_t i = 0; i < far.size(); ++i) {
        farScaled[i] = far[i] / 32768.0f;
        nearScaled[i] = i >= 3200 ? far[i - 3200] * 0.5f / 32768.0f : 0.0f;
    }
    float rev[320], mic[320];
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(rev, farScaled.data() + at, sizeof rev);
        std::memcpy(mic, nearScaled.data() + at, sizeof mic);
        float* r = rev;
        float* m = mic;
        apm->ProcessReverseStream(&r, mono, mono, &r);
        apm->set_stream_delay_ms(100);
        apm->ProcessStream(&m, mono, mono, &m);
        at = (at + 640 <= far.size()) ? at + 320 : 0;
    }
}

} // namespace

BENCHMARK(BM_Wrapper_Encode_G711);
BENCHMARK(BM_Bare_Encode_G711_spandsp);
BENCHMARK(BM_Wrapper_Encode_G729);
BENCHMARK(BM_Bare_Encode_G729_bcg729);
BENCHMARK(BM_Wrapper_Encode_AMR);
BENCHMARK(BM_Bare_Encode_AMR_opencore);
BENCHMARK(BM_Wrapper_Decode_G711);
BENCHMARK(BM_Bare_Decode_G711_spandsp);
BENCHMARK(BM_Wrapper_Decode_G729);
BENCHMARK(BM_Bare_Decode_G729_bcg729);
BENCHMARK(BM_Wrapper_Decode_AMR);
BENCHMARK(BM_Bare_Decode_AMR_opencore);
BENCHMARK(BM_Wrapper_Decode_Siren);
BENCHMARK(BM_Bare_Decode_Siren_libavcodec);
BENCHMARK(BM_Wrapper_SBACP_ProcessFrame);
BENCHMARK(BM_Bare_WebRtc_ProcessStreamPair);

using velmo_bench::Figure;
const velmo_bench::Figures kFigures{
    Figure{"speech encode G.711 / spandsp", "BM_Wrapper_Encode_G711", "BM_Bare_Encode_G711_spandsp"},
    Figure{"speech encode G.729 / bcg729", "BM_Wrapper_Encode_G729", "BM_Bare_Encode_G729_bcg729"},
    Figure{"speech encode AMR / opencore", "BM_Wrapper_Encode_AMR", "BM_Bare_Encode_AMR_opencore"},
    Figure{"speech decode G.711 / spandsp", "BM_Wrapper_Decode_G711", "BM_Bare_Decode_G711_spandsp"},
    Figure{"speech decode G.729 / bcg729", "BM_Wrapper_Decode_G729", "BM_Bare_Decode_G729_bcg729"},
    Figure{"speech decode AMR / opencore", "BM_Wrapper_Decode_AMR", "BM_Bare_Decode_AMR_opencore"},
    Figure{"speech decode Siren / libavcodec", "BM_Wrapper_Decode_Siren", "BM_Bare_Decode_Siren_libavcodec"},
    Figure{"echo canceller 10 ms / WebRTC APM", "BM_Wrapper_SBACP_ProcessFrame", "BM_Bare_WebRtc_ProcessStreamPair"},
};

BENCHMARK_MAIN();
