// The render engine base: the root of a tree of render objects attached to one window, owning one
// drawing device, an application clock that stops while the engine is paused, and a 25 ms render
// timer on the render manager's thread that draws the tree whenever something in it is dirty.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/Gdi.h"
#include "render/RenderFailureLog.h"
#include "render/RenderObj.h"
#include "render/VideoCallState.h"
#include "runtime/CriticalSection.h"
#include "runtime/TimerBase.h"

#include <atomic>

class BitmapCore;
class CRecWriteLock;

namespace RenderEngine {

// Engine type codes (GetEngineType).
enum EngineType : int32_t {
    kEngine3DRoom = 1,
    kEngine2DRoom = 2,
    kEngineBar = 5,
    kEngine3DDesktopView = 6,
    kEngine2DDesktopView = 7,
    kEngineFullScreen = 9,
};

// Posted to the engine's window: a frame was drawn after a layout change or an animation step.
inline constexpr UINT WM_RENDER_LAYOUT_DRAWN = 4284;
// Posted to the engine's window: the cursor the objects under the mouse ask for changed (wParam).
inline constexpr UINT WM_RENDER_CURSOR = 4207;
// The render timer's period.
inline constexpr DWORD kRenderTickMs = 25;

// The drawing device common to the 2D and the Direct3D device.
struct IDevice : IUnknown {
    static constexpr IID kIID = MakeGuid("1828D02C-09F6-4AAF-9826-C897830D7D2B");
    // Creates (or re-creates) the drawing surface for that window and size.
    virtual bool Create(HWND window, int32_t width, int32_t height) = 0;
    virtual void SetWindow(HWND window) = 0;
    virtual HWND GetWindow() = 0;
    // The result of the device's last reset (S_OK for a device without resets).
    virtual HRESULT GetLastResult() = 0;

protected:
    ~IDevice() = default;
};

struct IRenderEngine : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("CC60006B-1569-4F69-92E4-E8ACCC803786");

    // The engine's animation clock in seconds; it stops while the engine is paused.
    struct IAppTimer : IUnknown {
        static constexpr IID kIID = MakeGuid("90903AEC-E81B-46A5-A02B-5F6D47ADFC26");
        virtual DWORD Start() = 0;
        virtual void Stop() = 0;
        virtual DWORD Reset() = 0;
        // Steps a stopped clock on.
        virtual void Advance(float seconds) = 0;
        virtual double GetAbsoluteTime() = 0;
        virtual double GetAppTime() = 0;
        // The time since the previous query.
        virtual double GetElapsedTime() = 0;

    protected:
        ~IAppTimer() = default;
    };

    using IRenderObj::GetTooltip;
    using IRenderObj::SetTooltip;

    virtual bool Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag) = 0;
    virtual void Shutdown() = 0;
    virtual void BeginFrame() = 0;
    // Shows the drawn frame in the window.
    virtual void Present() = 0;
    virtual bool IsPaused() = 0;
    // Nesting: as many resumes as pauses run the engine again.
    virtual void Pause(bool pause) = 0;
    virtual bool InitEnvironment() = 0;
    virtual void ReleaseEnvironment() = 0;
    // The render tick.
    virtual void RenderFrame() = 0;
    // True: skip this frame.
    virtual bool OnDeviceLost() = 0;
    virtual void SetSize(int32_t width, int32_t height, bool notify) = 0;
    virtual void LayoutScene(bool instant) = 0;
    // The tooltip of the object under the mouse and that object's number (-1 for none).
    virtual void SetTooltip(const std::u16string& text, int32_t index) = 0;
    virtual std::u16string GetTooltip(int32_t* index) = 0;
    virtual void GetSnapShot(BitmapCore& out) = 0;
    virtual void SetBackgroundImage(BitmapCore* picture, const std::u16string& link) = 0;
    virtual IAppTimer* GetAppTimer() = 0;
    virtual IDevice* GetDevice() = 0;
    virtual SIZE GetSize() = 0;
    virtual RECT GetClientRect() = 0;
    virtual HWND GetWindow() = 0;
    virtual CriticalSection* GetLock() = 0;
    virtual void SetFullScreen(bool fullScreen) = 0;
    virtual bool IsFullScreen() = 0;
    virtual void SetCursor(HCURSOR cursor) = 0;
    virtual HCURSOR GetCursor() = 0;
    virtual void SetDeviceLost(bool lost) = 0;
    virtual bool IsDeviceLost() = 0;
    virtual void SetBackgroundColor(COLORREF color) = 0;
    virtual COLORREF GetBackgroundColor() = 0;
    virtual void ShowBackground(BitmapCore* picture) = 0;
    virtual bool HasBackground() = 0;

protected:
    ~IRenderEngine() = default;
};

// The application clock on the tick clock (timeGetTime milliseconds).
class CImplAppTimer final : public IRenderEngine::IAppTimer {
public:
    CImplAppTimer() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override;

    DWORD Start() override;
    void Stop() override;
    DWORD Reset() override;
    // On a running clock the step is kept and taken when the clock stops.
    void Advance(float seconds) override;
    double GetAbsoluteTime() override;
    double GetAppTime() override;
    double GetElapsedTime() override;

    bool IsStopped() const { return m_stopped; }

private:
    ~CImplAppTimer() = default;
    DWORD Current() const;

