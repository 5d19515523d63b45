// Shared helpers of the service tests: a GUI loop that records what the queue asks of it, task classes
// that run a function, and a fixture that runs every test on both GUI loops with a virtual clock, a
// registry of its own and the worker runtime started.
#pragma once

#include "netutils/LayerTls.h"
#include "netutils/NetUtils.h"
#include "platform/net/HostLookup.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/GuiTaskQueue.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/TaskEx.h"
#include "services/WorkerRuntime.h"
#include "testing/EnvGuard.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace services_tests {

// The program's text as UTF-8, for expectations and messages.
inline std::string Narrow(std::u16string_view s) { return win::Utf16ToUtf8(s); }

using win::ui::GuiLoopKind;
using win::ui::IGuiLoop;
using win::ui::WakeId;

// Bound on every loop run, so that a broken hand-off fails instead of hanging.
constexpr DWORD kLimit = 20000;

// Passes everything to a real loop and keeps count of wakes and timer calls.
class RecordingLoop : public IGuiLoop {
public:
    explicit RecordingLoop(IGuiLoop& inner) : m_inner(inner) {}

    struct TimerCall {
        WakeId target;
        UINT_PTR id;
        UINT elapse;
    };

    WakeId CreateWakeTarget(const WCHAR* className, UINT message, WakeHandler onWake) override
    {
        lastMessage = message;
        return m_inner.CreateWakeTarget(className, message, std::move(onWake));
    }
    void DestroyWakeTarget(WakeId target) override { m_inner.DestroyWakeTarget(target); }
    bool PostWake(WakeId target) override
    {
        if (failWakes)
            return false;
        ++wakes;
        return m_inner.PostWake(target);
    }
    UINT_PTR SetTimer(WakeId target, UINT_PTR id, UINT elapse, TimerHandler onTimer) override
    {
        setTimers.push_back({target, id, elapse});
        const UINT_PTR r = m_inner.SetTimer(target, id, elapse, std::move(onTimer));
        if (r)
            armed.insert({target, r});
        return r;
    }
    bool KillTimer(WakeId target, UINT_PTR id) override
    {
        killTimers.push_back({target, id, 0});
        armed.erase({target, id});
        return m_inner.KillTimer(target, id);
    }
    void SetIdleHandler(IdleHandler onIdle) override { m_inner.SetIdleHandler(std::move(onIdle)); }
    win::ui::WatchId WatchFd(int fd, FdHandler onReady) override { return m_inner.WatchFd(fd, std::move(onReady)); }
    void UnwatchFd(win::ui::WatchId watch) override { m_inner.UnwatchFd(watch); }
    void SetMessageFilter(MessageFilter filter) override { m_inner.SetMessageFilter(std::move(filter)); }
    bool IsGuiThread() const override { return m_inner.IsGuiThread(); }
    bool RunUntil(const std::function<bool()>& done, DWORD limit = INFINITE) override
    {
        return m_inner.RunUntil(done, limit);
    }

    std::atomic<int> wakes{0};
    std::atomic<bool> failWakes{false};
    UINT lastMessage = 0;
    std::vector<TimerCall> setTimers;
    std::vector<TimerCall> killTimers;
    std::set<std::pair<WakeId, UINT_PTR>> armed;

private:
    IGuiLoop& m_inner;
};

// A GUI task that runs a function; it may handle its own errors and report its end.
class FnTask : public CTaskGui {
public:
    explicit FnTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
    FnTask(std::function<void()> fn, std::function<void(SYSUtils::IErrorInfoEx*)> onError)
        : m_fn(std::move(fn)), m_onError(std::move(onError))
    {
    }
    ~FnTask() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void Execute() override { m_fn(); }
    void OnUnhandledError(SYSUtils::IErrorInfoEx* error) override
    {
        if (m_onError)
            m_onError(error);
        else
            CTaskGui::OnUnhandledError(error);
    }

    std::atomic<bool>* destroyed = nullptr;

private:
    std::function<void()> m_fn;
    std::function<void(SYSUtils::IErrorInfoEx*)> m_onError;
};

inline ComPtr<CTaskGui> MakeTask(std::function<void()> fn) { return ComPtr<CTaskGui>(new FnTask(std::move(fn))); }

// A worker task that runs a function with the requester's context.
class FnTaskEx : public CTaskEx {
public:
    explicit FnTaskEx(std::function<void(IUnknown*)> fn) : m_fn(std::move(fn)) {}
    void Run(IUnknown* context) override { m_fn(context); }
    // Stores `object` in the worker's map under the owner's key: the requester's worker context.
    void StoreContext(IUnknown* object) { WorkerObjectMap()->Set(GetOwner()->GetKey(), object); }

private:
    std::function<void(IUnknown*)> m_fn;
};

// A worker-side context that says when it goes and whether it survives a soft abort.
class TestContext : public CUnknownGeneric, public IWorkerCtxSoftAbort {
public:
    TestContext(std::atomic<bool>& gone, int keep) : m_gone(gone), m_keep(keep) {}
    ~TestContext() override { m_gone = true; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IWorkerCtxSoftAbort::kIID && m_keep >= 0) {
            *out = static_cast<IWorkerCtxSoftAbort*>(this);
            AddRef();
            return S_OK;
        }
        return CUnknownGeneric::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return CUnknownGeneric::AddRef(); }
    ULONG Release() override { return CUnknownGeneric::Release(); }
    bool KeepOnSoftAbort() override { return m_keep > 0; }

private:
    std::atomic<bool>& m_gone;
    int m_keep; // -1: does not answer the interface; 0: dropped; 1: kept
};

