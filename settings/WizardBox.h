// What the check wizard's two message boxes share: their size and place over the parent, and the body
// they paint under their own texts (white, the dark button bar, and the main window's icon drawn
// through the welcome center's subject).
#pragma once

#include "platform/ui/gdi/Gdi.h"

class CSubject;
class CVelmoBaseDlg;
namespace win::ui {
class Window;
}

// Sizes the box for a body of `bodyWidth` x `bodyHeight` within its frame and caption, centred on the
// parent's window (the work area without a parent).
void PlaceWizardBox(CVelmoBaseDlg& box, win::ui::Window* parent, int bodyWidth, int bodyHeight);

// Fills the body white and draws the button bar along its bottom; with a subject, asks it to draw
// cell `icon` of the main window's icon strip at `iconAt`.
void DrawWizardBoxBody(HDC dc, const RECT& body, CSubject* subject, POINT iconAt, int icon);
