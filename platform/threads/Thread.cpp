#include "platform/threads/Thread.h"

#include <openssl/crypto.h>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <pthread.h>
#include <thread>

namespace win {
namespace {

class ThreadObject : public Waitable {
public:
    ~ThreadObject() override
    {
        if (!m_thread.joinable())
            return;
        // The thread holds a reference until its procedure has returned, so only it can drop the
        // last one while it still runs; everyone else finds it ended and joins its last steps.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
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

    std::mutex startLock;
    std::condition_variable started;
    bool running = false;
    try {
        obj->m_thread = std::thread([obj, start, parameter, &startLock, &started, &running]() mutable {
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
            obj->Finish(code);
            obj.reset();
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
