// Call control's way into the render manager: registered as call control's render host, it holds one
// reference to the manager while it lives and passes each operation on to the manager's operation of
// that name. Its live-recording sink takes the sound the program plays to the recording.
#pragma once

#include "guiutils/PcmStream.h"
#include "render/RenderMgr.h"
#include "runtime/ComPtr.h"
#include "vcall/CallHosts.h"

#include <functional>
#include <memory>

namespace RenderEngine {

class CVCallRenderHost final : public IVCallRender {
public:
    // Obtains the manager (GetRenderMgr). `probe3D` answers the Direct3D question as Check3DSupport
    // does (the program's probe, run once); without one each question probes anew.
    explicit CVCallRenderHost(std::function<int()> probe3D = {});
    ~CVCallRenderHost() = default;
    CVCallRenderHost(const CVCallRenderHost&) = delete;
    CVCallRenderHost& operator=(const CVCallRenderHost&) = delete;

    void RenderModeChangeInfo(CVCUser* user, int mode) override { m_mgr->RenderModeChangeInfo(user, mode); }
    void ClientUp(CVCUser* user) override { m_mgr->ClientUp(user); }
    void ClientFrame(CVCUser* user) override { m_mgr->ClientFrame(user); }
    void ParticipantStatus(CVCUser* user) override { m_mgr->ClientStatus(user); }
    void UpdateState() override { m_mgr->UpdateState(); }
    void CallBusy(const std::u16string& caller, const std::u16string& callee) override { m_mgr->CallBusy(caller, callee); }
    void ShowCallUI(CVCUser* caller, CVCUser* callee, bool phone) override { m_mgr->ShowCallUI(caller, callee, phone); }
    void SetRecordingIndicator(bool on, bool own) override { m_mgr->StartRecording(on, own); }
    void SessionEnded() override { m_mgr->LeaveSession(); }
    void StopConnect() override { m_mgr->StopConnect(); }
    void ConnectFailed() override { m_mgr->CallFailed(); }
    void CallFailed() override { m_mgr->CallFailed(); }
    void StartConnect() override { m_mgr->StartConnect(); }
    void SwitchUser(const std::u16string& from, const std::u16string& to, CVCUser* user) override;
    void EndOfCall() override { m_mgr->EndOfCall(); }
    void ClientDown(DWORD remoteId) override { m_mgr->ClientDown(static_cast<int32_t>(remoteId)); }
    void CancelCall(const std::u16string& caller, const std::u16string& callee) override { m_mgr->CancelCall(caller, callee); }
    void CallAccepted(const std::u16string& caller, const std::u16string& callee, bool flag) override
    {
        m_mgr->CallAccepted(caller, callee, flag);
    }
    void StopWaiting() override { m_mgr->StopWaiting(); }
    void SwitchingToConf() override { m_mgr->SwitchingToConf(); }
    // There is no high-quality view here.
    void SetHighQualitySender(CVCUser*, DWORD, DWORD) override {}
    void CleanFrameMgr() override { m_mgr->CleanFrameMgr(); }
    void StartSkypeCall() override { m_mgr->StartSkypeCall(); }
    void DesktopViewFrame(DWORD remoteId, CVideoFrame* frame) override;
    // Call control's mix notice: the two values travel as the block's values, the second as its time.
    void AudioMix(DWORD value1, DWORD value2) override;
    void SetRenderEvents(RenderEvents* events) override;
    void SetVideoFormats(const std::vector<DWORD>& formats) override;
    void Unlock() override;
    // Direct3D counts as there unless the probe finds it missing (a device failing for another
    // reason still lets the raw formats be offered).
    bool Check3DSupport() override;
    bool CheckPixelShader2Support() override;

    IRenderMgr* GetRenderMgr() const { return m_mgr.Get(); }

private:
    ComPtr<IRenderMgr> m_mgr;
    std::function<int()> m_probe3D;
};

// The live recording's sound: active while the render manager records; each played block goes to
// the manager's OnAudioMix with its tick and its stream as the source key.
class CLiveRecordingSink final : public Snd::ILiveRecordingSink {
public:
    bool IsLiveRecordingActive() override { return IsRecordingActive(); }
    void OnAudioMix(const int16_t* samples, DWORD count, DWORD tick, IUnknown* source) override;
};

// Registers the live-recording sink with the sound side (at start-up); `on` false unregisters it.
void RegisterLiveRecordingSink(bool on);

} // namespace RenderEngine
