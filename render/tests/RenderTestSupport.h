// Shared pieces of the render tests: a render object that records what reaches it, scripted effects
// and timeouts, a counting device and a concrete engine over the engine base.
#pragma once

#include "platform/threads/Sync.h"
#include "platform/ui/FrameSlot.h"
#include "render/RenderMgrImpl.h"
#include "render/RenderEngine.h"
#include "guiutils/ShRsrc.h"
#include "runtime/SysUtilsException.h"
#include "runtime/ThreadCtx.h"
#include "testing/FnTask.h"
#include "testing/GoldenPicture.h"
#include "testing/RunTool.h"
#include "vcall/RecWriteLock.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace render_test {

// The shared skin pictures, loaded at a test's first ask and held until that test ends (GuiEnv.cpp
// lets them go): a later test that installs another skin then loads that one, not what an earlier
// test left loaded.
const CObjPtr<ShRsrc>& TestSkinPictures();
inline const ShRsrcImage* Skin(UINT png) { return TestSkinPictures()->GetPicture(png); }

// The drawn picture against the kept render/tests/res/<name>.png (testing/GoldenPicture.h).
inline void ExpectLikeKeptPicture(const QImage& drawn, const std::string& name)
{
    testsupport::ExpectLikeKeptPicture(drawn, "render/tests/res", "render/tests-out", name);
}

using namespace RenderEngine;

