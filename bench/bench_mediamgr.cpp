// The media manager's 10 ms audio callback with AMR-NB (codec 5), sending to itself and playing what
// it sent, against the bare library calls it makes in the same 20 ms: one AMR encode and decode, the
// 8 kHz concealer's two received blocks, and, with the echo canceller on, two WebRTC stream pairs.
// The difference is the manager's own work: resampling, packets, jitter buffer, ring, meters.
#include "Figures.h"
#include "LoopedMediaMgr.h"
#include "Speechlike.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "avsctrl/MediaMgr.h"
#include "platform/audio/FakeAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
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

using velmo_bench::Loopback;

void OursCallback(benchmark::State& state, bool aec)
{
    const std::u16string ini = win::GetTempFolder() + u"/velmo-bench-mediamgr.ini";
    WritePrivateProfileStringW(u"config", u"AECMode", aec ? u"2" : u"0", ini.c_str());
    Loopback sink;
    CObjPtr<CMediaMgr> mgr = velmo_bench::StartLoopedMediaMgr(state, sink, ini, CMediaMgr::kTransportTcp);
    if (!mgr) {
        std::remove(win::Utf16ToUtf8(ini).c_str());
        return;
    }
    sink.mgr = mgr.Get();
    IFullDuplex_Events* events = mgr->GetDuplexEvents();
    const auto mic = Speechlike(32000, 32000);
    float spk[320];
    size_t at = 0;
    for (auto _ : state) {
        events->Process(spk, const_cast<float*>(mic.data() + at), 320);
        events->Process(spk, const_cast<float*>(mic.data() + at + 320), 320);
        benchmark::DoNotOptimize(spk[0]);
        at = (at + 1280 <= mic.size()) ? at + 640 : 0;
    }
    mgr->Destroy()->Wait(10000);
    sink.mgr = nullptr;
    std::remove(win::Utf16ToUtf8(ini).c_str());
}

void BareCalls(benchmark::State& state, bool aec)
{
    void* enc = Encoder_Interface_init(0);
    void* dec = Decoder_Interface_init();
    plc_state_t* plc = plc_init(nullptr);
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    const webrtc::StreamConfig mono(32000, 1);
    apm->Initialize({{mono, mono, mono, mono}});
    apm->echo_cancellation()->Enable(aec);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(true);
    apm->voice_detection()->Enable(true);
    const auto speech32 = Speechlike(32000, 32000);
    std::vector<float> scaled(speech32.size());
    for (size_t i = 0; i < scaled.size(); ++i)
        scaled[i] = speech32[i] / 32768.0f;
    const auto speech8 = Speechlike(8000, 8000);
    std::vector<short> pcm8(speech8.size());
    for (size_t i = 0; i < pcm8.size(); ++i)
        pcm8[i] = static_cast<short>(speech8[i]);
    unsigned char coded[64];
    short decoded[160];
    float rev[320], mic[320];
    size_t at8 = 0, at32 = 0;
    for (auto _ : state) {
        const int n = Encoder_Interface_Encode(enc, MR122, pcm8.data() + at8, coded, 0);
        benchmark::DoNotOptimize(n);
        Decoder_Interface_Decode(dec, coded, decoded, 0);
        plc_rx(plc, decoded, 80);
        plc_rx(plc, decoded + 80, 80);
        for (int half = 0; half < 2; ++half) {
            std::memcpy(rev, scaled.data() + at32 + 320 * half, sizeof rev);
            std::memcpy(mic, scaled.data() + at32 + 320 * half, sizeof mic);
            float* r = rev;
            float* m = mic;
            apm->ProcessReverseStream(&r, mono, mono, &r);
            apm->set_stream_delay_ms(100);
            apm->ProcessStream(&m, mono, mono, &m);
        }
        benchmark::DoNotOptimize(decoded[0]);
        at8 = (at8 + 320 <= pcm8.size()) ? at8 + 160 : 0;
        at32 = (at32 + 1280 <= scaled.size()) ? at32 + 640 : 0;
    }
    plc_free(plc);
    Decoder_Interface_exit(dec);
    Encoder_Interface_exit(enc);
}

void BM_MediaMgr_Callback20ms_AecOff(benchmark::State& state) { OursCallback(state, false); }
void BM_MediaMgr_Callback20ms_AecOn(benchmark::State& state) { OursCallback(state, true); }
void BM_Bare_Amr_Plc_Apm20ms_AecOff(benchmark::State& state) { BareCalls(state, false); }
void BM_Bare_Amr_Plc_Apm20ms_AecOn(benchmark::State& state) { BareCalls(state, true); }

BENCHMARK(BM_MediaMgr_Callback20ms_AecOff);
BENCHMARK(BM_Bare_Amr_Plc_Apm20ms_AecOff);
BENCHMARK(BM_MediaMgr_Callback20ms_AecOn);
BENCHMARK(BM_Bare_Amr_Plc_Apm20ms_AecOn);

using velmo_bench::Figure;
const velmo_bench::Figures kFigures{
    Figure{"audio callback 20 ms, AEC off / AMR+PLC+APM", "BM_MediaMgr_Callback20ms_AecOff",
           "BM_Bare_Amr_Plc_Apm20ms_AecOff"},
    Figure{"audio callback 20 ms, AEC on / AMR+PLC+APM", "BM_MediaMgr_Callback20ms_AecOn",
           "BM_Bare_Amr_Plc_Apm20ms_AecOn"},
};

} // namespace

BENCHMARK_MAIN();
