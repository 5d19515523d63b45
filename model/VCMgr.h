// The call history ("VCall.Hist"): one entry per call or unanswered call query, with its direction,
// start and end, participants and two not-yet-seen marks of missed calls.
#pragma once

#include "model/GUIUsers.h"
#include "model/HistoryMgr.h"

namespace hist {

class CVCMgr;

// The current time as a FILETIME (100 ns units since 1601, UTC).
ULONGLONG NowFileTime();
// A FILETIME in local time as the program shows dates; empty for 0 or a time before 1970.
std::u16string FileTimeText(ULONGLONG ft);
// A call participant from its id: a telephone-number id becomes a telephone user, any other id is
// looked up through the main window (null without one).
CObjPtr<CGUIUser> ParticipantById(const std::u16string& id);

class CVCMgrEntry final : public DynObj<CVCMgr> {
public:
    enum : int { kKindNone = 0, kKindIncoming = 1, kKindOutgoing = 2, kKindMissed = 3 };
    enum : DWORD { kFlagNewMissed = 1, kFlagNewMissedInHistory = 2 };

    CVCMgrEntry();
    const std::u16string& Key() const override { return m_pszId; }

    // Takes the entry out of its store (its kind becomes 0).
    void Remove();
    void SetKind(int kind);
    int GetKind() const { return m_nKind; }
    // "mm:ss" of the call (minutes may pass 99); empty for kind 0.
    std::u16string GetDurationText() const;
    // The local start time as the program shows dates; empty for kind 0 or no start.
    std::u16string GetStartTimeText() const;

    std::u16string m_pszId;
    ULONGLONG m_ftStart = 0; // FILETIME, UTC
    ULONGLONG m_ftEnd = 0;   // 0: never connected
    DWORD m_dwFlags = 0;
    CObjPtr<CGUIUsers> m_pUsers;

private:
    friend class CVCMgr;
    int m_nKind = kKindNone;
};

class CVCMgr final : public CHistoryMgr<CVCMgr> {
public:
    using EntryType = CVCMgrEntry;

    CVCMgr() : CHistoryMgr<CVCMgr>(kHistVCall) {}

    void AddEntry(CVCMgrEntry* entry, bool notify);
    void RemoveEntry(CVCMgrEntry* entry);
    // Clears bit 0 (seen in the main window) or bit 1 (seen in the history window) everywhere.
    void ClearNewMissed(bool notify);
    void ClearNewMissedInHistory(bool notify);

    int GetKindCount(int kind) const { return kind >= 1 && kind <= 3 ? m_nKindCount[kind] : 0; }
    int GetNewMissed() const { return m_nNewMissed; }

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

private:
    friend class CVCMgrEntry;
    void ClearFlag(DWORD bit, bool notify);

    int m_nKindCount[4] = {};
    int m_nNewMissed = 0;
};

inline CVCMgr* GetVCMgr() { return CVCMgr::GetInstance(); }

} // namespace hist
