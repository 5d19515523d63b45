// The sinks through which the media-session client, the quality manager and the render manager report
// to the call manager. The first two are called on their own threads: most callbacks are copied into a
// GUI task that runs the call manager's handler on the GUI thread; the frame, audio-mix, desktop-view
// and video-flag callbacks are handled at once on the calling media thread. The renderer already
// reports on the GUI thread and is handled directly.
#pragma once

#include "avsctrl/AvsClient.h"
#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "services/TaskGui.h"
#include "services/UIMarshal.h"
#include "vcall/QOCMgr.h"
#include "vcall/RenderEvents.h"

#include <functional>
#include <shared_mutex>
#include <string>

class CVideoCallMgr;
class CVCUser;

// The call manager a GUI task hands its result to: the registered call manager while the main window
// exists, else null (the task then does nothing).
CVideoCallMgr* RunningCallMgr();

// A media-session or quality result on its way to the GUI thread. The handler holds owned copies of the
// callback's arguments; it runs only when the call manager still exists, and the GUI task queue drops
// the task before it runs once its marshal was killed (the call ended).
class CTaskGui_VCallMgr : public CTaskGui {
public:
    using Handler = std::function<void(CVideoCallMgr&)>;
    // `name` is the task's class name as logged ("CTaskGui_VCallMgr_AvsClient_OnClientUp" ...).
    CTaskGui_VCallMgr(const char16_t* name, Handler handler) : m_Name(name), m_Handler(std::move(handler)) {}
    void Execute() override;
    const char16_t* GetName() const { return m_Name; }

private:
    const char16_t* const m_Name;
    Handler m_Handler;
};

// What the two call-manager sinks share: the GUI marshal of the session they report for, and the
// non-owning back pointer to the call manager (null once the manager let go of the sink).
class VCallMgrEvents {
public:
    VCallMgrEvents(CVideoCallMgr* mgr, CUIMarshal* marshal) : m_pMgr(mgr), m_pMarshal(marshal) {}
    ~VCallMgrEvents();
    VCallMgrEvents(const VCallMgrEvents&) = delete;
    VCallMgrEvents& operator=(const VCallMgrEvents&) = delete;

    // The call manager gives the sink the marshal of a new session (GUI thread).
    void SetMarshal(CUIMarshal* marshal);
    // The call manager goes: late callbacks find no manager, and a call into it under way on another
    // thread ends before this returns.
    void Detach();
    // Tests read which marshal the sink posts through.
    ComPtr<CUIMarshal> GetMarshal() const;

protected:
    // Posts a task named `name` running `handler`, when the marshal is still alive; otherwise the task
    // is dropped. Any thread.
    void Post(const char16_t* name, CTaskGui_VCallMgr::Handler handler);
    // Runs `call` with the call manager on the calling thread, unless the manager let go of the sink.
    template <class Call>
    void WithManager(Call&& call)
    {
        std::shared_lock<std::shared_mutex> g(m_MgrLock);
        if (m_pMgr)
            call(*m_pMgr);
    }

private:
    std::shared_mutex m_MgrLock; // held shared while a media thread calls into the manager
    CVideoCallMgr* m_pMgr;
    mutable CriticalSection m_Lock; // guards the marshal reference, which a new session replaces
    ComPtr<CUIMarshal> m_pMarshal;
};

// The media-session client's callbacks of one joined session.
class AvsClientEvents : public CAvsClient_Events, public VCallMgrEvents {
public:
    AvsClientEvents(CVideoCallMgr* mgr, CUIMarshal* marshal) : VCallMgrEvents(mgr, marshal) {}
    ~AvsClientEvents() override = default;

    void OnJoinSession(CJoinSessionParams* params, SYSUtils::IErrorInfoEx* error) override;
    void OnClientUp(const std::u16string& id, DWORD remoteId) override;
    void OnClientDown(const std::u16string& id, DWORD remoteId) override;
    void OnAudioInOnRes(LONG value) override;
    void OnAudioInOffRes() override;
    void OnAudioOutOnRes(LONG value) override;
    void OnAudioOutOffRes() override;
    void OnAudioRenderStatus(LONG status) override;
    void OnAudioCaptureStatus(LONG status) override;
    void OnVideoCaptureStatus(LONG status) override;
    void OnError(SYSUtils::IErrorInfoEx* error, LONG code) override;
    void OnStreamProtocolChanged(LONG protocol) override;
    void OnAudioInfo(CAObject* info) override;
    void OnInboundConnectionStatus(CConnectionStatus* status) override;
    void OnOutboundConnectionStatus(CConnectionStatus* status) override;
    void OnAudioCodecChange(LONG value) override;
    void OnVideoOutOffRes() override;
    void OnVideoOutOnRes(LONG result, DWORD remoteId) override;
    void OnVideoInOnRes(CVideoInState* record) override;
    void OnVideoInOffRes(CVideoInState* record) override;
    void OnVideoFrame(DWORD remoteId, CVideoFrame* frame, CVideoFrame* companion) override;
    void OnCustomMsg(LONG value, const std::u16string& text) override;
    void OnAudioInProblem(LONG value) override;
    void OnSignalActivityStatusChanged(WORD status) override;
    void OnAudioOutDelay(LONG delay) override;
    void OnAudioInDelay(LONG delay) override;
    void OnPhoneMakeCallRes(CCallParams* call, DWORD value1, DWORD value2) override;
    void OnPhoneClientUp(DWORD remoteId, CAObject* info) override;
    void OnPhoneClientDown(DWORD remoteId) override;
    void OnRenderNotify(DWORD value1, DWORD value2) override;
    void OnDesktopViewFrame(DWORD remoteId, CVideoFrame* frame) override;
    void OnDesktopViewState(LONG state) override;
    void OnCodecInfoChange(const std::u16string& text) override;
    void OnUserVideoFlag(LONG kind, DWORD remoteId, LONG value) override;
};

// The quality manager's reports; every one becomes a GUI task.
class QocMgrEvents : public CQOCMgr::Events, public VCallMgrEvents {
public:
    QocMgrEvents(CVideoCallMgr* mgr, CUIMarshal* marshal) : VCallMgrEvents(mgr, marshal) {}
    ~QocMgrEvents() override = default;

    void OnQocProblem(int8_t kind, int8_t level) override;
    void OnQocBwChange(int code, int value) override;
    void SendCM(const std::u16string& imId, const std::u16string& message) override;
    void OnVideoPause(DWORD remoteId) override;
    void OnVideoResume(DWORD remoteId) override;
};

// The render manager's callbacks, already on the GUI thread: each goes to the running call manager or
// the call window, and does nothing while there is no call manager.
class VCRenderEvents : public RenderEngine::RenderEvents {
public:
    void CancelCallTo(const std::u16string& id, bool phone) override;
    void OnRenderChanged(BYTE mode, bool created, bool flag) override;
    void DropCall(LONG remoteId) override;
    void SetSharingState(LONG start, LONG withTimeout, LONG keepCamera) override;
    void StopSharing() override;
    void Minimize(CVCUser* user, bool minimize) override;
    void SetFullscreen(CVCUser* user, bool on, bool value) override;
    void UserChanged() override;
};
