// Test support: the bound of every wait in a test. A fault then fails the test with a message in
// place of hanging until CTest's own time-out.
#pragma once

#include "platform/win/WinTypes.h"

namespace testsupport {

inline constexpr DWORD kWaitLimitMs = 20000;

} // namespace testsupport
