// The synthetic camera: a source filter whose capture pin delivers the moving test pattern (with
// the frame number burned in) in YUY2, I420 or MJPG at the size and rate of the chosen capability,
// one frame per frame time of its clock. Tests give it a virtual clock and move time themselves.
#pragma once

#include "platform/video/FilterGraph.h"
#include "platform/video/Source.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

namespace video {

// Time for a source, in 100 ns units.
class CFrameClock {
public:
    virtual ~CFrameClock() = default;
    virtual REFERENCE_TIME Now() = 0;
    // Waits until Now() reaches `t`; false when `stop` was raised first.
    virtual bool WaitUntil(REFERENCE_TIME t, std::stop_token stop) = 0;
};

// The monotonic clock of the machine.
class CSystemFrameClock final : public CFrameClock {
public:
    REFERENCE_TIME Now() override;
    bool WaitUntil(REFERENCE_TIME t, std::stop_token stop) override;

private:
    std::mutex m_lock;
    std::condition_variable_any m_never;
};

// A clock that moves only when told.
class CVirtualFrameClock final : public CFrameClock {
public:
    REFERENCE_TIME Now() override;
    bool WaitUntil(REFERENCE_TIME t, std::stop_token stop) override;
    void Advance(REFERENCE_TIME dt);
    // Waits at most `ms` until a thread waits for a time later than now, as a source does once it has
    // delivered every frame that is due; whether one does.
    bool WaitForWaiter(std::chrono::milliseconds ms);

private:
    std::mutex m_lock;
    std::condition_variable_any m_moved;
    std::condition_variable m_waiting; // a thread began to wait
    REFERENCE_TIME m_now = 0;
    std::multiset<REFERENCE_TIME> m_waits; // the times threads wait for
};

// One capture format of the synthetic camera.
struct PatternFormat {
    GUID subtype;
    LONG width;
    LONG height;
    REFERENCE_TIME avgTimePerFrame; // 333333 for 30 frames a second
};

// A new synthetic camera filter (one reference for the caller) offering `formats` (the first is the
// current one); null clock: the system clock. Unsupported formats are left out. Its frames carry the
// counters from `firstCounter` on, so that cameras given different ones draw different pictures, and
// the mark `mark` (0: none; CTestPattern).
IBaseFilter* CreatePatternSource(std::vector<PatternFormat> formats, std::shared_ptr<CFrameClock> clock = nullptr,
                                 const char16_t* name = u"Test Pattern", uint32_t firstCounter = 0, BYTE mark = 0);

// The formats a synthetic camera offers by default: YUY2, I420 and MJPG at 640x480, 320x240 and
// 1280x720, 30 frames a second.
std::vector<PatternFormat> DefaultPatternFormats();

} // namespace video
