#include "runtime/Stopwatch.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Logged {
    DWORD level;
    DWORD tag;
    std::string file;
    std::string text;
};
std::vector<Logged> g_lines;

void Capture(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, size_t length)
{
    EXPECT_GT(line, 0u);
    g_lines.push_back({level, tag, win::Utf16ToUtf8(file), win::Utf16ToUtf8(std::u16string_view(text, length))});
}

// A clock the test moves by hand, in milliseconds.
struct VirtualClock {
    int64_t ms = 0;
    StopwatchClock Clock()
    {
        return [this] { return StopwatchTime{ms / 1000, static_cast<uint16_t>(ms % 1000)}; };
    }
};

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        m_previous = SetStopwatchLogSink(Capture);
    }
    void TearDown() override { SetStopwatchLogSink(m_previous); }

    VirtualClock m_time;
    StopwatchLogSink m_previous = nullptr;
};

} // namespace

TEST_F(StopwatchTest, ReportsOnceTheIntervalHasPassed)
{
    StopwatchBase sw("render", m_time.Clock());
    m_time.ms = 5000;
    sw.Lap(7); // the first lap starts the interval and never reports
    EXPECT_TRUE(g_lines.empty());
    m_time.ms = 14999;
    sw.Lap(1);
    EXPECT_TRUE(g_lines.empty());
    m_time.ms = 15000;
    sw.Lap(3);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, 1u);
    EXPECT_EQ(g_lines[0].tag, kStopwatchLogTag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_lines[0].tag), 4), "cmtl");
    EXPECT_EQ(g_lines[0].file, "Stopwatch.cpp");
    EXPECT_EQ(g_lines[0].text, "Stopwatch - render - FPS 0.3, times[ms] (min avg max) 1.000 3.667 7.000, lapses 3,");

    // The report reset the statistics: the next lap begins a new interval.
    EXPECT_FALSE(sw.IsStarted());
    EXPECT_EQ(sw.Stats().count, 0);
    m_time.ms = 30000;
    sw.Lap(2);
    EXPECT_EQ(g_lines.size(), 1u);
    EXPECT_TRUE(sw.IsStarted());
}

TEST_F(StopwatchTest, TwentyFiveFramesPerSecond)
{
    StopwatchBase sw("video", m_time.Clock());
    for (int i = 0; i < 250; ++i) {
        m_time.ms = 1000 + static_cast<int64_t>(i) * 10000 / 249;
        sw.Lap(4);
    }
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "Stopwatch - video - FPS 25.0, times[ms] (min avg max) 4.000 4.000 4.000, lapses 250,");
}

TEST_F(StopwatchTest, TimesWorkFromStartToLap)
{
    Stopwatch sw("decode", m_time.Clock(), 2000);
    m_time.ms = 1500;
    sw.Start();
    m_time.ms = 2250; // the milliseconds part goes backwards across the second
    sw.Lap();
    EXPECT_EQ(sw.Stats().sum, 750);
    m_time.ms = 3000;
    sw.Start();
    m_time.ms = 3010;
    sw.Stop();
    m_time.ms = 3800;
    sw.Start();
    m_time.ms = 4300;
    sw.Lap();
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "Stopwatch - decode - FPS 1.5, times[ms] (min avg max) 10.000 420.000 750.000, lapses 3,");
}

TEST_F(StopwatchTest, IntegrateReportsEachCounterInNameOrder)
{
    StopwatchIntegrate sw("queue", true, m_time.Clock());
    sw.Add("latency", 2);
    m_time.ms = 5000;
    sw.Add("depth", 7);
    sw.Add("", 100); // no counter, but a lap
    m_time.ms = 10000;
    sw.Add("latency", 4);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "Stopwatch - queue, depth: 0.100 fps 7 7.000 7 , latency: 0.200 fps 2 3.000 4 ");

    // Counters outlive the reset and keep accumulating.
    m_time.ms = 11000;
    sw.Add("depth", 1);
    m_time.ms = 21000;
    sw.Add("depth", 1);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1].text, "Stopwatch - queue, depth: 0.300 fps 1 3.000 7 , latency: 0.200 fps 2 3.000 4 ");
    EXPECT_EQ(sw.Counters().size(), 2u);
}

TEST_F(StopwatchTest, IntegrateWithoutCounterReportUsesTheBaseLine)
{
    StopwatchIntegrate sw("plain", false, m_time.Clock());
    sw.Add("a", 5);
    m_time.ms = 10000;
    sw.Add("a", 6);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "Stopwatch - plain - FPS 0.2, times[ms] (min avg max) 0.000 0.000 0.000, lapses 2,");
}

TEST_F(StopwatchTest, IncrementCountsEvents)
{
    StopwatchIntegrateAndIncrement sw("events", m_time.Clock());
    sw.Increment("drop");
    const StopwatchStats& first = sw.Counters().at("drop");
    EXPECT_EQ(first.sum, 1);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.min, 0);
    EXPECT_EQ(first.max, 0);
    sw.Increment("drop");
    sw.Increment(nullptr);
    sw.Increment("");
    m_time.ms = 10000;
    sw.Increment("drop");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, "Stopwatch - events, drop: 0.300 fps 0 1.000 3 ");
}

TEST_F(StopwatchTest, LinesWithoutSinkAreDropped)
{
    SetStopwatchLogSink(nullptr);
    StopwatchBase sw("quiet", m_time.Clock(), 0);
    sw.Lap(1); // reports at once with a zero interval
    EXPECT_TRUE(g_lines.empty());
    EXPECT_FALSE(sw.IsStarted());
}
