// A web player's shared-object file into the cookie reader, then its text into the cookie parser.
#include "model/CookieMgr.h"
#include "model/VelmoCookieClient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t read = size < CCookieMgr::kMaxSharedObjectBytes ? size : CCookieMgr::kMaxSharedObjectBytes;
    // The file's size is taken from the input itself, so that the header check can pass.
    const std::u16string text = CCookieMgr::ReadSharedObjectBytes(data, read, size);
    static CVelmoCookieClient* client = new CVelmoCookieClient();
    client->Parse(text);
    return 0;
}
