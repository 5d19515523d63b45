// Test support: a task that runs a function object, on either task base (the interface tasks of the
// thread contexts and marshallers, or the processor's own tasks); an optional function runs when it goes.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/TaskGeneric.h"

#include <functional>

namespace testsupport {

template <class Base>
class CFnTaskOn : public Base {
public:
    explicit CFnTaskOn(std::function<void()> fn, std::function<void()> onDestroy = nullptr)
        : m_fn(std::move(fn)), m_onDestroy(std::move(onDestroy))
    {
    }
    ~CFnTaskOn() override
    {
        if (m_onDestroy)
            m_onDestroy();
    }
    void Execute() override
    {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
    std::function<void()> m_onDestroy;
};

using CFnTask = CFnTaskOn<CTaskGeneric>;

inline ComPtr<SYSUtils::ITaskProcessor::ITask> Task(std::function<void()> fn, std::function<void()> onDestroy = nullptr)
{
    return ComPtr<SYSUtils::ITaskProcessor::ITask>(new CFnTask(std::move(fn), std::move(onDestroy)));
}

} // namespace testsupport
