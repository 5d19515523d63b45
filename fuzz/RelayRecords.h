// Fuzz input of the receive paths: a run of records, each one control byte, a little-endian u16 frame
// length and that many bytes of a relay frame (a last record cut short takes what remains).
#pragma once

#include "netutils/AvsMessages.h"

#include <cstddef>
#include <cstdint>

// Calls fn(control byte, message or null) for every record, in order.
template <class Fn>
void ForEachRelayRecord(const uint8_t* data, size_t size, Fn&& fn)
{
    size_t pos = 0;
    while (size - pos >= 3) {
        const BYTE control = data[pos];
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(data + pos, DWORD(length));
        pos += length;
        fn(control, msg);
    }
}
