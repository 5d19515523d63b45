#include "devices/FullDuplex.h"

IFullDuplex::~IFullDuplex() { SetEvents(nullptr); }

void IFullDuplex::SetEvents(IFullDuplex_Events* events)
{
    CriticalSectionLock l(m_lock);
    if (m_events.Get() != events)
        m_events = events;
}

void IFullDuplex::FireProcess(float* speaker, float* microphone)
{
    CObjPtr<IFullDuplex_Events> events;
    {
        CriticalSectionLock l(m_lock);
        events = m_events;
    }
    if (!events)
        return;
    try {
        events->Process(speaker, microphone, static_cast<int>(kFrameSamples));
    } catch (...) {
        // The handler's failure costs one frame; the engine goes on.
    }
}

