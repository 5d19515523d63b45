// The kernel's processor statistics text that the processor-load probe reads.
#include "fuzz/FuzzSupport.h"
#include "runtime/CpuUsageProbe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CpuUsageProbe::Times t = CpuUsageProbe::Parse(text);
    fuzzsupport::Check(text.find("cpu") != std::string_view::npos || (t.idle == 0 && t.kernel == 0 && t.user == 0),
                       "a reading without a cpu line");
    return 0;
}
