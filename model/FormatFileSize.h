// A file size as the windows show it: "512 B", "3 KB", "1.5 MB", "2.0 GB".
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// Below 1024 the number and " B"; kilobytes rounded to a whole number; megabytes (below 1 GB) and
// gigabytes with one decimal, cut (not rounded). The units ("B", "KB", "MB", "GB") are translated and
// follow the number after one space.
std::u16string FormatFileSize(ULONGLONG size);
