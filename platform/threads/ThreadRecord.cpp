#include "platform/threads/ThreadRecord.h"

#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace win {

// ---- timers ----------------------------------------------------------------------------------

namespace {
// One lock for every timer and every record's timer map: arming, firing and cancelling from any
// thread then need no lock ordering between timers and records.
std::mutex g_timerLock;
// Told whenever a timer routine returns: cancelling or closing from another thread waits on it.
std::condition_variable g_routineDone;
} // namespace

class TimerObject : public KernelObject {
public:
    explicit TimerObject(bool manualReset) : m_manualReset(manualReset) {}
    ~TimerObject() override
    {
        std::unique_lock g(g_timerLock);
        StopLocked(g);
        // Closed by its own routine: the firing thread must not touch the timer after the call.
        if (m_runningOn)
            m_runningOn->m_runningTimer = nullptr;
    }

    // Disarms the timer; called from a thread other than the one running its routine, it returns
    // only once that routine is done, so that the routine never runs after a cancel returned.
    void StopLocked(std::unique_lock<std::mutex>& lock)
    {
        DisarmLocked();
        const DWORD self = GetCurrentThreadId();
        g_routineDone.wait(lock, [&] { return !m_runningOn || m_runningOn->ThreadId() == self; });
    }

    void DisarmLocked()
    {
        if (m_owner) {
            m_owner->m_timers.erase(m_pos);
            m_owner.reset();
        }
    }

    void ArmLocked(std::shared_ptr<ThreadRecord> owner, int64_t due)
    {
        m_due = due;
        m_owner = std::move(owner);
        m_pos = m_owner->m_timers.emplace(due, this);
    }

    bool m_manualReset;
    std::shared_ptr<ThreadRecord> m_owner; // the thread whose map holds the timer while armed
    std::multimap<int64_t, TimerObject*>::iterator m_pos;
    int64_t m_due = 0;
    LONG m_period = 0;
    PTIMERAPCROUTINE m_routine = nullptr;
    void* m_argument = nullptr;
    // The thread whose RunApcs is calling the routine now, or null.
    ThreadRecord* m_runningOn = nullptr;
};

// ---- records ---------------------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<DWORD, std::weak_ptr<ThreadRecord>> byId;
};
Registry& Records()
{
    static Registry* r = new Registry; // used from thread-exit paths until the process ends
    return *r;
}

void Register(const std::shared_ptr<ThreadRecord>& rec, DWORD tid)
{
    auto& r = Records();
    std::lock_guard g(r.lock);
    r.byId[tid] = rec;
}

void Unregister(DWORD tid, const ThreadRecord* rec)
{
    auto& r = Records();
    std::lock_guard g(r.lock);
    auto it = r.byId.find(tid);
    if (it != r.byId.end()) {
        auto live = it->second.lock();
        if (!live || live.get() == rec)
            r.byId.erase(it);
    }
}

// Holds the calling thread's record; a thread that ends without EndCurrentThreadRecord (one not
// made by CreateThread) ends its record here.
struct RecordHolder {
    std::shared_ptr<ThreadRecord> record;
    ~RecordHolder()
    {
        if (record) {
            AbandonOwnedMutexes();
            record->End();
            Unregister(record->ThreadId(), record.get());
        }
    }
};
thread_local RecordHolder t_holder;
// The record whose RunApcs the calling thread is in, or null.
thread_local const ThreadRecord* t_draining = nullptr;

int MakeEventFd()
{
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("eventfd failed");
    return fd;
}

} // namespace

ThreadRecord::ThreadRecord() : m_apcFd(MakeEventFd())
{
    try {
        m_msgFd = MakeEventFd();
    } catch (...) {
        ::close(m_apcFd);
        throw;
    }
}

ThreadRecord::~ThreadRecord()
{
    ::close(m_apcFd);
    ::close(m_msgFd);
}

void ThreadRecord::Signal(int fd, bool readable)
{
    if (readable) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    } else {
        uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
    }
}

bool ThreadRecord::Ended() const
{
    std::lock_guard g(m_lock);
    return m_ended;
}

bool ThreadRecord::QueueApc(std::function<void()> fn)
{
    std::lock_guard g(m_lock);
    if (m_ended)
        return false;
    m_apcs.push_back(std::move(fn));
    // The owner queuing for itself inside RunApcs (a completion its poll source delivered) is seen by
    // the loop there without a wake; so is its queuing anywhere else while only its own waits watch
    // the queue (a completion delivered in the call that started the operation): they run the queue
    // before they poll.
    const bool ownWaitsOnly = !m_apcFdWatched.load(std::memory_order_acquire) && ThreadId() == GetCurrentThreadId();
    if (!m_apcSignalled && t_draining != this && !ownWaitsOnly) {
        Signal(m_apcFd, true);
        m_apcSignalled = true;
    }
    return true;
}

