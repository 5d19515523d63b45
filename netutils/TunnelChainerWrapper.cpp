#include "netutils/TunnelChainer.h"

#include "runtime/Log.h"

namespace NETUtils {

namespace {

constexpr DWORD kStarting = StateConnecting;

} // namespace

CImplTunnelChainerWrapper::CImplTunnelChainerWrapper(ITunnel* lower, ILayerSimple* layer)
    : m_lower(lower), m_layer(layer)
{
}

CImplTunnelChainerWrapper::~CImplTunnelChainerWrapper()
{
    // The layer must not keep the events face of a wrapper that is gone.
    try {
        if (m_layer)
            m_layer->SetEvents(nullptr);
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"CImplTunnelChainerWrapper::~CImplTunnelChainerWrapper() - the layer failed to detach");
    }
}

void* CImplTunnelChainerWrapper::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerEx::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerEx*>(this);
    return nullptr;
}

DWORD CImplTunnelChainerWrapper::Combined(DWORD lower, DWORD upper)
{
    if (!(lower & StateConnected))
        return lower; // the connection below is not up yet
    if (!(upper & StateConnected))
        return upper; // the layer is still negotiating
    return lower | upper;
}

void CImplTunnelChainerWrapper::ReportCombined(DWORD before)
{
    const DWORD now = Combined(L(), U());
    if (now == before || !m_handler)
        return;
    DWORD report = now;
    if ((before & StateSendBlocked) && !(now & StateSendBlocked))
        report |= StateSendResumed;
    ComPtr<ILayerEx::IEvents> handler = m_handler;
    handler->OnTunnelState(report);
}

void CImplTunnelChainerWrapper::Close()
{
    if (m_handler)
        m_handler->AttachLower(false);
    if (L() != 0) {
        L() = 0;
        if (m_lower)
            m_lower->Close();
    }
    if (U() != 0) {
        U() = 0;
        m_layer->Reset();
    }
}

void CImplTunnelChainerWrapper::Connect()
{
    Close();
    if (m_handler)
        m_handler->AttachLower(true);
    L() = StateConnecting;
    if (m_lower)
        m_lower->Connect();
}

void CImplTunnelChainerWrapper::ShutdownReceive()
{
    if (L() & StateReceive) {
        L() &= ~StateReceive;
        m_lower->ShutdownReceive();
    }
    if (U() & StateReceive) {
        U() &= ~StateReceive;
        m_layer->ShutdownReceive();
    }
}

void CImplTunnelChainerWrapper::ShutdownSend()
{
    // The layer decides when to shut the lower tunnel.
    if (U() & StateSend) {
        U() &= ~StateSend;
        m_layer->ShutdownSend();
    }
}

DWORD CImplTunnelChainerWrapper::Send(const SYSUtils::BufferRef* data)
{
    const DWORD taken = m_layer->Send(data);
    if (data && taken < data->Length())
        U() |= StateSendBlocked;
    return taken;
}

void CImplTunnelChainerWrapper::SetEvents(ILayerEx::IEvents* events)
{
    m_handler = events;
    m_layer->SetEvents(events ? &m_events : nullptr);
}

void CImplTunnelChainerWrapper::OnLowerState(DWORD state)
{
    ComPtr<CImplTunnelChainerWrapper> hold(this);
    if (state & StateSendResumed) {
        L() |= StateSendBlocked;
        U() &= ~StateSendBlocked;
        state &= ~StateSendResumed;
    }
    const DWORD before = Combined(L(), U());
    const DWORD oldL = L();
    L() = state;
    try {
        // A connection that drops while the layer was starting resets the layer.
        if (U() == kStarting && (state & StateOpen) != StateOpen) {
            U() = 0;
            m_layer->Reset();
        }
        if (!(state & StateReceive) && (U() & StateReceive)) {
            U() &= ~StateReceive;
            m_layer->ShutdownReceive();
        }
        if (!(state & StateSend) && (U() & StateSend)) {
            U() &= ~StateSend;
            m_layer->ShutdownSend();
        }
        if ((U() & StateSend) && (oldL & StateSendBlocked) && !(state & StateSendBlocked))
            m_layer->OnLowerWritable();
        if ((state & StateOpen) == StateOpen && (oldL & StateOpen) != StateOpen && U() == 0) {
            U() = kStarting;
            m_layer->Start();
        }
    } catch (...) {
        // The change is reported before the failure goes on.
        try {
            ReportCombined(before);
        } catch (...) {
        }
        throw;
    }
    ReportCombined(before);
}

