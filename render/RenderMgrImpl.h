// The render manager's implementation: the window registry, the "RenderMgr" worker with its task
// machinery, the synchronous operations and their waits, the full-screen lock and the recorder slots.
#pragma once

#include "render/DesktopFrameMgr.h"
#include "render/RenderEngine.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "runtime/CriticalSection.h"
#include "runtime/MapObject.h"
#include "runtime/TaskGeneric.h"
#include "runtime/WorkerThread.h"
#include "services/UIMarshal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CTaskGui;

namespace RenderEngine {

class CImplRenderMgr;

// Base of the manager's tasks; the manager is not counted (it outlives its worker's tasks).
class CRengTask : public CTaskGeneric {
protected:
    explicit CRengTask(CImplRenderMgr* mgr) : m_mgr(mgr) {}
    CImplRenderMgr* m_mgr;
};

// A task the poster waits for: its manual-reset event is set on every way out of the run.
class CRengTaskAsync : public CRengTask {
public:
    void Execute() override;
    // True when the task finished within `ms`.
    bool Wait(DWORD ms);

protected:
    explicit CRengTaskAsync(CImplRenderMgr* mgr);
    ~CRengTaskAsync() override;

private:
    HANDLE m_event;
};

class CImplRenderMgr final : public IRenderMgr {
public:
    // One registered window: the window and one reference to its engine.
    class RengWrap : public CAObject {
    public:
        RengWrap(HWND window, IRenderEngine* engine) : m_window(window), m_engine(engine) {}
        HWND m_window;
        ComPtr<IRenderEngine> m_engine;
        CriticalSection m_lock;
    };

    // The waits of the synchronous operations.
    static constexpr DWORD kPauseWaitMs = 10000;
    static constexpr DWORD kRemoveWaitMs = 3000;
    static constexpr DWORD kSnapshotWaitMs = 3000;
    static constexpr DWORD kShutdownWaitMs = 1000;
    // The shortest time between two restarts of the desktop frame manager for another picture size.
    static constexpr int64_t kDskRestartMs = 500;

    CImplRenderMgr();
    ~CImplRenderMgr();
    // In a catch block that keeps the render thread going: logs the manager, `operation` and the
    // exception, once per operation.
    void LogFailure(const char16_t* operation) noexcept { m_failures.LogCurrent(typeid(*this), operation); }
    // Makes the worker (named "RenderMgr", started by its first task) and the GUI marshal.
    void Init();
    // Empties the registry on the render thread, kills the marshal and stops the worker.
    void Shutdown();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    bool SetRender(IRenderEngine* engine, HWND window, bool flag) override;
    bool RemoveRender(IRenderEngine* engine) override;
    bool RemoveWindowRender(HWND window) override;
    ComPtr<IRenderEngine> GetRender(HWND window) override;
    void Pause(HWND window, bool paused) override;
    BitmapCore* GetSnapShot(HWND window) override;
    void StartRecorder() override;
    void StopRecorder(RecordedCallInfo* out) override;
    REC* GetRecorder(int id) override;
    void SetRecorderRid(int id) override;
    int GetRecorderRid() override { return m_recorderId.load(); }
    bool TryLock() override;
    void Unlock() override;

