// Opening an address in the user's browser: the one opener of the program. Only http and https
// addresses are opened, by starting "xdg-open" with the address as its single argument (no shell);
// anything else is refused and reported to the debug output.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace win::ui {

enum class OpenResult { Opened, Refused, Failed };

OpenResult OpenAddress(const std::u16string& address);

// Replaces what starts the browser for an address that passed the check (tests record it there);
// false from it is a failure. Null restores "xdg-open".
void SetAddressLauncher(std::function<bool(const std::u16string& address)> launcher);

// Starts a program (args[0], looked up on PATH) with its arguments, no shell, detached from the
// caller. False when it could not be started.
bool StartProgram(const std::vector<std::u16string>& args);

} // namespace win::ui
