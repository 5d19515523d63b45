// Byte transformations against the libraries a user would pick instead, on the same buffers: the
// Base64 mutators against OpenSSL's EVP Base64, the zlib mutators against zlib's own deflate and
// inflate, and UTF-8 <-> UTF-16 conversion against iconv.
#include "Figures.h"

#include "platform/win/Text.h"
#include "runtime/ComPtr.h"
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"

#include <iconv.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using namespace SYSUtils;
using namespace velmo_bench;

namespace {

constexpr size_t kBlock = 64 * 1024;

// Random bytes, as a photo or a key would be.
const std::vector<BYTE>& Binary()
{
    static const std::vector<BYTE> b = [] {
        std::vector<BYTE> v(kBlock);
        uint32_t x = 2463534242u;
        for (BYTE& c : v) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = BYTE(x);
        }
        return v;
    }();
    return b;
}

// Chat and roster text in UTF-8: mostly ASCII, with accented letters, other scripts and emoji.
const std::string& Utf8Text()
{
    static const std::string s = [] {
        static const char* const kPieces[] = {
            "<message to='friend@example.org' type='chat'><body>See you at the ",
            "caf\xC3\xA9 on the corner, ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
            "\xE4\xBD\xA0\xE5\xA5\xBD ",
            "at 10 \xF0\x9F\x98\x80</body></message>\n",
            "<item jid='contact@example.org' name='M\xC3\xBCller, J\xC3\xBCrgen' subscription='both'/>\n",
        };
        std::string out;
        for (size_t i = 0; out.size() < kBlock; ++i)
            out += kPieces[(i * 7) % 6];
        return out;
    }();
    return s;
}

// Text like a log or a stanza stream, for the compressors.
const std::vector<BYTE>& Compressible()
{
    static const std::vector<BYTE> b = [] {
        std::vector<BYTE> v;
        uint32_t x = 88172645u;
        while (v.size() < kBlock) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            const std::string line = "<presence from='user" + std::to_string(x % 997) +
                                     "@example.org/desk'><priority>" + std::to_string(x % 10) +
                                     "</priority><status>" + std::string(x % 23, char('a' + x % 26)) +
                                     "</status></presence>\n";
            v.insert(v.end(), line.begin(), line.end());
        }
        v.resize(kBlock);
        return v;
    }();
    return b;
}

// A stream that keeps what is written in a reusable area.
class CSink final : public CImplUncounted<IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        if (m_bytes.size() < m_fill + length)
            m_bytes.resize((m_fill + length) * 2);
        std::memcpy(m_bytes.data() + m_fill, data, length);
        m_fill += length;
    }
    DWORD Read(void*, DWORD) override { return 0; }
    void Clear() { m_fill = 0; }
    const BYTE* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_fill; }

private:
    std::vector<BYTE> m_bytes;
    size_t m_fill = 0;
};

ComPtr<IMutator> Make(void (*create)(REFIID, void**))
{
    ComPtr<IMutator> m;
    create(IMutator::kIID, m.OutVoid());
    return m;
}

void Mutate(benchmark::State& state, IMutator* mutator, const BYTE* data, size_t length)
{
    ComPtr<CSink> sink(new CSink);
    for (auto _ : state) {
        sink->Clear();
        mutator->Reset();
        mutator->Transform(nullptr, data, DWORD(length), sink, 0);
        mutator->Flush(sink);
        benchmark::DoNotOptimize(sink->Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * length));
}

// ---- Base64 ----

void BM_Base64Encode_Mutator(benchmark::State& state)
{
    Mutate(state, Make(CreateMutBase64EncObject), Binary().data(), Binary().size());
}

// RFC 4648 text without line breaks, as the mutator writes and reads it.
std::string EvpEncoded()
{
    std::string out(kBlock * 2, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Binary().data(), int(Binary().size()));
    out.resize(size_t(n));
    return out;
}

void BM_Base64Encode_Evp(benchmark::State& state)
{
    std::vector<unsigned char> out(kBlock * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), Binary().data(), int(Binary().size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Binary().size()));
}

// Both decoders read the same text; rates count the decoded bytes.
void BM_Base64Decode_Mutator(benchmark::State& state)
{
    const std::string text = EvpEncoded();
    ComPtr<IMutator> m = Make(CreateMutBase64DecObject);
    ComPtr<CSink> sink(new CSink);
    for (auto _ : state) {
        sink->Clear();
        m->Reset();
        m->Transform(nullptr, text.data(), DWORD(text.size()), sink, 0);
        m->Flush(sink);
        benchmark::DoNotOptimize(sink->Data());
    }
    if (sink->Size() != kBlock || std::memcmp(sink->Data(), Binary().data(), kBlock) != 0)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations() * kBlock));
}

void BM_Base64Decode_Evp(benchmark::State& state)
{
    const std::string text = EvpEncoded();
    std::vector<unsigned char> out(kBlock + 64);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    for (auto _ : state) {
        int n = 0, total = 0;
        EVP_DecodeInit(ctx);
        EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        total = n;
        EVP_DecodeFinal(ctx, out.data() + total, &n);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_ENCODE_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations() * kBlock));
}

BENCHMARK(BM_Base64Encode_Mutator);
BENCHMARK(BM_Base64Encode_Evp);
BENCHMARK(BM_Base64Decode_Mutator);
BENCHMARK(BM_Base64Decode_Evp);

// ---- zlib ----

