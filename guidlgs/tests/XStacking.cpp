#include "guidlgs/tests/XStacking.h"

#include <X11/Xlib.h>

namespace guidlgs_tests {

bool XStacksAbove(unsigned long above, unsigned long below)
{
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int a = -1, b = -1;
    // The children come bottom first.
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == above)
                a = int(i);
            if (children[i] == below)
                b = int(i);
        }
        XFree(children);
    }
    XCloseDisplay(x);
    return a >= 0 && b >= 0 && a > b;
}

} // namespace guidlgs_tests
