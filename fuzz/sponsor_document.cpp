// A sponsor banner document as the call window reads it from the service.
#include "vcalldlg/SponsorResults.h"

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::optional<SponsorBanner> banner = ParseSponsorDocument(body);
    fuzzsupport::Check(!banner || !banner->image.empty(), "a banner has a picture address");
    fuzzsupport::Check(!banner || size <= kMaxSponsorDocumentBytes, "within the bound");
    return 0;
}
