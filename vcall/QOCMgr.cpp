#include "vcall/QOCMgr.h"

#include "avsctrl/AvsClient.h"
#include "netutils/IoBuffer.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "vcall/CallEvents.h"
#include "vcall/CustomMessages.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#define QOC_LOG(level) LOG_SITE_NAMED("vren", u"QOCMgr", level)

namespace {

constexpr char16_t kGeneralPath[] = u"Software\\Velmo\\Settings\\General";

// The built-in bandwidth table: minimum, initial, maximum one-on-one, maximum conference by render
// mode. The three rows that "BWQuality" selects are the same.
struct BandwidthRow {
    DWORD minBW, initBW, max1on1, maxConf;
};
constexpr BandwidthRow kBandwidthTable[3][CQOCParams::kRenderModes] = {
    {{128, 256, 512, 384}, {512, 768, 1024, 1024}, {1024, 1280, 2048, 2048}, {100, 196, 384, 256}},
    {{128, 256, 512, 384}, {512, 768, 1024, 1024}, {1024, 1280, 2048, 2048}, {100, 196, 384, 256}},
    {{128, 256, 512, 384}, {512, 768, 1024, 1024}, {1024, 1280, 2048, 2048}, {100, 196, 384, 256}},
};

// Every scaled bandwidth: value times factor, rounded half up.
DWORD Scale(DWORD value, double factor) { return static_cast<DWORD>(double(value) * factor + 0.5); }

// The history keeps bandwidths divided by 0.9.
DWORD StoredMaxBW(DWORD value) { return Scale(value, 1.1111112); }

// A weight text: digits with an optional fraction after a point.
std::optional<float> ParseWeight(const std::u16string& text)
{
    float value = 0, scale = 1;
    bool digits = false, point = false;
    for (char16_t c : text) {
        if (c == u'.' && !point) {
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            digits = true;
            if (point) {
                scale /= 10;
                value += float(c - u'0') * scale;
            } else {
                value = value * 10 + float(c - u'0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    return value;
}

} // namespace

bool IsQosTuningUnlocked()
{
    CUserRegKey key;
    if (!key.Open(kGeneralPath, true))
        return false;
    std::u16string text;
    key.ReadString(u"QOS", u"", text);
    // The value is read into room for 60 characters with its terminator.
    if (text.size() > 59)
        text.resize(59);
    return text == kQosTuningUnlockText;
}

bool IsQMLogsEnabled()
{
    CUserRegKey key;
    if (!key.Open(kGeneralPath, false))
        return false;
    DWORD value = 0;
    return key.ReadDword(u"QMLogs", 0, value) && value != 0;
}

CQOCParams::CQOCParams()
{
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    m_nFrameRate = static_cast<int>(video.FrameRate);
    m_nFrameRateHR = video.FrameRateHR;
    // Only three rows exist; any other "BWQuality" takes the middle one.
    const int row = video.BWQuality >= 0 && video.BWQuality <= 2 ? video.BWQuality : 1;
    for (int mode = 0; mode < kRenderModes; ++mode) {
        const BandwidthRow& r = kBandwidthTable[row][mode];
        m_nMinBW[mode] = r.minBW;
        m_nInitBW[mode] = r.initBW;
        m_nMaxBW1on1[mode] = r.max1on1;
        m_nMaxBWConf[mode] = r.maxConf;
    }
    ReadOverrides(false);
    m_bLogQuality = 0;
    m_bLogCustomMsg = 0;
    SetWeights(false);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: Bandwith parameters");
    for (int mode = 0; mode < kRenderModes; ++mode) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:   %s Quality", RenderModeName(mode).c_str());
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:     BW: %ld..%ld(conf: %ld). Init: %ld", long(m_nMinBW[mode]),
                 long(m_nMaxBW1on1[mode]), long(m_nMaxBWConf[mode]), long(m_nInitBW[mode]));
    }
}

void CQOCParams::ReadOverrides(bool isTcp)
{
    if (!IsQosTuningUnlocked())
        return;
    {
        CRegSettings reg;
        if (reg.OpenSection(kQosParamsSection, false, KEY_QUERY_VALUE) &&
            reg.ReadDword(u"__nParamsVersion") == DWORD(m_nVersion)) {
            constexpr DWORD kAbsent = 0xFFFFFFFF;
            auto readInt = [&](const char16_t* name, int& field) {
                const DWORD v = reg.ReadDword(name);
                if (v != kAbsent)
                    field = static_cast<int>(v);
            };
            // Ratios are stored as percentages of change.
            auto readRatio = [&](const char16_t* name, float& field, float sign) {
                const DWORD v = reg.ReadDword(name);
                if (v != kAbsent)
                    field = 1.0f + sign * float(static_cast<int>(v)) * 0.01f;
            };
            readInt(u"m_bCIF", m_bCIF);
            readInt(u"m_bUDPEnable", m_bUDPEnable);
            readInt(u"m_nMTU", m_nMTU);
            readInt(u"m_nInitialIgnoreTime", m_nInitialIgnoreTime);
            readInt(u"m_nTimeToSrvAdapt1on1", m_nTimeToSrvAdapt1on1);
            readInt(u"m_nTimeToSrvAdaptConf", m_nTimeToSrvAdaptConf);
            readInt(u"m_nTimeBeforeRaiseBW", m_nTimeBeforeRaiseBW);
            readInt(u"m_nTimeBeforeResumeVideo", m_nTimeBeforeResumeVideo);
            readRatio(u"m_fReduceRatio", m_fReduceRatio, -1.0f);
            readRatio(u"m_fReduceRatioCritical", m_fReduceRatioCritical, -1.0f);
            readRatio(u"m_fRaiseRatio", m_fRaiseRatio, 1.0f);
            readInt(u"m_nErrNonCritical", m_nErrNonCritical);
            readInt(u"m_nErrCritical", m_nErrCritical);
            readInt(u"m_nAudioDelayNonCritical", m_nAudioDelayNonCritical);
            readInt(u"m_nAudioDelayCritical", m_nAudioDelayCritical);
            // The history needs at least one entry; a smaller count keeps the one in use.
            int measurements = m_nMeasurments;
            readInt(u"m_nMeasurments", measurements);
            if (measurements >= 1)
                m_nMeasurments = measurements;
            readInt(u"m_nMaxExpired", m_nMaxExpired);
            readInt(u"m_nWrnShowDelay", m_nWrnShowDelay);
            readInt(u"m_nWrnHideDelay", m_nWrnHideDelay);
            readInt(u"ErrorCorrectionEnabled", ErrorCorrectionEnabled);
        }
    }
    SetWeights(isTcp);
    m_bLogQuality = m_bLogCustomMsg = IsQMLogsEnabled() ? 1 : 0;
}

void CQOCParams::SetWeights(bool isTcp)
{
    m_QMBandwith_W = 0.3f;
    m_QMLostIn_W = m_QMLostOut_W = isTcp ? 0.1f : 0.25f;
    m_QMDelayIn_W = m_QMDelayOut_W = isTcp ? 0.25f : 0.1f;
    if (!IsQosTuningUnlocked())
        return;
    CRegSettings reg;
    if (!reg.OpenSection(kQosParamsSection, false, KEY_QUERY_VALUE))
        return;
    auto readWeight = [&](const char16_t* name, float& field) {
        std::u16string text;
        reg.ReadString(name, text, u"");
        if (text.empty())
            return;
        if (std::optional<float> value = ParseWeight(text))
            field = *value;
        else
            LogWrite(QOC_LOG(LOG_WARNING), u"QOS: Ignoring weight %s: not a decimal number", name);
    };
    readWeight(isTcp ? u"m_QMBandwithTCP_W" : u"m_QMBandwithUDP_W", m_QMBandwith_W);
    readWeight(isTcp ? u"m_QMLostInTCP_W" : u"m_QMLostInUDP_W", m_QMLostIn_W);
    readWeight(isTcp ? u"m_QMLostOutTCP_W" : u"m_QMLostOutUDP_W", m_QMLostOut_W);
    readWeight(isTcp ? u"m_QMDelayInTCP_W" : u"m_QMDelayInUDP_W", m_QMDelayIn_W);
    readWeight(isTcp ? u"m_QMDelayOutTCP_W" : u"m_QMDelayOutUDP_W", m_QMDelayOut_W);
}

double QualityFactor(double x, double a, double b)
{
    if (x < a)
        return 1.0 - x / (2.0 * a);
    if (x < b)
        return (1.0 - (x - a) / (b - a)) / 2.0;
    return 0.0;
}

// ---- CQOCMgr ------------------------------------------------------------------------------------

CQOCMgr::CQOCMgr(Events* events, CAvsClient* client, Options options)
    : m_pClient(client), m_pEvents(events),
      m_Clock(options.clock ? std::move(options.clock) : Clock([] { return int64_t(GetTickCount64()); })),
      m_nPassInterval(options.passIntervalMs)
{
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (options.startControlThread && m_hStopEvent)
        m_Thread = std::thread([this] { ControlLoop(); });
    else
        m_bThreadEnded = true;
    CriticalSectionLock lock(m_Lock);
    m_Params.ReadOverrides(false);
    if (m_Params.ErrorCorrectionEnabled != -1 && m_pClient)
        m_pClient->SetVideoErrorCorrection(m_Params.ErrorCorrectionEnabled);
}

CQOCMgr::~CQOCMgr()
{
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

void CQOCMgr::ControlLoop()
{
    while (WaitForSingleObject(m_hStopEvent, m_nPassInterval) == WAIT_TIMEOUT) {
        try {
            ControlPass();
        } catch (...) {
            LogWrite(QOC_LOG(LOG_ERROR), u"QOS: Unexpected error in BW control thread");
            break;
        }
    }
    m_bThreadEnded = true;
}

void CQOCMgr::ControlPass()
{
    CriticalSectionLock lock(m_Lock);
    const int64_t now = Now();
    TakeSourcePictures(true);
    if (now >= m_tErrSkipUntil) {
        const DWORD bw = m_nCurBW ? m_nCurBW : m_Params.m_nInitBW[ModeIndex()];
        UpdateErrorCorrection(m_fLostOut, m_Params.m_nErrNonCritical, m_Params.m_nErrCritical, bw,
                              int64_t(m_Params.m_nMTU) * 240);
    }
    if (now >= m_tNextRaise && (m_nState == kAdapted || m_nState == kRaising)) {
        RestartTimers(false, true);
        if (HasPausedVideo())
            PauseOrResumeVideo(true);
        else if (m_bAdaptEnabled)
            RaiseBW();
    }
    if (m_nState != kIdle)
        ResumeRecoveredSources();
}

int CQOCMgr::ModeIndex() const
{
    return m_nMeRenderMode >= 0 && m_nMeRenderMode < CQOCParams::kRenderModes ? m_nMeRenderMode : 0;
}

DWORD CQOCMgr::MaxForMode() const
{
    return m_bOneOnOne ? m_Params.m_nMaxBW1on1[ModeIndex()] : m_Params.m_nMaxBWConf[ModeIndex()];
}

int CQOCMgr::ErrSkipTime() const
{
    return m_bOneOnOne ? m_Params.m_nTimeToSrvAdapt1on1 : m_Params.m_nTimeToSrvAdaptConf;
}

int CQOCMgr::QuietTime() const
{
    return HasPausedVideo() ? m_Params.m_nTimeBeforeResumeVideo : m_Params.m_nTimeBeforeRaiseBW;
}

const char16_t* CQOCMgr::StateText() const
{
    switch (m_nState) {
    case kIdle: return u"Idle    ";
    case kReducing: return u"Redusing";
    case kAdapted: return u"Adapted ";
    case kRaising: return u"Raising ";
    case kMaximum: return u"Maximum ";
    default: return u"";
    }
}

void CQOCMgr::RestartTimers(bool skip, bool raise)
{
    const int64_t now = Now();
    if (skip)
        m_tErrSkipUntil = now + ErrSkipTime();
    if (raise)
        m_tNextRaise = std::max(now, m_tErrSkipUntil) + QuietTime();
}

void CQOCMgr::SrvAdaptStart()
{
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: SrvAdaptStart");
    CriticalSectionLock lock(m_Lock);
    m_Params.ReadOverrides(m_nProtocol == kProtocolTcp);
    m_nADelayIn = m_nADelayOut = 0;
    m_fLostIn = m_fLostOut = 0.0;
    if (m_nState != kIdle)
        return;
    m_nCurBW = m_nRealBW = m_Params.m_nInitBW[ModeIndex()];
    if (m_pEvents) {
        m_pEvents->OnQocBwChange(7, 1);
        m_pEvents->OnQocBwChange(46, int(m_nCurBW));
    }
    m_nLastValidBW = m_Params.m_nMinBW[ModeIndex()];
    m_bOneOnOne = m_Users.size() <= 1;
    LogWrite(QOC_LOG(LOG_INFO), m_bOneOnOne ? u"QOS:          Set OneOnOne mode." : u"QOS:          Set Conference mode.");
    m_nMaxReached = 0;
    InitMaxBW(MaxForMode());
    m_nState = kAdapted;
    RestartTimers(true, true);
    {
        CriticalSectionLock again(m_Lock);
        m_tErrSkipUntil += m_Params.m_nInitialIgnoreTime;
        m_tNextRaise += m_Params.m_nInitialIgnoreTime;
    }
    LogWrite(QOC_LOG(LOG_INFO),
             u"QOS: State: %s. Initial BW is %d. Server adaptation started with %ld msec error skipping.",
             StateText(), int(m_nCurBW), long(m_Params.m_nInitialIgnoreTime));
    m_nRecvProblems = m_nSendProblems = 0;
}

void CQOCMgr::SrvAdaptStop()
{
    CriticalSectionLock lock(m_Lock);
    m_nState = kIdle;
    m_bAdaptEnabled = 0;
    m_nMeRenderMode = 0;
    m_nViewRenderMode = 0;
    m_nViewUserId = 0;
    m_Users.clear();
}

void CQOCMgr::SendReceiveError(bool critical)
{
    CM_ReceiveError message(m_nOwnId, critical);
    SendCustomMessage(message, 0, std::u16string());
}

void CQOCMgr::OnSendProblem(int critical, int notify)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle || !m_bAdaptEnabled)
        return;
    if (Now() < m_tErrSkipUntil) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Server adaptation in progress...", StateText());
        return;
    }
    ++m_nSendProblems;
    m_nMaxReached = 0;
    if (critical && notify && m_pEvents)
        m_pEvents->OnQocProblem(1, 1);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Send problem. Critical= %ld.", StateText(), long(critical));
    if ((m_bOneOnOne && m_nSendProblems % 2 == 0) || m_nCurBW == m_Params.m_nMinBW[ModeIndex()]) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Reducing output BW didn't correct the problem. The possible "
                                    u"problem is overall BW. Lying to other side about receiving problem.");
        SendReceiveError(true);
    } else {
        LogWrite(QOC_LOG(LOG_INFO),
                 u"QOS: State: %s. Server adaptation in progress, BW reduce requred. Waiting %ld msec to stabilize.",
                 StateText(), long(ErrSkipTime()));
        m_nState = kReducing;
        ReduceBW(critical);
    }
    RestartTimers(true, true);
}

