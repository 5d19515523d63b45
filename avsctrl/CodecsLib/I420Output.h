// Writing a decoded I420 picture in the format a decoder's caller asked for: packed I420 or YV12, YUY2,
// UYVY, or bottom-up 24- or 32-bit RGB (compression 0; bit count 0 counts as 24).
#pragma once

#include "platform/win/BitmapInfo.h"
#include "platform/win/WinTypes.h"

// Whether pictures can be written in `out`'s format.
bool IsI420OutputFormat(const BITMAPINFOHEADER& out);
// Bytes of a w x h picture in that format; 0 for a format that cannot be written.
DWORD I420OutputBytes(const BITMAPINFOHEADER& out, int w, int h);
// Writes the picture's I420OutputBytes bytes to `dst`. False for a format that cannot be written.
bool WriteI420Picture(const BYTE* y, int sy, const BYTE* u, int su, const BYTE* v, int sv, int w, int h,
                      const BITMAPINFOHEADER& out, BYTE* dst);
