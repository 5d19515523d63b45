#include "runtime/TimerBase.h"

namespace SYSUtils {

CTimerBase::~CTimerBase()
{
    // The schedule holds a reference to this object while armed, so only a stopped timer gets here.
    m_schedule.Reset();
}

void CTimerBase::Start(DWORD ms)
{
    if (!m_schedule) {
        ComPtr<IThreadCtx> ctx;
        GetThreadCtx(&ctx);
        ctx->CreateScheduleTimer(&m_schedule);
        m_schedule->SetEvents(this);
    }
    m_schedule->Set(ms);
}

void CTimerBase::Stop()
{
    ComPtr<IThreadCtx::IScheduleTimer> schedule = std::move(m_schedule);
    if (!schedule)
        return;
    schedule->Set(INFINITE);
    schedule->SetEvents(nullptr); // drops the schedule's reference to this object
}

bool CTimerBase::IsArmed() { return m_schedule && m_schedule->GetRemaining() != INFINITE; }

bool CTimerBase::OnSchedule()
{
    ComPtr<IThreadCtx::IEvents> self(this); // the callback may stop the timer
    return OnTimer();
}

} // namespace SYSUtils
