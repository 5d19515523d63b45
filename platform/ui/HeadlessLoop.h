// The GUI loop without a window system: the calling thread's own message and APC queues. A wake
// target is a window id of that thread and a wake a message posted to it; timers are waitable
// timers whose routines run as APCs on the thread. Because everything travels through the thread's
// queues, message-aware alertable waits run on the thread serve the targets and timers as well;
// watched descriptors are served by the loop itself (RunUntil, PumpPending).
#pragma once

#include "platform/ui/GuiLoop.h"

#include <map>
#include <memory>
#include <mutex>

namespace win::ui {

class HeadlessLoop final : public IGuiLoop {
public:
    // Binds the loop to the calling thread.
    HeadlessLoop();
    ~HeadlessLoop() override;
    HeadlessLoop(const HeadlessLoop&) = delete;
    HeadlessLoop& operator=(const HeadlessLoop&) = delete;

    WakeId CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake) override;
    void DestroyWakeTarget(WakeId target) override;
    bool PostWake(WakeId target) override;
    UINT_PTR SetTimer(WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer) override;
    bool KillTimer(WakeId target, UINT_PTR id) override;
    void SetIdleHandler(IdleHandler onIdle) override;
    WatchId WatchFd(int fd, FdHandler onReady) override;
    void UnwatchFd(WatchId watch) override;
    void SetMessageFilter(MessageFilter filter) override;
    MessageFilter GetMessageFilter() const override;
    bool IsGuiThread() const override;
    bool RunUntil(const std::function<bool()>& done, DWORD limit = INFINITE) override;

    // Runs queued APCs, due timers, queued messages of the thread and the handlers of ready watched
    // descriptors; true when anything ran.
    bool PumpPending();

private:
    struct Target;
    struct Timer;
    struct Watch;
    using TimerKey = std::pair<WakeId, UINT_PTR>;

    static void TimerRoutine(void* argument, DWORD low, DWORD high);
    void CloseTimer(const std::shared_ptr<Timer>& timer);

    const DWORD m_threadId;
    mutable std::mutex m_lock; // guards m_targets: PostWake reads it from any thread
    std::map<WakeId, std::shared_ptr<Target>> m_targets;
    std::map<TimerKey, std::shared_ptr<Timer>> m_timers; // GUI thread only
    UINT_PTR m_nextThreadTimerId = 0x7000;
    IdleHandler m_idle;
    MessageFilter m_filter;
    // Watched descriptors (GUI thread only). While any exists, the loop waits in a poll of its own
    // over the thread's wake descriptors and these.
    std::map<WatchId, std::shared_ptr<Watch>> m_watches;
    WatchId m_nextWatch = 0;

    bool RunReadyWatches();
    void WaitWithWatches(DWORD wait);
};

} // namespace win::ui
