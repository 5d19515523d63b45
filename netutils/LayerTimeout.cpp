#include "netutils/LayerTimeout.h"

namespace NETUtils {

void* CImplLayerTimeoutConnect::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerTimeout::kIID || iid == ILayerEx::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerTimeout*>(this);
    return nullptr;
}

void CImplLayerTimeoutConnect::Close()
{
    if (m_events)
        m_events->AttachLower(false);
    m_timer.Cancel();
    if (m_lower)
        m_lower->Close();
}

void CImplLayerTimeoutConnect::Connect()
{
    if (m_timeout != 0xFFFFFFFF)
        m_timer.Arm(m_events ? m_events->GetProcessor() : nullptr, &m_timerTask, m_timeout);
    else
        m_timer.Cancel();
    if (m_events)
        m_events->AttachLower(true);
    if (m_lower)
        m_lower->Connect();
}

void CImplLayerTimeoutConnect::ShutdownReceive()
{
    if (m_lower)
        m_lower->ShutdownReceive();
}

void CImplLayerTimeoutConnect::ShutdownSend()
{
    if (m_lower)
        m_lower->ShutdownSend();
}

DWORD CImplLayerTimeoutConnect::Send(const SYSUtils::BufferRef* data) { return m_lower ? m_lower->Send(data) : 0; }

void CImplLayerTimeoutConnect::SetEvents(ILayerEx::IEvents* events)
{
    m_events = events;
    m_lower = events ? events->GetLower() : nullptr;
}

void CImplLayerTimeoutConnect::OnLowerState(DWORD state)
{
    if (state & StateConnected)
        m_timer.Cancel(); // connected in time: transparent from now on
    if (ComPtr<ILayerEx::IEvents> events = m_events)
        events->OnTunnelState(state);
}

void CImplLayerTimeoutConnect::OnLowerData(const SYSUtils::BufferRef* data)
{
    if (ComPtr<ILayerEx::IEvents> events = m_events)
        events->OnTunnelDataIn(data);
}

void CImplLayerTimeoutConnect::OnLowerError(SYSUtils::IErrorInfoEx* error)
{
    m_timer.Cancel();
    if (ComPtr<ILayerEx::IEvents> events = m_events)
        events->OnError(error);
}

void CImplLayerTimeoutConnect::OnTimer()
{
    ComPtr<CImplLayerTimeoutConnect> hold(this);
    Close();
    ComPtr<SYSUtils::IErrorInfoEx> error;
    try {
        if (SYSUtils::IErrorInfoEx::IFactory* factory = ErrorFactory())
            factory->Create(&ILayerTimeout::kIID, SYSUtils::WStrRef(kTimeoutSource),
                            SYSUtils::WStrRef(kTimeoutDescription), 1, &error);
    } catch (...) {
        error.Reset(); // reported without an error object
    }
    if (ComPtr<ILayerEx::IEvents> events = m_events)
        events->OnError(error);
}

void CreateLayerTimeoutConnectObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplLayerTimeoutConnect>(iid, out);
}

void CreateLayerTimeoutConnect(ILayerTimeout** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerTimeoutConnect, CreateLayerTimeoutConnectObject, out);
}

} // namespace NETUtils
