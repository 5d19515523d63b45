// A GUI loop for window tests whose window timers run on a virtual clock: everything else goes to the
// loop it wraps (Qt's), timers wait for Advance. Also the run of the window messages posted so far.
#pragma once

#include "platform/ui/GuiLoop.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace testsupport {

// Passes everything to the Qt loop except window timers, which wait for Advance.
class VirtualTimerLoop : public win::ui::IGuiLoop {
public:
    explicit VirtualTimerLoop(win::ui::IGuiLoop& inner) : m_inner(inner) {}

    win::ui::WakeId CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake) override
    {
        return m_inner.CreateWakeTarget(className, message, std::move(onWake));
    }
    void DestroyWakeTarget(win::ui::WakeId target) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end();)
            it = it->first.first == target ? m_timers.erase(it) : std::next(it);
        m_inner.DestroyWakeTarget(target);
    }
    bool PostWake(win::ui::WakeId target) override { return m_inner.PostWake(target); }
    UINT_PTR SetTimer(win::ui::WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer) override
    {
        m_timers[{target, id}] = Timer{m_now + elapse, elapse, std::move(onTimer)};
        return id;
    }
    bool KillTimer(win::ui::WakeId target, UINT_PTR id) override { return m_timers.erase({target, id}) != 0; }
    void SetIdleHandler(IdleHandler onIdle) override { m_inner.SetIdleHandler(std::move(onIdle)); }
    win::ui::WatchId WatchFd(int fd, FdHandler onReady) override { return m_inner.WatchFd(fd, std::move(onReady)); }
    void UnwatchFd(win::ui::WatchId watch) override { m_inner.UnwatchFd(watch); }
    void SetMessageFilter(MessageFilter filter) override { m_inner.SetMessageFilter(std::move(filter)); }
    bool IsGuiThread() const override { return m_inner.IsGuiThread(); }
    bool RunUntil(const std::function<bool()>& done, DWORD limit = INFINITE) override
    {
        return m_inner.RunUntil(done, limit);
    }

    // Moves the clock on, running every timer that falls due on the way (in due order).
    void Advance(UINT ms)
    {
        const uint64_t end = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->second.due;
            next->second.due += std::max<UINT>(next->second.elapse, 1);
            const UINT_PTR id = next->first.second;
            TimerHandler handler = next->second.handler;
            ++fired[id];
            handler(id);
        }
        m_now = end;
    }
    bool Armed(UINT_PTR id) const
    {
        for (const auto& [key, timer] : m_timers)
            if (key.second == id)
                return true;
        return false;
    }
    // The period timer `id` was last armed with; 0 when it is not armed.
    UINT Period(UINT_PTR id) const
    {
        for (const auto& [key, timer] : m_timers)
            if (key.second == id)
                return timer.elapse;
        return 0;
    }
    std::map<UINT_PTR, int> fired;

private:
    struct Timer {
        uint64_t due;
        UINT elapse;
        TimerHandler handler;
    };
    win::ui::IGuiLoop& m_inner;
    uint64_t m_now = 0;
    std::map<std::pair<win::ui::WakeId, UINT_PTR>, Timer> m_timers;
};

// Runs the GUI loop until every window message posted before the call has been handled: a marker
// message posted last ends the run (at most `limitMs`).
inline void DrainPosted(win::ui::IGuiLoop& loop, DWORD limitMs = 10000)
{
    constexpr UINT kMarker = 0x8FFE;
    struct Flag : win::ui::Window {
        bool done = false;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
        {
            if (m == kMarker)
                done = true;
            return win::ui::Window::WindowProc(m, w, l);
        }
    } flag;
    flag.PostMessage(kMarker, 0, 0);
    loop.RunUntil([&] { return flag.done; }, limitMs);
}

} // namespace testsupport
