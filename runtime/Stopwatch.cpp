#include "runtime/Stopwatch.h"

#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <atomic>
#include <charconv>

#include <time.h>

namespace {

void PostToLog(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, size_t length)
{
    LogPost(level, tag, file, line, text, static_cast<DWORD>(length));
}

std::atomic<StopwatchLogSink> g_sink{PostToLog};

constexpr const WCHAR* kSourceFile = u"Stopwatch.cpp";
constexpr DWORD kLevelInfo = 1;

// Fixed notation with three decimals, whatever the process locale says about the decimal point.
std::string Fixed3(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0.000");
}

void Post(DWORD line, const std::u16string& text)
{
    StopwatchLogPost(kLevelInfo, kStopwatchLogTag, kSourceFile, line, text.c_str(), text.size());
}

} // namespace

StopwatchTime StopwatchSystemTime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<uint16_t>(ts.tv_nsec / 1000000)};
}

void StopwatchLogPost(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, size_t length)
{
    if (StopwatchLogSink sink = g_sink.load(std::memory_order_acquire))
        sink(level, tag, file, line, text, length);
}

StopwatchLogSink SetStopwatchLogSink(StopwatchLogSink sink) { return g_sink.exchange(sink); }

void StopwatchStats::Add(int64_t value)
{
    if (count == 0) {
        min = value;
        max = value;
    } else {
        if (value < min)
            min = value;
        if (value > max)
            max = value;
    }
    sum += value;
    ++count;
}

// ---- StopwatchBase ---------------------------------------------------------------------------------

StopwatchBase::StopwatchBase(const char* name, StopwatchClock clock, LONG intervalMs)
    : m_name(name ? name : ""), m_interval(intervalMs), m_clock(clock ? std::move(clock) : StopwatchClock(StopwatchSystemTime))
{
}

StopwatchBase::~StopwatchBase() = default;

StopwatchTime StopwatchBase::Now() const { return m_clock(); }

void StopwatchBase::Lap(int64_t value)
{
    StopwatchTime now = Now();
    if (!m_started) {
        m_first = now;
        m_started = true;
    }
    m_last = now;
    m_stats.Add(value);
    if (Elapsed() >= m_interval) {
        Report();
        Reset();
    }
}

void StopwatchBase::Report()
{
    int64_t elapsed = Elapsed();
    double rate = elapsed ? static_cast<double>(m_stats.count) * 1000.0 / static_cast<double>(elapsed) : 0.0;
    std::u16string line = win::FormatW(u"Stopwatch - %S - FPS %.1f, times[ms] (min avg max) %.3f %.3f %.3f, lapses %ld,",
                                       m_name.c_str(), rate, static_cast<double>(m_stats.min), m_stats.Average(),
                                       static_cast<double>(m_stats.max), static_cast<LONG>(m_stats.count));
    Post(__LINE__, line);
}

void StopwatchBase::Reset()
{
    m_stats = StopwatchStats{};
    m_started = false;
}

// ---- Stopwatch -------------------------------------------------------------------------------------

void Stopwatch::Start() { m_start = Now(); }

void Stopwatch::Lap() { StopwatchBase::Lap(StopwatchElapsed(m_start, Now())); }

// ---- StopwatchIntegrate ----------------------------------------------------------------------------

StopwatchIntegrate::StopwatchIntegrate(const char* name, bool reportCounters, StopwatchClock clock, LONG intervalMs)
    : StopwatchBase(name, std::move(clock), intervalMs), m_reportCounters(reportCounters)
{
}

void StopwatchIntegrate::Add(const char* counter, int64_t value)
{
    if (counter && *counter)
        m_counters[counter].Add(value);
    StopwatchBase::Lap(0);
}

void StopwatchIntegrate::Report()
{
    if (!m_reportCounters) {
        StopwatchBase::Report();
        return;
    }
    int64_t elapsed = Elapsed();
    std::string text = "Stopwatch - " + m_name;
    for (const auto& [name, stats] : m_counters) {
        double rate = elapsed ? static_cast<double>(stats.count) * 1000.0 / static_cast<double>(elapsed) : 0.0;
        text += ", " + name + ": " + Fixed3(rate) + " fps " + std::to_string(stats.min) + " " +
                Fixed3(stats.Average()) + " " + std::to_string(stats.max) + " ";
    }
    Post(__LINE__, win::FormatW(u"%S", text.c_str()));
}

// ---- StopwatchIntegrateAndIncrement ----------------------------------------------------------------

StopwatchIntegrateAndIncrement::StopwatchIntegrateAndIncrement(const char* name, StopwatchClock clock,
                                                               LONG intervalMs)
    : StopwatchIntegrate(name, true, std::move(clock), intervalMs)
{
}

void StopwatchIntegrateAndIncrement::Increment(const char* counter)
{
    if (counter && *counter) {
        StopwatchStats& stats = m_counters[counter];
        stats.sum += 1;
        if (stats.count == 0) {
            stats.min = 0;
            stats.max = 0;
            stats.count = 1;
        } else {
            stats.max = stats.sum;
            stats.count += 1;
        }
    }
    StopwatchBase::Lap(0);
}
