// Outside URLs (picture addresses, redirect locations) into the HTTP engine's URL splitter.
#include "services/HttpEng.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string host, path;
    WORD port = 0, defaultPort = 0;
    const std::string url(reinterpret_cast<const char*>(data), size);
    if (ParseHttpUrl(url, host, port, defaultPort, path))
        BuildAbsoluteUrl(port, port, host, path);
    return 0;
}
