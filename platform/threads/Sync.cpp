#include "platform/threads/Sync.h"

#include "platform/threads/ThreadRecord.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace win {

// ---- waitable base ---------------------------------------------------------------------------

Waitable::~Waitable()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Waitable::TryAcquire(DWORD tid, bool& abandoned)
{
    std::lock_guard g(m_lock);
    abandoned = false;
    if (!SignalledLocked(tid))
        return false;
    TakeLocked(tid, abandoned);
    StateChangedLocked();
    return true;
}

int Waitable::PollFd()
{
    std::lock_guard g(m_lock);
    if (m_fd < 0) {
        // Made on the first blocking wait only: most objects are never waited on that way.
        m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd < 0) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return -1;
        }
        m_fdReadable = false;
        StateChangedLocked();
    }
    return m_fd;
}

void Waitable::StateChangedLocked()
{
    if (m_fd < 0)
        return;
    const bool want = SignalledLocked(0);
    if (want == m_fdReadable)
        return;
    if (want) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
    } else {
        uint64_t v = 0;
        [[maybe_unused]] ssize_t n = ::read(m_fd, &v, sizeof v);
    }
    m_fdReadable = want;
}

// ---- events, semaphores, mutexes ---------------------------------------------------------------

namespace {

class EventObject : public Waitable {
public:
    EventObject(bool manual, bool initial) : m_manual(manual), m_signalled(initial) {}
    void Set(bool on)
    {
        std::lock_guard g(m_lock);
        m_signalled = on;
        StateChangedLocked();
    }

protected:
    bool SignalledLocked(DWORD) const override { return m_signalled; }
    void TakeLocked(DWORD, bool&) override
    {
        if (!m_manual)
            m_signalled = false;
    }

private:
    const bool m_manual;
    bool m_signalled;
};

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG initial, LONG maximum) : m_count(initial), m_max(maximum) {}
    bool Release(LONG n, LONG* previous)
    {
        std::lock_guard g(m_lock);
        if (n <= 0 || n > m_max - m_count) {
            SetLastError(n <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return false;
        }
        if (previous)
            *previous = m_count;
        m_count += n;
        StateChangedLocked();
        return true;
    }

protected:
    bool SignalledLocked(DWORD) const override { return m_count > 0; }
    void TakeLocked(DWORD, bool&) override { --m_count; }

private:
    LONG m_count;
    const LONG m_max;
};

} // namespace

// Owner thread and recursion count; a mutex whose owner ends while holding it becomes abandoned:
// the next thread to take it is told so.
class MutexObject : public Waitable {
public:
    MutexObject(DWORD owner) : m_owner(owner), m_recursion(owner ? 1 : 0) {}

    bool Release(DWORD tid)
    {
        std::lock_guard g(m_lock);
        if (m_owner != tid || m_recursion == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        if (--m_recursion == 0) {
            m_owner = 0;
            StateChangedLocked();
        }
        return true;
    }

    void Abandon(DWORD tid)
    {
        std::lock_guard g(m_lock);
        if (m_owner != tid)
            return;
        m_owner = 0;
        m_recursion = 0;
        m_abandoned = true;
        StateChangedLocked();
    }

protected:
    bool SignalledLocked(DWORD tid) const override { return m_owner == 0 || (tid != 0 && m_owner == tid); }
    void TakeLocked(DWORD tid, bool& abandoned) override;

private:
    DWORD m_owner;
    uint32_t m_recursion;
    bool m_abandoned = false;
};

namespace {
// The mutexes the calling thread has taken, checked when its record ends. A plain pointer, so that
// it outlives the thread-exit destructors that read it.
thread_local std::vector<std::weak_ptr<MutexObject>>* t_ownedMutexes = nullptr;
} // namespace

void MutexObject::TakeLocked(DWORD tid, bool& abandoned)
{
    if (m_owner == tid) {
        ++m_recursion;
        return;
    }
    m_owner = tid;
    m_recursion = 1;
    abandoned = m_abandoned;
    m_abandoned = false;
}

void AbandonOwnedMutexes()
{
    const DWORD tid = GetCurrentThreadId();
    std::unique_ptr<std::vector<std::weak_ptr<MutexObject>>> owned(t_ownedMutexes);
    t_ownedMutexes = nullptr;
    if (!owned)
        return;
    for (auto& w : *owned)
        if (auto m = w.lock())
            m->Abandon(tid);
}

namespace {

void NoteMutexTaken(const std::shared_ptr<Waitable>& obj)
{
    if (auto m = std::dynamic_pointer_cast<MutexObject>(obj)) {
        CurrentThreadRecord(); // a thread that holds mutexes needs its end noticed
        if (!t_ownedMutexes)
            t_ownedMutexes = new std::vector<std::weak_ptr<MutexObject>>;
        auto& owned = *t_ownedMutexes;
        std::erase_if(owned, [](const std::weak_ptr<MutexObject>& w) { return w.expired(); });
        for (auto& w : owned)
            if (w.lock() == m)
                return;
        owned.push_back(m);
    }
}

HANDLE CreateWaitable(std::shared_ptr<KernelObject> obj, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::move(obj));
    }
    std::shared_ptr<KernelObject> existing;
    HANDLE h = CreateNamed(name, obj, &existing);
    SetLastError(existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- the wait ----------------------------------------------------------------------------------

DWORD WaitAny(const HANDLE* handles, DWORD count, DWORD timeout, bool alertable, DWORD wakeMask)
{
    std::vector<std::shared_ptr<Waitable>> objs;
    objs.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto obj = LookupHandleAs<Waitable>(handles[i]);
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(obj));
    }
    const bool messages = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
    std::shared_ptr<ThreadRecord> rec;
    if (alertable || messages)
        rec = CurrentThreadRecord();
    const DWORD tid = GetCurrentThreadId();
    const int64_t deadline = timeout == INFINITE ? -1 : SteadyMs() + timeout;

