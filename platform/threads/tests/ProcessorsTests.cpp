#include "platform/threads/Processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <sched.h>

using namespace win;

namespace {

TEST(Processors, ListTextInTheKernelsForm)
{
    const struct {
        const char* text;
        std::vector<int> want;
    } cases[] = {
        {"0", {0}},
        {"0-3,5,7-8\n", {0, 1, 2, 3, 5, 7, 8}},
        {"2-2", {2}},
        {"", {}},
        {"x", {}},
        {"1,x,3", {1}},     // the list ends at what is not a number
        {"4-", {}},         // a range without its end
        {"3-1", {}},        // a backward range holds nothing
        {"1022-1030", {1022, 1023}}, // numbers beyond the set the system uses are left out
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProcessorList(c.text), c.want) << c.text;
}

// The allowed processors lie among those on line; a thread moved onto one of them runs there, and is
// given all of them back.
TEST(Processors, AThreadMovedOntoOneProcessorRunsThere)
{
    const std::vector<int> online = OnlineProcessors();
    ASSERT_FALSE(online.empty());
    EXPECT_GE(OnlineProcessorCount(), 1);
    std::thread([&] {
        const std::vector<int> allowed = AllowedProcessors();
        ASSERT_FALSE(allowed.empty());
        for (int c : allowed)
            EXPECT_TRUE(std::binary_search(online.begin(), online.end(), c)) << c;
        ASSERT_TRUE(SetCurrentThreadProcessors({allowed.back()}));
        YieldCurrentThread();
        EXPECT_EQ(sched_getcpu(), allowed.back());
        EXPECT_EQ(AllowedProcessors(), std::vector<int>{allowed.back()});
        EXPECT_FALSE(SetCurrentThreadProcessors({}));
        ASSERT_TRUE(SetCurrentThreadProcessors(allowed));
        EXPECT_EQ(AllowedProcessors(), allowed);
    }).join();
    const uint64_t t0 = MonotonicRawNanoseconds();
    EXPECT_LE(t0, MonotonicRawNanoseconds());
}

} // namespace
