// Helpers of the socket tests: a fixture that starts the library and checks that nothing is left,
// a waiter that runs the thread's context until a condition holds, recording event sinks, tokens
// that report their release, and socat peers on free loopback ports.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Marshallers.h"
#include "netutils/NetEng.h"
#include "netutils/NetUtils.h"
#include "platform/net/WinSock.h"
#include "runtime/ThreadCtx.h"
#include "testing/Raised.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace net_tests {

// Hang guard of every wait; no result depends on it.
using testsupport::kWaitLimitMs;

inline DWORD Loopback() { return htonl(INADDR_LOOPBACK); }

using testsupport::Raised;
using testsupport::RaisedBy;

// Reference counting of the small test objects.
template <class... Ifaces>
class CTestObj : public Ifaces... {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        void* p = nullptr;
        if (iid == IUnknown::kIID)
            p = static_cast<First*>(this);
        ((p == nullptr && iid == Ifaces::kIID ? (p = static_cast<Ifaces*>(this), 0) : 0), ...);
        FindMore(iid, p);
        *out = p;
        if (!p)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    using First = std::tuple_element_t<0, std::tuple<Ifaces...>>;
    virtual ~CTestObj() = default;
    virtual void FindMore(REFIID, void*&) {}

private:
    std::atomic<ULONG> m_refs{0};
};

// Runs the calling thread's context until a condition holds. Event sinks call Check after each
// event; the wait ends once the condition is true (or the hang guard fires: the wait then fails).
// Test peers that record what a stack sends call Poke, which checks the thread's current waiter.
class Waiter {
public:
    Waiter() : m_outer(Current())
    {
        Current() = this;
        SYSUtils::GetThreadCtx(&m_ctx);
        m_ctx->CreateScheduleManual(&m_done);
        m_done->SetEvents(Sink([] { return false; }));
        m_ctx->CreateScheduleTimer(&m_limit);
        m_limit->SetEvents(Sink([] { return false; }));
    }
    ~Waiter()
    {
        Current() = m_outer;
        m_done.Reset();
        m_limit.Reset();
    }

    // True once `cond` holds; false when the hang guard fired first.
    bool Until(std::function<bool()> cond)
    {
        if (cond())
            return true;
        m_cond = std::move(cond);
        m_done->Signal(false);
        m_limit->Set(kWaitLimitMs);
        const bool ok = m_done->Wait();
        m_limit->Set(INFINITE);
        m_done->Signal(false);
        m_cond = nullptr;
        return ok;
    }
    void Check()
    {
        if (m_cond && m_cond())
            m_done->Signal(true);
    }
    static void Poke()
    {
        if (Waiter* w = Current())
            w->Check();
    }
    SYSUtils::IThreadCtx* Ctx() const { return m_ctx; }
    // Runs what is ready now until `cond` holds (for work that is queued already, such as the
    // completions of operations aborted by a close).
    bool Drain(const std::function<bool()>& cond)
    {
        for (int i = 0; i < 1000 && !cond(); ++i)
            m_ctx->RunSchedules();
        return cond();
    }

    // A schedule sink running `fn`.
    static ComPtr<SYSUtils::IThreadCtx::IEvents> Sink(std::function<bool()> fn);

private:
    static Waiter*& Current()
    {
        static thread_local Waiter* current = nullptr;
        return current;
    }

    Waiter* m_outer;
    ComPtr<SYSUtils::IThreadCtx> m_ctx;
    ComPtr<SYSUtils::IThreadCtx::IScheduleManual> m_done;
    ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> m_limit;
    std::function<bool()> m_cond;
};

class CScheduleSink : public CTestObj<SYSUtils::IThreadCtx::IEvents> {
public:
    explicit CScheduleSink(std::function<bool()> fn) : m_fn(std::move(fn)) {}
    bool OnSchedule() override { return m_fn(); }

private:
    std::function<bool()> m_fn;
};

inline ComPtr<SYSUtils::IThreadCtx::IEvents> Waiter::Sink(std::function<bool()> fn)
{
    return ComPtr<SYSUtils::IThreadCtx::IEvents>(new CScheduleSink(std::move(fn)));
}

// A token that counts its releases into `released` when it goes.
class CToken : public CTestObj<IUnknown> {
public:
    CToken(int* released, Waiter* waiter) : m_released(released), m_waiter(waiter) {}
    ~CToken() override
    {
        ++*m_released;
        if (m_waiter)
            m_waiter->Check();
    }

private:
    int* m_released;
    Waiter* m_waiter;
};

// A runtime buffer of `size` bytes as a transfer record.
inline NETUtils::CIoBufBase NewRecord(DWORD size)
{
    NETUtils::CIoBufBase r;
    NETUtils::BufferFactory()->CreateBuffer(size, r.buffer);
    return r;
}

// The bytes an event's record says were transferred on it.
inline std::string TransferredBytes(const NETUtils::CIoBufBase* r)
{
    return std::string(reinterpret_cast<const char*>(r->buffer.Data()) - r->transferred, r->transferred);
}

// Records what a stream socket reports.
class CStreamEvents : public CTestObj<NETUtils::INetSocketStream::IEvents> {
public:
    explicit CStreamEvents(Waiter* waiter) : m_waiter(waiter) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(error ? error->GetHResult() : S_OK);
        m_waiter->Check();
    }
    void OnNetStreamState(DWORD state) override
    {
        states.push_back(state);
        m_waiter->Check();
    }
    void OnNetStreamRcv(const NETUtils::CIoBufBase* record, IUnknown* token) override
    {
        ++receives;
        received += TransferredBytes(record);
        if (onReceive)
            onReceive(record, token);
        m_waiter->Check();
    }
    void OnNetStreamSnd(const NETUtils::CIoBufBase* record, IUnknown* token) override
    {
        sent += record->transferred;
        m_waiter->Check();
    }

    std::vector<HRESULT> errors;
    std::vector<DWORD> states;
    int receives = 0;
    std::string received;
    size_t sent = 0;
    std::function<void(const NETUtils::CIoBufBase*, IUnknown*)> onReceive;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<NETUtils::INetSocketStream::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

// Starts the library for a test and checks at the end that every object is gone.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override { NetUtilsInitialize(); }
    void TearDown() override
    {
        waiter.reset();
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }

    // A peer run by socat on a free loopback port: `first` is socat's first address with "%PORT%"
    // replaced by the port. Returns once socat has bound the port (TCP: and accepts connections).
    uint16_t StartSocat(testsupport::ServerProcess& server, std::string first, const std::string& second,
                        testsupport::Transport transport = testsupport::Transport::Tcp)
    {
        const uint16_t port = testsupport::PickFreeLoopbackPort(transport);
        EXPECT_NE(port, 0);
        first.replace(first.find("%PORT%"), 6, std::to_string(port));
        std::string error;
        EXPECT_TRUE(server.Start({"socat", first, second}, "", "", &error)) << error;
        EXPECT_TRUE(server.WaitBound(port, transport));
        return port;
    }

    std::unique_ptr<Waiter> waiter = std::make_unique<Waiter>();
};

} // namespace net_tests