    // The GUI-thread requests: ShowCallUI adds the calling overlay; the others post a GUI task that
    // calls the sink installed at that moment.
    void ShowCallUI(CVCUser* first, CVCUser* second, bool phone) override;
    void CancelCallTo(CVCUser* user) override;
    void DropCall(CVCUser* user) override;
    void MinimizeUser(CVCUser* user) override;
    void RestoreUser(CVCUser* user) override;
    void StopSharing() override;
    // The call events: each is queued and fanned out to every registered video-call engine.
    void ClientUp(CVCUser* user) override;
    void ClientDown(int32_t rid) override;
    void Minimize(CVCUser* user) override;
    void Restore(CVCUser* user) override;
    void Zoom(CVCUser* user) override;
    void ClientStatus(CVCUser* user) override;
    void ClientFrame(CVCUser* user) override;
    void DskViewFrame(CAObject* frame) override;
    void DskViewModeChange(bool on, int32_t a, int32_t b) override;
    void LeaveSession() override;
    void StartConnect() override;
    void StopConnect() override;
    void StartSkypeCall() override;
    void StopSwitchingRenderMode() override;
    void AddPhoneUser(CVCUser* user) override;
    void RemovePhoneUser(bool value) override;
    void StartRecording(bool a, bool b) override;
    void CallAccepted(const std::u16string& a, const std::u16string& b, bool c) override;
    void CallFailed() override;
    void CallBusy(const std::u16string& a, const std::u16string& b) override;
    void SwitchUser(const std::u16string& a, const std::u16string& b, CAObject* obj) override;
    void AddUI(const UIRecord* record) override;
    void RemoveUI(IUIObj* overlay) override;
    void ReplaceUI(const UIRecord* record, IUIObj* old) override;
    void CancelCall(const std::u16string& a, const std::u16string& b) override;
    void EndOfCall() override;
    void SwitchingToConf() override;
    void WaitForConnection() override;
    void StopWaiting() override;
    void RenderModeChangeInfo(CVCUser* user, int32_t value) override;
    void OnDskViewStream(int32_t source, CAObject* packet) override;
    void SetRenderMode(HWND window, int32_t mode, CVCUser* user, bool flag) override;
    void UpdateState() override;
    void OnAudioMix(const AudioBlock* block, int32_t time, int32_t key) override;
    void CleanFrameMgr() override;
    void Redraw(HWND window) override;
    void SetSponsor(HWND window, std::shared_ptr<BitmapCore> picture, const std::u16string& link) override;
    void SetFullScreenMode(HWND window, CVCUser* user, bool ignored, bool a, bool b) override;
    void InitFullScreen(HWND source, HWND full, CVCUser* user) override;
    void ShowNextUser(HWND window, bool value) override;
    void ShowPrevUser(HWND window, bool value) override;
    void UserChanged() override;
    void OnSize(HWND window, int32_t type, int32_t cx, int32_t cy) override;
    void OnMouseMove(HWND window, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonDown(HWND window, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(HWND window, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonDblClk(HWND window, UINT flags, int32_t x, int32_t y) override;
    void OnRButtonDown(HWND window, UINT flags, int32_t x, int32_t y) override;
    void OnRButtonUp(HWND window, UINT flags, int32_t x, int32_t y) override;

    void SetVideoFormats(const std::vector<DWORD>&) override {}
    const std::vector<DWORD>* GetVideoFormats() override { return &m_formats; }
    CObjPtr<CVideoCallState> CreateVideoCallState() override;
    void SetRenderEvents(RenderEvents* sink) override;
    CObjPtr<RenderEvents> GetRenderEvents() override;

    // Registers `engine` for `window` after its Init succeeded (render thread): a window registered
    // again moves to the end of the order and its old engine is released.
    void Register(IRenderEngine* engine, HWND window, bool flag);
    // Empties the registry, releasing every engine (render thread).
    void RemoveAllRenders();
    // Calls `call` with each registered engine in registration order, no lock held during a call;
    // the count is read again before each step, so windows added or removed meanwhile are seen or
    // skipped by their place.
    void ForEachEngine(const std::function<void(IRenderEngine*)>& call);
    // Posts a GUI-thread task tagged with the manager's marshal; nothing once the marshal is dead.
    void PostGuiTask(CTaskGui* task);
    // Runs `task` on the render thread and waits for it at most `ms`; on the render thread itself it
    // runs at once. True when the task finished.
    bool RunAndWait(CRengTaskAsync* task, DWORD ms);
    bool IsRenderThread();
    // Queues a task for the render thread without waiting.
    void Push(SYSUtils::ITaskProcessor::ITask* task) { m_tp->Push(task); }
    size_t GetRenderCount() const { return m_registry.GetCount(); }
    bool GetWindowFlag() const { return m_windowFlag.load(); }
    // The render mode, window flag and featured participant the last mode switch asked for.
    void StoreRenderMode(int32_t mode, CVCUser* user, bool flag);
    int32_t GetStoredRenderMode() const { return m_renderMode.load(); }
    CObjPtr<CVCUser> GetFeaturedUser();
    // The worker's thread id (0 before its first task).
    DWORD GetRenderThreadId();

    // Queues `run` for the render thread as the task of the operation `name`.
    void PostCall(const char16_t* name, std::function<void()> run);
    // Calls `call` on the IVCRenEng of every registered engine (render thread); what one engine
    // raises is logged as "Exception in function <name>" and the next engine is called.
    void FanOut(const char16_t* name, const std::function<void(IVCRenEng*)>& call);
    // Queues a fan-out of the operation `name`.
    void PostFanOut(const char16_t* name, std::function<void(IVCRenEng*)> call);
    // The window's engine paused or resumed on the render thread, resized to the window's reported
    // client size when it runs again.
    void PauseWindow(HWND window, bool paused);
    // The GUI task calling `call` with the sink installed now; dropped once the marshal is dead.
    void PostSinkCall(std::function<void(RenderEvents&)> call);
    // Tells the application on the GUI thread how a render-mode switch ended.
    void PostRenderChanged(int32_t mode, bool created, bool flag);
    // The render-thread steps of the asynchronous operations.
    void DoOnSize(HWND window, int32_t type, int32_t cx, int32_t cy);
    void DoDskViewStream(int32_t source, CAObject* packet);
    void DoCleanFrameMgr();
    void DoAudioMix(const AudioBlock& block, int32_t time, int32_t key);
    void DoSetFullScreenMode(HWND window, CVCUser* user, bool a, bool b);
    void DoInitFullScreen(HWND source, HWND full, CVCUser* user);
    // The desktop source being received (0: none) and its stored last complete frame.
    int32_t GetDesktopSource() const { return m_dskSource; }
    CObjPtr<CAObject> GetLastDesktopFrame() const { return m_lastDskFrame; }
    // The frame manager collecting the desktop source's pictures (null: none started).
    CObjPtr<CDesktopFrameMgr> GetDesktopFrameMgr() const { return m_frameMgr; }

private:
    map_object_t<HWND, RengWrap> m_registry;
    ComPtr<SYSUtils::ITaskProcessor> m_tp;
    ComPtr<SYSUtils::IThread> m_thread;
    ComPtr<CUIMarshal> m_marshal;
    CriticalSection m_lock; // the full-screen lock flag, the snapshot, the sink, the recorder
    bool m_fullScreenLocked = false;
    std::vector<DWORD> m_formats;
    std::unique_ptr<BitmapCore> m_snapshot;
    CObjPtr<RenderEvents> m_events;
    std::atomic<bool> m_windowFlag{true};
    std::atomic<int32_t> m_renderMode{0};
    CObjPtr<CVCUser> m_featured; // under m_lock
    CObjPtr<REC> m_recorder;
    std::atomic<int> m_recordingOn{0};
    std::atomic<int> m_recorderId{-1};
    SIZE m_latestSize{-1, -1};          // under m_lock
    bool m_minimized = false;           // render thread
    bool m_maximized = false;           // render thread
    // The desktop-view state (render thread).
    CObjPtr<CDesktopFrameMgr> m_frameMgr;
    SIZE m_lastDskSize{-1, -1};
    CObjPtr<CAObject> m_lastDskFrame;
    int32_t m_dskSource = 0;
    int32_t m_lastDskFormat = -1;
    // The tick of the last (re)start of the desktop frame manager (-1: none yet), and whether a
    // restart refused since was logged.
    int64_t m_dskStartTick = -1;
    bool m_dskRefusalLogged = false;
    CRenderFailureLog m_failures;
};

// The render-mode switch (SwitchRenderMode unless a test installs another; null restores it): replaces the window's engine by one of
// `mode` on the render thread, starting it from `state` (null: the manager's current call state).
using RenderModeSwitch = std::function<void(CImplRenderMgr& mgr, HWND window, int32_t mode, CVCUser* user, bool flag,
                                            CVideoCallState* state)>;
void SetRenderModeSwitch(RenderModeSwitch fn);

} // namespace RenderEngine
