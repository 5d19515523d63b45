// What the application object offers to every lower folder: the error-record log, the hand-off of
// statistics values to the application thread and the system's version text.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// Writes `text` as an error record with the module tag "errd" while logging is on; never throws.
void LogErrorRecord(const WCHAR* text);

// The usage statistics as the application thread sees them (CVelmoStatistics::Set).
struct IStatisticsTarget {
    virtual void Set(DWORD id, DWORD value) = 0;
    virtual void SetText(DWORD id, const std::u16string& text) = 0;

protected:
    ~IStatisticsTarget() = default;
};

inline constexpr UINT kMsgPostStatistic = 0x1017;     // wParam id, lParam value
inline constexpr UINT kMsgPostStatisticText = 0x1018; // wParam id, lParam a heap copy of the text

// Start-up: the application thread and its statistics object (null: none); exit: (0, null).
void SetStatisticsTarget(DWORD appThreadId, IStatisticsTarget* target);
// On the application thread: Set at once; elsewhere posts kMsgPostStatistic to it. Nothing without a
// statistics object.
void PostStatistic(DWORD id, DWORD value);
// The same for a text id, with kMsgPostStatisticText and a copy of the text freed after Set.
void PostStatisticText(DWORD id, const WCHAR* text);
// The application thread's handling of one message: true when it was a statistics message (applied
// and, for a text, freed).
bool HandleStatisticMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Applies every statistics message waiting for the application thread.
void DrainPendingStatistics();

// The system's version text, read once.
const std::u16string& GetOSVersion();
