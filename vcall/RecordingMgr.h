// The recording state of one call (running or not, the local user's own or a participant's), told to
// the recording indicators that observe it (GUI thread).
#pragma once

#include "runtime/Observer.h"
#include "vcall/ManagerSubject.h"

#include <memory>

namespace VelmoUI {

class EvtRecordingChanged : public CEvtOfType<EvtId::VelmoUI::EvtRecordingChanged> {
public:
    EvtRecordingChanged(bool recording, bool own, bool force) : Recording(recording), Own(own), Force(force) {}
    bool Recording;
    bool Own;
    bool Force; // show the balloon even when the call window is not in front
};

// Observers close the recording balloon.
class EvtRecordingViewChanged : public CEvtOfType<EvtId::VelmoUI::EvtRecordingViewChanged> {
public:
    bool Closed = true;
};

class IRecordingMgr {
public:
    virtual void Attach(CObserver* observer) = 0;
    virtual void Detach(CObserver* observer) = 0;
    // Notifies first and stores afterwards: observers asking during the event see the previous state.
    virtual void SetRecording(bool recording, bool own, bool force) = 0;
    virtual bool IsRecording() = 0;
    virtual bool IsOwnRecording() = 0;
    virtual void NotifyViewChanged() = 0;

protected:
    ~IRecordingMgr() = default;
};

class RecordingMgr : public IRecordingMgr {
public:
    RecordingMgr();
    RecordingMgr(const RecordingMgr&) = delete;
    RecordingMgr& operator=(const RecordingMgr&) = delete;

    void Attach(CObserver* observer) override;
    void Detach(CObserver* observer) override;
    void SetRecording(bool recording, bool own, bool force) override;
    bool IsRecording() override { return m_recording; }
    bool IsOwnRecording() override { return m_own; }
    void NotifyViewChanged() override;

private:
    ManagerSubject m_subject;
    bool m_recording = false;
    bool m_own = false;
    bool m_force = false;
};

} // namespace VelmoUI