void CQOCMgr::OnSendOK()
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    m_nSendProblems = 0;
    m_nState = kAdapted;
    RestartTimers(false, true);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Stable BW is found.", StateText());
    if (m_pEvents)
        m_pEvents->OnQocProblem(1, 0);
}

void CQOCMgr::OnReceiveProblem(int critical, int notify)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    const int64_t now = Now();
    if (now < m_tErrSkipUntil) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Ignoring receive lost. Waiting for %d msec.", StateText(),
                 int(m_tErrSkipUntil - now));
        return;
    }
    ++m_nRecvProblems;
    if (critical && notify && m_pEvents)
        m_pEvents->OnQocProblem(2, 2);
    // The loss figure is this side's own downlink; the delay is measured on the relay's mixed sound.
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Receive problem. Critical= %ld. Signal: %s.", StateText(),
             long(critical), notify ? u"packet loss" : u"audio delay");
    if (m_bOneOnOne) {
        if (!critical && m_nState == kRaising && now < m_tRaiseTime + m_Params.m_nTimeToSrvAdapt1on1) {
            LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Reducing BW to previous valid %d.", StateText(),
                     int(m_nLastValidBW));
            SetBW(m_nLastValidBW);
        } else if (m_nRecvProblems >= 2 && m_nRecvProblems % 2 == 1 && m_nProtocol == kProtocolTcp) {
            LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Notifying to other side about receiving problem didn't "
                                        u"correct the problem. The possible problem is overall BW. Reducing send BW.");
            ReduceBW(critical);
        } else {
            LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Notifying to other side about receiving problem.",
                     StateText());
            SendReceiveError(critical != 0);
        }
    } else {
        if (m_nState == kRaising && now < m_tRaiseTime + m_Params.m_nTimeToSrvAdaptConf) {
            LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Reducing BW to previous valid %ld.", StateText(),
                     long(m_nLastValidBW));
            SetBW(m_nLastValidBW);
        } else if (critical) {
            PauseForReceiveProblem();
        }
    }
    RestartTimers(true, true);
    m_nState = kReducing;
}