    std::atomic<ULONG> m_refs{0};
    bool m_stopped = true;
    DWORD m_lastTime = 0;
    DWORD m_baseTime = 0;
    DWORD m_stopTime = 0;
    int32_t m_pendingAdvance = 0;
};

class CImplRenderEngineBase : public virtual IRenderEngine, public CImplRenderObjBase {
public:
    CImplRenderEngineBase();

    void* FindInterface(REFIID iid) override;

    virtual int32_t GetEngineType() = 0;
    // Writes the engine's full state into the recording before its first record of a stream.
    virtual void WriteRecordingHeader(CRecWriteLock& lock) = 0;

    // IRenderObj
    int GetId() override { return ++m_nextId; }
    void SetDirtyEx(bool dirty, bool recurse) override;
    bool Render(IDevice* device) override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    // The engine's own number, its recording id.
    int GetRecordingId() { return CImplRenderObjBase::GetId(); }

    // IRenderEngine
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag) override;
    void Shutdown() override { m_renderTimer.Stop(); }
    bool IsPaused() override { return !IsVisible(); }
    void Pause(bool pause) override;
    bool InitEnvironment() override;
    void ReleaseEnvironment() override;
    void RenderFrame() override;
    bool OnDeviceLost() override { return true; }
    void SetSize(int32_t width, int32_t height, bool notify) override;
    void LayoutScene(bool) override { SetDirtyEx(true, false); }
    void SetTooltip(const std::u16string& text, int32_t index) override;
    std::u16string GetTooltip(int32_t* index) override;
    void SetBackgroundImage(BitmapCore*, const std::u16string&) override {}
    IAppTimer* GetAppTimer() override { return m_appTimer.Get(); }
    IDevice* GetDevice() override { return m_device.Get(); }
    SIZE GetSize() override { return SIZE{m_width, m_height}; }
    RECT GetClientRect() override { return RECT{0, 0, m_width, m_height}; }
    HWND GetWindow() override { return m_window; }
    CriticalSection* GetLock() override { return &m_lock; }
    void SetFullScreen(bool fullScreen) override { m_fullScreen = fullScreen; }
    bool IsFullScreen() override { return m_fullScreen; }
    void SetCursor(HCURSOR cursor) override { m_cursor = cursor; }
    HCURSOR GetCursor() override { return m_cursor; }
    void SetDeviceLost(bool lost) override { m_deviceLost = lost; }
    bool IsDeviceLost() override { return m_deviceLost; }
    void SetBackgroundColor(COLORREF color) override { m_backgroundColor = color; }
    COLORREF GetBackgroundColor() override { return m_backgroundColor; }
    void ShowBackground(BitmapCore*) override {}
    bool HasBackground() override { return false; }

    // The engine lets its window go (the call is over and the window was told, or a creator made it).
    void ForgetWindow() { m_window = nullptr; }

    // Diagnostics.
    int32_t GetPauseDepth() const { return m_pauseDepth; }
    bool IsTimerArmed() { return m_renderTimer.IsArmed(); }
    float GetFps() const { return m_fps; }
    float GetAppTimeAtTick() const { return m_appTime; }
    float GetElapsedAtTick() const { return m_elapsedTime; }

protected:
    ~CImplRenderEngineBase() override;

    // Single-step mode of the derived engines.
    void SetContinuous(bool continuous) { m_continuous = continuous; }
    void RequestStep() { m_stepPending = true; }
    void SetDevice(IDevice* device) { m_device = device; }
    bool GetWindowFlag() const { return m_windowFlag; }
    // In a catch block that keeps the engine going: logs this engine, `operation` and the exception,
    // once per operation.
    void LogFailure(const char16_t* operation) noexcept { m_failures.LogCurrent(typeid(*this), operation); }

    int32_t m_width = 64;
    int32_t m_height = 64;
    // Recording state of the video-call engines: whether they write render records, the stream
    // counter seen when their header was last written, and whether it was.
    bool m_record = true;
    DWORD m_recordingStream = 0;
    bool m_headerWritten = false;

private:
    // Re-arms itself at each tick and runs the engine's tick; lives inside the engine.
    class CRenderTimer final : public SYSUtils::CTimerBase {
    public:
        explicit CRenderTimer(CImplRenderEngineBase& engine) : m_engine(engine) {}
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }

    private:
        bool OnTimer() override;
        CImplRenderEngineBase& m_engine;
    };

    void CountFrame();

    HCURSOR m_cursor;
    int32_t m_pauseDepth = 0;
    bool m_continuous = true;
    bool m_stepPending = false;
    std::atomic<int> m_nextId{0};
    COLORREF m_backgroundColor = 0;
    bool m_fullScreen = false;
    float m_appTime = 0;
    float m_elapsedTime = 0;
    float m_fps = 0;
    float m_fpsTime = 0;
    uint32_t m_fpsFrames = 0;
    HWND m_window = nullptr;
    bool m_windowFlag = false;
    bool m_deviceLost = false;
    ComPtr<IDevice> m_device;
    CriticalSection m_lock;
    int32_t m_tooltipIndex = -1;
    bool m_postLayoutMessage = false;
    ComPtr<IAppTimer> m_appTimer;
    CRenderTimer m_renderTimer{*this};
    CRenderFailureLog m_failures;
};

} // namespace RenderEngine
