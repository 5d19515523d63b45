#include "services/CreditsTracker.h"

#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/BillingFormat.h"
#include "services/MainDlg.h"
#include "services/UsageUserData.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

std::atomic<LONG> g_nextTransaction{1};

int64_t SystemWallNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::u16string Wide(const std::string& s) { return win::Utf8ToUtf16(s); }

std::string Seconds(DWORD ms) { return BillingThreeDecimals(ms / 1000.0); }
std::string Money(float money) { return BillingThreeDecimals(static_cast<double>(money)); }

const char16_t* ActionName(std::u16string_view code)
{
    return code == u"0" ? u"Start" : code == u"1" ? u"InCall" : code == u"2" ? u"End" : u"";
}

void InProcess(DWORD& ms, float& money)
{
    ms = 0;
    money = 0;
    if (IUsageUserData* data = GetUsageUserData())
        data->GetInProcess(ms, money);
}

void SetInProcess(DWORD ms, float money)
{
    if (IUsageUserData* data = GetUsageUserData())
        data->SetInProcess(ms, money);
}

} // namespace

std::u16string CCreditsTracker::TypeName(int type)
{
    switch (type) {
    case kPhone: return u"Phone";
    case kVideo: return u"Video";
    case kRecording: return u"Recording";
    case kDeskSharing: return u"DeskSharing";
    case kHQVideo: return u"HQVideo";
    case kHDVideo: return u"HDVideo";
    default: return win::FormatW(u"Unknown(%d)", type);
    }
}

DWORD CCreditsTracker::TickDiff(DWORD now, DWORD then) { return now >= then ? now - then : (0xFFFFFFFFu - then) + now; }

CCreditsTracker::CCreditsTracker(ICallMgr& calls)
    : m_calls(calls), m_strVersion(GetAppVersionString()), m_wallNow(SystemWallNow),
      m_tickNow([] { return timeGetTime(); })
{
}

CCreditsTracker::~CCreditsTracker()
{
    if (!m_tracks.empty() || !m_lstInFlight.empty() || !m_lstFailed.empty()) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"VCALL: Billing: Abnormal termination of credit tracker");
        UpdateStatistics(m_tickNow(), true);
    }
    m_lstInFlight.clear();
    m_lstFailed.clear();
    m_tracks.clear();
    KillTimer();
}

std::string CCreditsTracker::TimeText(DWORD msBeforeNow) const { return BillingTimeText(m_wallNow() - msBeforeNow); }

void CCreditsTracker::StartTracking(DWORD startTime, const std::u16string& first, const std::u16string& second,
                                    int type, float rate, bool fromCredits)
{
    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: StartTracking %s(%s) %s rate: %.2f fromcredits: %d",
             first.c_str(), second.c_str(), TypeName(type).c_str(), static_cast<double>(rate), fromCredits ? 1 : 0);
    auto track = std::make_shared<Track>();
    track->first = first;
    track->second = second;
    track->uniqueId = MakeUniqueName();
    track->lastUpdate = startTime;
    track->type = type;
    track->rate = rate;
    track->charged = fromCredits;
    track->startTime = TimeText(0);
    m_tracks.push_back(track);
    if (!IsArmed()) {
        m_dwLastUpdate = m_dwLastReport = startTime;
        SetTimer(kTimerMs);
    }
    SendCDR(startTime, false);
}

void CCreditsTracker::StopTracking(DWORD time, const std::u16string& first, int type)
{
    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: StopTracking %s, %s", first.c_str(), TypeName(type).c_str());
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        if ((*it)->first == first && (*it)->type == type) {
            (*it)->stopped = true;
            std::shared_ptr<Track> keep = *it;
            SendCDR(time, true);
            m_tracks.remove(keep);
            return;
        }
    }
}

bool CCreditsTracker::IsTracking(const std::u16string& first, int type) const
{
    IUsageUserData* data = GetUsageUserData();
    for (const auto& t : m_tracks)
        if (t->type == type && (data ? data->IsSameUserId(t->first, first) >= 0 : t->first == first))
            return true;
    return false;
}

void CCreditsTracker::StopAllTracks(DWORD time)
{
    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: StopAllTracks");
    if (m_tracks.empty())
        return;
    for (auto& t : m_tracks)
        t->stopped = true;
    SendCDR(time, true);
    m_tracks.clear();
}