void CQOCMgr::OnReceiveOK()
{
    CriticalSectionLock lock(m_Lock);
    m_nRecvProblems = 0;
    if (m_nState == kIdle)
        return;
    m_nState = kAdapted;
    if (m_pEvents)
        m_pEvents->OnQocProblem(2, 0);
}

void CQOCMgr::OnAudioReceiveProblem(int critical)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    LogWrite(QOC_LOG(LOG_INFO),
             u"QOS: State: %s. Audio receive problem. Critical= %d. Calling standard recieve lost routine...",
             StateText(), critical);
    OnReceiveProblem(critical, 0);
}

void CQOCMgr::OnAudioSendProblem(int critical)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    LogWrite(QOC_LOG(LOG_INFO),
             u"QOS: State: %s. Audio send problem. Critical= %d. Calling standard send lost routine...", StateText(),
             critical);
    OnSendProblem(critical, 0);
    m_nState = kAdapted;
}

void CQOCMgr::OnRemoteReceiveError(BYTE critical)
{
    CriticalSectionLock lock(m_Lock);
    if (!m_bAdaptEnabled || m_nState == kIdle)
        return;
    const int64_t now = Now();
    if (now < m_tErrSkipUntil) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Ignoring client receive lost. Waiting for %d msec.",
                 StateText(), int(m_tErrSkipUntil - now));
        return;
    }
    if (!m_bOneOnOne)
        return;
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Other side expecting a receive trouble.(Critical=%d)", StateText(),
             int(critical));
    ReduceBW(critical);
    RestartTimers(true, true);
    m_nState = kAdapted;
}

