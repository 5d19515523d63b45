// The task marshaller: turns one task into a proxy task that any thread may execute. Executing the
// proxy runs the task at once under the target serial processor's lock when nothing is pending
// there, or queues it on that processor, so calls through the proxy never overtake queued work and
// never run alongside it. Marshalling again (or dropping the marshaller) detaches: the task does
// not run through the old proxy any more.
#pragma once

#include "runtime/ITaskProcessor.h"

namespace SYSUtils {

struct IMarshaller : IUnknown {
    static constexpr IID kIID = MakeGuid("DEE3D5D8-7691-40D8-A8EB-5B37F0B41EEC");
    // Detaches the current proxy; with a target (which must be a serial processor) makes a new one
    // for `task` (its ITask interface; none when it offers none). `alwaysQueue`: never run inline.
    virtual void Marshal(ITaskProcessor* target, IUnknown* task, bool alwaysQueue) = 0;
    // The current proxy (no reference added), or null.
    virtual ITaskProcessor::ITask* GetProxy() = 0;
};

// Creation routine of the task-marshaller record (answers IMarshaller).
void CreateTaskMarshallerObject(REFIID iid, void** out);
// A new marshaller through its class-factory record.
void CreateTaskMarshaller(IMarshaller** out);

} // namespace SYSUtils
