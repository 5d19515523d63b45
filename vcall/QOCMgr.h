// Quality of connection: adapts the outgoing video bandwidth of a running call to what the connection
// carries. Loss and audio-delay reports lower the bandwidth, quiet periods raise it step by step up to
// a measured maximum; remote videos are paused and resumed, the video error correction is switched,
// and the other participants hear of the bandwidth and of receive problems through custom messages.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"
#include "vcall/CallHosts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CAvsClient;
class ICustomMessage;

// The unlock text: stored settings hold it as "QOS" under Software\Velmo\Settings\General.
inline constexpr char16_t kQosTuningUnlockText[] = u"5A0D7B62-E4F1-4c8b-A3E0-1BD27F95C6E4";
inline constexpr char16_t kQosParamsSection[] = u"QOS_Params";

// Tuning values: built-in defaults, overridable from QOS_Params while tuning is unlocked.
class CQOCParams {
public:
    static constexpr int kRenderModes = 4;

    // Reads the Video settings and the overrides, and logs the bandwidth table.
    CQOCParams();

    // While tuning is unlocked: the DWORD overrides of QOS_Params (only when "__nParamsVersion" holds
    // m_nVersion), the transport's weights and the two log flags from "QMLogs".
    void ReadOverrides(bool isTcp);
    // The transport's default score weights, then their text overrides while tuning is unlocked.
    void SetWeights(bool isTcp);

    int m_nVersion = 20;
    int m_bCIF = 1;
    int m_nFrameRate = 0;
    int m_nFrameRateHR = 0;
    int m_bUDPEnable = 1;
    int m_nMTU = 548;
    int m_nInitialIgnoreTime = 3000;
    int m_nTimeToSrvAdapt1on1 = 1000;
    int m_nTimeToSrvAdaptConf = 6000;
    int m_nTimeBeforeRaiseBW = 10000;
    int m_nTimeBeforeResumeVideo = 2000;
    float m_fReduceRatio = 0.9f;
    float m_fReduceRatioCritical = 0.7f;
    float m_fRaiseRatio = 1.05f;
    int m_nErrNonCritical = 3;
    int m_nErrCritical = 5;
    int m_nAudioDelayNonCritical = 160;
    int m_nAudioDelayCritical = 300;
    int m_nMeasurments = 4;
    int m_nMaxExpired = 4;
    int m_nWrnShowDelay = 200;
    int m_nWrnHideDelay = 2000;
    // Score weights.
    float m_QMBandwith_W = 0.3f;
    float m_QMLostIn_W = 0.25f;
    float m_QMLostOut_W = 0.25f;
    float m_QMDelayIn_W = 0.1f;
    float m_QMDelayOut_W = 0.1f;
    int m_bLogQuality = 0;
    int m_bLogCustomMsg = 0;
    // -1: the manager chooses the error-correction mode; another value is set once and kept.
    int ErrorCorrectionEnabled = -1;
    // Bandwidths in kbit/s by local render mode.
    DWORD m_nInitBW[kRenderModes]{};
    DWORD m_nMinBW[kRenderModes]{};
    DWORD m_nMaxBW1on1[kRenderModes]{};
    DWORD m_nMaxBWConf[kRenderModes]{};
};

// "QOS" under Software\Velmo\Settings\General holds the unlock text.
bool IsQosTuningUnlocked();
// "QMLogs" under Software\Velmo\Settings\General is present and non-zero.
bool IsQMLogsEnabled();

class CQOCMgr {
public:
    // What the manager tells the call manager; every call is made under the manager's lock and must
    // only queue work.
    class Events : public CAObject {
    public:
        ~Events() override = default;
        // kind 1 send, 2 receive; level 0 stable again, 1 critical send problem, 2 critical receive problem.
        virtual void OnQocProblem(int8_t kind, int8_t level) = 0;
        // Statistics: code 7 with 1 when adaptation starts, code 46 with the bandwidth.
        virtual void OnQocBwChange(int code, int value) = 0;
        // A custom-message text to deliver on the IM path too (stream transport over TCP).
        virtual void SendCM(const std::u16string& imId, const std::u16string& message) = 0;
        virtual void OnVideoPause(DWORD remoteId) = 0;
        virtual void OnVideoResume(DWORD remoteId) = 0;
    };

