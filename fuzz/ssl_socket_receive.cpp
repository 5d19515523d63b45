// Bytes a relay server sends to the client's secured socket, through its receive path: record
// reassembly across receives, handshake records, application-data frames with the receive key off or
// on (flag byte, decryption of a DES session key). Input: one choice byte (bit 0: receive key on, bit
// 1: a DES key behind it; the rest: the receive size), then the received bytes.
#include "FuzzSupport.h"
#include "netutils/SSLSocket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class CountingEvents : public SSLSocketEvents {
public:
    void OnState(int) override { ++states; }
    void OnError(int) override { ++errors; }
    void OnMessage(const BYTE* bytes, DWORD length) override
    {
        fuzzsupport::Check(length <= 65535, "a frame longer than any record");
        for (DWORD i = 0; i < length; ++i)
            sum += bytes[i];
        ++frames;
    }
    size_t states = 0, errors = 0, frames = 0;
    unsigned sum = 0;
};

// A server public key blob, made once.
const std::vector<BYTE>& ServerKey()
{
    static const std::vector<BYTE> blob = [] {
        HCRYPTPROV prov = 0;
        HCRYPTKEY rsa = 0;
        std::vector<BYTE> out(1024);
        DWORD n = DWORD(out.size());
        CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        if (CryptGenKey(prov, AT_KEYEXCHANGE, 0, &rsa) && CryptExportKey(rsa, 0, PUBLICKEYBLOB, 0, out.data(), &n))
            out.resize(n);
        else
            out.clear();
        CryptDestroyKey(rsa);
        CryptReleaseContext(prov, 0);
        return out;
    }();
    return blob;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const std::string rest = in.Rest();
    // Without a socket manager the socket has no system socket: nothing leaves, sends fail and are
    // reported, and the parser runs as on a live link.
    CObjPtr<CSSLSocket> socket = new CSSLSocket;
    CObjPtr<CountingEvents> events = new CountingEvents;
    socket->SetEvents(CObjPtr<SSLSocketEvents>(events.Get()));
    if (choice & 1) {
        socket->SetReceiveKeyActive(true);
        if (choice & 2)
            fuzzsupport::Check(socket->SetupKeys(ServerKey().data(), DWORD(ServerKey().size()), CALG_DES),
                               "the key set-up");
    }
    const size_t step = (choice >> 2) ? (choice >> 2) * 37 : rest.size() + 1;
    const auto* bytes = reinterpret_cast<const BYTE*>(rest.data());
    for (size_t at = 0; at < rest.size(); at += step)
        if (!socket->HandleReceived(bytes + at, DWORD(std::min(step, rest.size() - at))))
            break;
    socket->Close();
    return 0;
}
