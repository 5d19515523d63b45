// The render manager's implementation: the window registry, the "RenderMgr" worker with its task
// machinery, the synchronous operations and their waits, the full-screen lock and the recorder slots.
#pragma once

#include "render/RenderEngine.h"
#include "render/RenderMgr.h"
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

    CImplRenderMgr();
    ~CImplRenderMgr();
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

    // The call operations and the GUI-thread requests: nothing yet.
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
    void AddUI(const UIRecord*) override {}
    void RemoveUI(IUIObj*) override {}
    void ReplaceUI(const UIRecord*, IUIObj*) override {}
    void CancelCall(const std::u16string&, const std::u16string&) override {}
    void EndOfCall() override {}
    void SwitchingToConf() override {}
    void WaitForConnection() override {}
    void StopWaiting() override {}
    void RenderModeChangeInfo(CVCUser*, int32_t) override {}
    void OnDskViewStream(int32_t, CAObject*) override {}
    void SetRenderMode(HWND, int32_t, CVCUser*, bool) override {}
    void UpdateState() override {}
    void OnAudioMix(const AudioBlock*, int32_t, int32_t) override {}
    void CleanFrameMgr() override {}
    void Redraw(HWND) override {}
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
    // The worker's thread id (0 before its first task).
    DWORD GetRenderThreadId();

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
    CObjPtr<REC> m_recorder;
    std::atomic<int> m_recordingOn{0};
    std::atomic<int> m_recorderId{-1};
};

} // namespace RenderEngine
