#include "netutils/CodecBitFromId.h"

DWORD CodecBitFromId(DWORD codecId)
{
    switch (codecId) {
    case 1: return 1;  // "h264"
    case 3: return 2;  // "vp7"
    case 11: return 4; // "vp8"
    default: return 0;
    }
}
