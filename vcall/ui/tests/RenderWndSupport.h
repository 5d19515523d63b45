// What the render-window tests share: a scripted render manager that notes the calls it gets and
// answers a test engine, a render window that works with it, a call-window host of the test's own,
// and an observer that collects the window's menu events.
#pragma once

#include "render/tests/VCEngineSupport.h"
#include "vcall/CallRecords.h"
#include "vcall/ui/CallDlgHost.h"
#include "vcall/ui/RenderWnd.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <string>
#include <vector>

namespace rwtest {

using RenderEngine::IRenderEngine;
using RenderEngine::IRenderMgr;

inline std::string Str(const char16_t* s) { return QString::fromUtf16(s).toStdString(); }
inline std::string Hwnd(HWND w) { return std::to_string(reinterpret_cast<uintptr_t>(w)); }

// Notes "Name args" for the calls a render window makes; the others do nothing.
class ScriptedRenderMgr : public IRenderMgr {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    // The calls with that name.
    std::vector<std::string> Named(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(name, 0) == 0)
                out.push_back(c);
        return out;
    }
    void Note(std::string c) { calls.push_back(std::move(c)); }
    static std::string Mouse(const char* name, UINT flags, int32_t x, int32_t y)
    {
        return std::string(name) + " " + std::to_string(flags) + " " + std::to_string(x) + "," + std::to_string(y);
    }

    bool SetRender(IRenderEngine*, HWND, bool) override { return true; }
    bool RemoveRender(IRenderEngine*) override { return true; }
    bool RemoveWindowRender(HWND) override
    {
        Note("RemoveWindowRender");
        return true;
    }
    ComPtr<IRenderEngine> GetRender(HWND) override { return engine; }
    void Pause(HWND, bool paused) override { Note(paused ? "Pause 1" : "Pause 0"); }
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
    void DskViewModeChange(bool, int32_t, int32_t) override {}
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
    void AddUI(const RenderEngine::UIRecord*) override {}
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
    void Redraw(HWND) override { Note("Redraw"); }
    void SetSponsor(HWND window, std::shared_ptr<BitmapCore> picture, const std::u16string& link) override
    {
        sponsor = std::move(picture);
        Note("SetSponsor " + Hwnd(window) + " " + std::string(link.begin(), link.end()));
    }
    std::shared_ptr<BitmapCore> sponsor;
    void SetFullScreenMode(HWND window, CVCUser* user, bool ignored, bool a, bool b) override
    {
        Note("SetFullScreenMode " + Hwnd(window) + (user ? " user " : " - ") + std::to_string(ignored) +
             std::to_string(a) + std::to_string(b));
    }
    void InitFullScreen(HWND, HWND, CVCUser*) override {}
    void ShowNextUser(HWND, bool value) override { Note(value ? "ShowNextUser 1" : "ShowNextUser 0"); }
    void ShowPrevUser(HWND, bool value) override { Note(value ? "ShowPrevUser 1" : "ShowPrevUser 0"); }
    void UserChanged() override {}
    void OnSize(HWND, int32_t type, int32_t cx, int32_t cy) override
    {
        Note("OnSize " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnMouseMove(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnMouseMove", f, x, y)); }
    void OnLButtonDown(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnLButtonDown", f, x, y)); }
    void OnLButtonUp(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnLButtonUp", f, x, y)); }
    void OnLButtonDblClk(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnLButtonDblClk", f, x, y)); }
    void OnRButtonDown(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnRButtonDown", f, x, y)); }
    void OnRButtonUp(HWND, UINT f, int32_t x, int32_t y) override { Note(Mouse("OnRButtonUp", f, x, y)); }
    void SetVideoFormats(const std::vector<DWORD>&) override {}
    const std::vector<DWORD>* GetVideoFormats() override { return nullptr; }
    CObjPtr<RenderEngine::CVideoCallState> CreateVideoCallState() override { return {}; }
    void SetRenderEvents(RenderEngine::RenderEvents*) override {}
    CObjPtr<RenderEngine::RenderEvents> GetRenderEvents() override { return {}; }

    std::vector<std::string> calls;
    ComPtr<IRenderEngine> engine;
};

// A render window on the scripted manager.
class TestRenderWnd : public VelmoUI::CRenderWnd {
public:
    using CRenderWnd::CRenderWnd;
    ScriptedRenderMgr* mgr = nullptr;

protected:
    ComPtr<IRenderMgr> TakeRenderMgr() override { return ComPtr<IRenderMgr>(mgr); }
};

// The call window as the render windows see it.
struct TestCallHost : VelmoUI::ICallDlgHost {
    HWND CallWindow() override { return callWindow; }
    bool PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return mainWindow && ::PostMessageW(mainWindow, message, wParam, lParam);
    }
    BitmapCore* MenuImageStrip() override { return menuStrip; }
    BitmapCore* menuStrip = nullptr;
    bool IsToolbarItemEnabled(const std::u16string& id) override
    {
        return std::find(enabled.begin(), enabled.end(), id) != enabled.end();
    }
    bool IsWatchTogetherChecked() override { return watchChecked; }
    void OfferRibbonPress(POINT) override { ++ribbonPresses; }
    void OfferRibbonMove(POINT) override { ++ribbonMoves; }
    bool IsEndBannerDue() override { return endBannerDue; }
    bool IsSideBarOpen() override { return sideBarOpen; }
    bool IsAddToCallOpen() override { return addToCallOpen; }
    bool CanShowWatchTogetherFullScreen() override { return watchFullScreen; }
    win::ui::Window* PlayerWindow() override { return player; }
    win::ui::Window* player = nullptr;
    bool GetCallState(VelmoUI::CallMenuState& out) override
    {
        if (!hasCallMgr)
            return false;
        out = call;
        return true;
    }

    HWND callWindow = nullptr;
    HWND mainWindow = nullptr;
    std::vector<std::u16string> enabled;
    bool watchChecked = false;
    int ribbonPresses = 0, ribbonMoves = 0;
    bool endBannerDue = false;
    bool sideBarOpen = false;
    bool addToCallOpen = false;
    bool watchFullScreen = false;
    bool hasCallMgr = true;
    VelmoUI::CallMenuState call;
};

// Registers the host for the test's life.
struct HostScope {
    explicit HostScope(VelmoUI::ICallDlgHost* host) { VelmoUI::SetCallDlgHost(host); }
    ~HostScope() { VelmoUI::SetCallDlgHost(nullptr); }
};

// Collects the menu events a render window raises: code and participant id ("-" for none).
struct MenuEvents : CObserver {
    void OnNotify(CEvtBase* event) override
    {
        if (auto* e = dynamic_cast<CEvt_VCMENU*>(event))
            got.push_back(std::to_string(e->m_Action) + " " + render_test::IdOf(e->m_pUser.Get()));
        CObserver::OnNotify(event);
    }
    std::vector<std::string> got;
};

} // namespace rwtest
