// The datagrams of the message-window sockets: one datagram is one window message. Byte 0 is the
// kind, then a u32 sequence number, then the kind's payload, all little-endian (docs/ipc.md).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win::ipc {

// Copy data for the window (WM_COPYDATA): u32 dwData, then the bytes.
inline constexpr uint8_t kKindCopyData = 'C';
// Copy data the receiving window handles itself (a forwarded command line, UTF-8): same layout.
inline constexpr uint8_t kKindSelfCopyData = 'L';
// The acknowledgement: u32 sequence number answered, the handler's LRESULT as 64 bits.
inline constexpr uint8_t kKindAck = 'K';

// The desktop command API's kinds (docs/cmdapi.md). A find request from a client (no payload).
inline constexpr uint8_t kKindFindApp = 'F';
// The command window's attach answer to a client: u32 wParam (1: the command window), u32 lParam.
inline constexpr uint8_t kKindAttach = 'A';
// The installer's request that the program exit (no payload).
inline constexpr uint8_t kKindExitRequest = 'X';

// The largest datagram the sockets carry; a larger one is refused whole.
inline constexpr size_t kMaxDatagram = 64 * 1024;
inline constexpr size_t kDatagramHeader = 5;

struct Datagram {
    uint8_t kind = 0;
    uint32_t sequence = 0;
    // Copy data ('C', 'L').
    uint32_t dwData = 0;
    // The bytes of copy data, or the whole payload of a kind registered by a user.
    std::vector<uint8_t> data;
    // The acknowledgement ('K').
    uint32_t answered = 0;
    int64_t result = 0;
};

std::vector<uint8_t> EncodeCopyData(uint8_t kind, uint32_t sequence, uint32_t dwData, const void* bytes, size_t size);
std::vector<uint8_t> EncodeAck(uint32_t sequence, uint32_t answered, int64_t result);
// Another kind: the header and the payload as given.
std::vector<uint8_t> EncodeRaw(uint8_t kind, uint32_t sequence, const void* bytes, size_t size);

// The attach answer's payload.
struct AttachAnswer {
    uint32_t wParam = 0;
    uint32_t lParam = 0;
};
std::vector<uint8_t> EncodeAttach(uint32_t sequence, AttachAnswer answer);
// False unless the datagram is an attach answer of exactly its two fields.
bool DecodeAttach(const Datagram& message, AttachAnswer& out);

// Reads one datagram. False for one that is too short for its kind, too long, or an
// acknowledgement with bytes after its fields.
bool DecodeDatagram(const void* bytes, size_t size, Datagram& out);

} // namespace win::ipc
