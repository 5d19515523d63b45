// The external-applications store ("EA.Hist"): per outside program that asked to drive the client
// through the desktop command API, the user's answer.
#pragma once

#include "model/HistoryMgr.h"

struct HWND__;
using HWND = HWND__*;

namespace hist {

// The user's answer for one outside program.
enum EAConsent : int {
    kConsentNone = -1,   // a new entry, no answer stored
    kConsentAlways = 0,  // "Yes, always."
    kConsentAskAgain = 1, // "Yes, but ask me again in the future."
    kConsentNever = 2,   // "No, Never."
};

class CEAMgr;

class CEAMgrEntry final : public DynObj<CEAMgr> {
public:
    const std::u16string& Key() const override { return m_sAppKey; }

    std::u16string m_sAppKey;
    std::u16string m_sAppName;
    std::u16string m_sPublisher;
    std::u16string m_sDomain;
    int m_nConsent = kConsentNone;
    // The window of the last client accepted for this program; kept in memory only, never stored.
    HWND m_hWnd = nullptr;
};

class CEAMgr final : public CHistoryMgr<CEAMgr> {
public:
    using EntryType = CEAMgrEntry;

    CEAMgr() : CHistoryMgr<CEAMgr>(kHistEA) {}

    // Adds `entry` (nothing when it is already in a store).
    void AddEntry(CEAMgrEntry* entry) { LinkEntry(entry); }
    void RemoveEntry(CEAMgrEntry* entry) { UnlinkEntry(entry); }

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;
};

// The singleton (GUI thread), made and loaded on first use.
inline CEAMgr* GetEAMgr() { return CEAMgr::GetInstance(); }

} // namespace hist
