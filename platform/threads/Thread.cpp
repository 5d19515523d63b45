#include "platform/threads/Thread.h"

#include <openssl/crypto.h>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <pthread.h>
#include <mutex>
#include <thread>
#include <vector>

namespace win {
namespace {

// Threads that dropped the last reference to their own object: every handle was closed before the
// thread was done, so nobody waits for it, yet its exit steps (the thread-exit destructors of the
// libraries it used, such as Qt's per-thread data) still run after its procedure. They are joined
// here: by the next thread that ends this way, by JoinEndedThreads, and at the latest when the
// process exits, so that no thread's last steps run on while the program's teardown frees what they
// use (or a leak check at exit reads their half-freed data).
class EndedThreads {
public:
    // Brackets a thread's own end: from its procedure's return until it let go of its object.
    void Leaving()
    {
        std::lock_guard g(m_lock);
        ++m_leaving;
    }
    void Left()
    {
        std::lock_guard g(m_lock);
        --m_leaving;
        m_changed.notify_all();
    }
    void Add(std::thread thread)
    {
        std::vector<std::thread> earlier; // in their last steps too
        {
            std::lock_guard g(m_lock);
            earlier.swap(m_threads);
        }
        for (std::thread& t : earlier)
            t.join();
        std::lock_guard g(m_lock);
        if (m_exited) {
            thread.detach(); // the process is past its exit's join
            return;
        }
        m_threads.push_back(std::move(thread));
    }
    // Waits for threads between their procedure's end and their object's release, then joins.
    void JoinAll(bool exiting = false)
    {
        std::vector<std::thread> ended;
        {
            std::unique_lock g(m_lock);
            m_changed.wait(g, [this] { return m_leaving == 0; });
            m_exited = m_exited || exiting;
            ended.swap(m_threads);
        }
        for (std::thread& t : ended)
            t.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_leaving = 0;
    bool m_exited = false;
    std::vector<std::thread> m_threads;
};

EndedThreads& Ended()
{
    // Never destroyed: threads still running when the process exits may end after the exit's join.
    static EndedThreads* const ended = [] {
        auto* list = new EndedThreads;
        std::atexit([] { Ended().JoinAll(true); });
        return list;
    }();
    return *ended;
}

class ThreadObject : public Waitable {
public:
    ~ThreadObject() override
    {
        if (!m_thread.joinable())
            return;
        // The thread holds a reference until its procedure has returned, so when it drops the last
        // one itself, its last steps are left for the ended-thread list to join; anyone else finds
        // it ended and joins its last steps here.
        if (m_thread.get_id() == std::this_thread::get_id())
            Ended().Add(std::move(m_thread));
        else
            m_thread.join();
    }

    void Finish(DWORD exitCode)
    {
        std::lock_guard g(m_lock);
        m_exitCode = exitCode;
        m_ended = true;
        StateChangedLocked();
    }

    DWORD ExitCode() const
    {
        std::lock_guard g(m_lock);
        return m_ended ? m_exitCode : STILL_ACTIVE;
    }

    std::thread m_thread;
    std::shared_ptr<ThreadRecord> m_record;
    std::atomic<DWORD> m_tid{0};

protected:
    bool SignalledLocked(DWORD) const override { return m_ended; }
    void TakeLocked(DWORD, bool&) override {}

private:
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
};

} // namespace

void JoinEndedThreads() { Ended().JoinAll(); }

std::shared_ptr<ThreadRecord> ThreadRecordOf(HANDLE thread)
{
    auto t = LookupHandleAs<ThreadObject>(thread);
    return t ? t->m_record : nullptr;
}

void SetCurrentThreadName(const char* name)
{
    char buf[16] = {};
    std::strncpy(buf, name ? name : "", sizeof buf - 1);
    ::pthread_setname_np(::pthread_self(), buf);
}

std::string CurrentThreadName()
{
    char buf[32] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    return buf;
}

bool SetThreadPriorityById(DWORD threadId, int priority)
{
    const pid_t tid = static_cast<pid_t>(threadId);
    sched_param param{};
    if (priority <= THREAD_PRIORITY_IDLE)
        return ::sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
    if (::sched_getscheduler(tid) == SCHED_IDLE && ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0)
        return false;
    const int nice = priority <= THREAD_PRIORITY_LOWEST ? 19 : priority < THREAD_PRIORITY_NORMAL ? 10 : 0;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool GetThreadScheduling(DWORD threadId, int& nice, bool& idle)
{
    const pid_t tid = static_cast<pid_t>(threadId);
    const int policy = ::sched_getscheduler(tid);
    if (policy < 0)
        return false;
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (value == -1 && errno != 0)
        return false;
    nice = value;
    idle = policy == SCHED_IDLE;
    return true;
}

} // namespace win

HANDLE CreateThread(const void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, DWORD* threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_shared<win::ThreadObject>();
    try {
        obj->m_record = std::make_shared<win::ThreadRecord>();
    } catch (...) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }

    // Made by the first creator, not by a thread in its last steps during the process's exit.
    win::EndedThreads& ended = win::Ended();
    std::mutex startLock;
    std::condition_variable started;
    bool running = false;
    try {
        obj->m_thread = std::thread([obj, start, parameter, &ended, &startLock, &started, &running]() mutable {
            win::AdoptThreadRecord(obj->m_record);
            obj->m_tid.store(GetCurrentThreadId(), std::memory_order_release);
            {
                std::lock_guard g(startLock);
                running = true;
                started.notify_one();
            }
            const DWORD code = start(parameter);
            // OpenSSL frees its per-thread state from a thread-exit destructor, which runs after this
            // thread is seen as ended: free it first, so that whoever waits for the thread (and a leak
            // check at process exit) finds it gone. Nothing happens for a thread that never used it.
            OPENSSL_thread_stop();
            win::EndCurrentThreadRecord();
            ended.Leaving();
            obj->Finish(code);
            obj.reset();
            ended.Left();
        });
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock g(startLock);
        started.wait(g, [&] { return running; });
    }
    if (threadId)
        *threadId = obj->m_tid.load(std::memory_order_acquire);
    return win::InsertHandle(std::move(obj));
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto t = win::LookupHandleAs<win::ThreadObject>(thread);
    if (!t || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = t->ExitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE thread)
{
    auto t = win::LookupHandleAs<win::ThreadObject>(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return t->m_tid.load(std::memory_order_acquire);
}
