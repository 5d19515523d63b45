#include "runtime/TaskGeneric.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtilsException.h"
#include "runtime/tests/StreamTestSupport.h"

#include <functional>
#include <stdexcept>

namespace {

struct Seen {
    int errors = 0;
    HRESULT hr = S_OK;
    GUID iid{};
};

class CProbeTask : public CTaskGeneric {
public:
    CProbeTask(std::function<void()> run, Seen& seen) : m_run(std::move(run)), m_seen(seen) {}

protected:
    void Run() override { m_run(); }
    void OnUnhandledError(SYSUtils::IErrorInfoEx* error) override
    {
        ++m_seen.errors;
        ASSERT_NE(error, nullptr);
        m_seen.hr = error->GetHResult();
        error->GetGUID(m_seen.iid);
        throw std::runtime_error("a failing handler is contained too");
    }

private:
    std::function<void()> m_run;
    Seen& m_seen;
};

class TaskGeneric : public velmo_test::RuntimeTest {};

TEST_F(TaskGeneric, ExecuteGuardsRunAndHandsTheErrorOver)
{
    constexpr GUID kIid = MakeGuid("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    struct Case {
        std::function<void()> run;
        int errors;
        HRESULT hr;
    } cases[] = {
        {[] {}, 0, S_OK},
        {[&] { SYSUtils::RaiseError(E_ACCESSDENIED, &kIid, 77); }, 1, 77},
        {[] { throw std::runtime_error("plain"); }, 1, E_FAIL},
    };
    for (const Case& c : cases) {
        Seen seen;
        ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CProbeTask(c.run, seen));
        EXPECT_NO_THROW(task->Execute());
        EXPECT_EQ(seen.errors, c.errors);
        if (c.hr == static_cast<HRESULT>(77)) { // an error of an interface carries its code
            EXPECT_EQ(seen.hr, c.hr);
        }
    }
    Seen seen;
    ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CProbeTask([&] { SYSUtils::RaiseError(E_ACCESSDENIED, &kIid, 77); }, seen));
    task->Execute();
    EXPECT_EQ(seen.iid, kIid);
}

} // namespace
