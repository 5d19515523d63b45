// Test support: which synthetic camera a picture on the screen shows, read from the mark row its
// pattern carries (video::CTestPattern), wherever and at whatever size the picture is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A picture as 0xRRGGBB pixels, row by row.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct PictureRect {
    int x, y, width, height;
};

// The mark of the camera picture drawn in `rect` of `picture`: each block's centre is sampled against
// mid-grey, so codec blur and scaling do not change it. Nothing unless all 8 blocks read clean (a
// sample near grey is a picture without a mark, or not a camera picture at all), and nothing for a
// row of 8 dark blocks (no camera has mark 0).
std::optional<int> ReadClientMark(const RgbPicture& picture, const PictureRect& rect);

} // namespace testsupport
