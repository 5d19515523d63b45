// What the contact-list panel and picker tests share: a GUI loop whose window timers run on a virtual
// clock, a recording parent window, and a scripted main window with the dialer-page doubles.
#pragma once

#include "rosterui/tests/TreeTestSupport.h"
#include "testing/DialerPageDoubles.h"
#include "testing/EnvGuard.h"
#include "testing/ServerProcess.h"
#include "testing/ScriptedHosts.h"

#include <map>
#include <utility>

namespace paneltest {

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

// A parent that records every message it is sent with its parameters.
class RecordingParent : public win::ui::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Got> got;
    std::vector<UINT> watched;
    std::function<LRESULT(const Got&)> answer;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (std::find(watched.begin(), watched.end(), message) != watched.end()) {
            got.push_back({message, wParam, lParam});
            return answer ? answer(got.back()) : 0;
        }
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
};

// The GUI loop with virtual timers, a scripted main window and the page doubles.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The own list reads and saves its view settings: a private registry.
        env.Set("XDG_CONFIG_HOME", home.Path() + "/config");
        env.Set("XDG_DATA_HOME", home.Path() + "/data");
        win::ui::SetProcessGuiLoop(&loop);
        SetMainDlgHost(&main);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        CGlobalParams::GetInstance()->m_Facebook.m_nMinUsers = 5;
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs posted work (the list switch, the tree's sort and host update).
    void Drain()
    {
        bool done = false;
        win::ui::Window marker;
        struct Flag : win::ui::Window {
            bool* done;
            LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
            {
                if (m == 0x8FFE)
                    *done = true;
                return win::ui::Window::WindowProc(m, w, l);
            }
        } flag;
        flag.done = &done;
        flag.PostMessage(0x8FFE, 0, 0);
        qt.RunUntil([&] { return done; }, 10000);
    }

    testsupport::TempFolder home{"velmo-panel"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    VirtualTimerLoop loop{qt};
    velmo_test::ScriptedMainDlgHost main;
};

} // namespace paneltest
