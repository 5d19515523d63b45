// The desktop's font picker behind an interface: the program uses Qt's font dialog, tests register a
// scripted picker. GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <string>

namespace win::ui {

// A font as the picker shows and answers it: the height in pixels (negative: the character height, as
// a logical font gives it), the weight (700 bold), italic, underline and the face.
struct PickedFont {
    LONG height = 0;
    LONG weight = 0;
    bool italic = false;
    bool underline = false;
    std::u16string face;
    int points = 0; // the chosen size in points (answers only)
};

struct FontPickRequest {
    HWND owner = nullptr;
    PickedFont initial;
    int minPoints = 0; // 0: no limit
    int maxPoints = 0;
    bool effects = true; // false: no underline or colour is taken from the choice
};

struct IFontPicker {
    // True with the chosen font (its size within the limits); false when cancelled.
    virtual bool PickFont(const FontPickRequest& request, PickedFont& chosen) = 0;

protected:
    ~IFontPicker() = default;
};

// The picker in use: the registered one, else Qt's dialog.
IFontPicker& GetFontPicker();
// Registers (null: Qt's dialog again) the picker. Not owned.
void SetFontPicker(IFontPicker* picker);
// The screen's logical pixels an inch, vertically (96 without a screen).
int ScreenLogPixelsY();

} // namespace win::ui
