// The render manager: the one process-wide entry into the renderer. Every window that shows call video
// registers one render engine with it; call control, the call window and the render objects reach the
// engines only through IRenderMgr, whose operations run as queued tasks on the manager's own thread
// "RenderMgr", so that engines, their trees and their devices are only ever touched there.
#pragma once

#include "model/RecordedCallInfo.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Rect.h"
#include "render/VideoCallState.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"
#include "vcall/RenderEvents.h"

#include <string>
#include <memory>
#include <vector>

class BitmapCore;
class CVCUser;
class REC;

namespace RenderEngine {

struct IRenderEngine;
struct IUIObj;

// Call control's audio chunk as the recorder takes it: the live recording's 16-bit mono samples
// (22050 Hz) with the two values call control passes along.
struct AudioBlock {
    DWORD value1 = 0;
    DWORD value2 = 0;
    CObjPtr<CAObject> buffer;
    std::vector<int16_t> samples;
};

// The full-screen engine's controls; it answers them only when asked for IRenderMgr's IID.
struct IFullScreenControl : IUnknown {
    virtual void ShowControls(bool shown) = 0;
    virtual bool AreControlsShown() = 0;
    virtual void SetPinned(bool pinned) = 0;
    virtual bool IsPinned() = 0;
    virtual void SetSavedRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void GetSavedRect(RECT& out) = 0;
    virtual void ShowNextUser(bool value) = 0;
    virtual void ShowPrevUser(bool value) = 0;

protected:
    ~IFullScreenControl() = default;
};

struct IRenderMgr : IUnknown {
    static constexpr IID kIID = MakeGuid("8921A908-55F4-42C7-903F-AA4F1E66962B");

    // Initialises the engine for the window on the render thread and registers it; waits without a
    // limit. False for a null engine or when the engine's Init fails.
    virtual bool SetRender(IRenderEngine* engine, HWND window, bool flag) = 0;
    // Unregisters the engine's window only while this engine is the one registered (caller's thread).
    virtual bool RemoveRender(IRenderEngine* engine) = 0;
    // Unregisters the window on the render thread (waits 3000 ms at most).
    virtual bool RemoveWindowRender(HWND window) = 0;
    // The window's engine with a reference added, or null.
    virtual ComPtr<IRenderEngine> GetRender(HWND window) = 0;
    // Pauses or resumes the window's engine on the render thread (waits 10000 ms at most).
    virtual void Pause(HWND window, bool paused) = 0;
    // A copy of the window's last presented frame, owned by the manager until the next call; null
    // without an engine for the window, on failure or when the render thread does not answer in time.
    virtual BitmapCore* GetSnapShot(HWND window) = 0;
    virtual void StartRecorder() = 0;
    virtual void StopRecorder(RecordedCallInfo* out) = 0;
    // The recorder while recording, for id 0 or the recorded engine's id; else null.
    virtual REC* GetRecorder(int id) = 0;
    virtual void SetRecorderRid(int id) = 0;
    virtual int GetRecorderRid() = 0;
    // The full-screen switch lock: true when it was free and is now taken.
    virtual bool TryLock() = 0;
    virtual void Unlock() = 0;
    virtual void ShowCallUI(CVCUser* first, CVCUser* second, bool phone) = 0;
    virtual void CancelCallTo(CVCUser* user) = 0;
    virtual void DropCall(CVCUser* user) = 0;
    virtual void MinimizeUser(CVCUser* user) = 0;
    virtual void RestoreUser(CVCUser* user) = 0;
    virtual void StopSharing() = 0;
    virtual void ClientUp(CVCUser* user) = 0;
    virtual void ClientDown(int32_t rid) = 0;
    virtual void Minimize(CVCUser* user) = 0;
    virtual void Restore(CVCUser* user) = 0;
    virtual void Zoom(CVCUser* user) = 0;
    virtual void ClientStatus(CVCUser* user) = 0;
    virtual void ClientFrame(CVCUser* user) = 0;
    virtual void DskViewFrame(CAObject* frame) = 0;
    virtual void DskViewModeChange(bool on, int32_t a, int32_t b) = 0;
    virtual void LeaveSession() = 0;
    virtual void StartConnect() = 0;
    virtual void StopConnect() = 0;
    virtual void StartSkypeCall() = 0;
    virtual void StopSwitchingRenderMode() = 0;
    virtual void AddPhoneUser(CVCUser* user) = 0;
    virtual void RemovePhoneUser(bool value) = 0;
    virtual void StartRecording(bool a, bool b) = 0;
    virtual void CallAccepted(const std::u16string& a, const std::u16string& b, bool c) = 0;
    virtual void CallFailed() = 0;
    virtual void CallBusy(const std::u16string& a, const std::u16string& b) = 0;
    virtual void SwitchUser(const std::u16string& a, const std::u16string& b, CAObject* obj) = 0;
    virtual void AddUI(const UIRecord* record) = 0;
    virtual void RemoveUI(IUIObj* overlay) = 0;
    virtual void ReplaceUI(const UIRecord* record, IUIObj* old) = 0;
    virtual void CancelCall(const std::u16string& a, const std::u16string& b) = 0;
    virtual void EndOfCall() = 0;
    virtual void SwitchingToConf() = 0;
    virtual void WaitForConnection() = 0;
    virtual void StopWaiting() = 0;
    virtual void RenderModeChangeInfo(CVCUser* user, int32_t value) = 0;
    virtual void OnDskViewStream(int32_t source, CAObject* packet) = 0;
    virtual void SetRenderMode(HWND window, int32_t mode, CVCUser* user, bool flag) = 0;
    virtual void UpdateState() = 0;
    virtual void OnAudioMix(const AudioBlock* block, int32_t time, int32_t key) = 0;
    virtual void CleanFrameMgr() = 0;
    virtual void Redraw(HWND window) = 0;
    // Queued: the engine of the window shows the picture as the call's sponsor picture with its click
    // link (nothing when the window has no engine by then).
    virtual void SetSponsor(HWND window, std::shared_ptr<BitmapCore> picture, const std::u16string& link) = 0;
    virtual void SetFullScreenMode(HWND window, CVCUser* user, bool ignored, bool a, bool b) = 0;
    virtual void InitFullScreen(HWND source, HWND full, CVCUser* user) = 0;
    virtual void ShowNextUser(HWND window, bool value) = 0;
    virtual void ShowPrevUser(HWND window, bool value) = 0;
    virtual void UserChanged() = 0;
    virtual void OnSize(HWND window, int32_t type, int32_t cx, int32_t cy) = 0;
    virtual void OnMouseMove(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    virtual void OnLButtonDown(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    virtual void OnLButtonUp(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    virtual void OnLButtonDblClk(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    virtual void OnRButtonDown(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    virtual void OnRButtonUp(HWND window, UINT flags, int32_t x, int32_t y) = 0;
    // The video pixel formats call control supports (four-character codes); the manager keeps none.
    virtual void SetVideoFormats(const std::vector<DWORD>& formats) = 0;
    virtual const std::vector<DWORD>* GetVideoFormats() = 0;
    virtual CObjPtr<CVideoCallState> CreateVideoCallState() = 0;
    virtual void SetRenderEvents(RenderEvents* sink) = 0;
    virtual CObjPtr<RenderEvents> GetRenderEvents() = 0;

protected:
    ~IRenderMgr() = default;
};

// The process's render manager, made on first use; `*out` holds one reference the caller releases.
HRESULT GetRenderMgr(IRenderMgr** out);

// Whether a call recording of the render manager runs (set by StartRecorder, cleared by StopRecorder).
bool IsRecordingActive();

} // namespace RenderEngine
