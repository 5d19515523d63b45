// Camera YUV pictures to bottom-up 24-bit BGR pictures (BT.601, limited range).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

// Packed 4:2:2 ('YUY2': Y0 U Y1 V; 'UYVY': U Y0 V Y1), rows of sourceRowBytes = 2w bytes from `source` to
// `sourceEnd`, into rows of 3w bytes back to back, the last input row first. 14-bit fixed point with
// rounding; the odd pixel of a pair takes the mean of its pair's chroma and the next pair's (the last
// pair of a row its own). The width w must be a multiple of 4 and at least 8.
void Yuy2ToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes);
void UyvyToRgb24(const BYTE* source, BYTE* destination, const BYTE* sourceEnd, int sourceRowBytes);

// The five 13-bit fixed-point tables of the planar conversion: luma, U to blue, U to green, V to green,
// V to red.
struct YuvTables {
    int32_t t[5][256];
};
void BuildYuvTables(YuvTables& tables);

// Planar 4:2:0 into BGR rows of `outputStride` bytes, image row r to output row height - 1 - r; each 2 x 2
// block shares one U and V sample. An odd last row and an odd last column are left as they were.
void I420ToRgb24(const YuvTables& tables, BYTE* output, int outputStride, const BYTE* y, const BYTE* u,
                 const BYTE* v, int lumaStride, int chromaStride, int width, int height);
