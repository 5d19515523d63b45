// A datagram of a message-window socket, as a peer of the same user may send any bytes: decoded,
// and a decoded one encoded again must give the same bytes.
#include "fuzz/FuzzSupport.h"
#include "platform/ipc/Datagram.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    win::ipc::Datagram d;
    if (!win::ipc::DecodeDatagram(data, size, d))
        return 0;
    std::vector<uint8_t> again;
    if (d.kind == win::ipc::kKindAck)
        again = win::ipc::EncodeAck(d.sequence, d.answered, d.result);
    else if (d.kind == win::ipc::kKindCopyData || d.kind == win::ipc::kKindSelfCopyData)
        again = win::ipc::EncodeCopyData(d.kind, d.sequence, d.dwData, d.data.data(), d.data.size());
    else
        again = win::ipc::EncodeRaw(d.kind, d.sequence, d.data.data(), d.data.size());
    fuzzsupport::Check(again.size() == size && std::memcmp(again.data(), data, size) == 0,
                       "a decoded datagram encodes to other bytes");
    return 0;
}