void CImplTunnelChainerWrapper::OnLowerData(const SYSUtils::BufferRef* data)
{
    // Only a starting or receiving layer takes data.
    if (U() & (kStarting | StateReceive))
        m_layer->OnLowerData(data);
}

void CImplTunnelChainerWrapper::OnLowerError(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CImplTunnelChainerWrapper> hold(this);
    Close();
    if (ComPtr<ILayerEx::IEvents> handler = m_handler)
        handler->OnError(error);
}

void CImplTunnelChainerWrapper::OnLayerState(DWORD state)
{
    if (state == U())
        return;
    ComPtr<CImplTunnelChainerWrapper> hold(this);
    const DWORD before = Combined(L(), U());
    U() = state & ~StateSendResumed;
    if (!(state & StateReceive) && (L() & StateReceive)) {
        L() &= ~StateReceive;
        m_lower->ShutdownReceive();
    }
    if (!(state & StateSend) && (L() & StateSend)) {
        L() &= ~StateSend;
        m_lower->ShutdownSend();
    }
    ReportCombined(before);
}

// ---- CTunnelLower --------------------------------------------------------------------------------------------

HRESULT CImplTunnelChainerWrapper::CTunnelLower::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == ITunnel::kIID || iid == SYSUtils::IServer::kIID ||
        iid == SYSUtils::IEventsNotifier::kIID) {
        *out = static_cast<ITunnel*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

void CImplTunnelChainerWrapper::CTunnelLower::SetEvents(IUnknown*)
{
    // The lower tunnel's events belong to the chain.
    RaiseUnexpected(ITunnel::kIID);
}

void CImplTunnelChainerWrapper::CTunnelLower::SetProcessor(SYSUtils::ITaskProcessorSerial* processor)
{
    if (m_owner->m_lower)
        m_owner->m_lower->SetProcessor(processor);
}

SYSUtils::ITaskProcessorSerial* CImplTunnelChainerWrapper::CTunnelLower::GetProcessor()
{
    return m_owner->m_lower ? m_owner->m_lower->GetProcessor() : nullptr;
}

void CImplTunnelChainerWrapper::CTunnelLower::Close()
{
    if (m_state == 0)
        return;
    m_state = 0;
    m_owner->m_lower->Close();
}

void CImplTunnelChainerWrapper::CTunnelLower::Connect()
{
    m_state = StateConnecting;
    m_owner->m_lower->Connect();
}

void CImplTunnelChainerWrapper::CTunnelLower::ShutdownReceive()
{
    if (!(m_state & StateReceive))
        return;
    m_state &= ~StateReceive;
    m_owner->m_lower->ShutdownReceive();
}

void CImplTunnelChainerWrapper::CTunnelLower::ShutdownSend()
{
    if (!(m_state & StateSend))
        return;
    m_state &= ~StateSend;
    m_owner->m_lower->ShutdownSend();
}

DWORD CImplTunnelChainerWrapper::CTunnelLower::Send(const SYSUtils::BufferRef* data)
{
    if (!(m_state & StateSend))
        return 0;
    const DWORD taken = m_owner->m_lower->Send(data);
    if (data && taken < data->Length())
        m_state |= StateSendBlocked;
    return taken;
}

bool CImplTunnelChainerWrapper::CTunnelLower::Post(const SYSUtils::BufferRef* data)
{
    if (!(m_state & StateSend))
        return false;
    const bool more = m_owner->m_lower->Post(data);
    if (!more)
        m_state |= StateSendBlocked;
    return more;
}

// ---- CEvents: the simple layer's reports ----------------------------------------------------------------------

void CImplTunnelChainerWrapper::CEvents::OnError(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CImplTunnelChainerWrapper> hold(m_owner);
    m_owner->Close();
    if (ComPtr<ILayerEx::IEvents> handler = m_owner->m_handler)
        handler->OnError(error);
}

void CImplTunnelChainerWrapper::CEvents::OnTunnelState(DWORD state) { m_owner->OnLayerState(state); }

void CImplTunnelChainerWrapper::CEvents::OnTunnelDataIn(const SYSUtils::BufferRef* data)
{
    if (ComPtr<ILayerEx::IEvents> handler = m_owner->m_handler)
        handler->OnTunnelDataIn(data);
}

void CImplTunnelChainerWrapper::CEvents::SetProcessor(SYSUtils::ITaskProcessorSerial* processor)
{
    if (m_owner->m_handler)
        m_owner->m_handler->SetProcessor(processor);
}

SYSUtils::ITaskProcessorSerial* CImplTunnelChainerWrapper::CEvents::GetProcessor()
{
    return m_owner->m_handler ? m_owner->m_handler->GetProcessor() : nullptr;
}

} // namespace NETUtils
