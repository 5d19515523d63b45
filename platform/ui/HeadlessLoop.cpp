#include "platform/ui/HeadlessLoop.h"

#include "platform/threads/Handle.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Sync.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/Tick.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace win::ui {

struct HeadlessLoop::Target {
    HWND hwnd = nullptr;
    UINT message = 0;
    std::u16string className;
    std::shared_ptr<WakeHandler> onWake;
};

struct HeadlessLoop::Timer : std::enable_shared_from_this<HeadlessLoop::Timer> {
    TimerKey key;
    HANDLE handle = nullptr;
    TimerHandler onTimer;
};

struct HeadlessLoop::Watch {
    int fd = -1;
    std::shared_ptr<FdHandler> onReady;
};

HeadlessLoop::HeadlessLoop() : m_threadId(GetCurrentThreadId())
{
    CurrentThreadRecord(); // the wake descriptors exist from now on
}

HeadlessLoop::~HeadlessLoop()
{
    while (!m_timers.empty())
        KillTimer(m_timers.begin()->first.first, m_timers.begin()->first.second);
    std::map<WakeId, std::shared_ptr<Target>> targets;
    {
        std::lock_guard g(m_lock);
        targets.swap(m_targets);
    }
    for (auto& [id, t] : targets)
        DestroyWindowId(t->hwnd);
    if (ProcessGuiLoop() == this)
        SetProcessGuiLoop(nullptr);
}

WakeId HeadlessLoop::CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake)
{
    auto target = std::make_shared<Target>();
    target->message = message;
    target->className = className ? className : u"";
    target->onWake = std::make_shared<WakeHandler>(std::move(onWake));
    std::weak_ptr<WakeHandler> handler = target->onWake;
    target->hwnd = CreateWindowId([handler, message](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg != message)
            return 0;
        // The handler may destroy its own target: hold it for the call.
        if (std::shared_ptr<WakeHandler> h = handler.lock(); h && *h)
            (*h)();
        return 0;
    });
    const WakeId id = reinterpret_cast<WakeId>(target->hwnd);
    std::lock_guard g(m_lock);
    m_targets[id] = std::move(target);
    return id;
}

void HeadlessLoop::DestroyWakeTarget(WakeId target)
{
    for (auto it = m_timers.lower_bound({target, 0}); it != m_timers.end() && it->first.first == target;) {
        auto timer = it->second;
        it = m_timers.erase(it);
        CloseTimer(timer);
    }
    std::shared_ptr<Target> t;
    {
        std::lock_guard g(m_lock);
        auto it = m_targets.find(target);
        if (it == m_targets.end())
            return;
        t = std::move(it->second);
        m_targets.erase(it);
    }
    DestroyWindowId(t->hwnd); // queued wakes for it are dropped at dispatch
}

bool HeadlessLoop::PostWake(WakeId target)
{
    HWND hwnd = nullptr;
    UINT message = 0;
    {
        std::lock_guard g(m_lock);
        auto it = m_targets.find(target);
        if (it == m_targets.end())
            return false;
        hwnd = it->second->hwnd;
        message = it->second->message;
    }
    return PostMessageW(hwnd, message, 0, 0) != FALSE;
}

void HeadlessLoop::TimerRoutine(void* argument, DWORD, DWORD)
{
    // A cancelled timer's routine never runs, so the record is alive here; hold it for the call,
    // since the handler may kill the timer.
    std::shared_ptr<Timer> timer = static_cast<Timer*>(argument)->shared_from_this();
    if (timer->onTimer)
        timer->onTimer(timer->key.second);
}

UINT_PTR HeadlessLoop::SetTimer(WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer)
{
    if (target != 0) {
        std::lock_guard g(m_lock);
        if (!m_targets.count(target))
            return 0;
    } else if (id == 0) {
        do
            id = ++m_nextThreadTimerId;
        while (id == 0 || m_timers.count({0, id}));
    }
    const TimerKey key{target, id};
    if (auto it = m_timers.find(key); it != m_timers.end()) {
        auto old = it->second;
        m_timers.erase(it);
        CloseTimer(old);
    }
    auto timer = std::make_shared<Timer>();
    timer->key = key;
    timer->onTimer = std::move(onTimer);
    timer->handle = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!timer->handle)
        return 0;
    // A period past the longest a waitable timer repeats with (0x7FFFFFFF ms) waits that longest, as a
    // window timer does; no period fires at once.
    constexpr UINT kLongest = 0x7FFFFFFF;
    const UINT period = std::clamp<UINT>(elapse, 1, kLongest);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(period) * 10000;
    if (!SetWaitableTimer(timer->handle, &due, static_cast<LONG>(period), &HeadlessLoop::TimerRoutine, timer.get(),
                          FALSE)) {
        CloseHandle(timer->handle);
        return 0;
    }
    m_timers.emplace(key, std::move(timer));
    return id;
}

