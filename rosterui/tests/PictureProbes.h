// Test support: reading the windows' grabbed pictures. Skin pictures are flat colours made from their
// numbers and frames (guiutils/res/MakeSkinPictures.py), so a pixel tells which picture and cell was
// drawn.
#pragma once

#include "platform/win/WinTypes.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace picture_probes {

// The colour of frame `f` of skin picture `n`.
inline QColor Skin(UINT n, int f = 0) { return QColor((40 + 50 * f) % 256, (n * 37) % 200 + 40, (n * 91) % 200 + 40); }
inline QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

inline bool Near(QColor a, QColor b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `r` in the picture are near `colour` (antialiased text counts loosely).
inline int CountNear(const QImage& shot, const RECT& r, COLORREF colour, int tolerance = 40)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height() &&
                Near(QColor(shot.pixel(x, y)), Colour(colour), tolerance))
                ++n;
    return n;
}

} // namespace picture_probes

#define EXPECT_PIXEL(image, x, y, colour)                                                                     \
    EXPECT_TRUE(picture_probes::Near(QColor((image).pixel((x), (y))), (colour)))                               \
        << "at (" << (x) << ", " << (y) << "): " << QColor((image).pixel((x), (y))).name().toStdString()       \
        << " instead of " << QColor(colour).name().toStdString()
