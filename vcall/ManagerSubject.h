// The subject of a per-call manager, which its observers (toolbar items, the call window) attach to.
// DetachAll starts over with a fresh subject, so that no observer of the closing window is called again.
#pragma once

#include "runtime/Observer.h"

#include <memory>

class ManagerSubject {
public:
    void Attach(CObserver* observer) { m_subject->Attach(observer); }
    void Detach(CObserver* observer) { m_subject->Detach(observer); }
    void DetachAll() { m_subject = std::make_shared<CSubject>(); }
    // Delivers a new event to the observers; it is freed afterwards unless one of them kept it. An
    // observer may call DetachAll meanwhile: the subject delivering stays alive until it is done.
    void Send(CEvtBase* event)
    {
        CObjPtr<CEvtBase> hold(event);
        const std::shared_ptr<CSubject> subject = m_subject;
        subject->Notify(event);
    }

private:
    std::shared_ptr<CSubject> m_subject = std::make_shared<CSubject>();
};