    enum State : int { kIdle = 0, kReducing = 1, kAdapted = 2, kRaising = 3, kMaximum = 4 };
    static constexpr int kProtocolTcp = 4;

    // Millisecond tick count.
    using Clock = std::function<int64_t()>;
    struct Options {
        Clock clock;                     // GetTickCount64 when empty
        DWORD passIntervalMs = 2000;     // the control thread's wait between passes
        bool startControlThread = true;  // tests drive ControlPass themselves
    };

    CQOCMgr(Events* events, CAvsClient* client) : CQOCMgr(events, client, Options()) {}
    CQOCMgr(Events* events, CAvsClient* client, Options options);
    // Wakes the control thread and joins it.
    virtual ~CQOCMgr();
    CQOCMgr(const CQOCMgr&) = delete;
    CQOCMgr& operator=(const CQOCMgr&) = delete;

    void SrvAdaptStart();
    void SrvAdaptStop();

    void OnSendProblem(int critical, int notify);
    void OnSendOK();
    void OnReceiveProblem(int critical, int notify);
    void OnReceiveOK();
    void OnAudioReceiveProblem(int critical);
    void OnAudioSendProblem(int critical);
    // A peer's CM_ReceiveError.
    void OnRemoteReceiveError(BYTE critical);

    void SetUserVideo(DWORD remoteId, DWORD bitRate, int videoOn);
    void SetUserPaused(DWORD remoteId, int paused);
    void SetUserBitRate(DWORD remoteId, DWORD bitRate);
    // One participant, or every one for id 0.
    void RemoveUser(DWORD remoteId);

    void SetMeRenderMode(int mode);
    void UpdateRealBitrate(DWORD bitRate);
    void ResendBW();
    void DelayAdaptation(bool keep);
    void OnProtocolChanged(int protocol);
    // 0-100, or -1 while Idle.
    int GetQuality();
    void SendCustomMessage(const ICustomMessage& message, DWORD destination, const std::u16string& imId);
    CObjPtr<Events> GetEvents() const { return m_pEvents; }

    // One pass of the control thread: error correction, then raise or resume when due.
    void ControlPass();

    // The lock the call manager holds while it reads or writes the public fields below.
    CriticalSection& GetLock() { return m_Lock; }

private:
    template <class F>
    auto Locked(F read)
    {
        CriticalSectionLock lock(m_Lock);
        return read();
    }

public:
    // Read-outs for the call window's diagnostics and the tests (each under the lock).
    int GetState() { return Locked([this] { return m_nState; }); }
    DWORD GetCurBW() { return Locked([this] { return m_nCurBW; }); }
    DWORD GetRealBW() { return Locked([this] { return m_nRealBW; }); }
    DWORD GetLastValidBW() { return Locked([this] { return m_nLastValidBW; }); }
    DWORD GetMaxBW() { return Locked([this] { return MaxBWFromHistory(); }); }
    bool IsOneOnOne() { return Locked([this] { return m_bOneOnOne != 0; }); }
    int64_t GetErrSkipUntil() { return Locked([this] { return m_tErrSkipUntil; }); }
    int64_t GetNextRaise() { return Locked([this] { return m_tNextRaise; }); }
    size_t UserCount() { return Locked([this] { return m_Users.size(); }); }
    bool IsVideoPausedByQoc(DWORD remoteId);
    // The control thread left its loop (stopped, or an unexpected error ended it).
    bool ControlThreadEnded() const { return m_bThreadEnded.load(); }

    CQOCParams m_Params;
    int m_bAdaptEnabled = 0;
    DWORD m_nOwnId = 0;

private:
    struct QOCUserInfo {
        int bVideoOn = 0;
        DWORD nBitRate = 0;
        int bQocPaused = 0;
        int bUserPaused = 0;
        // Its own pictures: released and given up in the current and the previous control pass,
        // the last tick any was given up, and whether the manager paused it for them.
        DWORD nShown = 0;
        DWORD nSpoiled = 0;
        DWORD nShownBefore = 0;
        DWORD nSpoiledBefore = 0;
        int64_t tLastSpoiled = 0;
        int64_t tPaused = 0;
        bool bPausedForOwnPictures = false;
    };