bool CQOCMgr::ReduceBW(int critical)
{
    m_tErrSkipUntil = Now() + ErrSkipTime();
    UpdateMaxBW(m_nCurBW);
    const DWORD minBW = m_Params.m_nMinBW[ModeIndex()];
    if (m_nCurBW <= minBW) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Can't reduce BW. BW is lowest already.", StateText());
        return false;
    }
    DWORD bw = Scale(m_nCurBW, critical ? m_Params.m_fReduceRatioCritical : m_Params.m_fReduceRatio);
    bw = std::min(std::max(bw, minBW), MaxBWFromHistory());
    SetBW(bw);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Reducing BW to %d.", StateText(), int(bw));
    return true;
}

bool CQOCMgr::RaiseBW()
{
    const DWORD maxForMode = MaxForMode();
    if (m_nRealBW == m_nCurBW && m_nCurBW >= maxForMode) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Can't raise BW. Highest BW is reached already. (%ld of %ld)",
                 StateText(), long(m_nCurBW), long(maxForMode));
        m_nLastValidBW = m_nCurBW;
        m_nState = kMaximum;
        return false;
    }
    if (m_nCurBW >= MaxBWFromHistory()) {
        if (m_nMaxReached < DWORD(std::max(m_Params.m_nMaxExpired, 0))) {
            ++m_nMaxReached;
            LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Max BW reached %ld times", StateText(), long(m_nMaxReached));
            if (m_nRealBW != m_nCurBW)
                SetBW(m_nCurBW);
            return false;
        }
        UpdateMaxBW(maxForMode);
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: State: %s. Max BW reached %ld times, raising it to %ld", StateText(),
                 long(m_nMaxReached), long(MaxBWFromHistory()));
        m_nMaxReached = 0;
    }
    m_nLastValidBW = m_nRealBW;
    // The raise is computed in 16 bits and always adds at least one.
    const WORD calc = static_cast<WORD>(Scale(m_nCurBW, m_Params.m_fRaiseRatio));
    DWORD bw = std::max<DWORD>(calc, DWORD(static_cast<WORD>(m_nCurBW)) + 1);
    bw = std::min(bw, MaxBWFromHistory());
    m_nRecvProblems = m_nSendProblems = 0;
    m_nState = kRaising;
    m_tRaiseTime = Now();
    SetBW(bw);
    LogWrite(QOC_LOG(LOG_INFO),
             u"QOS: State: %s. Raising BW to %d. (Cur:%d Max:%d LastValid:%d Realy:%d, Calc:%d)", StateText(),
             int(m_nCurBW), int(m_nCurBW), int(MaxBWFromHistory()), int(m_nLastValidBW), int(m_nRealBW), int(bw));
    return true;
}

