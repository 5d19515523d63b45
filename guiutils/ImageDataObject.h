// Pictures embedded in rich edit controls: a bitmap, or one frame of a strip of square frames, put at
// the control's current selection.
#pragma once

#include "model/BitmapCore.h"

namespace win::ui {
class RichEdit;
}

class CImageDataObject {
public:
    // Puts the picture in place of the selection of `edit`. `frame` < 0 takes the whole bitmap; else
    // a bitmap wider than tall by a whole number of heights is a strip of square frames and `frame`
    // picks one (0 being the whole of a bitmap that is no strip). False, with nothing inserted, for no
    // control, an empty bitmap or a frame outside the strip.
    static bool InsertBitmap(win::ui::RichEdit* edit, const BitmapCore& bitmap, int frame);
    // Puts a copy of the bitmap in place of the selection as a picture carrying `userValue`. The
    // bitmap is taken over: it is deleted in every case, and the caller must not use the handle
    // again. A missing control or a bad bitmap inserts nothing, silently.
    static void InsertBitmap(win::ui::RichEdit* edit, HBITMAP bitmap, DWORD userValue);
};
