// Meters the paid parts of calls (telephone calls and other paid call features) against the account's
// included time and money balance, and reports them to the billing service as call detail records.
// Call control owns one tracker and starts and stops one track per paid item of a call. GUI thread.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjPtr.h"
#include "services/CallMgr.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/SoapMethods.h"
#include "services/TimerNode.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

class CCreditsTracker : public CAObject, public CTimerNode {
public:
    enum TrackType : int { kPhone = 1, kVideo = 2, kRecording = 3, kDeskSharing = 4, kHQVideo = 5, kHDVideo = 6 };
    enum ActionType : int { kActionStart = 0, kActionInCall = 1, kActionEnd = 2 };

    static constexpr DWORD kReportIntervalMs = 60000;
    static constexpr DWORD kRetryIntervalMs = 10000;
    static constexpr int kMaxAttempts = 3;
    static constexpr UINT kTimerMs = 1000;

    struct Track {
        std::u16string first;   // the party's id
        std::u16string second;  // its number or name
        std::u16string uniqueId;
        DWORD lastUpdate = 0;
        DWORD cumulativeIncludedMs = 0;
        DWORD cumulativePaidMs = 0;
        DWORD periodIncludedMs = 0;
        DWORD periodPaidMs = 0;
        int type = 0;
        float rate = 0;
        bool charged = false;
        bool notStarted = true;
        bool stopped = false;
        std::string startTime;
    };

    // The reply sink of one report.
    class SendCDRTransact : public SOAPUtils::CEvents, public CAObject {
    public:
        SendCDRTransact(CCreditsTracker& tracker, DWORD includedMs, float money);
        ~SendCDRTransact();
        void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
        void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

        NetUsage m_usage;
        DWORD m_dwTime = 0;
        float m_fMoney = 0;
        DWORD m_dwSent = 0;
        LONG m_nNumber = 0;
        CCreditsTracker& m_tracker;
        std::shared_ptr<SOAPUtils::CDR::CInput_CDRTransaction> m_request;
    };

    explicit CCreditsTracker(ICallMgr& calls);
    ~CCreditsTracker() override;

    void StartTracking(DWORD startTime, const std::u16string& first, const std::u16string& second, int type,
                       float rate, bool fromCredits);
    void StopTracking(DWORD time, const std::u16string& first, int type);
    bool IsTracking(const std::u16string& first, int type) const;
    void StopAllTracks(DWORD time);
    void StopAllTracksByType(DWORD time);
    void SendCDR(DWORD now, bool final);
    void UpdateStatistics(DWORD now, bool final);
    void OnTimer() override;

    // "Phone" ... "HDVideo", else "Unknown(%d)".
    static std::u16string TypeName(int type);
    // `now` - `then` of the millisecond tick, one less when the counter wrapped between them.
    static DWORD TickDiff(DWORD now, DWORD then);

    // The wall clock, milliseconds since 1970 (UTC); tests put their own.
    void SetWallClock(std::function<int64_t()> now) { m_wallNow = std::move(now); }
    // The millisecond tick the timer compares the report and retry times with (timeGetTime); tests
    // put their own, in step with the times they pass.
    void SetTickClock(std::function<DWORD()> now) { m_tickNow = std::move(now); }

    const std::list<std::shared_ptr<Track>>& Tracks() const { return m_tracks; }
    const std::list<CObjPtr<SendCDRTransact>>& InFlight() const { return m_lstInFlight; }
    const std::list<CObjPtr<SendCDRTransact>>& Failed() const { return m_lstFailed; }
    DWORD CollectedIncludedMs() const { return m_dwCollectedIncluded; }
    float CollectedMoney() const { return m_fCollectedMoney; }

private:
    void AddItems(Track& track, SOAPUtils::CDR::CInput_CDRTransaction& request, DWORD now);
    void AddItem(SOAPUtils::CDR::CInput_CDRTransaction& request, const Track& track, int action,
                 const std::string& startTime, const std::string& time, DWORD durationMs, float money,
                 bool isCredits);
    std::string TimeText(DWORD msBeforeNow) const;
    void LeftBalances(DWORD& includedLeft, float& moneyLeft) const;
    void OnTransactDone(SendCDRTransact& transact, bool ok);

    ICallMgr& m_calls;
    std::u16string m_strVersion;
    std::list<std::shared_ptr<Track>> m_tracks;
    std::list<CObjPtr<SendCDRTransact>> m_lstInFlight;
    std::list<CObjPtr<SendCDRTransact>> m_lstFailed;
    int m_nFailures = 0;
    DWORD m_dwLastUpdate = 0;
    DWORD m_dwLastReport = 0;
    DWORD m_dwLastFailure = 0;
    DWORD m_dwCollectedIncluded = 0;
    float m_fCollectedMoney = 0;
    bool m_bRetryPending = false;
    std::function<int64_t()> m_wallNow;
    std::function<DWORD()> m_tickNow;
};
