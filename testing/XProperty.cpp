#include "testing/XProperty.h"

#include "testing/RunTool.h"

#include <cstdlib>

namespace testsupport {

std::vector<long> XpropCardinals(const std::string& window, const char* property)
{
    const ToolRun run = window == "root" ? RunTool({"xprop", "-root", property})
                                         : RunTool({"xprop", "-id", window, property});
    std::vector<long> values;
    const size_t eq = run.out.find('=');
    if (eq == std::string::npos)
        return values;
    const char* p = run.out.c_str() + eq + 1;
    while (*p) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p)
            break;
        values.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return values;
}

} // namespace testsupport
