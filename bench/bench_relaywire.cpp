// Relay wire costs against what a plain copy or a raw cipher call costs for the same bytes, in one run:
// framing and parsing a full video packet and a one-frame audio packet against memcpy of the frame,
// and encrypting a 2,016-byte frame against OpenSSL's DES-CBC update.
#include "EvpDesCbc.h"
#include "Figures.h"

#include "netutils/AvsKeyCrypt.h"
#include "netutils/AvsMessages.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// A video packet of the largest default size: 548 bytes on the wire.
CObjPtr<CAvsMsg> VideoPacket()
{
    CObjPtr<CAvsMsg_VIDEO_STREAM2> msg = new CAvsMsg_VIDEO_STREAM2;
    std::vector<BYTE> data(548 - 4 - 20, 0x5A);
    msg->m_payload.Write(data.data(), DWORD(data.size()));
    msg->m_wStreamId = 3;
    return CObjPtr<CAvsMsg>(msg);
}

// One coded audio frame (20 ms of a 16 kbit/s codec).
CObjPtr<CAvsMsg> AudioPacket()
{
    CObjPtr<CAvsMsg_AUDIO_STREAM> msg = new CAvsMsg_AUDIO_STREAM;
    std::vector<BYTE> data(40, 0x33);
    msg->m_payload.Write(data.data(), DWORD(data.size()));
    return CObjPtr<CAvsMsg>(msg);
}

void WriteAndCreate(benchmark::State& state, CObjPtr<CAvsMsg> msg)
{
    BYTE block[CIoBuffer::kBlockSize];
    DWORD written = 0;
    for (auto _ : state) {
        msg->Write(block, sizeof block, written);
        CObjPtr<CAvsMsg> back = CAvsMsg::Create(block, written);
        benchmark::DoNotOptimize(back.Get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}

// The same bytes copied in and out, as a frame with no parsing would be.
void CopyInAndOut(benchmark::State& state, CObjPtr<CAvsMsg> msg)
{
    BYTE block[CIoBuffer::kBlockSize], source[CIoBuffer::kBlockSize], target[CIoBuffer::kBlockSize];
    DWORD written = 0;
    msg->Write(source, sizeof source, written);
    for (auto _ : state) {
        std::memcpy(block, source, written);
        benchmark::ClobberMemory();
        std::memcpy(target, block, written);
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}

void BM_Video548_WriteCreate(benchmark::State& s) { WriteAndCreate(s, VideoPacket()); }
void BM_Video548_Memcpy(benchmark::State& s) { CopyInAndOut(s, VideoPacket()); }
void BM_AudioOneFrame_WriteCreate(benchmark::State& s) { WriteAndCreate(s, AudioPacket()); }
void BM_AudioOneFrame_Memcpy(benchmark::State& s) { CopyInAndOut(s, AudioPacket()); }
BENCHMARK(BM_Video548_WriteCreate);
BENCHMARK(BM_Video548_Memcpy);
BENCHMARK(BM_AudioOneFrame_WriteCreate);
BENCHMARK(BM_AudioOneFrame_Memcpy);

constexpr DWORD kFrame = 2016;

void BM_Encrypt2016_AvsKeyCrypt(benchmark::State& state)
{
    HCRYPTPROV prov = 0;
    CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
    CAvsKeyCrypt key;
    if (!key.GenKey(prov, CALG_DES, 0)) {
        state.SkipWithError("no DES key");
        return;
    }
    std::vector<BYTE> block(CIoBuffer::kBlockSize, 0x11);
    for (auto _ : state) {
        DWORD n = kFrame;
        key.Encrypt(block.data(), n);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
    CryptReleaseContext(prov, 0);
}

void BM_Encrypt2016_EvpDesCbc(benchmark::State& state)
{
    velmo_bench::EvpDesCbc des;
    if (!des.Ok()) {
        state.SkipWithError("no DES-CBC in OpenSSL's legacy provider");
        return;
    }
    std::vector<BYTE> block(CIoBuffer::kBlockSize, 0x11);
    for (auto _ : state) {
        des.Update(block.data(), block.data(), int(kFrame));
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame);
}

BENCHMARK(BM_Encrypt2016_AvsKeyCrypt);
BENCHMARK(BM_Encrypt2016_EvpDesCbc);

using velmo_bench::Figure;
const velmo_bench::Figures kFigures{
    Figure{"relay video packet 548 B / memcpy", "BM_Video548_WriteCreate", "BM_Video548_Memcpy"},
    Figure{"relay audio packet / memcpy", "BM_AudioOneFrame_WriteCreate", "BM_AudioOneFrame_Memcpy"},
    Figure{"relay DES-CBC 2016 B / OpenSSL EVP", "BM_Encrypt2016_AvsKeyCrypt", "BM_Encrypt2016_EvpDesCbc"},
};

} // namespace

BENCHMARK_MAIN();
