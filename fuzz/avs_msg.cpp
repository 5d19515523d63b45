// Received relay frames into the message factory: parse, write the message back, parse that again.
#include "netutils/AvsMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CObjPtr<CAvsMsg> msg = CAvsMsg::Create(data, static_cast<DWORD>(size));
    if (!msg)
        return 0;
    BYTE out[CIoBuffer::kBlockSize * 2];
    DWORD written = 0;
    if (!msg->Write(out, sizeof out, written))
        return 0;
    CObjPtr<CAvsMsg> again = CAvsMsg::Create(out, written);
    if (!again || again->GetType() != msg->GetType() || again->GetSize() != msg->GetSize())
        std::abort(); // what a message writes, it reads back the same
    return 0;
}