int ThreadRecord::ApcWakeFd() const
{
    // A new watcher sees the calls the owner queued for itself without a wake.
    if (!m_apcFdWatched.exchange(true, std::memory_order_acq_rel)) {
        std::lock_guard g(m_lock);
        if (!m_apcs.empty() && !m_apcSignalled) {
            Signal(m_apcFd, true);
            m_apcSignalled = true;
        }
    }
    return m_apcFd;
}

bool ThreadRecord::HasApcs() const
{
    std::lock_guard g(m_lock);
    return !m_apcs.empty();
}

void ThreadRecord::SetPollSource(std::shared_ptr<PollSource> source)
{
    std::shared_ptr<PollSource> old;
    {
        std::lock_guard g(m_lock);
        if (m_ended && source)
            return;
        old = std::exchange(m_pollSource, std::move(source));
    }
}

std::shared_ptr<PollSource> ThreadRecord::GetPollSource() const
{
    std::lock_guard g(m_lock);
    return m_pollSource;
}

int ThreadRecord::PollSourceFd() const
{
    std::lock_guard g(m_lock);
    return m_pollSource ? m_pollSource->Fd() : -1;
}

bool ThreadRecord::RunApcs()
{
    // While it runs, the owner's own queuing needs no wake; on the way out (a routine that throws as
    // well) calls left in the queue make the descriptor readable again for the thread's next wait.
    struct Draining {
        ThreadRecord* self;
        const ThreadRecord* outer = std::exchange(t_draining, self);
        ~Draining()
        {
            t_draining = outer;
            std::lock_guard g(self->m_lock);
            if (!self->m_apcs.empty() && !self->m_apcSignalled && outer != self) {
                Signal(self->m_apcFd, true);
                self->m_apcSignalled = true;
            }
        }
    } draining{this};
    // What the poll source has ready becomes queued APCs, which the loop below runs.
    if (std::shared_ptr<PollSource> source = GetPollSource())
        source->Serve();
    bool ran = false;
    // The timers due now run, each once at most: one that comes due again while the routines run
    // is left for the next call.
    const int64_t calledAt = TickCount64();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard g(m_lock);
            if (!m_apcs.empty()) {
                fn = std::move(m_apcs.front());
                m_apcs.pop_front();
                if (m_apcs.empty() && m_apcSignalled) {
                    Signal(m_apcFd, false);
                    m_apcSignalled = false;
                }
            }
        }
        if (fn) {
            fn();
            ran = true;
            continue;
        }
        // One due timer at a time, so that a routine that cancels another timer is honoured. The
        // routine is called with the timer marked running, all under the timer lock up to the call:
        // a cancel or close from another thread either lands before (and the routine is not called)
        // or waits until the routine returns.
        std::unique_lock g(g_timerLock);
        const int64_t now = TickCount64();
        if (m_timers.empty() || m_timers.begin()->first > calledAt)
            break;
        TimerObject* t = m_timers.begin()->second;
        const PTIMERAPCROUTINE routine = t->m_routine;
        void* const argument = t->m_argument;
        const int64_t firedAt = t->m_due;
        std::shared_ptr<ThreadRecord> keep = t->m_owner; // DisarmLocked drops the timer's reference
        t->DisarmLocked();
        if (t->m_period > 0) {
            int64_t next = firedAt + t->m_period;
            if (next <= now)
                next = now + t->m_period;
            t->ArmLocked(std::move(keep), next);
        }
        ran = true;
        if (!routine)
            continue;
        t->m_runningOn = this;
        m_runningTimer = t;
        g.unlock();
        // The timer value handed to the routine: the firing time as a FILETIME-sized number.
        const uint64_t v = static_cast<uint64_t>(firedAt) * 10000u;
        routine(argument, static_cast<DWORD>(v), static_cast<DWORD>(v >> 32));
        g.lock();
        if (m_runningTimer) // null when the routine closed its own timer
            m_runningTimer->m_runningOn = nullptr;
        m_runningTimer = nullptr;
        g.unlock();
        g_routineDone.notify_all();
    }
    return ran;
}

DWORD ThreadRecord::NextTimerDelay() const
{
    std::lock_guard g(g_timerLock);
    if (m_timers.empty())
        return INFINITE;
    const int64_t d = m_timers.begin()->first - TickCount64();
    if (d <= 0)
        return 0;
    return d >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(d);
}

bool ThreadRecord::PostMsg(const MSG& msg)
{
    std::lock_guard g(m_lock);
    if (m_ended)
        return false;
    m_msgs.push_back(msg);
    if (m_msgs.size() == 1)
        Signal(m_msgFd, true);
    return true;
}

