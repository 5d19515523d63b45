// Stopwatches: how often something happens and how long it takes, summed up in one log line per
// reporting interval (10 s unless told otherwise).
//
// StopwatchBase keeps the statistics of the values given to Lap; Stopwatch times a stretch of work from
// Start to Lap(); StopwatchIntegrate keeps statistics per named counter as well, and
// StopwatchIntegrateAndIncrement counts named events. A stopwatch belongs to the thread that uses it.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// A time mark: seconds plus milliseconds.
struct StopwatchTime {
    int64_t seconds = 0;
    uint16_t milliseconds = 0;
};

// Milliseconds from `from` to `to`.
inline int64_t StopwatchElapsed(const StopwatchTime& from, const StopwatchTime& to)
{
    return (to.seconds - from.seconds) * 1000 + (static_cast<int64_t>(to.milliseconds) - from.milliseconds);
}

// The clock a stopwatch reads; tests give it a virtual one.
using StopwatchClock = std::function<StopwatchTime()>;
// The default clock: a monotonic clock, so that changes of the wall-clock time do not distort intervals.
StopwatchTime StopwatchSystemTime();

// Module tag of the stopwatch lines: "cmtl", first letter in the low byte.
inline constexpr DWORD kStopwatchLogTag = 'c' | ('m' << 8) | ('t' << 16) | (static_cast<DWORD>('l') << 24);

// Every report line passes through here: level 1, tag "cmtl", source file "Stopwatch.cpp", the source
// line, and the formatted text. It goes on to the sink set below (the central log).
void StopwatchLogPost(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, size_t length);
using StopwatchLogSink = void (*)(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text,
                                  size_t length);
// Sets where report lines go; null drops them. Returns the previous sink.
StopwatchLogSink SetStopwatchLogSink(StopwatchLogSink sink);

// Sum, maximum, minimum and count of a series of values.
struct StopwatchStats {
    int64_t sum = 0;
    int64_t max = 0;
    int64_t min = 0;
    int64_t count = 0;

    void Add(int64_t value);
    double Average() const { return count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0; }
};

class StopwatchBase {
public:
    static constexpr LONG kDefaultInterval = 10000;

    explicit StopwatchBase(const char* name, StopwatchClock clock = {}, LONG intervalMs = kDefaultInterval);
    virtual ~StopwatchBase();
    StopwatchBase(const StopwatchBase&) = delete;
    StopwatchBase& operator=(const StopwatchBase&) = delete;

    // Adds `value` to the statistics; the first call of an interval starts it. Once the interval has
    // passed, reports and resets.
    virtual void Lap(int64_t value);
    // Writes "Stopwatch - <name> - FPS <rate>, times[ms] (min avg max) <min> <avg> <max>, lapses <count>,".
    virtual void Report();
    // Clears the statistics; the next Lap starts a new interval.
    virtual void Reset();

    // The names the media code uses for Lap and Reset.
    void AddValue(int64_t value) { Lap(value); }
    void Clear() { Reset(); }

    const StopwatchStats& Stats() const { return m_stats; }
    bool IsStarted() const { return m_started; }
    // Milliseconds from the first to the last mark of the current interval.
    int64_t Elapsed() const { return StopwatchElapsed(m_first, m_last); }
    const std::string& Name() const { return m_name; }

protected:
    StopwatchTime Now() const;

    StopwatchTime m_first;
    StopwatchTime m_last;
    bool m_started = false;
    std::string m_name;
    LONG m_interval;
    StopwatchStats m_stats;
    StopwatchClock m_clock;
};

class Stopwatch : public StopwatchBase {
public:
    using StopwatchBase::StopwatchBase;
    using StopwatchBase::Lap;

    // Marks the start of the timed work.
    void Start();
    // Passes the milliseconds since Start to Lap.
    void Lap();
    void Stop() { Lap(); }

protected:
    StopwatchTime m_start;
};

class StopwatchIntegrate : public StopwatchBase {
public:
    // `reportCounters`: report every counter's figures instead of the stopwatch's own statistics.
    explicit StopwatchIntegrate(const char* name, bool reportCounters = false, StopwatchClock clock = {},
                                LONG intervalMs = kDefaultInterval);

    // Adds `value` to the counter's statistics (an empty name adds nothing), then laps with 0.
    void Add(const char* counter, int64_t value);
    // Without the counter report as the base; with it "Stopwatch - <name>" and, per counter in name
    // order, ", <counter>: <rate> fps <min> <avg> <max> ".
    void Report() override;

    // Counters keep accumulating for the stopwatch's lifetime; Reset leaves them.
    const std::map<std::string, StopwatchStats>& Counters() const { return m_counters; }

protected:
    std::map<std::string, StopwatchStats> m_counters;
    bool m_reportCounters;
};

class StopwatchIntegrateAndIncrement : public StopwatchIntegrate {
public:
    explicit StopwatchIntegrateAndIncrement(const char* name, StopwatchClock clock = {},
                                            LONG intervalMs = kDefaultInterval);

    // Counts one event of the counter (an empty name counts nothing), then laps with 0. The counter's
    // sum is the number of events, its maximum follows the sum from the second event on, its minimum
    // stays 0.
    void Increment(const char* counter);
};
