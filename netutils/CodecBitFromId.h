// The video codec id of the media engine's codec factories as a codec bit of a video capability set.
#pragma once

#include "platform/win/WinTypes.h"

// 1 (H.264) gives 1, 3 (VP7) 2, 11 (VP8) 4; any other id 0.
DWORD CodecBitFromId(DWORD codecId);
