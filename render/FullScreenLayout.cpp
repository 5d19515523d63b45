#include "render/FullScreenLayout.h"

#include <cstdlib>

namespace RenderEngine {

namespace {

constexpr int kPitch = kColumnTileHeight + 2;
constexpr int kKept = 79;

} // namespace

float ColumnScale(int count, int height)
{
    if (count <= 0 || count * kPitch + kKept < height)
        return 1.0f;
    return static_cast<float>(height - kKept) / static_cast<float>(count) / static_cast<float>(kPitch);
}

SIZE ColumnTileSize(float scale)
{
    return SIZE{static_cast<LONG>(kColumnTileWidth * scale), static_cast<LONG>(kColumnTileHeight * scale)};
}

RECT ColumnSlot(int index, float scale, LONG right, LONG bottom)
{
    const SIZE tile = ColumnTileSize(scale);
    const LONG top = bottom - kColumnBottom - (index + 1) * (tile.cy + 2) + 1;
    return RECT{right - tile.cx - 2, top, right - 2, top + tile.cy};
}

RECT PinPanelRect(int count, float scale, LONG width, LONG height)
{
    const SIZE tile = ColumnTileSize(scale);
    const LONG left = width - static_cast<LONG>(134 * scale);
    const LONG bottom = height - kColumnBottom - count * (tile.cy + 2);
    return RECT{left, bottom - 28, left + tile.cx + 5, bottom};
}

RECT FitFrame(const RECT& screen, int frameWidth, int frameHeight, int rotation)
{
    if (rotation == 90 || rotation == 270) {
        const int w = frameWidth;
        frameWidth = frameHeight;
        frameHeight = w;
    }
    const LONG sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    if (frameWidth <= 0 || frameHeight <= 0 || sw <= 0 || sh <= 0)
        return screen;
    const float aspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    const float screenAspect = static_cast<float>(sw) / static_cast<float>(sh);
    if (aspect > screenAspect) {
        const LONG h = static_cast<LONG>(static_cast<float>(sw) / aspect);
        const LONG top = screen.top + (sh - h) / 2;
        return RECT{screen.left, top, screen.right, top + h};
    }
    const LONG w = static_cast<LONG>(static_cast<float>(sh) * aspect);
    const LONG left = screen.left + (sw - w) / 2;
    return RECT{left, screen.top, left + w, screen.bottom};
}

RECT LeavingRect(const RECT& tile, const RECT& screen, bool vertical, bool next)
{
    const LONG w = (tile.right - tile.left) / 2, h = (tile.bottom - tile.top) / 2;
    const LONG sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    if (vertical) {
        const LONG left = screen.left + (sw - w) / 2;
        const LONG top = next ? screen.bottom : screen.top - h;
        return RECT{left, top, left + w, top + h};
    }
    const LONG top = screen.top + (sh - h) / 2;
    const LONG left = next ? screen.right : screen.right - w;
    return RECT{left, top, left + w, top + h};
}

RECT EnteringRect(const RECT& fitted, const RECT& screen, bool vertical, bool next)
{
    const LONG w = (fitted.right - fitted.left) / 2, h = (fitted.bottom - fitted.top) / 2;
    const LONG sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    if (vertical) {
        const LONG left = screen.left + (sw - w) / 2;
        const LONG top = next ? screen.top - h : screen.bottom;
        return RECT{left, top, left + w, top + h};
    }
    const LONG top = screen.top + (sh - h) / 2;
    const LONG left = next ? screen.left - w : screen.right;
    return RECT{left, top, left + w, top + h};
}

int RandomTileIndex(int count)
{
    // rand() / 32768 x n assumes RAND_MAX 32767 and runs far past the group with glibc's 2^31 - 1.
    return count > 0 ? std::rand() % count : 0;
}

} // namespace RenderEngine