    std::vector<pollfd> fds;
    for (;;) {
        if (alertable && rec->RunApcs())
            return WAIT_IO_COMPLETION;
        for (DWORD i = 0; i < count; ++i) {
            bool abandoned = false;
            if (objs[i]->TryAcquire(tid, abandoned)) {
                NoteMutexTaken(objs[i]);
                return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
            }
        }
        if (messages && rec->HasMessages())
            return WAIT_OBJECT_0 + count;

        int64_t remaining = -1;
        if (deadline >= 0) {
            remaining = deadline - SteadyMs();
            if (remaining <= 0)
                return WAIT_TIMEOUT;
        }
        if (alertable) {
            const DWORD t = rec->NextTimerDelay();
            if (t != INFINITE && (remaining < 0 || t < remaining))
                remaining = t;
        }

        fds.clear();
        for (auto& obj : objs) {
            int fd = obj->PollFd();
            if (fd < 0)
                return WAIT_FAILED;
            fds.push_back({fd, POLLIN, 0});
        }
        if (alertable) {
            fds.push_back({rec->OwnWaitApcFd(), POLLIN, 0});
            if (const int source = rec->PollSourceFd(); source >= 0)
                fds.push_back({source, POLLIN, 0});
        }
        if (messages)
            fds.push_back({rec->MsgWakeFd(), POLLIN, 0});
        const int pollTimeout = remaining < 0 ? -1 : static_cast<int>(std::min<int64_t>(remaining, 0x7FFFFFFF));
        int r = ::poll(fds.data(), fds.size(), pollTimeout);
        if (r < 0 && errno != EINTR) {
            SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        // Whatever woke us, the next round finds out by trying again in priority order.
    }
}

} // namespace win

// ---- Windows-shaped functions --------------------------------------------------------------------

HANDLE CreateEventW(const void*, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return win::CreateWaitable(std::make_shared<win::EventObject>(manualReset != FALSE, initialState != FALSE),
                               name);
}

BOOL SetEvent(HANDLE h)
{
    auto e = win::LookupHandleAs<win::EventObject>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set(true);
    return TRUE;
}

BOOL ResetEvent(HANDLE h)
{
    auto e = win::LookupHandleAs<win::EventObject>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set(false);
    return TRUE;
}

HANDLE CreateSemaphoreW(const void*, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::CreateWaitable(std::make_shared<win::SemaphoreObject>(initialCount, maximumCount), name);
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount)
{
    auto s = win::LookupHandleAs<win::SemaphoreObject>(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return s->Release(releaseCount, previousCount) ? TRUE : FALSE;
}

HANDLE CreateMutexW(const void*, BOOL initialOwner, LPCWSTR name)
{
    auto m = std::make_shared<win::MutexObject>(initialOwner ? GetCurrentThreadId() : 0);
    std::shared_ptr<win::KernelObject> obj = m;
    HANDLE h = win::CreateWaitable(obj, name);
    if (initialOwner && GetLastError() != ERROR_ALREADY_EXISTS)
        win::NoteMutexTaken(m);
    return h;
}

BOOL ReleaseMutex(HANDLE h)
{
    auto m = win::LookupHandleAs<win::MutexObject>(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return m->Release(GetCurrentThreadId()) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return win::WaitAny(&h, 1, milliseconds, false, 0); }

DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable)
{
    return win::WaitAny(&h, 1, milliseconds, alertable != FALSE, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable)
{
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return win::WaitAny(handles, count, milliseconds, alertable != FALSE, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags)
{
    if (flags & MWMO_WAITALL) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Only posted messages are queued here; any mask that names input waits for them.
    return win::WaitAny(handles, count, milliseconds, (flags & MWMO_ALERTABLE) != 0,
                        wakeMask ? (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE) : 0);
}

void Sleep(DWORD milliseconds) { win::WaitAny(nullptr, 0, milliseconds, false, 0); }

DWORD SleepEx(DWORD milliseconds, BOOL alertable)
{
    return win::WaitAny(nullptr, 0, milliseconds, alertable != FALSE, 0) == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION
                                                                                              : 0;
}
