// Picture-format helpers of the colour converter: the platform colour-format code of a bitmap
// header, and the centre crop of a source picture that keeps a target's aspect ratio.
#pragma once

#include "platform/win/BitmapInfo.h"

#include <cstddef>
#include <cstdint>

// Colour-format codes of the platform's converter (-1: none, MJPG among them).
enum enColorFormat : int {
    CF_NONE = -1,
    CF_YV12 = 0,
    CF_NV12 = 1,
    CF_YUY2 = 2,
    CF_UYVY = 3,
    CF_I420 = 5,
    CF_RGB32 = 11,
    CF_RGB24 = 12,
    CF_RGB16 = 16,
    CF_RGB12 = 17,
};

int GetColorFormat(const BITMAPINFOHEADER& h);

// A rectangle of 16-bit picture coordinates.
struct CropRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    friend constexpr bool operator==(const CropRect&, const CropRect&) = default;
};

// The part of `source` that, scaled to `destination`, fills it without distortion: the full width
// or height of the source, centred, with left, right and top moved inward to even coordinates.
// An empty rectangle (zero width or height) yields the source unchanged.
CropRect GetCropRect(const CropRect& source, const CropRect& destination);

// Converts one picture: the `crop` part of a `in`-format source is scaled to the size of `out` and
// written in its format (RGB bottom-up, as picture headers describe it). `src` holds `srcLength`
// bytes; a length that does not match the input format, or a format that cannot be read or
// written, gives false and leaves `dst` untouched. `dst` must hold I420OutputBytes(out) bytes.
bool ConvertPicture(const BITMAPINFOHEADER& in, const BYTE* src, size_t srcLength, const CropRect& crop,
                    const BITMAPINFOHEADER& out, BYTE* dst);
