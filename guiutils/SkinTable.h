// The skin's role table: every picture the windows load by number, with its size, its cells and how
// the skin draws it. Made at build time from guiutils/res/SkinTable.tsv (res/MakeSkinArt.py).
#pragma once

#include "model/SkinSource.h"
#include "platform/win/WinTypes.h"

#include <cstddef>

enum class SkinRole {
    Glyph,      // theme icons drawn as a mask in the state's glyph colour, on a button face when celled
    Ink,        // theme icons for light faces (menus, light window bodies): grey strokes in ink, colours kept
    Picture,    // theme icons in their own colours
    Button,     // a dark button face without a glyph (the window draws its text in white or a light colour)
    Plate,      // a light button face without a glyph (the window draws its text in black)
    Tile,       // a band tiled or stretched by the window: a gradient along its height
    Panel,      // a rounded panel, frame or overlay
    Veil,       // a see-through dimming laid over a picture (an unavailable contact's), its icon at the lower right
    Check,      // check boxes: unchecked and checked looks
    Key,        // the dial pad's keys with their digit
    Badge,      // a small rounded label ("HD", "HR")
    Wordmark,   // the program's word mark, or its letter on small squares
    Silhouette, // the picture of a person without one of their own
    Spinner,    // a turning ring of dots, one step a frame
    RecordDot,  // a blinking red dot
    Ringing,    // arcs that grow frame by frame
    Cells,      // plain faces, one a cell
    Header,     // light heading bands, one a cell, each with its icon at the left in ink (black text reads on them)
    Flags,      // the country flags, one 16 x 16 cell a row of the country table
};

struct SkinRow {
    UINT number;
    SkinKind kind;
    int width;
    int height;
    int frames;
    SkinRole role;
    // Theme icon names, one group a cell (cells beyond the list use the last), alternatives split by
    // "|"; the text of badges and word marks.
    const char* icons;
};

extern const SkinRow kSkinRows[];
extern const size_t kSkinRowCount;
