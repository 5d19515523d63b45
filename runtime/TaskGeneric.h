// Base of the task classes that run on a runtime task processor: reference counted, answering
// IUnknown and ITaskProcessor::ITask; derived classes supply Execute.
#pragma once

#include "runtime/ITaskProcessor.h"
#include "runtime/ObjBase.h"

class CTaskGeneric : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor::ITask> {
protected:
    CTaskGeneric() = default;
};
