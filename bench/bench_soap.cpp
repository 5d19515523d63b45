// The upload body of a web-service request: a 64 MiB file as the Base64 parameter of an upload,
// read through the request body the way the connection reads it, against OpenSSL's EVP Base64 over
// the same source in the same 3072-byte reads. The body is never assembled, so the process's peak
// memory grows by about the same small amount for 1 MiB and for 64 MiB.
#include "Figures.h"

#include "netutils/NetUtils.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "services/SoapMethods.h"

#include <openssl/evp.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr DWORD kRead = 64 * 1024; // one receive-window's worth of body per connection read

// A file of `size` bytes whose contents are made on demand, so that the source itself holds no
// more than one read.
class SyntheticFile final : public SYSUtils::CImplUncounted<SYSUtils::IStreamRandomAccess> {
public:
    explicit SyntheticFile(DWORD size) : m_size(size) {}
    void* FindInterface(REFIID iid) override
    {
        return SYSUtils::FindIn<IStreamRandomAccess, IStreamSeq>(this, iid);
    }
    void Write(const void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, nullptr); }
    DWORD Read(void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, nullptr); }
    DWORD GetSize() override { return m_size; }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override
    {
        BYTE* out = static_cast<BYTE*>(buffer);
        for (DWORD i = 0; i < length; ++i)
            out[i] = BYTE((offset + i) * 2654435761u >> 24);
    }

private:
    DWORD m_size;
};

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_UploadBody_Chunks(benchmark::State& state)
{
    const DWORD size = DWORD(state.range(0)) << 20;
    ComPtr<SyntheticFile> file(new SyntheticFile(size));
    std::vector<BYTE> window(kRead);
    const long before = PeakRssKb();
    uint64_t total = 0;
    for (auto _ : state) {
        SOAPUtils::FileSender::CInput_UploadFile request;
        request.anonymous = 1;
        request.Group("file")["name"] = u"recording.mp4";
        request.data = file;
        SOAPUtils::CInputData data;
        request.Write(data);
        SOAPUtils::CStreamMultiChunk* body = data.GetBody();
        body->Prepare();
        while (DWORD n = body->Read(window.data(), kRead))
            total += n;
    }
    state.counters["peak_rss_growth_kb"] = double(PeakRssKb() - before);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    benchmark::DoNotOptimize(total);
}

void BM_UploadBody_Evp(benchmark::State& state)
{
    const DWORD size = DWORD(state.range(0)) << 20;
    ComPtr<SyntheticFile> file(new SyntheticFile(size));
    BYTE in[3072];
    unsigned char out[4096 + 1];
    const long before = PeakRssKb();
    uint64_t total = 0;
    for (auto _ : state) {
        for (DWORD offset = 0; offset < size; offset += sizeof(in)) {
            const DWORD g = std::min<DWORD>(sizeof(in), size - offset);
            file->ReadAt(in, g, offset);
            total += EVP_EncodeBlock(out, in, int(g));
        }
    }
    state.counters["peak_rss_growth_kb"] = double(PeakRssKb() - before);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    benchmark::DoNotOptimize(total);
}

BENCHMARK(BM_UploadBody_Chunks)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBody_Evp)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"SOAP upload body 64 MiB / EVP Base64", "BM_UploadBody_Chunks/64", "BM_UploadBody_Evp/64", Goal::TimeAtMost, 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    SysUtilsInitialize();
    NetUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