bool ThreadRecord::PeekMsg(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    std::lock_guard g(m_lock);
    const bool allNumbers = filterMin == 0 && filterMax == 0;
    for (auto it = m_msgs.begin(); it != m_msgs.end(); ++it) {
        if (filter == reinterpret_cast<HWND>(-1)) {
            if (it->hwnd)
                continue;
        } else if (filter && it->hwnd != filter) {
            continue;
        }
        if (!allNumbers && (it->message < filterMin || it->message > filterMax))
            continue;
        if (out)
            *out = *it;
        if (remove) {
            m_msgs.erase(it);
            if (m_msgs.empty())
                Signal(m_msgFd, false);
        }
        return true;
    }
    return false;
}

bool ThreadRecord::HasMessages() const
{
    std::lock_guard g(m_lock);
    return !m_msgs.empty();
}

void ThreadRecord::End()
{
    std::deque<std::function<void()>> apcs;
    std::deque<MSG> msgs; // their payloads are released outside the lock too
    std::shared_ptr<PollSource> source;
    {
        std::lock_guard g(m_lock);
        if (m_ended)
            return;
        m_ended = true;
        apcs.swap(m_apcs);
        msgs.swap(m_msgs);
        source.swap(m_pollSource);
    }
    {
        std::lock_guard g(g_timerLock);
        while (!m_timers.empty()) {
            TimerObject* t = m_timers.begin()->second;
            std::shared_ptr<ThreadRecord> keep = std::move(t->m_owner); // may be the last reference to us
            m_timers.erase(m_timers.begin());
            keep.reset();
        }
    }
    // Dropped APCs and the poll source are destroyed outside the lock: their captures may queue elsewhere.
}

std::shared_ptr<ThreadRecord> CurrentThreadRecord()
{
    if (!t_holder.record) {
        auto rec = std::make_shared<ThreadRecord>();
        rec->m_tid.store(GetCurrentThreadId(), std::memory_order_release);
        Register(rec, rec->ThreadId());
        t_holder.record = std::move(rec);
    }
    return t_holder.record;
}

std::shared_ptr<ThreadRecord> FindThreadRecord(DWORD threadId)
{
    auto& r = Records();
    std::lock_guard g(r.lock);
    auto it = r.byId.find(threadId);
    return it == r.byId.end() ? nullptr : it->second.lock();
}

void AdoptThreadRecord(std::shared_ptr<ThreadRecord> record)
{
    record->m_tid.store(GetCurrentThreadId(), std::memory_order_release);
    Register(record, record->ThreadId());
    t_holder.record = std::move(record);
}

void EndCurrentThreadRecord()
{
    AbandonOwnedMutexes();
    if (auto rec = std::move(t_holder.record)) {
        rec->End();
        Unregister(rec->ThreadId(), rec.get());
    }
}

} // namespace win

// ---- Windows-shaped functions ------------------------------------------------------------------

DWORD QueueUserAPC(PAPCFUNC fn, HANDLE thread, ULONG_PTR data)
{
    auto rec = win::ThreadRecordOf(thread);
    if (!rec || !fn) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!rec->QueueApc([fn, data] { fn(data); })) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

HANDLE CreateWaitableTimerW(const void*, BOOL manualReset, LPCWSTR name)
{
    auto t = std::make_shared<win::TimerObject>(manualReset != FALSE);
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return win::InsertHandle(std::move(t));
    }
    std::shared_ptr<win::KernelObject> existing;
    HANDLE h = win::CreateNamed(name, t, &existing);
    SetLastError(existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE routine,
                      LPVOID argument, BOOL)
{
    auto t = win::LookupHandleAs<win::TimerObject>(timer);
    if (!t || !dueTime || period < 0) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int64_t delay = 0;
    const LONGLONG v = dueTime->QuadPart;
    if (v < 0) {
        delay = (-v + 9999) / 10000; // 100 ns units, rounded up to whole milliseconds
    } else if (v > 0) {
        // Absolute FILETIME: 100 ns units since 1601-01-01 UTC.
        constexpr int64_t kEpochDiffMs = 11644473600000LL;
        using namespace std::chrono;
        const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        delay = v / 10000 - kEpochDiffMs - nowMs;
        if (delay < 0)
            delay = 0;
    }
    auto owner = win::CurrentThreadRecord();
    std::lock_guard g(win::g_timerLock);
    t->DisarmLocked();
    t->m_period = period;
    t->m_routine = routine;
    t->m_argument = argument;
    t->ArmLocked(std::move(owner), win::TickCount64() + delay);
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer)
{
    auto t = win::LookupHandleAs<win::TimerObject>(timer);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock g(win::g_timerLock);
    t->StopLocked(g);
    return TRUE;
}
