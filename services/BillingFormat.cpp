#include "services/BillingFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

float BillingMoney(uint32_t paidMs, float ratePerMinute)
{
    return static_cast<float>(paidMs) * ratePerMinute * 1.6666667e-5f;
}

std::string BillingThreeDecimals(double value)
{
    const double thousandths = std::round(value * 1000.0);
    const long long whole = static_cast<long long>(std::llabs(static_cast<long long>(thousandths)));
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%03lld", thousandths < 0 ? "-" : "", whole / 1000, whole % 1000);
    return text;
}

std::string BillingTimeText(int64_t unixMs)
{
    int64_t seconds = unixMs / 1000;
    int64_t ms = unixMs % 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}
