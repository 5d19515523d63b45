// How calls are reported: a usage-metric event per attempt to bring a contact into a call and when a
// one-on-one call becomes a conference, and the participant counts and times of a call as usage
// statistics when its window closes.
#include "vcall/VideoCallMgr.h"

#include "model/GlobalParams.h"
#include "platform/win/OsVersion.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/MetricEvents.h"
#include "vcall/CallHosts.h"

#include <memory>

#define VC_LOG(level) LOG_SITE("velm", level)

namespace {

// Usage statistics of the end of a call.
enum : DWORD {
    kStatRegularCall = 242,
    kStatAppletSocialCall = 243,
    kStatPhoneLegCall = 244,
    kStatKindSeconds = 245,  // 245-247: the period of each kind
    kStatUserSeconds = 248,  // 248-250: the participants' seconds of each kind
    kStatUserCount = 251,    // 251-253: the participants of each kind
};

std::string Narrow(const std::u16string& text) { return win::Utf16ToUtf8(text); }

// Whole seconds between two FILETIME values, the low 32 bits kept.
DWORD SecondsBetween(ULONGLONG from, ULONGLONG to) { return static_cast<DWORD>((to - from) / 10000000ULL); }

// The fields every call event carries: a fresh event id, the system, the installation, the signed-in
// user, the program version and the linked social-network id.
template <class Event>
std::unique_ptr<Event> MakeCallMetric()
{
    const CGlobalParams* params = CGlobalParams::PeekInstance();
    return std::make_unique<Event>(NewBracelessGuidText(), Narrow(win::OsVersionText()), Narrow(GetInstallId()),
                                   Narrow(GetSignedInUserNameOfModel()), std::string(),
                                   Narrow(GetAppVersionString()), "Client",
                                   params ? Narrow(params->GetLinkedFacebookId()) : std::string(), "Win PC");
}

} // namespace

std::unique_ptr<CMetricEvent_VideoStarted> NewVideoStartedMetric() { return MakeCallMetric<CMetricEvent_VideoStarted>(); }

void CVideoCallMgr::SendVideoStartedReport(const std::u16string& callerStatus, const std::u16string& startCallStatus,
                                           const std::u16string& confId, const std::u16string& peerId,
                                           int defaultParts)
{
    const int type = CGUIUser::UserTypeFromJid(peerId);
    if (type == USER_PHONE_NUMBER || type == USER_MOBILE)
        return;
    auto event = NewVideoStartedMetric();
    event->m_strConfID = Narrow(confId);
    event->m_strCallerStatus = Narrow(callerStatus);
    event->m_strStartCallStatus = Narrow(startCallStatus);
    event->m_nGUI = static_cast<int32_t>(m_SendCallOrigin);
    event->m_nPartsCount = m_CallUsersCount >= 1 ? static_cast<int32_t>(m_CallUsersCount) + 1 : defaultParts;
    event->m_strPartsID = Narrow(CGUIUser::UserNameFromJid(peerId));
    ++m_VideoStartMetrics;
    CallUsage().AddMetric(event.release());
}

void CVideoCallMgr::SendVideoEndedReport(const std::u16string& reason, const std::u16string& confId,
                                         const std::u16string& duration)
{
    auto event = MakeCallMetric<CMetricEvent_VideoEnded>();
    event->m_strConfID = Narrow(confId);
    event->m_strDuration = Narrow(duration);
    event->m_strEndVideoReason = Narrow(reason);
    event->m_nPartsCount = static_cast<int32_t>(m_ConnectedUserInfos.size());
    CallUsage().AddMetric(event.release());
}

void CVideoCallMgr::PostCallStatistics()
{
    const ULONGLONG now = FileTimeNow();
    // The records still open end now; the periods of their kinds end with them.
    for (auto& [name, record] : m_ParticipantTimes) {
        if (record->End() != 0)
            continue;
        const DWORD span = record->AddSpan(now);
        const LONG kind = record->Kind();
        if (kind == 1 || kind == 2) {
            KindSpan& period = SpanOf(kind);
            period.end = now;
            period.seconds += SecondsBetween(period.start, now);
        } else if (kind == 0) {
            m_RegularSpan.end = now;
            if (m_pSelfUser && !m_pSelfUser->GetId().empty() && m_pSelfUser->GetId().find(name) != std::u16string::npos)
                m_RegularSpan.seconds = span;
        }
    }
    DWORD totals[6];
    GetParticipantTimeTotals(totals);
    const DWORD count0 = totals[0];

    bool post242 = count0 >= 2;
    if (count0 == 1) {
        post242 = true;
        if (!m_bAppletSocialSeen) {
            // A call of the local client with telephone lines only, or without arrivals, is not reported.
            bool phoneOnly = m_ConnectedUserInfos.empty();
            for (const auto& info : m_ConnectedUserInfos) {
                const int type = info && info->pUser ? info->pUser->GetUserType() : USER_REGULAR;
                phoneOnly |= type == USER_PHONE_NUMBER || type == USER_MOBILE;
            }
            if (phoneOnly) {
                LogWrite(VC_LOG(LOG_INFO), u"VCALL: No call statistics for a call with telephone lines only");
                // Nothing else clears the records before the next call: the next report must not
                // count this call's participants.
                ResetCallStatistics();
                return;
            }
        }
    }
    IVCallUsage& usage = CallUsage();
    if (post242)
        usage.SetStatistic(kStatRegularCall, 0);
    if (m_bAppletSocialSeen)
        usage.SetStatistic(kStatAppletSocialCall, 0);
    if (m_bPhoneLegSeen)
        usage.SetStatistic(kStatPhoneLegCall, 0);
    for (DWORD kind = 0; kind < 3; ++kind)
        usage.SetStatistic(kStatUserSeconds + kind, static_cast<LONG>(totals[kind * 2 + 1]));
    for (DWORD kind = 0; kind < 3; ++kind)
        usage.SetStatistic(kStatUserCount + kind, static_cast<LONG>(totals[kind * 2]));
    for (DWORD kind = 0; kind < 3; ++kind)
        usage.SetStatistic(kStatKindSeconds + kind, static_cast<LONG>(SpanOf(static_cast<int>(kind)).seconds));
    ResetCallStatistics();
}

void CVideoCallMgr::ResetCallStatistics()
{
    m_ParticipantTimes.clear();
    m_RegularSpan = m_AppletSpan = m_PhoneSpan = KindSpan{};
    m_bAppletSocialSeen = 0;
    m_bPhoneLegSeen = 0;
}
