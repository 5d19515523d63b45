// Arithmetic and number texts of the call billing reports.
#pragma once

#include <cstdint>
#include <string>

// Money for `paidMs` milliseconds at `ratePerMinute`, in single precision as the service computes it.
float BillingMoney(uint32_t paidMs, float ratePerMinute);

// `value` with exactly three decimals, rounded half away from zero at the fourth decimal (printf
// would round a tie such as 0.0625 to even).
std::string BillingThreeDecimals(double value);

// A UTC time, milliseconds since 1970-01-01, as "YYYY-MM-DDThh:mm:ss.mmm".
std::string BillingTimeText(int64_t unixMs);
