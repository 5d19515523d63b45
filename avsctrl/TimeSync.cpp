#include "avsctrl/TimeSync.h"

CTimeSync::CTimeSync(WORD wallClockId, WORD streamId) : m_wWallClockId(wallClockId), m_wStreamId(streamId) {}

void CTimeSync::Reset()
{
    CriticalSectionLock lock(m_lock);
    m_streamBase = kNone;
    m_clockBase = ULONGLONG(kNone);
    m_bUpdated = false;
}

void CTimeSync::Update(DWORD streamTime, ULONGLONG clockTime)
{
    CriticalSectionLock lock(m_lock);
    m_bUpdated = true;
    m_streamBase = streamTime == kResetStreamTime ? kNone : LONGLONG(streamTime);
    m_clockBase = clockTime;
}

LONGLONG CTimeSync::ToClock(LONGLONG streamTime, bool* updated)
{
    CriticalSectionLock lock(m_lock);
    if (updated)
        *updated = m_bUpdated;
    if ((m_streamBase == kNone && m_clockBase == ULONGLONG(kNone)) || streamTime == 0 || streamTime == kNone)
        return kNone;
    m_bUpdated = false;
    return LONGLONG(ULONGLONG(streamTime) + m_clockBase - ULONGLONG(m_streamBase));
}

DWORD ApplyTimeSync(CTimeSyncMap& clocks, const CAvsMsg_AUDIO_TIME_SYNC& msg)
{
    const DWORD count = msg.GetEntryCount();
    for (DWORD i = 0; i < count; i++) {
        const auto entry = msg.GetEntry(i);
        if (!entry)
            break;
        CObjPtr<CTimeSync> clock;
        {
            CriticalSectionLock lock(clocks.Lock());
            clock = clocks.Lookup(entry->wWallClockId);
            if (!clock) {
                clock = new CTimeSync(entry->wWallClockId, msg.m_wStreamId);
                clocks.SetAt(entry->wWallClockId, clock);
            }
        }
        clock->Update(entry->dwStreamTime, entry->wallClock.Get());
    }
    return count;
}

CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> CTimeSyncSender::MakeStamp(ULONGLONG now, bool reset, WORD streamId,
                                                           WORD wallClockId, ULONGLONG sendStreamTime)
{
    // Unsigned difference: a tick count that wrapped since the last stamp counts as long past.
    if (!reset && now - m_lastStamp < kStampPeriod)
        return {};
    m_lastStamp = now;
    if (streamId == 0)
        return {};
    CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> msg(new CAvsMsg_AUDIO_TIME_SYNC);
    msg->m_wStreamId = streamId;
    AvsTimeSyncEntry entry;
    entry.wWallClockId = wallClockId;
    entry.dwStreamTime = reset ? CTimeSync::kResetStreamTime : DWORD(sendStreamTime);
    entry.wallClock.Set(reset ? ~ULONGLONG(0) : m_lastStamp);
    msg->AddEntry(entry);
    return msg;
}
