#include "vcall/RecordingMgr.h"

namespace VelmoUI {

RecordingMgr::RecordingMgr() = default;

void RecordingMgr::Attach(CObserver* observer) { m_subject.Attach(observer); }

void RecordingMgr::Detach(CObserver* observer) { m_subject.Detach(observer); }

void RecordingMgr::SetRecording(bool recording, bool own, bool force)
{
    m_subject.Send(new EvtRecordingChanged(recording, own, force));
    m_recording = recording;
    m_own = own;
    m_force = force;
}

void RecordingMgr::NotifyViewChanged() { m_subject.Send(new EvtRecordingViewChanged); }

} // namespace VelmoUI