void CQOCMgr::InitMaxBW(DWORD value)
{
    m_MaxBWHistory.assign(size_t(std::max(m_Params.m_nMeasurments, 1)), StoredMaxBW(value));
    m_nHistoryPos = 0;
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: Init maximum BW to %ld.", long(MaxBWFromHistory()));
}

void CQOCMgr::UpdateMaxBW(DWORD value)
{
    if (m_MaxBWHistory.empty())
        return;
    const DWORD old = MaxBWFromHistory();
    m_MaxBWHistory[m_nHistoryPos % m_MaxBWHistory.size()] = StoredMaxBW(value);
    m_nHistoryPos = (m_nHistoryPos + 1) % m_MaxBWHistory.size();
    const DWORD now = MaxBWFromHistory();
    if (now == old)
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Max BW stay %ld.", long(now));
    else
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Max BW updated from %ld to %ld.", long(old), long(now));
}

DWORD CQOCMgr::MaxBWFromHistory() const
{
    if (m_MaxBWHistory.empty())
        return 0;
    uint64_t sum = 0;
    for (DWORD v : m_MaxBWHistory)
        sum += v;
    return static_cast<DWORD>(0.9 * double(sum) / double(m_MaxBWHistory.size()) + 0.5);
}

void CQOCMgr::SetMeRenderMode(int mode)
{
    CriticalSectionLock lock(m_Lock);
    if (mode != m_nMeRenderMode) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: Me render mode changed from %s to %s", RenderModeName(m_nMeRenderMode).c_str(),
                 RenderModeName(mode).c_str());
        m_nMeRenderMode = mode;
        const int row = ModeIndex();
        const DWORD maxForMode = MaxForMode();
        const DWORD cap = std::min(maxForMode, m_nLastValidBW);
        m_nCurBW = m_nRealBW = std::max(m_Params.m_nInitBW[row], cap);
        m_nLastValidBW = static_cast<DWORD>(double(m_nCurBW) * m_Params.m_fReduceRatio);
        InitMaxBW(maxForMode);
        m_nMaxReached = 0;
        // Idle stays Idle: only a started adaptation may raise.
        if (m_nState != kIdle)
            m_nState = kAdapted;
    }
    m_nMeRenderMode = mode;
}

void CQOCMgr::SetBW(DWORD bw)
{
    m_nCurBW = m_nRealBW = bw;
    if (!m_pClient)
        return;
    LogWrite(QOC_LOG(LOG_INFO), u"QOS:          ... Mode: %s, SetVideoBitRate: %ld", RenderModeName(m_nMeRenderMode).c_str(),
             long(bw));
    m_pClient->SetVideoBitRate(LONG(bw));
    if (m_pEvents)
        m_pEvents->OnQocBwChange(46, int(bw));
    CM_BandwidthChanged message(m_nOwnId, bw);
    SendText(0, message.Serialize());
}

void CQOCMgr::SendText(DWORD destination, const std::u16string& text)
{
    if (!m_pClient)
        return;
    CObjPtr<CIoBuffer> buffer(new CIoBuffer());
    // The text goes with its zero byte, or not at all.
    const std::string utf8 = win::Utf16ToUtf8(text);
    if (utf8.size() + 1 <= CIoBuffer::kBlockSize)
        buffer->Write(utf8.c_str(), DWORD(utf8.size() + 1));
    m_pClient->SendCustomMsg(destination, buffer.Get());
}

void CQOCMgr::SendCustomMessage(const ICustomMessage& message, DWORD destination, const std::u16string& imId)
{
    CriticalSectionLock lock(m_Lock);
    const std::u16string text = message.Serialize();
    if (m_nProtocol == kProtocolTcp && m_pEvents)
        m_pEvents->SendCM(imId, text);
    SendText(destination, text);
    if (m_Params.m_bLogCustomMsg)
        LogWrite(QOC_LOG(LOG_INFO), u"QOS: Send CustomMessage %u", unsigned(message.GetType()));
}