// Every test runs on both loops, with a private registry and the worker runtime and GUI task queue
// started on the recording loop with a virtual clock.
class ServicesTest : public ::testing::TestWithParam<GuiLoopKind> {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", folder.Path() + "/config");
        env.Set("XDG_DATA_HOME", folder.Path() + "/data");
        savedMode = CRegSettings::GetIniModeFlag();
        CRegSettings::SetIniModeFlag(0);
        if (GetParam() == win::ui::GuiLoopKind::Qt)
            win::ui::QtLoop::EnsureApplication();
        inner = win::ui::MakeGuiLoop(GetParam());
        loop = std::make_unique<RecordingLoop>(*inner);
        win::ui::SetProcessGuiLoop(loop.get());
        InitWorkerRuntime(*loop, [this] { return now.load(); });
        queue = GuiTaskQueue::Instance();
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override
    {
        DestroyGuiTaskQueue();
        DestroyWorkerRuntime();
        // The exit order of the program: nothing of the runtime may be left alive.
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        EXPECT_EQ(SysUtilsUninitialize(), 0);
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
        inner.reset();
        CRegSettings::SetIniModeFlag(savedMode);
    }

    bool Run(const std::function<bool()>& done, DWORD limit = kLimit) { return loop->RunUntil(done, limit); }

    // Waits until the shared worker has run everything queued on it so far: a last worker task posts a
    // GUI task, and the loop runs until that one ran.
    void WorkerBarrier()
    {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        NetUsage none; // no token: the barrier has no owner
        ComPtr<CTaskEx> barrier(new FnTaskEx([reached](IUnknown*) {
            ComPtr<CTaskGui> ping(new FnTask([reached] { *reached = true; }));
            PostGuiTask(ping);
        }));
        barrier->PostToWorker(none);
        ASSERT_TRUE(Run([&] { return reached->load(); }));
    }

    static void SetDumpErrors(DWORD value)
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings\\General", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteDword(u"Dump Errors", value));
    }

    testsupport::TempFolder folder;
    testsupport::EnvGuard env;
    LONG savedMode = -1;
    std::atomic<DWORD> now{1000};
    std::unique_ptr<IGuiLoop> inner;
    std::unique_ptr<RecordingLoop> loop;
    GuiTaskQueue* queue = nullptr;
};

// Tests of requests through the HTTP engine: no proxy from the environment or the settings, the
// requesters' usages aborted and the engine's connections closed before the runtime goes.
class WebEngineTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        env.Unset("http_proxy");
        env.Unset("https_proxy");
        env.Unset("HTTP_PROXY");
        env.Unset("HTTPS_PROXY");
        WriteConn(u"ProxyType", 3);
    }
    void TearDown() override
    {
        for (auto& u : usages)
            u->Abort();
        WorkerBarrier();
        usages.clear();
        // The engine lets its connections go; their sockets close on the worker, which runs their
        // last completions here (bounded), so that nothing of the network library outlives the test.
        NetUsage none;
        ComPtr<CTaskEx> drop(new FnTaskEx([](IUnknown*) {
            CHttpEng::Get()->DropPoolers();
            ComPtr<SYSUtils::IThreadCtx> ctx;
            SYSUtils::GetThreadCtx(&ctx);
            ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> tick;
            ctx->CreateScheduleTimer(&tick);
            for (int i = 0; i < 500 && NETUtils::NetEngUseCount().load() > 0; ++i) {
                tick->Set(10);
                tick->Wait();
            }
        }));
        drop->PostToWorker(none);
        WorkerBarrier();
        winsock::JoinLookupThread();
        ServicesTest::TearDown();
    }

    static void WriteConn(const WCHAR* name, DWORD value)
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteDword(name, value));
    }
    static void WriteConnText(const WCHAR* name, std::u16string_view value)
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteString(name, value));
    }
    // The "Conn" group names a proxy on loopback (the password is stored enciphered by Save).
    static void UseProxy(uint16_t port, int32_t type, const std::u16string& user = {},
                         const std::u16string& password = {})
    {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        conn.ProxyType = type;
        conn.Proxy.Host = u"127.0.0.1";
        conn.Proxy.Port = port;
        conn.ProxyUser = user;
        conn.ProxyPassword = password;
        ASSERT_TRUE(conn.Save());
    }

    // The four endpoints on 127.0.0.1 to 127.0.0.4, with TLS certificates of the test authority for
    // the name "localhost".
    static void UseLoopbackEndpoints(const std::string& caFile)
    {
        WriteConnText(u"WebApi", u"127.0.0.1");
        WriteConnText(u"WebStats", u"127.0.0.2");
        WriteConnText(u"WebCdr", u"127.0.0.3");
        WriteConnText(u"WebGraph", u"127.0.0.4");
        WriteConnText(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(caFile));
        WriteConnText(CHttpEng::kTlsNamePatternSetting, u"localhost");
    }

    NetUsage& NewUsage()
    {
        usages.push_back(std::make_unique<NetUsage>());
        return *usages.back();
    }

    std::vector<std::unique_ptr<NetUsage>> usages;
};

// The service's endpoints have fixed ports (443, and 80 for WebGraph): a test that needs them runs
// again in a network namespace of its own, where its servers may own those ports on loopback.
using testsupport::RerunInOwnNetworkNamespace;

inline std::string LoopName(const ::testing::TestParamInfo<GuiLoopKind>& info)
{
    return win::ui::GuiLoopKindName(info.param);
}

#define INSTANTIATE_ON_BOTH_LOOPS(Suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(Loops, Suite, ::testing::Values(GuiLoopKind::Headless, GuiLoopKind::Qt),           \
                             services_tests::LoopName)

} // namespace services_tests
