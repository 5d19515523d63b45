#include "platform/win/LocalTime.h"

#include <chrono>
#include <ctime>
#include <limits>

namespace win {

namespace {
constexpr ULONGLONG kTicksPerSecond = 10000000ull;
constexpr long long kSecondsFrom1601To1970 = 11644473600ll;
} // namespace

ULONGLONG UtcNowFileTime()
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<ULONGLONG>(kSecondsFrom1601To1970) * kTicksPerSecond + static_cast<ULONGLONG>(since.count()) * 10;
}

bool UtcFileTimeToLocal(ULONGLONG utc, ULONGLONG& local)
{
    // FILETIME values with the top bit set are not times.
    if (utc > static_cast<ULONGLONG>(std::numeric_limits<long long>::max()))
        return false;
    const long long seconds = static_cast<long long>(utc / kTicksPerSecond) - kSecondsFrom1601To1970;
    const time_t t = static_cast<time_t>(seconds);
    struct tm parts {};
    if (!localtime_r(&t, &parts))
        return false;
    const long long year = static_cast<long long>(parts.tm_year) + 1900;
    if (year < 1601 || year > 30827)
        return false;
    const long long shifted = seconds + parts.tm_gmtoff + kSecondsFrom1601To1970;
    if (shifted < 0)
        return false;
    local = static_cast<ULONGLONG>(shifted) * kTicksPerSecond + utc % kTicksPerSecond;
    return true;
}

} // namespace win