void CQOCMgr::CheckCallMode()
{
    const int oneOnOne = m_Users.size() <= 1 ? 1 : 0;
    if (oneOnOne == m_bOneOnOne)
        return;
    m_bOneOnOne = oneOnOne;
    const int row = ModeIndex();
    if (oneOnOne) {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Mode change detected: switching to OneOnOne mode.");
        InitMaxBW(m_Params.m_nMaxBW1on1[row]);
        if (m_nState != kIdle) {
            PauseOrResumeVideo(true);
            m_nState = kAdapted;
        }
    } else {
        LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Mode change detected: switching to  Conference mode.");
        const DWORD maxConf = m_Params.m_nMaxBWConf[row];
        InitMaxBW(maxConf);
        if (m_nState != kIdle && m_nCurBW > maxConf) {
            SetBW(maxConf);
            m_nLastValidBW = m_nCurBW;
            m_nState = kAdapted;
        }
    }
}

void CQOCMgr::TakeSourcePictures(bool roll)
{
    if (roll) {
        for (auto& [id, user] : m_Users) {
            user.nShownBefore = std::exchange(user.nShown, 0);
            user.nSpoiledBefore = std::exchange(user.nSpoiled, 0);
        }
    }
    if (!m_pClient)
        return;
    const int64_t now = Now();
    // Sources without a participant record are not followed: the table stays as the call made it.
    for (const CSourcePictures& counts : m_pClient->TakeSourcePictures()) {
        auto it = m_Users.find(counts.remoteId);
        if (it == m_Users.end())
            continue;
        QOCUserInfo& user = it->second;
        user.nShown += counts.shown;
        user.nSpoiled += counts.spoiled;
        if (counts.spoiled)
            user.tLastSpoiled = now;
    }
}

bool CQOCMgr::PicturesShowTrouble(const QOCUserInfo& user)
{
    // Over the last two passes: more than an odd frame, and at least a tenth of what came.
    const uint64_t spoiled = uint64_t(user.nSpoiled) + user.nSpoiledBefore;
    const uint64_t all = spoiled + user.nShown + user.nShownBefore;
    return spoiled >= 2 && spoiled * 10 >= all;
}

void CQOCMgr::PauseForReceiveProblem()
{
    TakeSourcePictures(false);
    size_t candidates = 0;
    auto chosen = m_Users.end();
    double chosenShare = 0;
    for (auto it = m_Users.begin(); it != m_Users.end(); ++it) {
        const QOCUserInfo& u = it->second;
        if (!u.bVideoOn || u.bUserPaused || u.bQocPaused)
            continue;
        ++candidates;
        if (!PicturesShowTrouble(u))
            continue;
        const double spoiled = double(u.nSpoiled) + u.nSpoiledBefore;
        const double share = spoiled / (spoiled + u.nShown + u.nShownBefore);
        // The watched participant goes last; then the worst pictures, then the faster sender.
        auto rank = [&](auto at, double s) { return std::make_tuple(at->first != m_nViewUserId, s, at->second.nBitRate); };
        if (chosen == m_Users.end() || rank(it, share) > rank(chosen, chosenShare)) {
            chosen = it;
            chosenShare = share;
        }
    }
    size_t troubled = 0;
    for (const auto& [id, u] : m_Users)
        if (u.bVideoOn && !u.bUserPaused && !u.bQocPaused && PicturesShowTrouble(u))
            ++troubled;
    if (chosen != m_Users.end() && troubled < candidates) {
        const QOCUserInfo& u = chosen->second;
        LogWrite(QOC_LOG(LOG_INFO),
                 u"QOS:          Pictures of client with RemoteID %ld show the problem (%lu of %lu given up).",
                 long(chosen->first), static_cast<unsigned long>(u.nSpoiled + u.nSpoiledBefore),
                 static_cast<unsigned long>(u.nSpoiled + u.nSpoiledBefore + u.nShown + u.nShownBefore));
        RestartTimers(true, true);
        PauseUser(chosen->first, chosen->second);
        chosen->second.bPausedForOwnPictures = true;
        chosen->second.tPaused = Now();
        return;
    }
    // Every source alike, or no source's pictures pointing at one: the problem is this side's own
    // downlink (its packet loss, or the delay of the relay's mix on its way here), and the fastest
    // sender goes.
    PauseOrResumeVideo(false);
}

void CQOCMgr::ResumeRecoveredSources()
{
    const int64_t now = Now();
    for (auto& [id, user] : m_Users) {
        if (!user.bVideoOn || user.bUserPaused || !user.bQocPaused || !user.bPausedForOwnPictures)
            continue;
        if (now >= std::max(user.tPaused, user.tLastSpoiled) + m_Params.m_nTimeBeforeResumeVideo)
            ResumeUser(id, user);
    }
}

void CQOCMgr::PauseUser(DWORD id, QOCUserInfo& user)
{
    user.bQocPaused = 1;
    user.bPausedForOwnPictures = false;
    if (m_pClient)
        m_pClient->VideoInOff(id);
    if (m_pEvents)
        m_pEvents->OnVideoPause(id);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Pausing video from client with RemoteID %ld, that is sending it on %ld Kb/s.",
             long(id), long(user.nBitRate));
}

