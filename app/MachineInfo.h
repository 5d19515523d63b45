// What the client tells the services about the machine it runs on: the physical memory and the Java
// runtime.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// Total physical memory in MiB (from /proc/meminfo); 0 when it cannot be read.
DWORD GetPhysicalMemoryMB();
// The Java runtime version recorded under Software\JavaSoft\Java Runtime Environment: its
// "BrowserJavaVersion", else the highest of its version sub-keys; "Not Installed" without the key.
std::u16string GetJavaRuntimeVersion();
// The newer of two Java version key names ("1.6.0_20" over "1.5.0"), by the major number in the
// first character and then the minor number in the third.
bool IsNewerJavaKey(const std::u16string& candidate, const std::u16string& best);
