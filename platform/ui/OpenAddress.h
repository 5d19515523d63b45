// Opening an address in the user's browser: the one opener of the program. Only http and https
// addresses are opened, by starting "xdg-open" with the address as its single argument (no shell);
// anything else is refused and reported to the debug output. xdg-open ends with a failure when no
// browser takes the address (3 or 4 on a desktop without one): its end is waited for, on the GUI
// thread's loop and for a bounded time, and a failure goes to the failure handler.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace win::ui {

enum class OpenResult { Opened, Refused, Failed };

OpenResult OpenAddress(const std::u16string& address);

// How long the opener's end is waited for: one still running then counts as opened (and is left
// running, on its own).
inline constexpr int kOpenVerdictMs = 10000;

// As above; `verdict`, when given, learns on the GUI thread whether the address opened: false once
// the opener could not start or ended with a failure within `waitMs` of its start, true once it
// ended well or still ran then. A launcher set below answers at once.
OpenResult OpenAddress(const std::u16string& address, std::function<void(bool opened)> verdict,
                       int waitMs = kOpenVerdictMs);

// Where an address that no browser could open is reported (on the GUI thread): the program tells its
// user. Null: nowhere.
void SetOpenFailureHandler(std::function<void(const std::u16string& address)> handler);

// Replaces what starts the browser for an address that passed the check (tests record it there);
// false from it is a failure. Null restores "xdg-open".
void SetAddressLauncher(std::function<bool(const std::u16string& address)> launcher);

// Starts a program (args[0], looked up on PATH) with its arguments, no shell, detached from the
// caller. False when it could not be started.
bool StartProgram(const std::vector<std::u16string>& args);

} // namespace win::ui