void CQOCMgr::ResumeUser(DWORD id, QOCUserInfo& user)
{
    user.bQocPaused = 0;
    user.bPausedForOwnPictures = false;
    if (m_pClient)
        m_pClient->VideoInOn(id);
    if (m_pEvents)
        m_pEvents->OnVideoResume(id);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS:          Resuming video from client with RemoteID %ld, that time sent it on %ld Kb/s.",
             long(id), long(user.nBitRate));
}

bool CQOCMgr::PauseOrResumeVideo(bool resume)
{
    auto candidate = [&](const QOCUserInfo& u) { return u.bVideoOn && !u.bUserPaused && (u.bQocPaused != 0) == resume; };
    auto watched = m_Users.find(m_nViewUserId);
    const bool watchedIsCandidate = watched != m_Users.end() && candidate(watched->second);
    auto chosen = m_Users.end();
    if (resume && watchedIsCandidate)
        chosen = watched;
    if (chosen == m_Users.end()) {
        for (auto it = m_Users.begin(); it != m_Users.end(); ++it) {
            if (it == watched || !candidate(it->second))
                continue;
            // Resume the slowest sender first (first met on ties), pause the fastest (last met on ties).
            if (chosen == m_Users.end() || (resume ? it->second.nBitRate < chosen->second.nBitRate
                                                   : it->second.nBitRate >= chosen->second.nBitRate))
                chosen = it;
        }
    }
    if (!resume && chosen == m_Users.end() && watchedIsCandidate)
        chosen = watched;
    if (chosen == m_Users.end())
        return false;
    RestartTimers(true, true);
    if (resume)
        ResumeUser(chosen->first, chosen->second);
    else
        PauseUser(chosen->first, chosen->second);
    return true;
}

bool CQOCMgr::HasPausedVideo() const
{
    return std::any_of(m_Users.begin(), m_Users.end(),
                       [](const auto& e) { return e.second.bVideoOn && e.second.bQocPaused; });
}

double CQOCMgr::GetActiveVideoShare() const
{
    size_t active = 0, paused = 0;
    for (const auto& [id, u] : m_Users) {
        if (!u.bVideoOn)
            continue;
        ++active;
        if (u.bQocPaused && !u.bUserPaused)
            ++paused;
    }
    return active ? 1.0 - double(paused) / double(active) : 1.0;
}

bool CQOCMgr::UpdateErrorCorrection(double loss, int errNonCritical, int errCritical, DWORD bw, int64_t threshold)
{
    if (!m_pClient)
        return false;
    const LONG mode = m_pClient->GetVideoErrorCorrection();
    LONG next = mode;
    if (mode == 1) {
        if (int64_t(bw) < threshold || (loss > 0 && (loss < errNonCritical || loss > errCritical)))
            next = 2;
    } else if (mode == 2) {
        if (int64_t(bw) > threshold && loss > 0 && loss > errNonCritical)
            next = 1;
    }
    if (next == mode)
        return false;
    if (m_Params.ErrorCorrectionEnabled == -1)
        m_pClient->SetVideoErrorCorrection(next);
    LogWrite(QOC_LOG(LOG_INFO), u"Error Correction status : %s. PacketLost is %.2f. Current BW is %d",
             ErrorCorrectionName(next), loss, int(bw));
    return true;
}

void CQOCMgr::SetUserVideo(DWORD remoteId, DWORD bitRate, int videoOn)
{
    CriticalSectionLock lock(m_Lock);
    if (remoteId == m_nOwnId)
        return;
    QOCUserInfo& user = m_Users[remoteId];
    user.bVideoOn = videoOn;
    if (!user.nBitRate)
        user.nBitRate = bitRate;
    if (m_nState != kIdle && !videoOn)
        PauseOrResumeVideo(true);
    CheckCallMode();
}

void CQOCMgr::SetUserPaused(DWORD remoteId, int paused)
{
    CriticalSectionLock lock(m_Lock);
    if (remoteId == m_nOwnId)
        return;
    auto it = m_Users.find(remoteId);
    if (it == m_Users.end()) {
        m_Users.emplace(remoteId, QOCUserInfo());
    } else {
        it->second.bVideoOn = 0;
        it->second.bUserPaused = paused;
    }
    if (m_nState != kIdle && !paused)
        PauseOrResumeVideo(true);
    CheckCallMode();
}

void CQOCMgr::SetUserBitRate(DWORD remoteId, DWORD bitRate)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    auto it = m_Users.find(remoteId);
    if (it != m_Users.end())
        it->second.nBitRate = bitRate;
}

void CQOCMgr::RemoveUser(DWORD remoteId)
{
    CriticalSectionLock lock(m_Lock);
    if (remoteId == 0)
        m_Users.clear();
    else
        m_Users.erase(remoteId);
    CheckCallMode();
}

void CQOCMgr::UpdateRealBitrate(DWORD bitRate)
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return;
    m_nCurBW = m_nRealBW;
    m_nRealBW = bitRate;
    m_nLastValidBW = m_Params.m_nMinBW[ModeIndex()];
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: Update current real bitrate to %ld (Cur:%d Max:%d LastValid:%d Realy:%d)",
             long(bitRate), int(m_nCurBW), int(MaxBWFromHistory()), int(m_nLastValidBW), int(bitRate));
}

void CQOCMgr::ResendBW()
{
    CriticalSectionLock lock(m_Lock);
    m_tErrSkipUntil = Now() + ErrSkipTime();
    SetBW(m_nCurBW);
}

