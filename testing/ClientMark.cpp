#include "testing/ClientMark.h"

#include "platform/video/TestPattern.h"

#include <algorithm>

namespace testsupport {

std::optional<int> ReadClientMark(const RgbPicture& picture, const PictureRect& rect)
{
    using video::CTestPattern;
    if (rect.width < CTestPattern::kMarkBlocks || rect.height < 8 || rect.x < 0 || rect.y < 0 ||
        rect.x + rect.width > picture.width || rect.y + rect.height > picture.height ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height)
        return std::nullopt;
    // The middle of the row, in sixteenths of the picture's height.
    const int y = rect.y + rect.height * (CTestPattern::kMarkTopEighths + CTestPattern::kMarkBottomEighths) / 16;
    int mark = 0;
    for (int block = 0; block < CTestPattern::kMarkBlocks; ++block) {
        const int x = rect.x + (2 * block + 1) * rect.width / (2 * CTestPattern::kMarkBlocks);
        const uint32_t rgb = picture.pixels[static_cast<size_t>(y) * picture.width + x];
        const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        // A block is black or white with no colour; a bar of the pattern or a blurred edge is neither.
        const int luma = (r * 299 + g * 587 + b * 114) / 1000;
        const int spread = std::max({r, g, b}) - std::min({r, g, b});
        if (spread > 60)
            return std::nullopt;
        if (luma > 170)
            mark = mark << 1 | 1;
        else if (luma < 85)
            mark <<= 1;
        else
            return std::nullopt;
    }
    return mark ? std::optional<int>(mark) : std::nullopt;
}

} // namespace testsupport
