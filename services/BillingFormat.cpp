#include "services/BillingFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