bool HeadlessLoop::KillTimer(WakeId target, UINT_PTR id)
{
    auto it = m_timers.find({target, id});
    if (it == m_timers.end())
        return false;
    auto timer = it->second;
    m_timers.erase(it);
    CloseTimer(timer);
    return true;
}

void HeadlessLoop::CloseTimer(const std::shared_ptr<Timer>& timer)
{
    if (!timer->handle)
        return;
    CancelWaitableTimer(timer->handle);
    CloseHandle(timer->handle);
    timer->handle = nullptr;
}

void HeadlessLoop::SetIdleHandler(IdleHandler onIdle) { m_idle = std::move(onIdle); }

WatchId HeadlessLoop::WatchFd(int fd, FdHandler onReady)
{
    if (fd < 0)
        return 0;
    auto w = std::make_shared<Watch>();
    w->fd = fd;
    w->onReady = std::make_shared<FdHandler>(std::move(onReady));
    const WatchId id = ++m_nextWatch;
    m_watches.emplace(id, std::move(w));
    return id;
}

void HeadlessLoop::UnwatchFd(WatchId watch) { m_watches.erase(watch); }

void HeadlessLoop::SetMessageFilter(MessageFilter filter) { m_filter = std::move(filter); }

IGuiLoop::MessageFilter HeadlessLoop::GetMessageFilter() const { return m_filter; }

bool HeadlessLoop::RunReadyWatches()
{
    if (m_watches.empty())
        return false;
    std::vector<std::pair<WatchId, pollfd>> polled;
    std::vector<pollfd> fds;
    for (const auto& [id, w] : m_watches) {
        polled.push_back({id, pollfd{w->fd, POLLIN, 0}});
        fds.push_back({w->fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 0) <= 0)
        return false;
    bool any = false;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        // An earlier handler may have ended this watch.
        auto it = m_watches.find(polled[i].first);
        if (it == m_watches.end())
            continue;
        std::shared_ptr<FdHandler> handler = it->second->onReady;
        if (handler && *handler) {
            (*handler)();
            any = true;
        }
    }
    return any;
}

void HeadlessLoop::WaitWithWatches(DWORD wait)
{
    const std::shared_ptr<ThreadRecord> record = CurrentThreadRecord();
    std::vector<pollfd> fds{{record->ApcWakeFd(), POLLIN, 0}, {record->MsgWakeFd(), POLLIN, 0}};
    if (const int source = record->PollSourceFd(); source >= 0)
        fds.push_back({source, POLLIN, 0});
    for (const auto& [id, w] : m_watches)
        fds.push_back({w->fd, POLLIN, 0});
    DWORD limit = std::min(wait, record->NextTimerDelay());
    const int timeout = limit == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(limit, 0x7FFFFFFF));
    ::poll(fds.data(), fds.size(), timeout); // whatever woke it is served by the next round
}

bool HeadlessLoop::IsGuiThread() const { return GetCurrentThreadId() == m_threadId; }

bool HeadlessLoop::PumpPending()
{
    bool any = CurrentThreadRecord()->RunApcs();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        if (!msg.sent && m_filter) {
            MessageFilter filter = m_filter; // it may replace itself
            if (filter(msg))
                continue;
        }
        DispatchMessageW(&msg);
    }
    return RunReadyWatches() || any;
}

bool HeadlessLoop::RunUntil(const std::function<bool()>& done, DWORD limit)
{
    const int64_t start = RealTickCount64(); // a bound on real waiting, whatever a test does to the clock
    LONG idleCount = 0;
    for (;;) {
        DWORD wait = INFINITE;
        if (limit != INFINITE) {
            const int64_t spent = RealTickCount64() - start;
            if (spent >= limit)
                return false;
            wait = static_cast<DWORD>(limit - spent);
        }
        if (done())
            return true;
        if (PumpPending())
            continue;
        if (m_idle) {
            IdleHandler idle = m_idle; // it may replace itself
            if (idle(idleCount++))
                continue;
        }
        idleCount = 0;
        if (done())
            return true;
        // Wakes on a message, an APC or a due timer (whose routine runs inside the wait).
        if (m_watches.empty())
            MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_ALERTABLE);
        else
            WaitWithWatches(wait);
    }
}

} // namespace win::ui
