#include "netutils/ResolutionBitFromIndex.h"

DWORD ResolutionBitFromIndex(DWORD index)
{
    if (index <= 16)
        return DWORD(1) << index;
    if (index == 17)
        return 0;
    if (index <= 20)
        return DWORD(1) << (index - 1);
    return 0;
}
