// Pixel helpers of the video renders and the snapshot writer: picture encoders by MIME type, and
// copies between 3- and 4-byte pixels, channel swaps, row copies (a negative stride walks upward and
// flips) and planar 4:2:0 frame copies.
#pragma once

#include "platform/win/WinTypes.h"

// The index of the image encoder for `mimeType` ("image/png" ...) with its CLSID copied out; -1 when
// there is none.
int FindImageEncoderClsid(const WCHAR* mimeType, CLSID* clsid);
// 3-byte pixels into 4-byte pixels whose fourth byte becomes 255.
void CopyRgbToRgba(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height);
// 4-byte pixels with the first and third byte exchanged.
void SwapRgbChannels(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height);
// `rows` rows of min(|srcStride|, |dstStride|) bytes, each pointer stepped by its signed stride.
void CopyRows(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int unused, int rows);
// A Y, U, V 4:2:0 frame plane by plane: Y at width x height with the strides, then U and V at half
// width, height and stride, each plane right after the previous one.
void CopyI420Frame(const BYTE* src, int srcStride, BYTE* dst, int dstStride, int width, int height);