void CCreditsTracker::StopAllTracksByType(DWORD time)
{
    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: StopAllTracksByType(%s)", TypeName(kVideo).c_str());
    for (auto& t : m_tracks)
        if (t->type == kVideo)
            t->stopped = true;
    SendCDR(time, true);
    m_tracks.remove_if([](const std::shared_ptr<Track>& t) { return t->type == kVideo; });
}

void CCreditsTracker::LeftBalances(DWORD& includedLeft, float& moneyLeft) const
{
    const DWORD included = m_calls.GetIncludedTime();
    includedLeft = included > m_dwCollectedIncluded ? included - m_dwCollectedIncluded : 0;
    const float money = m_calls.GetMoneyBalance() - m_fCollectedMoney;
    moneyLeft = money > 0 ? money : 0.0f;
}

void CCreditsTracker::UpdateStatistics(DWORD now, bool final)
{
    for (auto& t : m_tracks) {
        const DWORD elapsed = TickDiff(now, t->lastUpdate);
        DWORD included = 0, paid = 0;
        if (!t->charged) {
            const DWORD total = m_calls.GetIncludedTime();
            const DWORD available = total > m_dwCollectedIncluded ? total - m_dwCollectedIncluded : 0;
            if (available > elapsed) {
                included = elapsed;
            } else {
                t->charged = true;
                included = available;
                paid = elapsed - available;
            }
        } else {
            paid = elapsed;
        }
        t->periodIncludedMs += included;
        m_dwCollectedIncluded += included;
        t->periodPaidMs += paid;
        m_fCollectedMoney += BillingMoney(paid, t->rate);
        t->lastUpdate = now;
    }
    DWORD includedLeft = 0;
    float moneyLeft = 0;
    LeftBalances(includedLeft, moneyLeft);
    DWORD inProcessMs = 0;
    float inProcessMoney = 0;
    InProcess(inProcessMs, inProcessMoney);
    LogWrite(LOG_SITE("netu", LOG_INFO),
             u"VCALL: Billing: UpdateStatistics: %7.3f(%.3f) sec. Collected: %7.3f sec/%7.4f $, Balance - %.3f sec/%.3f "
             u"$. In process - %.3f sec/%.3f $",
             TickDiff(now, m_dwLastReport) / 1000.0, TickDiff(now, m_dwLastUpdate) / 1000.0,
             m_dwCollectedIncluded / 1000.0, static_cast<double>(m_fCollectedMoney), includedLeft / 1000.0,
             static_cast<double>(moneyLeft), (inProcessMs + static_cast<double>(m_dwCollectedIncluded)) / 1000.0,
             static_cast<double>(inProcessMoney + m_fCollectedMoney));
    m_dwLastUpdate = now;
    if (final)
        return;
    if (moneyLeft == 0 && ((includedLeft <= 500 && m_dwCollectedIncluded > 0) || m_fCollectedMoney > 0)) {
        m_calls.DropAllCalls();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->PostToMainDlg(kMainDlgMsgBalanceUsedUp, 0, 0);
    }
}

void CCreditsTracker::AddItem(SOAPUtils::CDR::CInput_CDRTransaction& request, const Track& track, int action,
                              const std::string& startTime, const std::string& time, DWORD durationMs, float money,
                              bool isCredits)
{
    SOAPUtils::CSoapElement& item = request.Group("params").Add("trans");
    item["actiontype"] = win::FormatW(u"%d", action);
    item["type"] = win::FormatW(u"%d", track.type);
    item["starttime"] = Wide(startTime);
    item["time"] = Wide(time);
    item["user"] = track.type == kPhone ? track.second : track.first;
    item["uniqid"] = track.uniqueId;
    item["duration"] = Wide(Seconds(durationMs));
    item["is_credits"] = isCredits ? u"1" : u"0";
    item["credits"] = Wide(Money(money));
    item["total_duration"] = Wide(Seconds(track.cumulativeIncludedMs));
    item["total_credits"] = Wide(Money(BillingMoney(track.cumulativePaidMs, track.rate)));
    item["total_credits_duration"] = Wide(Seconds(track.cumulativePaidMs));
}

