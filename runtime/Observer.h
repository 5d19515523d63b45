// The observer pair: a subject that delivers events synchronously to the observers attached to it, and
// the observer base that detaches itself from every subject it watches when it goes away.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/EventTypes.h"
#include "runtime/ObjPtr.h"

#include <memory>
#include <mutex>
#include <vector>

class CSubject;
class CObserver;

// A reference-counted event. The subject that sends it records itself in the event.
class CEvtBase : public CAObject {
public:
    static constexpr WORD kTypeBase = EvtId::CEvtBase;

    ~CEvtBase() override = default;
    // The event's type id; every event class gives its own.
    virtual WORD GetType() const { return kTypeBase; }
    // The subject whose Notify delivered the event (null before it was sent). Valid while the subject lives.
    CSubject* GetSubject() const { return m_pSubject; }

private:
    friend class CSubject;
    CSubject* m_pSubject = nullptr;
};

// Base of an event class with a fixed type id (from EventTypes.h).
template <WORD Type>
class CEvtOfType : public CEvtBase {
public:
    static constexpr WORD kType = Type;
    WORD GetType() const override { return Type; }
};

namespace observer_detail {
struct SubjectCore;
}

// Observable base. Observers are called in attach order, on the notifying thread, under the subject's
// re-entrant lock; an observer may attach, detach (itself or others) or destroy itself while it is
// being notified.
class CSubject {
public:
    CSubject();
    virtual ~CSubject();
    CSubject(const CSubject&) = delete;
    CSubject& operator=(const CSubject&) = delete;

    // Adds the observer after those attached before; false (nothing changes) when it is attached already
    // or is null.
    bool Attach(CObserver* observer);
    // Whether the observer was attached.
    bool Detach(CObserver* observer);
    // Delivers the event to every attached observer, each with one reference of its own. An observer
    // attached during the delivery hears the next event, one detached before its turn hears nothing.
    // Notify holds a reference of the event while it runs: an event nobody else holds is freed when
    // Notify returns. Nothing is delivered while the subject is muted. An exception leaving an
    // observer ends the delivery and passes on to the caller, the lock and Notify's reference released.
    void Notify(CEvtBase* event);

    void SetMute(bool mute);
    bool IsMuted() const;
    // How many observers are attached.
    size_t GetObserverCount() const;
    // How many link records the subject holds: the attached observers and those detached while a
    // notification runs, which the outermost notification frees when it ends (diagnostics).
    size_t GetLinkCount() const;
    // The lock under which the subject notifies; holding it keeps notifications out.
    CriticalSection& GetLock();

private:
    friend class CObserver;
    std::shared_ptr<observer_detail::SubjectCore> m_core;
};

// Observer base.
class CObserver {
public:
    CObserver() = default;
    // Detaches from every subject it watches; waits for a notification of this observer that runs on
    // another thread to return first. That is too late for a derived class notified from other threads:
    // by then its own parts are gone while a notification may still be calling it. Such a class calls
    // DetachAll first in its own destructor (the most derived one), before its members go.
    virtual ~CObserver();
    CObserver(const CObserver&) = delete;
    CObserver& operator=(const CObserver&) = delete;

    // Receives one reference of the event; the base only releases it.
    virtual void OnNotify(CEvtBase* event);
    // Detaches from every subject. A link whose subject is notifying right now is freed when that
    // notification ends.
    void DetachAll();

private:
    friend class CSubject;
    std::mutex m_lock; // guards m_subjects; never held while a subject's lock is taken
    std::vector<std::shared_ptr<observer_detail::SubjectCore>> m_subjects;
};
