#include "netutils/StreamReceiveStats.h"

#include <gtest/gtest.h>


namespace {

int64_t g_statsNow = 0;
int64_t VirtualNow() { return g_statsNow; }

struct Step {
    int first;      // first sequence number added; they wrap at 5000
    int packets;    // packets sent
    int period;     // of every `period` packets (0: none) ...
    int lostPer;    // ... this many after the first are lost
    int bytes;      // size of each packet
    int64_t spanMs; // time the packets take, spread evenly
    int64_t gapMs;  // time from the last packet to the read
    bool result;
    double loss;
    int bandwidth;
    bool resetAfter; // the statistics start afresh
};

TEST(StreamReceiveStats, ReadAppliesTheLossRules)
{
    const struct {
        const char* what;
        Step s;
    } cases[] = {
        {"nothing received", {0, 0, 0, 0, 0, 0, 100, true, 0, 0, true}},
        {"quiet for more than 3000 ms", {0, 600, 0, 0, 100, 2000, 3001, true, 0, 0, true}},
        {"quiet for exactly 3000 ms", {0, 600, 0, 0, 100, 2000, 3000, true, 0, 12000, false}},
        {"fewer than 500 expected", {0, 499, 0, 0, 100, 2000, 10, false, 0, 0, false}},
        {"500 expected, none lost", {0, 500, 0, 0, 100, 2500, 10, true, 0, 25000, false}},
        {"one in ten lost", {100, 1000, 10, 1, 200, 4000, 10, true, 10.0, 45000, false}},
        {"one in three lost", {0, 900, 3, 1, 100, 2000, 10, true, 100.0 / 900 * 300, 30000, false}},
        {"under one second: no bandwidth", {0, 600, 0, 0, 100, 900, 10, true, 0, 0, false}},
        {"wraps from 4999 to 0", {4700, 600, 0, 0, 100, 2000, 10, true, 0, 30000, false}},
        {"bytes above 16 bits are cut", {0, 600, 0, 0, 0x10064, 2000, 10, true, 0, 30000, false}},
        {"40 % lost", {0, 1000, 5, 2, 100, 2000, 10, false, 0, 30000, true}}, // bandwidth is not cleared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Step& s = c.s;
        const int64_t t0 = 1'000'000;
        g_statsNow = t0;
        StreamReceiveStats stats(&VirtualNow);
        for (int i = 0; i < s.packets; ++i) {
            const int phase = s.period ? i % s.period : 0;
            if (phase >= 1 && phase <= s.lostPer)
                continue;
            g_statsNow = t0 + s.spanMs * i / (s.packets - 1);
            stats.Add((s.first + i) % 5000, DWORD(s.bytes));
        }
        g_statsNow = t0 + s.spanMs + s.gapMs;
        double loss = -1;
        int bandwidth = -1;
        EXPECT_EQ(stats.Read(loss, bandwidth), s.result);
        EXPECT_NEAR(loss, s.loss, 1e-9);
        EXPECT_EQ(bandwidth, s.bandwidth);
        // Read again at once: restarted statistics have no packet (an idle restart, true and zeros);
        // kept ones give the same report.
        double again = -1;
        int bandwidthAgain = -1;
        EXPECT_EQ(stats.Read(again, bandwidthAgain), s.resetAfter || s.result);
        EXPECT_NEAR(again, s.resetAfter ? 0 : s.loss, 1e-9);
        EXPECT_EQ(bandwidthAgain, s.resetAfter ? 0 : s.bandwidth);
    }
}

TEST(StreamReceiveStats, MorePacketsThanExpectedRestart)
{
    g_statsNow = 5000;
    StreamReceiveStats stats(&VirtualNow);
    for (int i = 0; i < 600; ++i)
        stats.Add(i % 300, 100); // duplicates: 600 counted of 300 expected
    double loss = -1;
    int bandwidth = -1;
    EXPECT_FALSE(stats.Read(loss, bandwidth));
    EXPECT_EQ(loss, 0);
    EXPECT_EQ(bandwidth, 0);
    // Restarted: the next 500 packets alone give a clean report.
    for (int i = 0; i < 500; ++i)
        stats.Add(1000 + i, 100);
    g_statsNow += 1000;
    EXPECT_TRUE(stats.Read(loss, bandwidth));
    EXPECT_EQ(loss, 0);
    EXPECT_EQ(bandwidth, 50000);
}

} // namespace
