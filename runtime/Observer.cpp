#include "runtime/Observer.h"

#include <algorithm>

namespace observer_detail {

// What a subject shares with its observers: the links live here, so that an observer that outlives its
// subject (or goes away on another thread) never reaches into a freed subject.
struct SubjectCore {
    struct Link {
        CObserver* observer;
        bool alive;
    };

    CriticalSection lock;
    std::vector<Link> links;   // attach order; dead links wait here while a notification runs
    LONG depth = 0;            // notifications running (re-entrant on the notifying thread)
    bool muted = false;
    bool closed = false;       // the subject is gone
    CSubject* owner = nullptr;

    // Under the lock.
    Link* FindAlive(CObserver* observer)
    {
        for (Link& l : links)
            if (l.alive && l.observer == observer)
                return &l;
        return nullptr;
    }
    // Under the lock: frees dead links unless a notification is walking the list.
    void Compact()
    {
        if (depth == 0)
            std::erase_if(links, [](const Link& l) { return !l.alive; });
    }
};

} // namespace observer_detail

using observer_detail::SubjectCore;

CSubject::CSubject() : m_core(std::make_shared<SubjectCore>())
{
    m_core->owner = this;
}

CSubject::~CSubject()
{
    CriticalSectionLock guard(m_core->lock);
    m_core->closed = true;
    m_core->owner = nullptr;
    for (SubjectCore::Link& l : m_core->links) {
        if (!l.alive)
            continue;
        l.alive = false;
        std::lock_guard<std::mutex> og(l.observer->m_lock);
        std::erase(l.observer->m_subjects, m_core);
    }
    m_core->Compact();
}

bool CSubject::Attach(CObserver* observer)
{
    if (!observer)
        return false;
    CriticalSectionLock guard(m_core->lock);
    if (m_core->FindAlive(observer))
        return false;
    m_core->links.push_back({observer, true});
    std::lock_guard<std::mutex> og(observer->m_lock);
    if (std::find(observer->m_subjects.begin(), observer->m_subjects.end(), m_core) == observer->m_subjects.end())
        observer->m_subjects.push_back(m_core);
    return true;
}

bool CSubject::Detach(CObserver* observer)
{
    if (!observer)
        return false;
    CriticalSectionLock guard(m_core->lock);
    SubjectCore::Link* link = m_core->FindAlive(observer);
    if (!link)
        return false;
    link->alive = false;
    {
        std::lock_guard<std::mutex> og(observer->m_lock);
        std::erase(observer->m_subjects, m_core);
    }
    m_core->Compact();
    return true;
}

void CSubject::Notify(CEvtBase* event)
{
    if (!event)
        return;
    CObjPtr<CEvtBase> hold(event);
    std::shared_ptr<SubjectCore> core = m_core; // the subject may go away inside an observer
    CriticalSectionLock guard(core->lock);
    if (core->muted || core->closed)
        return;
    event->m_pSubject = this;
    // An exception leaving an observer passes on to the caller; the depth goes down on the way, so
    // that the next outermost notification sweeps the links detached meanwhile.
    struct DepthScope {
        SubjectCore& core;
        explicit DepthScope(SubjectCore& c) : core(c) { ++core.depth; }
        ~DepthScope() { --core.depth; }
    };
    {
        DepthScope depth(*core);
        // Observers attached during this delivery are not called for it.
        const size_t count = core->links.size();
        for (size_t i = 0; i < count && !core->closed; ++i) {
            SubjectCore::Link l = core->links[i];
            if (!l.alive)
                continue;
            event->AddRefObj();
            l.observer->OnNotify(event);
        }
    }
    core->Compact();
}

void CSubject::SetMute(bool mute)
{
    CriticalSectionLock guard(m_core->lock);
    m_core->muted = mute;
}

bool CSubject::IsMuted() const
{
    CriticalSectionLock guard(m_core->lock);
    return m_core->muted;
}

size_t CSubject::GetObserverCount() const
{
    CriticalSectionLock guard(m_core->lock);
    return static_cast<size_t>(
        std::count_if(m_core->links.begin(), m_core->links.end(), [](const SubjectCore::Link& l) { return l.alive; }));
}

size_t CSubject::GetLinkCount() const
{
    CriticalSectionLock guard(m_core->lock);
    return m_core->links.size();
}

CriticalSection& CSubject::GetLock() { return m_core->lock; }

CObserver::~CObserver() { DetachAll(); }

void CObserver::OnNotify(CEvtBase* event)
{
    if (event)
        event->ReleaseObj();
}

void CObserver::DetachAll()
{
    // The subjects' locks are taken only after this observer's own lock is left: a subject that is
    // notifying holds its lock and may reach this observer's list (attach, detach) from inside.
    std::vector<std::shared_ptr<SubjectCore>> subjects;
    {
        std::lock_guard<std::mutex> og(m_lock);
        subjects.swap(m_subjects);
    }
    for (const std::shared_ptr<SubjectCore>& core : subjects) {
        CriticalSectionLock guard(core->lock);
        if (SubjectCore::Link* link = core->FindAlive(this))
            link->alive = false;
        core->Compact();
    }
}
