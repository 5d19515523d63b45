// The stream mutators that undo what came from outside: Base64 decoding, zlib inflation and the
// cipher decryptors, fed in pieces; and the round trips through their encoding partners.
#include "fuzz/FuzzSupport.h"
#include "runtime/ComPtr.h"
#include "runtime/CryptMS.h"
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <string>

using namespace SYSUtils;

namespace {

class CSink final : public CImplObj<IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override { bytes.append(static_cast<const char*>(data), length); }
    DWORD Read(void*, DWORD) override { return 0; }
    std::string bytes;
};

// Pushes `data` through `m` in pieces of `piece` bytes (a limit on every `syncEvery`-th piece), then
// ends it. The bytes written and whether the data ended cleanly.
bool Run(IMutator* m, const std::string& data, size_t piece, std::string& out, unsigned syncEvery = 0)
{
    ComPtr<CSink> sink(new CSink);
    unsigned n = 0;
    for (size_t at = 0; at < data.size(); at += piece) {
        const DWORD len = static_cast<DWORD>(std::min(piece, data.size() - at));
        const bool sync = syncEvery && (++n % syncEvery) == 0;
        m->Transform(nullptr, data.data() + at, len, sink, sync ? 1 : 0);
    }
    const bool ended = m->Flush(sink);
    out = sink->bytes;
    return ended;
}

ComPtr<IMutator> Make(void (*create)(REFIID, void**))
{
    ComPtr<IMutator> m;
    create(IMutator::kIID, m.OutVoid());
    return m;
}

void Mutate(uint8_t mode, size_t piece, const std::string& data)
{
    std::string out, back;
    switch (mode % 5) {
    case 0: // Base64 text from a file or a peer
        Run(Make(CreateMutBase64DecObject), data, piece, out);
        break;
    case 1: { // what we encode decodes to itself
        Run(Make(CreateMutBase64EncObject), data, piece, out);
        Run(Make(CreateMutBase64DecObject), out, piece, back);
        fuzzsupport::Check(back == data, "Base64 round trip changed the bytes");
        break;
    }
    case 2: { // a zlib stream from a file or a peer
        ComPtr<IMutatorZLib::IFactory> zlib;
        GetZLibFactory(&zlib);
        ComPtr<IMutator> inflate;
        zlib->CreateInflate(&inflate);
        Run(inflate, data, piece, out);
        break;
    }
    case 3: { // what we deflate inflates to itself
        ComPtr<IMutatorZLib::IFactory> zlib;
        GetZLibFactory(&zlib);
        ComPtr<IMutator> deflate, inflate;
        zlib->CreateDeflate(static_cast<int>(piece % 10), &deflate);
        fuzzsupport::Check(Run(deflate, data, piece, out, 3), "deflate did not end cleanly");
        zlib->CreateInflate(&inflate);
        fuzzsupport::Check(Run(inflate, out, piece, back), "our own deflate stream did not end cleanly");
        fuzzsupport::Check(back == data, "zlib round trip changed the bytes");
        break;
    }
    default: { // enciphered bytes under a known key (RC4 or DES)
        ComPtr<ICryptKeyMS::IFactory> keys;
        GetCryptKeyFactory(&keys);
        ComPtr<IMutatorCrypt::IFactory> ciphers;
        GetCryptMutatorFactory(&ciphers);
        const BYTE key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 1, 2, 3, 4, 5, 6, 7, 8};
        const bool des = (mode / 5) & 1;
        ComPtr<ICryptKeyMS> k;
        keys->ImportPlainKey(des ? CALG_DES : CALG_RC4, key, des ? 8 : 16, 0, &k);
        ComPtr<IMutator> decrypt;
        ciphers->CreateDecryptor(k, &decrypt);
        Run(decrypt, data, piece, out);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const size_t piece = 1 + in.Byte() * 16; // 1 .. 4081 bytes a push
    const std::string bytes = in.Rest();
    fuzzsupport::Refused([&] { Mutate(mode, piece, bytes); });
    return 0;
}
