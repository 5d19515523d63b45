// A render manager that notes what the desktop viewer asks of it (engines registered, pauses,
// redraws, view modes and overlays) and does nothing else; the registrations it is asked for succeed.
#pragma once

#include "render/RenderMgr.h"
#include "render/VideoCallState.h"
#include "vcall/VCUser.h"

#include <string>
#include <vector>

namespace guidlgs_tests {

class RecordingRenderMgr final : public RenderEngine::IRenderMgr {
public:
    struct Overlay {
        CObjPtr<CVCUser> first;
        bool second = false;
        int32_t type = 0;
        float time = 0.0f;
    };
    struct Mode {
        bool fit;
        int32_t x, y;
        bool operator==(const Mode&) const = default;
    };

    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // The calls of that kind: "SetRender", "Pause 1", "Pause 0", "Redraw", "RemoveWindowRender".
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }

    bool SetRender(RenderEngine::IRenderEngine* engine, HWND, bool) override
    {
        calls.push_back("SetRender");
        return engine != nullptr && acceptEngines;
    }
    bool RemoveRender(RenderEngine::IRenderEngine*) override { return true; }
    bool RemoveWindowRender(HWND) override
    {
        calls.push_back("RemoveWindowRender");
        return true;
    }
    ComPtr<RenderEngine::IRenderEngine> GetRender(HWND) override { return {}; }
    void Pause(HWND, bool paused) override { calls.push_back(paused ? "Pause 1" : "Pause 0"); }
    BitmapCore* GetSnapShot(HWND) override { return nullptr; }
    void StartRecorder() override {}
    void StopRecorder(RecordedCallInfo*) override {}
    REC* GetRecorder(int) override { return nullptr; }
    void SetRecorderRid(int) override {}
    int GetRecorderRid() override { return 0; }
    bool TryLock() override { return true; }
    void Unlock() override {}
    void ShowCallUI(CVCUser*, CVCUser*, bool) override {}
    void CancelCallTo(CVCUser*) override {}
    void DropCall(CVCUser*) override {}
    void MinimizeUser(CVCUser*) override {}
    void RestoreUser(CVCUser*) override {}
    void StopSharing() override {}
    void ClientUp(CVCUser*) override {}
    void ClientDown(int32_t) override {}
    void Minimize(CVCUser*) override {}
    void Restore(CVCUser*) override {}
    void Zoom(CVCUser*) override {}
    void ClientStatus(CVCUser*) override {}
    void ClientFrame(CVCUser*) override {}
    void DskViewFrame(CAObject*) override {}
    void DskViewModeChange(bool fit, int32_t x, int32_t y) override { modes.push_back(Mode{fit, x, y}); }
    void LeaveSession() override {}
    void StartConnect() override {}
    void StopConnect() override {}
    void StartSkypeCall() override {}
    void StopSwitchingRenderMode() override {}
    void AddPhoneUser(CVCUser*) override {}
    void RemovePhoneUser(bool) override {}
    void StartRecording(bool, bool) override {}
    void CallAccepted(const std::u16string&, const std::u16string&, bool) override {}
    void CallFailed() override {}
    void CallBusy(const std::u16string&, const std::u16string&) override {}
    void SwitchUser(const std::u16string&, const std::u16string&, CAObject*) override {}
    void AddUI(const RenderEngine::UIRecord* record) override
    {
        overlays.push_back(Overlay{record->first, record->second.Get() != nullptr, record->type, record->time});
    }
    void RemoveUI(RenderEngine::IUIObj*) override {}
    void ReplaceUI(const RenderEngine::UIRecord*, RenderEngine::IUIObj*) override {}
    void CancelCall(const std::u16string&, const std::u16string&) override {}
    void EndOfCall() override {}
    void SwitchingToConf() override {}
    void WaitForConnection() override {}
    void StopWaiting() override {}
    void RenderModeChangeInfo(CVCUser*, int32_t) override {}
    void OnDskViewStream(int32_t, CAObject*) override {}
    void SetRenderMode(HWND, int32_t, CVCUser*, bool) override {}
    void UpdateState() override {}
    void OnAudioMix(const RenderEngine::AudioBlock*, int32_t, int32_t) override {}
    void CleanFrameMgr() override {}
    void Redraw(HWND) override { calls.push_back("Redraw"); }
    void SetSponsor(HWND, std::shared_ptr<BitmapCore>, const std::u16string&) override { calls.push_back("SetSponsor"); }
    void SetFullScreenMode(HWND, CVCUser*, bool, bool, bool) override {}
    void InitFullScreen(HWND, HWND, CVCUser*) override {}
    void ShowNextUser(HWND, bool) override {}
    void ShowPrevUser(HWND, bool) override {}
    void UserChanged() override {}
    void OnSize(HWND, int32_t, int32_t, int32_t) override {}
    void OnMouseMove(HWND, UINT, int32_t, int32_t) override {}
    void OnLButtonDown(HWND, UINT, int32_t, int32_t) override {}
    void OnLButtonUp(HWND, UINT, int32_t, int32_t) override {}
    void OnLButtonDblClk(HWND, UINT, int32_t, int32_t) override {}
    void OnRButtonDown(HWND, UINT, int32_t, int32_t) override {}
    void OnRButtonUp(HWND, UINT, int32_t, int32_t) override {}
    void SetVideoFormats(const std::vector<DWORD>&) override {}
    const std::vector<DWORD>* GetVideoFormats() override { return nullptr; }
    CObjPtr<RenderEngine::CVideoCallState> CreateVideoCallState() override { return {}; }
    void SetRenderEvents(RenderEngine::RenderEvents*) override {}
    CObjPtr<RenderEngine::RenderEvents> GetRenderEvents() override { return {}; }

    bool acceptEngines = true;
    std::vector<std::string> calls;
    std::vector<Mode> modes;
    std::vector<Overlay> overlays;
};

} // namespace guidlgs_tests
