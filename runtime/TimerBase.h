// A one-shot timer on the thread context of the thread that starts it. The callback runs on that
// thread once per arming; a timer that must repeat arms itself again from its callback.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/ThreadCtx.h"

namespace SYSUtils {

class CTimerBase : public CImplUncounted<IThreadCtx::IEvents> {
public:
    // Arms the timer `ms` milliseconds from now on the calling thread (re-arms it when armed).
    void Start(DWORD ms);
    // Cancels the timer and releases its schedule; safe when not armed.
    void Stop();
    bool IsArmed();

protected:
    CTimerBase() = default;
    ~CTimerBase() override;
    // The expiry, on the arming thread; returns whether it was handled.
    virtual bool OnTimer() = 0;

private:
    bool OnSchedule() final;
    ComPtr<IThreadCtx::IScheduleTimer> m_schedule;
};

} // namespace SYSUtils
