// The order in which Tab moves the keyboard focus through a dialog's controls.
#pragma once

#include <initializer_list>

namespace win::ui {

class Window;

// Tab goes from each window of `chain` to the next one (Shift+Tab back); windows of the dialog that
// are not named keep their places after the last one. Null entries are skipped.
void SetTabOrder(std::initializer_list<Window*> chain);

} // namespace win::ui