void CQOCMgr::DelayAdaptation(bool keep)
{
    CriticalSectionLock lock(m_Lock);
    if (!keep)
        RestartTimers(true, true);
    m_tErrSkipUntil += m_Params.m_nInitialIgnoreTime;
    m_tNextRaise += m_Params.m_nInitialIgnoreTime;
}

void CQOCMgr::OnProtocolChanged(int protocol)
{
    CriticalSectionLock lock(m_Lock);
    LogWrite(QOC_LOG(LOG_INFO), u"QOS: ProtocolChanged to %s", protocol == kProtocolTcp ? u"TCP" : u"UDP");
    m_nProtocol = protocol;
    m_Params.SetWeights(protocol == kProtocolTcp);
}

int CQOCMgr::GetQuality()
{
    CriticalSectionLock lock(m_Lock);
    if (m_nState == kIdle)
        return -1;
    const double share = GetActiveVideoShare();
    if (m_nState != kAdapted) {
        if (!m_bAdaptEnabled)
            m_fLastBandwidthFactor = 1.0f;
        else if (m_nCurBW == 0)
            m_fLastBandwidthFactor = 0.0f;
        else
            m_fLastBandwidthFactor = float(double(m_nCurBW) / double(MaxForMode()));
    }
    const CQOCParams& p = m_Params;
    const float b = m_fLastBandwidthFactor;
    const float di = float(QualityFactor(m_nADelayIn, p.m_nAudioDelayNonCritical, p.m_nAudioDelayCritical));
    const float dout = float(QualityFactor(m_nADelayOut, p.m_nAudioDelayNonCritical, p.m_nAudioDelayCritical));
    const float li = float(QualityFactor(m_fLostIn, p.m_nErrNonCritical, p.m_nErrCritical));
    const float lo = float(QualityFactor(m_fLostOut, p.m_nErrNonCritical, p.m_nErrCritical));
    if (p.m_bLogQuality) {
        LogWrite(QOC_LOG(LOG_INFO),
                 u"QOS: Weigths QM:  Bandwith %.2f LostIn %.2f LostOut %.2f DelayIn %.2f DelayOut %.2f",
                 double(p.m_QMBandwith_W), double(p.m_QMLostIn_W), double(p.m_QMLostOut_W), double(p.m_QMDelayIn_W),
                 double(p.m_QMDelayOut_W));
        LogWrite(QOC_LOG(LOG_INFO),
                 u"QOS: Params: Bandwith %u PLostIn %d, PLostOut %d ADelayIn %ld ADelayOut %ld Paused %.2f",
                 unsigned(m_nCurBW), int(m_fLostIn), int(m_fLostOut), long(m_nADelayIn), long(m_nADelayOut),
                 share * 100.0);
    }
    const float q = (p.m_QMBandwith_W * b + p.m_QMLostIn_W * li + p.m_QMLostOut_W * lo + p.m_QMDelayIn_W * di +
                     p.m_QMDelayOut_W * dout) *
                        (float(share) * 100.0f) +
                    0.5f;
    if (p.m_bLogQuality)
        LogWrite(QOC_LOG(LOG_INFO),
                 u"QOS: Quality: %.2f, Bandwith %.2f PLostIn %.2f, PLostOut %.2f ADelayIn %.2f ADelayOut %.2f",
                 double(q), double(b) * 100, double(li) * 100, double(lo) * 100, double(di) * 100,
                 double(dout) * 100);
    // Tuned weights or thresholds can push the sum outside what an int holds.
    if (!std::isfinite(q))
        return 0;
    return static_cast<int>(std::clamp(q, -1e9f, 1e9f));
}

bool CQOCMgr::IsVideoPausedByQoc(DWORD remoteId)
{
    CriticalSectionLock lock(m_Lock);
    auto it = m_Users.find(remoteId);
    return it != m_Users.end() && it->second.bQocPaused;
}

// ---- The call manager's quality seam ------------------------------------------------------------

DWORD CQOCCallQuality::QualityValue()
{
    CriticalSectionLock lock(m_Mgr.GetLock());
    return DWORD(m_Mgr.m_Params.m_nMTU);
}

DWORD CQOCCallQuality::Bitrate(int level, bool hd)
{
    const int row = level >= 0 && level < CQOCParams::kRenderModes ? level : 0;
    CriticalSectionLock lock(m_Mgr.GetLock());
    return hd ? m_Mgr.m_Params.m_nMaxBW1on1[row] : m_Mgr.m_Params.m_nInitBW[row];
}

int CQOCCallQuality::FrameRate()
{
    CriticalSectionLock lock(m_Mgr.GetLock());
    return m_Mgr.m_Params.m_nFrameRate;
}

void CQOCCallQuality::SetViewUser(int mode, DWORD remoteId)
{
    CriticalSectionLock lock(m_Mgr.GetLock());
    m_Mgr.m_nViewRenderMode = mode;
    m_Mgr.m_nViewUserId = remoteId;
}

void CQOCCallQuality::ClearAdaptation()
{
    CriticalSectionLock lock(m_Mgr.GetLock());
    m_Mgr.m_bAdaptEnabled = 0;
}
