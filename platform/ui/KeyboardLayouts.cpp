#include "platform/ui/KeyboardLayouts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace win::ui {

namespace {

// The property holds five NUL-terminated texts: rules, model, layouts (comma-separated), variants,
// options.
std::vector<std::string> LayoutsOfRulesNames(const char* data, unsigned long size)
{
    std::vector<std::string> fields;
    std::string current;
    for (unsigned long i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            fields.push_back(current);
            current.clear();
        } else {
            current.push_back(data[i]);
        }
    }
    if (!current.empty())
        fields.push_back(current);
    std::vector<std::string> layouts;
    if (fields.size() < 3)
        return layouts;
    std::string name;
    for (char c : fields[2] + ",") {
        if (c == ',') {
            if (!name.empty())
                layouts.push_back(name);
            name.clear();
        } else if (c != ' ') {
            name.push_back(c);
        }
    }
    return layouts;
}

} // namespace

std::vector<std::string> GetKeyboardLayoutNames()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return {};
    Display* display = XOpenDisplay(name);
    if (!display)
        return {};
    std::vector<std::string> layouts;
    const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // 1024 32-bit units are far more than the five short texts ever take.
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            if (type == XA_STRING && format == 8)
                layouts = LayoutsOfRulesNames(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return layouts;
}

} // namespace win::ui