// How many pixels of `image` inside `area` answer `test`.
template <class Test>
int CountPixels(const QImage& image, const QRect& area, Test&& test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Runs `fn` on the manager's render thread after everything queued before, and waits for it. The
// task works on the caller's frame (`fn`, what it captures, the flag and the event), so the helper
// returns only once the task is gone, run or dropped unrun by a stopping thread: a render thread that
// takes over 20 s fails the test and the wait goes on (a thread that never gets to the task ends at the
// test's time limit).
inline void RunOnRenderThread(CImplRenderMgr* impl, const std::function<void()>& fn)
{
    HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool ran = false;
    impl->Push(testsupport::Task([&] {
                   fn();
                   ran = true;
               },
                                 [&] { SetEvent(gone); })
                   .Get());
    if (WaitForSingleObject(gone, 20000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the render thread did not run the task within 20 s";
        WaitForSingleObject(gone, INFINITE);
    }
    CloseHandle(gone);
    EXPECT_TRUE(ran) << "the render thread dropped the task unrun";
}

// Ends the test thread's use of its thread context (the schedules of timers and waits made on it), so
// that a test run alone leaves nothing of it behind.
inline void ReleaseTestThreadContext()
{
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->ReleaseThread();
}

// A render object that notes its calls into a shared journal.
class TestObj : public CImplRenderObjBase {
public:
    explicit TestObj(const std::u16string& name, std::vector<std::string>* journal = nullptr)
        : CImplRenderObjBase(name), m_journal(journal)
    {
    }
    bool Render(IDevice*) override
    {
        Note("render");
        if (throwInRender)
            SYSUtils::RaiseHResult(E_FAIL);
        return true;
    }
    bool InitDeviceObjects(IDevice* device) override
    {
        Note("init");
        return failInit ? false : CImplRenderObjBase::InitDeviceObjects(device);
    }
    bool DeleteDeviceObjects(IDevice* device) override
    {
        Note("delete");
        return CImplRenderObjBase::DeleteDeviceObjects(device);
    }
    bool OnLButtonDown(UINT flags, int x, int y) override
    {
        Note("down");
        if (handles)
            return false;
        return CImplRenderObjBase::OnLButtonDown(flags, x, y);
    }
    bool OnMouseMove(UINT flags, int x, int y) override
    {
        Note("move");
        if (cursor && GetEngine())
            GetEngine()->SetCursor(cursor);
        return CImplRenderObjBase::OnMouseMove(flags, x, y);
    }
    void Note(const char* what)
    {
        if (!m_journal)
            return;
        const std::u16string name = GetName();
        m_journal->push_back(std::string(what) + ":" + std::string(name.begin(), name.end()));
    }

    bool throwInRender = false;
    bool failInit = false;
    bool handles = false;
    HCURSOR cursor = nullptr;

private:
    std::vector<std::string>* m_journal;
};

inline ComPtr<TestObj> MakeObj(const std::u16string& name, std::vector<std::string>* journal = nullptr)
{
    return ComPtr<TestObj>(new TestObj(name, journal));
}

// A UI action that counts its runs, notes the owner it ran with and, given a journal, appends its
// name to it at each run.
class CountingAction final : public IRenderObj::IUIAction {
public:
    explicit CountingAction(std::vector<char>* journal = nullptr, char name = 0) : m_journal(journal), m_name(name) {}
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    void Execute() override
    {
        ++runs;
        ranWithOwner = m_owner;
        if (m_journal)
            m_journal->push_back(m_name);
    }
    void SetOwner(IRenderObj* owner) override { m_owner = owner; }
    IRenderObj* GetOwner() override { return m_owner; }

    int runs = 0;
    IRenderObj* ranWithOwner = nullptr;

private:
    ~CountingAction() = default;
    std::atomic<ULONG> m_refs{0};
    IRenderObj* m_owner = nullptr;
    std::vector<char>* m_journal;
    char m_name;
};

// `Base` (an engine or a render object) answering the full-screen controls for the render manager's
// IID, as the full-screen engine does; it keeps what it is told.
template <class Base>
class WithFullScreenControls : public Base, public IFullScreenControl {
public:
    using Base::Base;
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IRenderMgr::kIID) {
            *out = static_cast<IFullScreenControl*>(this);
            AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    void ShowControls(bool shown) override { controls = shown; }
    bool AreControlsShown() override { return controls; }
    void SetPinned(bool value) override { pinned = value; }
    bool IsPinned() override { return pinned; }
    void SetSavedRect(int32_t, int32_t, int32_t, int32_t) override {}
    void GetSavedRect(RECT&) override {}
    void ShowNextUser(bool) override {}
    void ShowPrevUser(bool) override {}

    bool controls = false;
    bool pinned = false;
};

// An effect that finishes after `steps` steps (0: runs until finished).
class TestEffect : public IRenderObj::ITimeout {
public:
    explicit TestEffect(int steps = 0) : m_left(steps) {}
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    void Step(float elapsed) override
    {
        ++steps;
        stepped += elapsed;
        if (m_left > 0 && --m_left == 0)
            finished = true;
    }
    void Finish() override
    {
        ++finishes;
        finished = true;
    }
    bool IsFinished() override { return finished; }
    void SetTarget(IRenderObj* target) override { m_target = target; }
    IRenderObj* GetTarget() override { return m_target; }
    void SetHandle(int handle) override { m_handle = handle; }
    int GetHandle() override { return m_handle; }

    int steps = 0;
    float stepped = 0;
    int finishes = 0;
    bool finished = false;

private:
    virtual ~TestEffect() = default;
    std::atomic<ULONG> m_refs{0};
    int m_left;
    IRenderObj* m_target = nullptr;
    int m_handle = 0;
};

// A device that counts its creations.
class CountingDevice : public IDevice {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    bool Create(HWND window, int32_t width, int32_t height) override
    {
        ++creates;
        m_window = window;
        lastWidth = width;
        lastHeight = height;
        return true;
    }
    void SetWindow(HWND window) override { m_window = window; }
    HWND GetWindow() override { return m_window; }
    HRESULT GetLastResult() override { return S_OK; }

    std::atomic<int> creates{0};
    int lastWidth = 0, lastHeight = 0;

private:
    virtual ~CountingDevice() = default;
    std::atomic<ULONG> m_refs{0};
    HWND m_window = nullptr;
};

// A concrete engine: its device is (re)created by InitEnvironment; Present hands a picture of the
// engine's size, filled with its background colour, to the window's last-frame slot.
class TestEngine : public CImplRenderEngineBase {
public:
    TestEngine() { SetDevice(device.Get()); }

    int32_t GetEngineType() override { return kEngine2DRoom; }
    void WriteRecordingHeader(CRecWriteLock& lock) override
    {
        ++headers;
        if (lock.BeginRecord(0x85)) {
            lock.WriteInt32(static_cast<DWORD>(GetRecordingId()));
            lock.WriteInt32(static_cast<DWORD>(GetEngineType()));
        }
    }
    void BeginFrame() override {}
    void Present() override
    {
        ++presents;
        QImage frame(m_width, m_height, QImage::Format_RGB32);
        frame.fill(QColor(GetRValue(GetBackgroundColor()), GetGValue(GetBackgroundColor()), GetBValue(GetBackgroundColor())));
        win::ui::PresentFrame(GetWindow(), frame);
    }
    void GetSnapShot(BitmapCore&) override {}
    bool InitEnvironment() override
    {
        ++initEnvironments;
        device->Create(GetWindow(), m_width, m_height);
        return failInit ? false : CImplRenderEngineBase::InitEnvironment();
    }
    void ReleaseEnvironment() override
    {
        ++releaseEnvironments;
        CImplRenderEngineBase::ReleaseEnvironment();
    }
    bool Render(IDevice* d) override
    {
        ++renders;
        if (failRender)
            return false;
        return CImplRenderEngineBase::Render(d);
    }
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool flag) override
    {
        ++inits;
        initState = state;
        if (failInitCall)
            return false;
        return CImplRenderEngineBase::Init(window, state, flag);
    }
    void Shutdown() override
    {
        ++shutdowns;
        CImplRenderEngineBase::Shutdown();
    }
    void Pause(bool pause) override
    {
        ++pauses;
        CImplRenderEngineBase::Pause(pause);
    }
    void SetSize(int32_t width, int32_t height, bool notify) override
    {
        ++sizes;
        CImplRenderEngineBase::SetSize(width, height, notify);
    }
    using CImplRenderEngineBase::RequestStep;
    using CImplRenderEngineBase::SetContinuous;

    ComPtr<CountingDevice> device{new CountingDevice};
    std::atomic<int> initEnvironments{0}, releaseEnvironments{0}, presents{0}, renders{0}, headers{0}, inits{0},
        shutdowns{0}, pauses{0}, sizes{0};
    bool failInit = false;
    bool failRender = false;
    bool failInitCall = false;
    CObjPtr<CVideoCallState> initState;
};

// An in-memory recording access.
struct MemoryStream : IRecOutputStream {
    std::vector<BYTE> bytes;
    void Write(const BYTE* data, DWORD size) override { bytes.insert(bytes.end(), data, data + size); }
    DWORD GetStreamPosition() override { return static_cast<DWORD>(bytes.size()); }
};

struct MemoryRecording : IRecordingAccess {
    std::recursive_mutex lock;
    MemoryStream data, index;
    bool recording = true;
    DWORD rid = 0;
    int32_t level = 0;
    void Enter() override { lock.lock(); }
    void Leave() override { lock.unlock(); }
    IRecOutputStream* DataStream() override { return recording ? &data : nullptr; }
    IRecOutputStream* IndexStream() override { return recording ? &index : nullptr; }
    DWORD UserKey(const CVCUser* user) override { return user ? 0x0A0B0C00 + static_cast<DWORD>(keys++) : 0; }
    DWORD GetRecorderRid() override { return rid; }
    int32_t GetInvalidateLevel() override { return level; }
    void SetInvalidateLevel(int32_t l) override { level = l; }
    int keys = 1;
};

inline std::vector<BYTE> FromHex(const std::string& text)
{
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.push_back(static_cast<BYTE>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string out;
    char buf[4];
    for (BYTE b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

} // namespace render_test
