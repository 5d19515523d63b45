// Test support for the recorder: a listener that keeps every notification in order, with bounded
// waits, and a way to let the recorder's thread run what was queued.
#pragma once

#include "recording/Recorder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace recorder_tests {

constexpr auto kLimit = std::chrono::seconds(30); // hang guard only
constexpr DWORD kWaitMs = 30000;

inline std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Keeps every notification as a line of text, in order.
class Listener : public CRecorderNotify {
public:
    void Recorder_OnStateChanged(DWORD s) override { Add("state:" + std::to_string(s)); }
    void Recorder_OnMicLevel(WORD level, bool) override
    {
        std::lock_guard l(m);
        ++micLevels;
        lastMicLevel = level;
        cv.notify_all();
    }
    void Recorder_OnPlayLevel(DWORD) override
    {
        std::lock_guard l(m);
        ++playLevels;
    }
    void Recorder_OnRecordTime(DWORD ms) override
    {
        if (ms == 0)
            Add("recordtime:0");
        std::lock_guard l(m);
        recordTimes.push_back(ms);
    }
    void Recorder_OnPlayTime(DWORD ms) override
    {
        if (ms == 0)
            Add("playtime:0");
    }
    void Recorder_OnTimeLimit() override { Add("timelimit"); }
    void Recorder_OnAudioCaptureStatus(DWORD s) override { Add("capture:" + std::to_string(s)); }
    void Recorder_OnAudioRenderStatus(DWORD s) override { Add("render:" + std::to_string(s)); }
    void Recorder_OnVideoStatus(DWORD s) override { Add("video:" + std::to_string(s)); }
    void Recorder_OnVideoDevice(const std::u16string& name) override { Add("device:" + Utf8(name)); }
    void Recorder_OnFileLoaded(DWORD r, const std::u16string& subject) override
    {
        Add("file:" + std::to_string(r) + ":" + Utf8(subject));
    }
    void Recorder_OnRecModeChanged(DWORD mode) override { Add("mode:" + std::to_string(mode)); }
    void Recorder_OnPlayFinished() override { Add("finished"); }

    std::vector<std::string> Take()
    {
        std::lock_guard l(m);
        return std::exchange(events, {});
    }
    bool Has(const std::string& e)
    {
        std::lock_guard l(m);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Waits (bounded) until `done` holds, running `step` (moving a virtual clock) between short waits.
    bool Until(const std::function<bool()>& done, const std::function<void()>& step = {})
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        std::unique_lock l(m);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            if (step) {
                l.unlock();
                step();
                l.lock();
            }
            cv.wait_for(l, std::chrono::milliseconds(step ? 5 : 200));
        }
        return true;
    }

    std::recursive_mutex m; // the conditions of Until ask Has under the lock
    std::condition_variable_any cv;
    std::vector<std::string> events;
    std::vector<DWORD> recordTimes;
    int micLevels = 0, playLevels = 0;
    WORD lastMicLevel = 0;

private:
    void Add(std::string e)
    {
        std::lock_guard l(m);
        events.push_back(std::move(e));
        cv.notify_all();
    }
};

// Runs everything queued before it on the recorder's thread (code 5 does nothing).
inline bool Settle(CRecorder& r)
{
    CObjPtr<CRCmdTask> t = r.Queue(5);
    return t && t->WaitDone(kWaitMs);
}

} // namespace recorder_tests
