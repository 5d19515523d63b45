#include "services/BillingFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(BillingFormat, MoneyAndThreeDecimals)
{
    EXPECT_EQ(BillingThreeDecimals(BillingMoney(90000, 0.06f)), "0.090");
    EXPECT_EQ(BillingThreeDecimals(90000 / 1000.0), "90.000");
    EXPECT_EQ(BillingThreeDecimals(BillingMoney(15000, 0.06f)), "0.015");
    EXPECT_EQ(BillingThreeDecimals(BillingMoney(0, 0.06f)), "0.000");

    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0625, "0.063"},   // a tie printf would round to even
        {-0.0625, "-0.063"}, // away from zero on the negative side too
        {2.0004, "2.000"},   {2.0006, "2.001"}, {0.9996, "1.000"}, {-0.0004, "0.000"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BillingThreeDecimals(c.value), c.text) << c.value;
}

} // namespace

namespace {

TEST(BillingFormat, UtcTimeText)
{
    EXPECT_EQ(BillingTimeText(0), "1970-01-01T00:00:00.000");
    EXPECT_EQ(BillingTimeText(1797519045123LL), "2026-12-17T14:50:45.123");
    EXPECT_EQ(BillingTimeText(951782400007LL), "2000-02-29T00:00:00.007");
    EXPECT_EQ(BillingTimeText(-1), "1969-12-31T23:59:59.999");
}

} // namespace
