// A repeating timer: a one-shot runtime timer that arms itself again with its period before its
// handler runs, so it fires every period until it is stopped.
#pragma once

#include "runtime/TimerBase.h"

#include <functional>

class CTimerBaseEx : public SYSUtils::CTimerBase {
public:
    explicit CTimerBaseEx(std::function<void()> handler) : m_handler(std::move(handler)) {}

    // The period becomes `ms` and the countdown starts again (on the calling thread's context).
    void Start(DWORD ms)
    {
        m_period = ms;
        CTimerBase::Start(ms);
    }
    // Whether the timer has a schedule (started and not stopped).
    bool IsRunning() { return IsArmed(); }
    DWORD Period() const { return m_period; }

    // Fires the handler as the schedule would (re-arming first); for callers that drive time themselves.
    void Fire() { OnTimer(); }

protected:
    bool OnTimer() override
    {
        CTimerBase::Start(m_period);
        m_handler();
        return true;
    }

private:
    std::function<void()> m_handler;
    DWORD m_period = 0;
};
