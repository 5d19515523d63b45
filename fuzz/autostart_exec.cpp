// The user's autostart entry as the startup settings read it: the Exec value of its desktop entry.
#include "fuzz/FuzzSupport.h"
#include "platform/registry/AutostartEntry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string exec = registry::CAutostartEntry::ExecOf(text);
    fuzzsupport::Check(exec.size() <= text.size(), "an Exec value longer than the file");
    fuzzsupport::Check(exec.find('\n') == std::string::npos, "an Exec value across lines");
    fuzzsupport::Check(exec.empty() || text.find("[Desktop Entry]") != std::string_view::npos,
                       "an Exec value outside the entry's group");
    return 0;
}
