// Bytes a client sends to the embedded relay server's control connection, through the server's
// receive path: receives of a chosen size gathered in one pooled block, TLS-style records consumed from
// its start and the tail carried on, hellos, change-cipher records and application-data frames (with
// the receive key on: flag byte and DES decryption), and the control messages they queue, such as a
// session key to import. Input: one choice byte (bit 0: encryption requested; bit 1: a DES receive key
// active; the rest: the receive size), then the received bytes.
#include "FuzzSupport.h"
#include "relayserver/AvsServer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

CAvsServer& Server()
{
    static CAvsServer* server = [] {
        fuzzsupport::StartRuntime();
        auto* s = new CAvsServer(Poco::SharedPtr<Velmo::Net::TaskProcessor>());
        fuzzsupport::Check(s->InitCrypto(), "the server key pair");
        return s;
    }();
    return *server;
}

HCRYPTPROV Provider()
{
    static HCRYPTPROV prov = [] {
        HCRYPTPROV p = 0;
        CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
        return p;
    }();
    return prov;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CAvsServer& server = Server();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const std::string rest = in.Rest();
    // Without a socket manager the socket has no system socket: sends fail and close it through a
    // close job, and the records are parsed as on a live connection.
    CObjPtr<CTcpSocketEx> socket = new CTcpSocketEx;
    socket->m_dwServerValue = choice & 1;
    if (choice & 2) {
        fuzzsupport::Check(socket->m_keyReceive.GenKey(Provider(), CALG_DES, 0), "a DES key");
        socket->m_keyReceive.SetActive(true);
    }
    const size_t step = (choice >> 2) ? (choice >> 2) * 37 : CIoBuffer::kBlockSize;
    CIoBuffer block;
    DWORD fill = 0;
    for (size_t at = 0; at < rest.size();) {
        const size_t n = std::min({step, rest.size() - at, size_t(CIoBuffer::kBlockSize - fill)});
        std::memcpy(block.GetData() + fill, rest.data() + at, n);
        fill += DWORD(n);
        at += n;
        const DWORD used = server.ConsumeRecords(socket, block.GetData(), fill);
        if (used == CAvsServer::kRecordTooLarge)
            break;
        fuzzsupport::Check(used <= fill, "consumed more than received");
        std::memmove(block.GetData(), block.GetData() + used, fill - used);
        fill -= used;
        if (n == 0)
            break;
    }
    fuzzsupport::Check(server.WaitPrivateIdle(10000), "the private thread ran dry");
    return 0;
}
