// The answers to the router search (SSDP) that any device of the local network may send.
#include "fuzz/FuzzSupport.h"
#include "platform/net/RouterPorts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <strings.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    if (const auto answer = routerports::ParseSearchAnswer(datagram)) {
        fuzzsupport::Check(answer->location.size() > 7 && ::strncasecmp(answer->location.c_str(), "http://", 7) == 0,
                           "a location that is no http address");
        fuzzsupport::Check(answer->location.size() <= 512 && answer->target.size() <= 512 && answer->name.size() <= 512,
                           "an unbounded field");
        fuzzsupport::Check(answer->location.find('\0') == std::string::npos && answer->target.find('\0') == std::string::npos &&
                               answer->name.find('\0') == std::string::npos,
                           "a terminator inside a field");
    }
    return 0;
}
