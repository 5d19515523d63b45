// The GUI task queue: any thread appends CTaskGui objects; the GUI thread runs them in order, a bounded
// batch at a time, from the queue's hidden window (a wake target of the GUI loop), from its
// continuation timer and from the application's idle handler.
#pragma once

#include "runtime/CriticalSection.h"
#include "runtime/ComPtr.h"
#include "platform/ui/GuiLoop.h"
#include "runtime/ThreadCtx.h"
#include "services/TaskGui.h"

#include <deque>
#include <functional>

// The private message that tells the hidden window that tasks are waiting (wParam and lParam 0).
inline constexpr UINT WM_GUITASKS = 0x602;
// The hidden window's class name.
inline constexpr WCHAR kGuiTaskQueueWndClass[] = u"57662D80-5707-4f1e-8F55-AD50FF05923D";

class GuiTaskQueue {
public:
    // Milliseconds of a monotonic tick clock (GetTickCount by default); tests give a virtual one.
    using Clock = std::function<DWORD()>;

    // A pass gives up the GUI thread after the first task that ends more than this many ms after the
    // pass began; the rest follows on the continuation timer and in idle time.
    static constexpr DWORD kPassBudget = 100;
    static constexpr UINT_PTR kContinuationTimerId = 1;
    static constexpr UINT kContinuationElapse = 100;

    // GUI thread: creates the hidden window on `loop` and becomes the process's queue when there is
    // none. Raises SYSUtilsException when the window cannot be made.
    explicit GuiTaskQueue(win::ui::IGuiLoop& loop, Clock clock = {});
    // Stops being the process's queue, kills the timer, destroys the window and releases every task
    // still queued without running it.
    ~GuiTaskQueue();
    GuiTaskQueue(const GuiTaskQueue&) = delete;
    GuiTaskQueue& operator=(const GuiTaskQueue&) = delete;

    // Any thread: appends the task (taking a reference) and wakes the window once per batch.
    void Post(CTaskGui* task);
    // GUI thread: runs tasks until the queue is empty (true) or the pass exceeded its budget (false).
    bool Drain();
    // GUI thread, from a task about to run a nested loop (a modal prompt): the tasks queued behind it
    // get a wake of their own, so that the nested loop runs them instead of leaving them until the
    // task returns.
    void WakeForNestedLoop();
    // The application's idle step: drains; true when the drain was interrupted, so that the loop
    // grants more idle time.
    bool OnIdle();
    // Makes OnIdle the loop's idle handler (for programs without an application idle handler of their own).
    void InstallIdleHandler();

    // The process's queue, or null.
    static GuiTaskQueue* Instance();

    // Diagnostics.
    bool IsPosted() const;
    size_t PendingCount() const;
    bool IsContinuationTimerArmed() const { return m_timerId != 0; }
    win::ui::IGuiLoop& Loop() const { return m_loop; }

private:
    // Takes the first task with its reference; clears `posted` when the list becomes empty.
    bool Take(ComPtr<CTaskGui>& out);
    void Run(CTaskGui* task);

    win::ui::IGuiLoop& m_loop;
    Clock m_clock;
    ComPtr<SYSUtils::IThreadCtx> m_ctx;
    mutable CriticalSection m_lock; // guards m_tasks and m_posted
    std::deque<CTaskGui*> m_tasks;
    bool m_posted = false;
    win::ui::WakeId m_window = 0;
    UINT_PTR m_timerId = 0;
    bool m_idleInstalled = false;
};

// Any thread: queues the task on the process's GUI task queue; with no queue (after exit destroyed it)
// the task is not taken and never runs.
void PostGuiTask(CTaskGui* task);