void CCreditsTracker::AddItems(Track& track, SOAPUtils::CDR::CInput_CDRTransaction& request, DWORD)
{
    track.cumulativeIncludedMs += track.periodIncludedMs;
    track.cumulativePaidMs += track.periodPaidMs;
    if (track.notStarted) {
        AddItem(request, track, kActionStart, track.startTime, track.startTime, 0, 0, track.charged);
        track.notStarted = false;
    }
    if (track.charged && track.periodIncludedMs > 0) {
        // The included time ran out during this period: its part ends here and the paid part starts as a
        // track of its own.
        const std::string switchTime = TimeText(track.periodPaidMs);
        AddItem(request, track, kActionEnd, track.startTime, switchTime, track.periodIncludedMs, 0, false);
        track.uniqueId = MakeUniqueName();
        track.cumulativeIncludedMs = 0;
        track.startTime = switchTime;
        AddItem(request, track, kActionStart, track.startTime, track.startTime, 0, 0, true);
    }
    const DWORD duration = track.charged ? track.periodPaidMs : track.periodIncludedMs;
    if (track.stopped || duration > 0)
        AddItem(request, track, track.stopped ? kActionEnd : kActionInCall, track.startTime, TimeText(0), duration,
                BillingMoney(track.periodPaidMs, track.rate), track.charged);
    track.stopped = false;
    track.periodIncludedMs = 0;
    track.periodPaidMs = 0;
}

void CCreditsTracker::SendCDR(DWORD now, bool final)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (host && host->SendCdrTrans() != 0) {
        auto request = std::make_shared<SOAPUtils::CDR::CInput_CDRTransaction>();
        SOAPUtils::CSoapElement& params = request->Group("params");
        IUsageUserData* data = GetUsageUserData();
        params["mac_adrr"] = data ? data->GetMacAddressText() : std::u16string();
        params["version"] = m_strVersion;
        params["client_type"] = u"0";
        DWORD carriedMs = 0;
        float carriedMoney = 0;
        for (const CObjPtr<SendCDRTransact>& failed : m_lstFailed) {
            for (SOAPUtils::CSoapElement& item : failed->m_request->Group("params").Entries("trans"))
                params.Entries("trans").push_back(item);
            carriedMs += failed->m_dwTime;
            carriedMoney += failed->m_fMoney;
        }
        m_lstFailed.clear();
        UpdateStatistics(now, final);
        for (auto& t : m_tracks)
            AddItems(*t, *request, now);
        auto& items = params.Entries("trans");
        if (!items.empty()) {
            CObjPtr<SendCDRTransact> transact(
                new SendCDRTransact(*this, m_dwCollectedIncluded + carriedMs, m_fCollectedMoney + carriedMoney));
            transact->m_request = request;
            for (SOAPUtils::CSoapElement& item : items) {
                static const char* const kFields[] = {"starttime", "time",          "user",
                                                      "uniqid",    "duration",      "is_credits",
                                                      "credits",   "total_duration", "total_credits",
                                                      "total_credits_duration"};
                LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: {");
                LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing:     actiontype             : %s",
                         ActionName(item["actiontype"].value));
                const std::u16string type = item["type"].value;
                LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing:     type                   : %s",
                         TypeName(std::atoi(win::Utf16ToUtf8(type).c_str())).c_str());
                for (const char* field : kFields) {
                    std::u16string label = win::Utf8ToUtf16(std::string(field) == "is_credits" ? "iscredits" : field);
                    label.resize(23, u' ');
                    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing:     %s: %s", label.c_str(),
                             item[field].value.c_str());
                }
                LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: }");
            }
            LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: CDR transaction %d sended. %.3f seconds/%.3f $",
                     static_cast<int>(transact->m_nNumber), transact->m_dwTime / 1000.0,
                     static_cast<double>(transact->m_fMoney));
            m_lstInFlight.push_back(transact);
            try {
                request->Send(transact.Get(), SOAPUtils::COwner{transact->m_usage});
            } catch (...) {
                // Written badly: it counts as a failed report and goes out again with the next one.
                transact->OnWebErr(nullptr);
            }
        }
    } else {
        UpdateStatistics(now, final);
    }
    m_calls.LowerBalances(m_dwCollectedIncluded, m_fCollectedMoney);
    DWORD inProcessMs = 0;
    float inProcessMoney = 0;
    InProcess(inProcessMs, inProcessMoney);
    SetInProcess(inProcessMs + m_dwCollectedIncluded, inProcessMoney + m_fCollectedMoney);
    m_dwLastReport = now;
    m_dwCollectedIncluded = 0;
    m_fCollectedMoney = 0;
}

