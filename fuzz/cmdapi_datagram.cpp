// A datagram of the desktop command API as a client (or a window a client found) may send any
// bytes: decoded as a datagram, then as an attach answer, which must encode to the same bytes.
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
    win::ipc::AttachAnswer answer;
    if (!win::ipc::DecodeAttach(d, answer)) {
        fuzzsupport::Check(d.kind != win::ipc::kKindAttach || d.data.size() != 8, "an attach answer was refused");
        return 0;
    }
    const std::vector<uint8_t> again = win::ipc::EncodeAttach(d.sequence, answer);
    fuzzsupport::Check(again.size() == size && std::memcmp(again.data(), data, size) == 0,
                       "a decoded attach answer encodes to other bytes");
    return 0;
}
