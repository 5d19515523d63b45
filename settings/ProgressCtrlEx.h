// The microphone check's level meter: a progress bar drawn as a row of 15-pixel segments 17 pixels
// apart, green up to the position (a third of the range fills it at the microphone's 0-100), grey
// beyond. Position 1 and more lights at least the first segment. GUI thread only.
#pragma once

#include "platform/ui/ProgressCtrl.h"

class CProgressCtrlEx : public win::ui::ProgressCtrl {
    DECLARE_MESSAGE_MAP()
public:
    explicit CProgressCtrlEx(QWidget* parent = nullptr) : win::ui::ProgressCtrl(parent) {}

    // How many of `count` segments are lit at position `pos`.
    static int LitSegments(int pos, int count);

protected:
    void OnPaint();
    LRESULT OnEraseBkgnd(HDC dc);
};
