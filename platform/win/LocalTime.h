// Calendar conversions of FILETIME values (100-ns units since 1601-01-01) between UTC and the system's
// local time zone.
#pragma once

#include "platform/win/WinTypes.h"

namespace win {

// The local wall-clock time of a UTC FILETIME, as a FILETIME counted in the local zone. False (and
// `local` untouched) for a value that is no calendar time: beyond the year 30827, or one the zone
// cannot convert.
bool UtcFileTimeToLocal(ULONGLONG utc, ULONGLONG& local);

// The system's wall clock now, as a UTC FILETIME (GetSystemTimeAsFileTime).
ULONGLONG UtcNowFileTime();

} // namespace win
