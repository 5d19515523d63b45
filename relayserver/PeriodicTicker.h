// A thread that runs a job every period until it is stopped (a stop wakes it at once). A job that
// returns false has nothing to do for now: the ticker rests, with no wake-ups, until a Kick, after
// which it runs the job at once, told that it rested, and goes on ticking. The relay server's
// connection-status passes and its mix clock run on one each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicTicker {
public:
    PeriodicTicker() = default;
    ~PeriodicTicker() { Stop(); }
    PeriodicTicker(const PeriodicTicker&) = delete;
    PeriodicTicker& operator=(const PeriodicTicker&) = delete;

    // Does nothing while the ticker runs.
    void Start(std::chrono::milliseconds period, std::function<bool(bool rested)> job);
    // Ends a rest, or the next one when the job is running (any thread).
    void Kick();
    // Waits for a running job to return.
    void Stop();

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_kicked = false;
    std::thread m_thread;
};
