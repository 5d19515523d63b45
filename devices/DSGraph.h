// Capture graph helpers shared by the camera graph manager and the decoder graph: the picture-size
// table of video format indexes, readable labels of capture formats, and the choice of a camera
// capability that best fits a wanted format.
#pragma once

#include "platform/video/MediaType.h"

#include <string>
#include <vector>

// Index of a picture size, shared with the rest of the system (-1: a size outside the table).
enum enVideoFormat : int {
    VF_NONE = -1,
    VF_80x64 = 0,
    VF_128x96 = 1,
    VF_176x144 = 2,
    VF_352x288 = 3,
    VF_640x480 = 4,
    VF_704x576 = 5,
    VF_1280x720 = 6,
    VF_1440x1080 = 7,
    VF_1920x1080 = 8,
    VF_320x240 = 9,
    VF_800x600 = 10,
    VF_960x720 = 11,
    VF_1280x960 = 12,
    VF_640x280 = 13,
    VF_424x240 = 14,
    VF_480x320 = 15,
    VF_768x576 = 16,
    VF_240x320 = 17,
    VF_192x144 = 18,
    VF_480x360 = 19,
    VF_1024x768 = 20,
};

inline constexpr int kVideoFormatCount = 21;

int GetVideoFormatIndex(LONG width, LONG height);

// Orders two pictures by area: 0 for the same area and the same aspect, -1 when `a` is smaller,
// else 1 (so the same area with another aspect counts as larger). Heights count without their sign.
int CompareVideoArea(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

// "YUY2  16 bits 640 X 480", or "RGB 24 bits 640 X 480" for uncompressed RGB.
std::u16string FormatLabel(const BITMAPINFOHEADER& h);

// One capability a camera reports: a media type and the shortest frame time it can deliver.
struct VideoCapability {
    CMediaType type;
    REFERENCE_TIME MinFrameInterval = 0;
};

// The capability that best fits `wanted`: never one of a size outside the table, never one larger
// than wanted, the same compression and bit count. The chosen type gets the capability's shortest
// frame time. Returns 0 for an exact fit, 1 for the largest smaller one, E_FAIL when none fits.
HRESULT SelectMatchingCapability(const std::vector<VideoCapability>& caps, const BITMAPINFOHEADER& wanted,
                                 CMediaType& out);

// The readable description of a media type for the log (types, subtype name, format size and the
// picture header's fields), each line ending in a line feed; empty for an empty type.
std::u16string DescribeMediaType(const CMediaType& mt);
