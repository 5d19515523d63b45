// Small helpers of the thread tests: function-object sinks and tasks, a thread that runs a function,
// and a fixture that starts the runtime and checks that nothing is left when it stops.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/threads/Thread.h"
#include "runtime/SysUtils.h"
#include "runtime/TaskGeneric.h"
#include "runtime/ThreadCtx.h"
#include "testing/FnTask.h"
#include "testing/Raised.h"
#include "testing/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace thread_tests {

class CFnSink : public SYSUtils::IThreadCtx::IEvents {
public:
    explicit CFnSink(std::function<bool()> fn) : m_fn(std::move(fn)) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IUnknown::kIID || iid == SYSUtils::IThreadCtx::IEvents::kIID) {
            *out = static_cast<SYSUtils::IThreadCtx::IEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    bool OnSchedule() override { return m_fn(); }

protected:
    virtual ~CFnSink() = default;

private:
    std::atomic<ULONG> m_refs{0};
    std::function<bool()> m_fn;
};

inline ComPtr<SYSUtils::IThreadCtx::IEvents> Sink(std::function<bool()> fn)
{
    return ComPtr<SYSUtils::IThreadCtx::IEvents>(new CFnSink(std::move(fn)));
}

using testsupport::CFnTask;
using testsupport::Task;

using testing_threads::RunOnThread;
using testing_threads::StartThread;

// Runs `fn` on a new thread that releases its thread context before it ends.
inline void RunOnContextThread(std::function<void()> fn)
{
    RunOnThread([&] {
        fn();
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    });
}

using testsupport::Raised;
using testsupport::RaisedBy;

class RuntimeThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        SYSUtils::GetThreadCtx(&ctx);
    }
    void TearDown() override
    {
        ctx.Reset();
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }
    ComPtr<SYSUtils::IThreadCtx> ctx;
};

} // namespace thread_tests
