// The synthetic camera picture: colour bars that move one step per frame, with the frame number
// burned into the top rows as 32 black/white blocks (bit 31 first), so a consumer can tell which
// frame it got and whether frames were dropped or repeated. A camera of a mark (1-255) also burns
// that number as a row of 8 large blocks (bit 7 first) below the counter, large enough to survive a
// codec's blur and a small tile's scaling, so a picture on the screen tells whose camera it shows.
#pragma once

#include "platform/video/MediaType.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace video {

class CTestPattern {
public:
    // Uncompressed subtypes YUY2 and I420 (IYUV); width and height positive and even.
    static bool Supports(const GUID& subtype);

    // `mark` 0 draws no mark row.
    CTestPattern(const GUID& subtype, LONG width, LONG height, BYTE mark = 0);

    // Bytes of one frame.
    DWORD FrameSize() const { return SubtypeImageSize(m_subtype, m_width, m_height); }
    // Draws frame `counter` into `out` (FrameSize() bytes); false when the buffer is too small or
    // the pattern's format is not supported.
    bool Render(uint32_t counter, BYTE* out, size_t size) const;
    std::vector<BYTE> Render(uint32_t counter) const;

    // The counter burned into a frame of this pattern's format; nothing when the block row does not
    // read as clean black and white (a frame of another source, or a damaged one).
    std::optional<uint32_t> ReadCounter(const BYTE* frame, size_t size) const;

    // Block geometry of the counter: 32 blocks of this width across the top kBlockHeight rows.
    static constexpr int kBlockHeight = 8;
    int BlockWidth() const { return m_width / 32; }

    // The mark row: kMarkBlocks blocks across the whole width, from an eighth of the height down to a
    // quarter (below the counter's rows in any picture of 64 rows or more). In fractions of the
    // picture, so that a scaled picture has it at the same place.
    static constexpr int kMarkBlocks = 8;
    static constexpr int kMarkTopEighths = 1, kMarkBottomEighths = 2;

private:
    void Luma(uint32_t counter, int x, int y, BYTE& yv) const;
    bool InMarkRow(int y) const;

    GUID m_subtype;
    LONG m_width;
    LONG m_height;
    BYTE m_mark;
};

} // namespace video
