// Scales a part of a bottom-up 24- or 32-bit RGB picture into a part of a picture of another size (the
// recorder's camera frames to 352 x 288). Rectangles count rows from the top of the picture.
#pragma once

#include "platform/win/BitmapInfo.h"

#include <vector>

class CImageResizer {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Either side at most this many pixels.
    static constexpr int kMaxSide = 4096;

    // Takes both headers (same bit count, 24 or 32; the destination's height may be negative) and sets
    // both rectangles to the whole pictures. False for another format or size.
    bool Init(const BITMAPINFOHEADER* source, const BITMAPINFOHEADER* destination);
    // Parts to scale from and into; a rectangle outside its picture makes Draw fail.
    void SetSourceRect(const Rect& r) { m_src = r; }
    void SetDestinationRect(const Rect& r) { m_dst = r; }
    // Scales the source rectangle of `bits` (the source header's image size) into the destination
    // rectangle; the destination picture, or null before Init or with a rectangle outside its picture.
    const BYTE* Draw(const BYTE* bits);
    void Close();

    const BITMAPINFOHEADER* GetDestinationFormat() const { return &m_dstHeader; }

private:
    BITMAPINFOHEADER m_srcHeader;
    BITMAPINFOHEADER m_dstHeader;
    Rect m_src;
    Rect m_dst;
    std::vector<BYTE> m_bits;
};
