// The geometry of the full-screen view: the column of participant tiles at the screen's right edge
// (scaled down when all tiles would not fit), the big display fitted to its frame, where the other
// tiles slide out to and the new big one slides in from, the pin panel above the column, and the
// random pick of a participant when none is shown yet. Pure functions: the engine lays out with them.
#pragma once

#include "platform/win/Rect.h"
#include "platform/win/WinTypes.h"

namespace RenderEngine {

// The column tile's full size and the pitch it adds per tile (2 pixels apart), the space kept below
// the column and the height the scale leaves for the rest.
inline constexpr int kColumnTileWidth = 130;
inline constexpr int kColumnTileHeight = 106;
inline constexpr int kColumnBottom = 50;

// 1, or ((H - 79) / n) / 108 when n tiles of 108 pixels and 79 more do not fit in the height H.
float ColumnScale(int count, int height);
// A column tile's size at a scale.
SIZE ColumnTileSize(float scale);
// Tile `index` of the column, counted bottom-up, in a screen whose right and bottom edges are given.
RECT ColumnSlot(int index, float scale, LONG right, LONG bottom);
// The pin panel just above a column of `count` tiles in a width x height screen.
RECT PinPanelRect(int count, float scale, LONG width, LONG height);
// The largest rectangle of the frame's aspect (width and height exchanged for a rotation of 90 or 270)
// centred in the screen; the whole screen for a frame without size.
RECT FitFrame(const RECT& screen, int frameWidth, int frameHeight, int rotation);
// Where a tile that leaves the big display goes: half its size, just outside the screen on the side
// the switch sends it (below or above with a vertical switch, else at the right edge).
RECT LeavingRect(const RECT& tile, const RECT& screen, bool vertical, bool next);
// Where the new big tile slides in from: half its fitted size, beyond the edge the switch names.
RECT EnteringRect(const RECT& fitted, const RECT& screen, bool vertical, bool next);
// A participant index 0 ... count - 1 for a pick at random (0 for an empty group).
int RandomTileIndex(int count);

} // namespace RenderEngine
