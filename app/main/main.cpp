// Velmo: until the application shell exists the program starts and stops the runtime.
#include "runtime/SysUtils.h"

#include <cstdio>

int main(int, char**)
{
    try {
        SysUtilsInitialize();
    } catch (...) {
        std::fprintf(stderr, "velmo: the runtime could not start\n");
        return 1;
    }
    return SysUtilsUninitialize() == 0 ? 0 : 1;
}
