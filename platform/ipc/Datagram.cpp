#include "platform/ipc/Datagram.h"

#include "platform/win/LeBytes.h"

namespace win::ipc {

namespace {

std::vector<uint8_t> Header(uint8_t kind, uint32_t sequence, size_t payload)
{
    std::vector<uint8_t> out(kDatagramHeader);
    out.reserve(kDatagramHeader + payload);
    out[0] = kind;
    StoreLe32(out.data() + 1, sequence);
    return out;
}

void Append(std::vector<uint8_t>& out, const void* bytes, size_t size)
{
    if (size)
        out.insert(out.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
}

} // namespace

std::vector<uint8_t> EncodeCopyData(uint8_t kind, uint32_t sequence, uint32_t dwData, const void* bytes, size_t size)
{
    std::vector<uint8_t> out = Header(kind, sequence, 4 + size);
    uint8_t field[4];
    StoreLe32(field, dwData);
    Append(out, field, 4);
    Append(out, bytes, size);
    return out;
}

std::vector<uint8_t> EncodeAck(uint32_t sequence, uint32_t answered, int64_t result)
{
    std::vector<uint8_t> out = Header(kKindAck, sequence, 12);
    uint8_t fields[12];
    StoreLe32(fields, answered);
    StoreLe64(fields + 4, static_cast<uint64_t>(result));
    Append(out, fields, 12);
    return out;
}

std::vector<uint8_t> EncodeRaw(uint8_t kind, uint32_t sequence, const void* bytes, size_t size)
{
    std::vector<uint8_t> out = Header(kind, sequence, size);
    Append(out, bytes, size);
    return out;
}

std::vector<uint8_t> EncodeAttach(uint32_t sequence, AttachAnswer answer)
{
    uint8_t fields[8];
    StoreLe32(fields, answer.wParam);
    StoreLe32(fields + 4, answer.lParam);
    return EncodeRaw(kKindAttach, sequence, fields, sizeof fields);
}

bool DecodeAttach(const Datagram& message, AttachAnswer& out)
{
    if (message.kind != kKindAttach || message.data.size() != 8)
        return false;
    LeReader reader(message.data.data(), message.data.size());
    return reader.U32(out.wParam) && reader.U32(out.lParam);
}

bool DecodeDatagram(const void* bytes, size_t size, Datagram& out)
{
    out = Datagram{};
    if (size > kMaxDatagram)
        return false;
    LeReader reader(bytes, size);
    if (!reader.U8(out.kind) || !reader.U32(out.sequence))
        return false;
    switch (out.kind) {
    case kKindCopyData:
    case kKindSelfCopyData:
        if (!reader.U32(out.dwData))
            return false;
        break;
    case kKindAck: {
        uint64_t result = 0;
        if (!reader.U32(out.answered) || !reader.U64(result) || reader.Remaining() != 0)
            return false;
        out.result = static_cast<int64_t>(result);
        return true;
    }
    default:
        break;
    }
    out.data.assign(reader.Current(), reader.Current() + reader.Remaining());
    return true;
}

} // namespace win::ipc
