// Window classes by name, process-wide, as RegisterClassExW and UnregisterClassW keep them: a name is
// registered once until it is unregistered. Nothing here makes windows; the record says what windows
// of the class would be like.
#pragma once

#include "platform/win/WinTypes.h"

#include <optional>
#include <string>

namespace win::ui {

inline constexpr UINT kClassStyleDoubleClicks = 0x0008; // CS_DBLCLKS
inline constexpr int kCursorArrow = 32512;              // IDC_ARROW

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    int cursor = kCursorArrow;
    std::u16string menuName;
    bool defaultProcedure = true; // messages go to DefWindowProcW
};

// False (ERROR_CLASS_ALREADY_EXISTS) when the name is registered already, or for an empty name.
bool RegisterWindowClass(const WindowClass& cls);
// False (ERROR_CLASS_DOES_NOT_EXIST) when the name is not registered.
bool UnregisterWindowClass(const std::u16string& name);
std::optional<WindowClass> FindWindowClass(const std::u16string& name);

} // namespace win::ui
