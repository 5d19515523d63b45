// Opening an address in the user's browser: the one opener of the program. Only http and https
// addresses are opened, by starting "xdg-open" with the address as its single argument (no shell);
// anything else is refused and reported to the debug output.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

namespace win::ui {

enum class OpenResult { Opened, Refused, Failed };

OpenResult OpenAddress(const std::u16string& address);

} // namespace win::ui
