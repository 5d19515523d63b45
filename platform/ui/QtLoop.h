// The GUI loop on Qt's event loop. A wake is a target id queued under the loop's lock with an
// eventfd rung for it, which a socket notifier of the GUI thread answers; timers are Qt timers of a
// receiver object of that thread, and the idle hook runs when the thread's event
// dispatcher is about to block. The thread's own queues are drained from Qt: the wake descriptors
// of its message and APC queues and of its poll source are watched by socket notifiers, and a Qt
// timer follows the thread's earliest waitable timer, so window messages, APCs, waitable timers and
// socket completions keep working while Qt owns the thread. Watched descriptors are socket
// notifiers of the GUI thread too.
#pragma once

#include "platform/ui/GuiLoop.h"

#include <memory>

namespace win::ui {

class QtLoop final : public IGuiLoop {
public:
    // Binds the loop to the calling thread. A Qt application object must exist (raises
    // std::logic_error otherwise). The loop must outlive every thread that posts wakes to it.
    QtLoop();
    ~QtLoop() override;
    QtLoop(const QtLoop&) = delete;
    QtLoop& operator=(const QtLoop&) = delete;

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

    // Makes a QCoreApplication when the process has no Qt application object yet; it is kept until
    // the process ends. Call on the main thread. For tests only: a process that later needs windows
    // cannot make its QApplication once this one exists.
    static void EnsureApplication();

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace win::ui
