// Time synchronisation: the relation between a received audio stream's time and the wall clock of the
// participant who captured it, kept from that participant's clock stamps, for lip sync.
#pragma once

#include "netutils/AvsMessages.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"

// The latest clock stamp of one wall clock.
class CTimeSync : public CAObject {
public:
    // The stream time of a reset stamp, and the value of a base that holds no stamp.
    static constexpr DWORD kResetStreamTime = 0xFFFFFFFF;
    static constexpr LONGLONG kNone = -1;

    CTimeSync(WORD wallClockId, WORD streamId);

    WORD GetWallClockId() const { return m_wWallClockId; }
    WORD GetStreamId() const { return m_wStreamId; }

    void Reset();
    // A new stamp: stream time 0xFFFFFFFF (with the clock all ones) is the sender's reset.
    void Update(DWORD streamTime, ULONGLONG clockTime);
    // The sender's wall-clock time of a stream time; -1 without a stamp or for a stream time of 0 or -1.
    // `updated` receives whether a stamp came since the last conversion.
    LONGLONG ToClock(LONGLONG streamTime, bool* updated = nullptr);

private:
    WORD m_wWallClockId;
    WORD m_wStreamId;
    CriticalSection m_lock;
    LONGLONG m_streamBase = kNone;
    ULONGLONG m_clockBase = ULONGLONG(kNone);
    bool m_bUpdated = false;
};

// The media manager's clocks by wall-clock id.
using CTimeSyncMap = map_object_t<WORD, CTimeSync>;

// The receiving side: every whole 16-byte entry of a received stamp message updates the clock it names,
// made with the message's stream id when it is new. Returns the entries applied.
DWORD ApplyTimeSync(CTimeSyncMap& clocks, const CAvsMsg_AUDIO_TIME_SYNC& msg);

// The sending side's stamps: one when audio starts, then one every 5 s; a reset stamp whenever asked.
class CTimeSyncSender {
public:
    static constexpr ULONGLONG kStampPeriod = 5000;

    // The stamp to send now, or null. Without reset, null when less than 5,000 ms have passed since the
    // last stamp time. When a stamp is due its time becomes the last stamp time, even for stream id 0,
    // which sends nothing. `now` is the tick count with the upper half 0.
    CObjPtr<CAvsMsg_AUDIO_TIME_SYNC> MakeStamp(ULONGLONG now, bool reset, WORD streamId, WORD wallClockId,
                                               ULONGLONG sendStreamTime);
    // After the capture side is reset the next block sends a stamp at once.
    void Restart() { m_lastStamp = 0; }
    ULONGLONG GetLastStampTime() const { return m_lastStamp; }

private:
    ULONGLONG m_lastStamp = 0;
};
