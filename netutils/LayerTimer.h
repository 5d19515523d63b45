// A layer's one-shot timer: runs the layer's timer task once after a delay, as a task queued on the
// chain's serial processor, so that firing never overlaps the chain's other work. The timer is armed
// on the calling thread's schedules and fires in a dispatch step of that thread.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/TaskMarshaller.h"
#include "runtime/ThreadContainer.h"

namespace NETUtils {

class CLayerTimer {
public:
    CLayerTimer() = default;
    ~CLayerTimer();
    CLayerTimer(const CLayerTimer&) = delete;
    CLayerTimer& operator=(const CLayerTimer&) = delete;

    // Cancels a pending run, then schedules `task` to run once after `delay` ms on `processor`
    // (0xFFFFFFFF schedules nothing).
    void Arm(SYSUtils::ITaskProcessorSerial* processor, SYSUtils::ITaskProcessor::ITask* task, DWORD delay);
    // Releases the timer guard (cancels) and unbinds the marshaller: the task does not run any more.
    void Cancel();
    // Whether a run was scheduled and not cancelled since (it may have fired already).
    bool Pending() const { return static_cast<bool>(m_guard); }

private:
    ComPtr<IUnknown> m_guard;
    ComPtr<SYSUtils::IMarshaller> m_marshaller;
};

} // namespace NETUtils
