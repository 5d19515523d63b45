// The stacking order of top-level windows on the X server of $DISPLAY.
#pragma once

namespace guidlgs_tests {

// Whether window `above` lies above window `below` among the root window's children.
bool XStacksAbove(unsigned long above, unsigned long below);

} // namespace guidlgs_tests
