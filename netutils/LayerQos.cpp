#include "netutils/LayerQos.h"

#include "platform/threads/Tick.h"

#include <algorithm>

namespace NETUtils {

void* CImplLayerQos::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerQos::kIID || iid == ILayerSimple::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerQos*>(this);
    return nullptr;
}

void CImplLayerQos::CTimer::Execute()
{
    ComPtr<CImplLayerQos> hold(m_owner);
    m_owner->EndOfPeriod();
}

void CImplLayerQos::Reset()
{
    m_timer.Cancel();
    m_cut = false;
}

void CImplLayerQos::Start()
{
    m_sent = 0;
    m_lastActivity.store(GetTickCount(), std::memory_order_relaxed);
    if (ComPtr<ILayerSimple::IEvents> events = m_events)
        events->OnTunnelState(StateOpen); // no handshake: open at once
}

void CImplLayerQos::ShutdownSend()
{
    if (m_lower)
        m_lower->ShutdownSend();
}

DWORD CImplLayerQos::Send(const SYSUtils::BufferRef* data)
{
    if (!data || !m_lower)
        return 0;
    const DWORD length = data->Length();
    const DWORD now = GetTickCount();
    // A period that is over but whose timer task has not run yet ends now.
    if (m_budget != 0 && m_timer.Pending() && now - m_periodStart >= m_period)
        EndOfPeriod();

    DWORD allowed = length;
    if (m_budget != 0)
        allowed = std::min(length, m_sent >= m_budget ? 0 : m_budget - m_sent);
    DWORD taken = 0;
    if (allowed == length) {
        taken = m_lower->Send(data);
    } else if (allowed != 0) {
        const SYSUtils::BufferRef part = data->Slice(0, allowed);
        taken = m_lower->Send(&part);
    }

    if (m_budget != 0 && taken > 0) {
        if (m_sent == 0) {
            // The first bytes of a period start it.
            m_periodStart = now;
            m_timer.Arm(m_events ? m_events->GetProcessor() : nullptr, &m_timerTask, m_period);
        }
        m_sent += taken;
    }
    if (taken > 0)
        m_lastActivity.store(now, std::memory_order_relaxed);
    if (taken != length)
        m_cut = true;
    return taken;
}

void CImplLayerQos::SetEvents(ILayerSimple::IEvents* events)
{
    m_events = events;
    m_lower = events ? events->GetLower() : nullptr;
}

void CImplLayerQos::OnLowerData(const SYSUtils::BufferRef* data)
{
    if (data && data->Length() != 0)
        m_lastActivity.store(GetTickCount(), std::memory_order_relaxed);
    if (ComPtr<ILayerSimple::IEvents> events = m_events)
        events->OnTunnelDataIn(data);
}

void CImplLayerQos::EndOfPeriod()
{
    m_timer.Cancel();
    m_sent = 0;
    if (m_cut) {
        m_cut = false;
        // Lets the chain report that sending is possible again and drain its queue.
        if (ComPtr<ILayerSimple::IEvents> events = m_events)
            events->OnTunnelState(StateOpen);
    }
}

void CreateLayerQosObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplLayerQos>(iid, out); }

void CreateLayerQos(ILayerQos** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerQos, CreateLayerQosObject, out);
}

} // namespace NETUtils
