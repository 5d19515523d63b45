// Received control-link bytes into the TLS-style record reader, record after record as the socket
// does; each record read is written out again.
#include "netutils/SslMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DWORD at = 0;
    const DWORD length = static_cast<DWORD>(size);
    while (at < length) {
        DWORD consumed = 0;
        std::unique_ptr<CSslMsg> record = CSslMsg::Read(data + at, length - at, consumed);
        if (consumed > length - at)
            std::abort();
        if (record) {
            BYTE out[70000];
            DWORD written = 0;
            record->Write(out, sizeof out, written);
        }
        if (consumed == 0)
            break;
        at += consumed;
    }
    return 0;
}
