// Base of the task classes that run on a runtime task processor: reference counted, answering
// IUnknown and ITaskProcessor::ITask. A derived class either supplies Run (its work, guarded by
// Execute, an escaping exception handed to OnUnhandledError) or replaces Execute altogether.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"

// Runs `run`; an exception that escapes it becomes an error object (null when none could be made)
// that `onError` gets and that is released afterwards. Nothing escapes, not even from `onError`.
template <class Run, class OnError>
void RunGuarded(Run&& run, OnError&& onError) noexcept
{
    try {
        run();
    } catch (...) {
        SYSUtils::IErrorInfoEx* error = ErrorInfoFromCurrentException();
        try {
            onError(error);
        } catch (...) {
        }
        if (error)
            error->Release();
    }
}

class CTaskGeneric : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor::ITask> {
public:
    // Runs Run; an exception that escapes it becomes an error object that OnUnhandledError gets and
    // that is released afterwards. Nothing escapes.
    void Execute() override
    {
        RunGuarded([this] { Run(); }, [this](SYSUtils::IErrorInfoEx* error) { OnUnhandledError(error); });
    }

protected:
    CTaskGeneric() = default;

    // The task's work.
    virtual void Run() {}
    // What to do with an error that escaped Run (the error may be null when none could be made).
    virtual void OnUnhandledError(SYSUtils::IErrorInfoEx* /*error*/) {}
};
