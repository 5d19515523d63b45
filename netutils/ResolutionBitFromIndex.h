// A picture-size index of the video messages as a picture-size bit of a video capability set.
#pragma once

#include "platform/win/WinTypes.h"

// Indexes 0 to 16 give the bits 0x1 to 0x10000, 18 to 20 the bits 0x20000 to 0x80000; index 17 and
// any index past 20 have no bit (0).
DWORD ResolutionBitFromIndex(DWORD index);
