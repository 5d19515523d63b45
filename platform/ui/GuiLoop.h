// The GUI thread's event loop as the code that runs on that thread sees it: wake targets that any
// thread may post to, timers, an idle hook and the GUI-thread test. Two loops implement it: a
// headless one on the platform's own message and APC queues (HeadlessLoop.h) and Qt's (QtLoop.h).
// Both keep the thread's window messages, APCs and waitable timers working while they run.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <functional>

namespace win::ui {

// Identifies a wake target of a loop; 0 is never a valid one.
using WakeId = uintptr_t;
// Identifies a descriptor watch of a loop; 0 is never a valid one.
using WatchId = uintptr_t;

class IGuiLoop {
public:
    using WakeHandler = std::function<void()>;
    using TimerHandler = std::function<void(UINT_PTR id)>;
    using IdleHandler = std::function<bool(LONG count)>;
    using FdHandler = std::function<void()>;
    using MessageFilter = std::function<bool(MSG& msg)>;

    virtual ~IGuiLoop() = default;

    // GUI thread. A new wake target, the loop's counterpart of a hidden window: each wake posted to
    // it runs `onWake` on the GUI thread; a target's wakes arrive in posting order.
    // `className` names it for diagnostics; `message` is the message number its wakes carry.
    virtual WakeId CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake) = 0;
    // GUI thread. Later posts fail, wakes still pending are dropped, the target's timers are killed.
    virtual void DestroyWakeTarget(WakeId target) = 0;
    // Any thread. Queues one wake for the target. False when it could not be queued (the target is
    // gone, the GUI thread has ended), as PostMessage can fail.
    virtual bool PostWake(WakeId target) = 0;

    // GUI thread. Arms the repeating timer (target, id) to fire every `elapse` ms on the GUI thread;
    // arming an armed timer again replaces it. Target 0 makes a thread timer; a thread timer with id
    // 0 gets a fresh id. Returns the timer's id, 0 when it could not be armed.
    virtual UINT_PTR SetTimer(WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer) = 0;
    // GUI thread. False when the timer is not armed. A handler may kill its own timer.
    virtual bool KillTimer(WakeId target, UINT_PTR id) = 0;

    // GUI thread. Called each time the loop has nothing left to do and is about to wait. Answering
    // true asks to be called again before the loop waits, with `count` one higher; answering false
    // lets the loop wait, and the next idle spell starts again at count 0. Null removes it.
    virtual void SetIdleHandler(IdleHandler onIdle) = 0;

    // GUI thread. Runs `onReady` on the GUI thread whenever the loop finds `fd` readable, hung up or
    // in error. Level-triggered: a handler that leaves data unread is called again. The descriptor
    // stays the caller's; unwatch it before closing it. 0 when it cannot be watched.
    virtual WatchId WatchFd(int fd, FdHandler onReady) = 0;
    // GUI thread. Stops the watch; a handler may end its own watch or another one.
    virtual void UnwatchFd(WatchId watch) = 0;

    // GUI thread. Every message posted to the thread's queue that the loop takes is offered to the
    // filter before it is dispatched; answering true means it was handled and is not dispatched (the
    // application's pre-translation and its thread messages). Messages sent from other threads are
    // never offered: their senders wait for an answer. Qt's loop also offers every key press before
    // a window sees it (KeyInput.h), as the desktop queues key messages. Null removes it.
    virtual void SetMessageFilter(MessageFilter filter) = 0;
    // GUI thread. The filter set now (empty for none), so that a nested wait can put its own in front
    // of it and restore it afterwards. A loop that passes its filter to another answers that one's.
    virtual MessageFilter GetMessageFilter() const { return {}; }

    // Whether the calling thread is the loop's thread.
    virtual bool IsGuiThread() const = 0;

    // GUI thread. Runs the loop until `done` answers true (asked after every bit of work, idle
    // handler calls included) or `limit` ms have passed; true when `done` answered true in time.
    virtual bool RunUntil(const std::function<bool()>& done, DWORD limit = INFINITE) = 0;
};

// The process's GUI loop, set by whoever runs the GUI thread (the application, a test); null when
// none is set. Code that needs "the GUI thread's loop" without being handed one asks here.
IGuiLoop* ProcessGuiLoop();
void SetProcessGuiLoop(IGuiLoop* loop);

} // namespace win::ui