    CriticalSection m_Lock;
    CAvsClient* m_pClient;
    CObjPtr<Events> m_pEvents;
    int m_nState = kIdle;
    DWORD m_nCurBW = 0;
    DWORD m_nRealBW = 0;
    int64_t m_tErrSkipUntil = 0;
    int64_t m_tNextRaise = 0;
    HANDLE m_hStopEvent = nullptr;
    std::thread m_Thread;
    DWORD m_nLastValidBW = 0;
    int m_bOneOnOne = 1;
    WORD m_nRecvProblems = 0;
    WORD m_nSendProblems = 0;
    int64_t m_tRaiseTime = 0;
    // Ordered by remote id, so that ties between participants are settled the same way every time.
    std::map<DWORD, QOCUserInfo> m_Users;
    std::vector<DWORD> m_MaxBWHistory;
    size_t m_nHistoryPos = 0;
    DWORD m_nMaxReached = 0;

public:
    double m_fLostOut = 0.0;
    double m_fLostIn = 0.0;
    int m_nADelayIn = 0;
    int m_nADelayOut = 0;

private:
    int m_nProtocol = 1;
    int m_nMeRenderMode = 0;

public:
    int m_nViewRenderMode = 0;
    DWORD m_nViewUserId = 0;

private:
    Clock m_Clock;
    DWORD m_nPassInterval;
    std::atomic<bool> m_bThreadEnded{false};
    // The bandwidth factor of the last quality evaluation outside Adapted.
    float m_fLastBandwidthFactor = 1.0f;

    int64_t Now() const { return m_Clock(); }
    void ControlLoop();
    // The bandwidth table's row for the local render mode ("Standard" outside 0-3).
    int ModeIndex() const;
    DWORD MaxForMode() const;
    int ErrSkipTime() const;
    int QuietTime() const;
    const char16_t* StateText() const;
    void RestartTimers(bool skip, bool raise);
    void SetBW(DWORD bw);
    bool ReduceBW(int critical);
    bool RaiseBW();
    void CheckCallMode();
    bool PauseOrResumeVideo(bool resume);
    void PauseUser(DWORD id, QOCUserInfo& user);
    void ResumeUser(DWORD id, QOCUserInfo& user);
    // Adds the client's per-source picture counts to the records; `roll` starts a new pass's counts.
    void TakeSourcePictures(bool roll);
    // Whether a source's own recent pictures show trouble on its link.
    static bool PicturesShowTrouble(const QOCUserInfo& user);
    // The conference answer to a critical receive problem: the source whose pictures show it, else
    // (every source alike, or no picture pointing at a source) the fastest sender.
    void PauseForReceiveProblem();
    // Resumes the sources paused for their own pictures once none were given up for the quiet time.
    void ResumeRecoveredSources();
    bool HasPausedVideo() const;
    double GetActiveVideoShare() const;
    void InitMaxBW(DWORD value);
    void UpdateMaxBW(DWORD value);
    DWORD MaxBWFromHistory() const;
    bool UpdateErrorCorrection(double loss, int errNonCritical, int errCritical, DWORD bw, int64_t threshold);
    void SendReceiveError(bool critical);
    void SendText(DWORD destination, const std::u16string& text);
};

// 1 - x / 2a below a, falling from 1/2 to 0 between a and b, 0 from b on.
double QualityFactor(double x, double a, double b);

// The call manager's quality seam served by a quality manager: the packet size handed to the media,
// the bandwidth table's bit rates, the adaptation flag and the stop at the end of a call.
class CQOCCallQuality : public IVCallQuality {
public:
    explicit CQOCCallQuality(CQOCMgr& mgr) : m_Mgr(mgr) {}
    // m_nMTU.
    DWORD QualityValue() override;
    // The initial bandwidth of the render mode, or its one-on-one maximum for a high-definition camera;
    // modes outside the table take the "Standard" row.
    DWORD Bitrate(int level, bool hd) override;
    // m_nFrameRate.
    int FrameRate() override;
    // A camera change holds adaptation back until the new render mode is in place.
    void ClearAdaptation() override;
    void Stop() override { m_Mgr.SrvAdaptStop(); }
    void ResendBW() override { m_Mgr.ResendBW(); }
    void SetViewUser(int mode, DWORD remoteId) override;
    void RemoveUser(DWORD remoteId) override { m_Mgr.RemoveUser(remoteId); }
    void DelayAdaptation(bool restartTimers) override { m_Mgr.DelayAdaptation(!restartTimers); }

private:
    CQOCMgr& m_Mgr;
};