ComPtr<IMutatorZLib::IFactory> ZLib()
{
    ComPtr<IMutatorZLib::IFactory> f;
    CreateMutZLibFactoryObject(IMutatorZLib::IFactory::kIID, f.OutVoid());
    return f;
}

void BM_Deflate_Mutator(benchmark::State& state)
{
    ComPtr<IMutator> d;
    ZLib()->CreateDeflate(6, &d);
    Mutate(state, d, Compressible().data(), Compressible().size());
}

void BM_Deflate_Zlib(benchmark::State& state)
{
    std::vector<BYTE> out(compressBound(uLong(kBlock)));
    z_stream z{};
    deflateInit(&z, 6);
    for (auto _ : state) {
        deflateReset(&z);
        z.next_in = const_cast<BYTE*>(Compressible().data());
        z.avail_in = uInt(kBlock);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations() * kBlock));
}

std::vector<BYTE> Deflated()
{
    std::vector<BYTE> out(compressBound(uLong(kBlock)));
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, Compressible().data(), uLong(kBlock), 6);
    out.resize(n);
    return out;
}

// Rates count the inflated bytes.
void BM_Inflate_Mutator(benchmark::State& state)
{
    const std::vector<BYTE> z = Deflated();
    ComPtr<IMutator> i;
    ZLib()->CreateInflate(&i);
    ComPtr<CSink> sink(new CSink);
    for (auto _ : state) {
        sink->Clear();
        i->Reset();
        i->Transform(nullptr, z.data(), DWORD(z.size()), sink, 0);
        i->Flush(sink);
        benchmark::DoNotOptimize(sink->Data());
    }
    if (sink->Size() != kBlock || std::memcmp(sink->Data(), Compressible().data(), kBlock) != 0)
        state.SkipWithError("inflated bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations() * kBlock));
}

void BM_Inflate_Zlib(benchmark::State& state)
{
    const std::vector<BYTE> in = Deflated();
    std::vector<BYTE> out(kBlock);
    z_stream z{};
    inflateInit(&z);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<BYTE*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        inflate(&z, Z_FINISH);
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations() * kBlock));
}

BENCHMARK(BM_Deflate_Mutator);
BENCHMARK(BM_Deflate_Zlib);
BENCHMARK(BM_Inflate_Mutator);
BENCHMARK(BM_Inflate_Zlib);

// ---- UTF-8 <-> UTF-16 ----

void BM_Utf8ToUtf16_Ours(benchmark::State& state)
{
    const std::string& in = Utf8Text();
    for (auto _ : state) {
        std::u16string out = win::Utf8ToUtf16(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// iconv into a string of the largest size, cut to what was written: what a caller would do.
template <class From, class To>
To Iconv(iconv_t cd, const From& in, size_t maxUnits)
{
    To out(maxUnits, 0);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t srcLeft = in.size() * sizeof(typename From::value_type);
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = out.size() * sizeof(typename To::value_type);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.resize(out.size() - dstLeft / sizeof(typename To::value_type));
    return out;
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state)
{
    const std::string& in = Utf8Text();
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        std::u16string out = Iconv<std::string, std::u16string>(cd, in, in.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (Iconv<std::string, std::u16string>(cd, in, in.size()) != win::Utf8ToUtf16(in))
        state.SkipWithError("iconv and ours differ");
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_Utf16ToUtf8_Ours(benchmark::State& state)
{
    const std::u16string in = win::Utf8ToUtf16(Utf8Text());
    for (auto _ : state) {
        std::string out = win::Utf16ToUtf8(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Utf8Text().size()));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state)
{
    const std::u16string in = win::Utf8ToUtf16(Utf8Text());
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        std::string out = Iconv<std::u16string, std::string>(cd, in, in.size() * 3);
        benchmark::DoNotOptimize(out.data());
    }
    if (Iconv<std::u16string, std::string>(cd, in, in.size() * 3) != Utf8Text())
        state.SkipWithError("iconv and ours differ");
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations() * Utf8Text().size()));
}

BENCHMARK(BM_Utf8ToUtf16_Ours);
BENCHMARK(BM_Utf8ToUtf16_Iconv);
BENCHMARK(BM_Utf16ToUtf8_Ours);
BENCHMARK(BM_Utf16ToUtf8_Iconv);

const Figures kFigures{
    {"bytes Base64 encode 64 KiB / EVP", "BM_Base64Encode_Mutator", "BM_Base64Encode_Evp", Goal::TimeAtMost, 1.2},
    {"bytes Base64 decode 64 KiB / EVP", "BM_Base64Decode_Mutator", "BM_Base64Decode_Evp", Goal::TimeAtMost, 1.2},
    {"bytes deflate 64 KiB / zlib", "BM_Deflate_Mutator", "BM_Deflate_Zlib", Goal::TimeAtMost, 1.2},
    {"bytes inflate 64 KiB / zlib", "BM_Inflate_Mutator", "BM_Inflate_Zlib", Goal::TimeAtMost, 1.2},
    {"bytes UTF-8 to UTF-16 / iconv", "BM_Utf8ToUtf16_Ours", "BM_Utf8ToUtf16_Iconv", Goal::TimeAtMost, 1.0},
    {"bytes UTF-16 to UTF-8 / iconv", "BM_Utf16ToUtf8_Ours", "BM_Utf16ToUtf8_Iconv", Goal::TimeAtMost, 1.0},
};

} // namespace

int main(int argc, char** argv)
{
    SysUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