void CCreditsTracker::OnTimer()
{
    if (m_tracks.empty() && m_lstInFlight.empty() && m_lstFailed.empty()) {
        KillTimer();
        LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: Stop tracking timer");
        return;
    }
    const DWORD now = m_tickNow();
    if (TickDiff(now, m_dwLastReport) >= kReportIntervalMs ||
        (m_bRetryPending && !m_lstFailed.empty() && TickDiff(now, m_dwLastFailure) >= kRetryIntervalMs))
        SendCDR(now, false);
    else
        UpdateStatistics(now, false);
    DWORD includedLeft = 0;
    float moneyLeft = 0;
    LeftBalances(includedLeft, moneyLeft);
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(kMainDlgMsgBillingTick, includedLeft / 1000,
                            static_cast<LPARAM>(std::floor(static_cast<double>(moneyLeft) * 100.0 + 0.5)));
}

CCreditsTracker::SendCDRTransact::SendCDRTransact(CCreditsTracker& tracker, DWORD includedMs, float money)
    : m_dwTime(includedMs), m_fMoney(money), m_dwSent(GetTickCount()), m_nNumber(g_nextTransaction.fetch_add(1)),
      m_tracker(tracker)
{
}

CCreditsTracker::SendCDRTransact::~SendCDRTransact() { m_usage.Abort(); }

void CCreditsTracker::SendCDRTransact::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    CObjPtr<SendCDRTransact> self(this);
    m_tracker.OnTransactDone(*this, true);
}

void CCreditsTracker::SendCDRTransact::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    CObjPtr<SendCDRTransact> self(this);
    m_tracker.OnTransactDone(*this, false);
}

void CCreditsTracker::OnTransactDone(SendCDRTransact& transact, bool ok)
{
    const double took = (GetTickCount() - transact.m_dwSent) / 1000.0;
    if (m_lstInFlight.empty())
        return;
    CObjPtr<SendCDRTransact> oldest = m_lstInFlight.front();
    m_lstInFlight.pop_front();
    DWORD inProcessMs = 0;
    float inProcessMoney = 0;
    InProcess(inProcessMs, inProcessMoney);
    if (ok) {
        m_nFailures = 0;
        inProcessMs = inProcessMs > oldest->m_dwTime ? inProcessMs - oldest->m_dwTime : 0;
        inProcessMoney -= oldest->m_fMoney;
        if (inProcessMoney < 0.000001f)
            inProcessMoney = 0;
        SetInProcess(inProcessMs, inProcessMoney);
        LogWrite(LOG_SITE("netu", LOG_INFO),
                 u"VCALL: Billing: Transaction %d completed successfully in %.3f sec. In process - %.3f sec/%.3f $",
                 static_cast<int>(transact.m_nNumber), took, inProcessMs / 1000.0, static_cast<double>(inProcessMoney));
        return;
    }
    LogWrite(LOG_SITE("netu", LOG_INFO), u"VCALL: Billing: Transaction %d failed in %.3f sec",
             static_cast<int>(transact.m_nNumber), took);
    m_lstFailed.push_back(oldest);
    ++m_nFailures;
    if (m_nFailures < kMaxAttempts) {
        m_bRetryPending = true;
        m_dwLastFailure = m_tickNow();
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"VCALL: Billing: [%ld] Failed to send transaction. Retry %d from %d. is %.3f sec/%.3f$",
                 transact.m_nNumber, m_nFailures, kMaxAttempts, inProcessMs / 1000.0,
                 static_cast<double>(inProcessMoney));
        return;
    }
    LogWrite(LOG_SITE("netu", LOG_ERROR),
             u"VCALL: Billing: [%ld] Failed to send transaction. Retry %d. Drop all payed calls. Balance correction is "
             u"%.3f sec/%.3f$",
             transact.m_nNumber, m_nFailures, inProcessMs / 1000.0,
             static_cast<double>(inProcessMoney));
    if (m_calls.GetRegularUsersCount() == 0)
        PostStatistic(123, 0);
    m_nFailures = 0;
    m_bRetryPending = false;
    if (!m_calls.IsDropGuarded() && !m_tracks.empty())
        m_calls.DropAllCalls();
}
