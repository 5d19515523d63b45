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

void PcmToFloat(const int16_t* in, float* out, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

int16_t FloatToPcm(float v)
{
    const float r = v > 0 ? v + 0.5f : v - 0.5f;
    if (r > 32767.0f)
        return 32767;
    if (r <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(static_cast<int>(r));
}

void FloatToPcm(const float* in, int16_t* out, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        out[i] = FloatToPcm(in[i]);
}
