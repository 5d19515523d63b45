#include "netutils/LayerHttpsProxy.h"

#include "netutils/NetSocketStream.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"

#include <string>

namespace NETUtils {

using SYSUtils::AStrRef;
using SYSUtils::BufferRef;
using SYSUtils::WStrRef;

CImplLayerHttpsProxy::~CImplLayerHttpsProxy()
{
    try {
        if (m_marshaller)
            m_marshaller->Marshal(nullptr, nullptr, false);
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"CImplLayerHttpsProxy::~CImplLayerHttpsProxy() - the marshaller failed to detach");
    }
}

void* CImplLayerHttpsProxy::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerHttpsProxy::kIID || iid == ILayerSimple::kIID ||
        iid == ILayerBase::kIID)
        return static_cast<ILayerHttpsProxy*>(this);
    return nullptr;
}

SYSUtils::ITaskProcessorSerial* CImplLayerHttpsProxy::ChainProcessor()
{
    return m_events ? m_events->GetProcessor() : nullptr;
}

// ---- ILayerSimple --------------------------------------------------------------------------------------------

void CImplLayerHttpsProxy::Reset()
{
    // The HTTP layer's events no longer reach this layer.
    if (m_marshaller)
        m_marshaller->Marshal(nullptr, nullptr, false);
}

void CImplLayerHttpsProxy::Start()
{
    ComPtr<CImplLayerHttpsProxy> hold(this);
    ComPtr<ILayerHttp> http = m_http;
    ComPtr<ITunnel> lower = m_lower;
    if (!http || !lower)
        RaiseUnexpected(ILayerHttpsProxy::kIID);

    // "host:port" as the request target.
    ComPtr<SYSUtils::IStreamBufSolid> target;
    SYSUtils::NewStreamBufSolid(&target);
    target->Write(m_host.c_str(), static_cast<DWORD>(m_host.Length()));
    const std::string port = ":" + std::to_string(m_port);
    target->Write(port.c_str(), static_cast<DWORD>(port.size() + 1));
    SYSUtils::BufferSpan targetText;
    target->GetBuffer(targetText);

    ComPtr<IHttpHeaderRequest> request;
    CreateHttpHeaderRequestObject(IHttpHeaderRequest::kIID, request.OutVoid());
    if (!request)
        SYSUtils::RaiseError(E_NOINTERFACE, &IHttpHeaderRequest::kIID);
    request->SetMethod(AStrRef("CONNECT"));
    request->SetUri(AStrRef(reinterpret_cast<const char*>(targetText.buffer.Data())));
    request->SetVersion(AStrRef("HTTP/1.0"));
    AppendHttpField(request, AStrRef("Host"), AStrRef(m_host.c_str()));
    AppendHttpField(request, AStrRef("Content-Length"), AStrRef("0"));
    AppendHttpField(request, AStrRef("Proxy-Connection"), AStrRef("Keep-Alive"));
    AppendHttpField(request, AStrRef("Pragma"), AStrRef("no-cache"));

    if (!m_marshaller)
        m_marshaller = new CImplLayerHttpMarshaller;
    m_marshaller->Marshal(ChainProcessor(), &m_httpEvents, false);

    // The HTTP layer belongs to the chain below.
    CSerialLock lock(lower->GetProcessor());
    http->SetEvents(m_marshaller->GetEventsProxy());
    http->SendHeader(request);
}

void CImplLayerHttpsProxy::ShutdownReceive()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownReceive();
}

void CImplLayerHttpsProxy::ShutdownSend()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownSend();
}

DWORD CImplLayerHttpsProxy::Send(const BufferRef* data)
{
    ComPtr<ITunnel> lower = m_lower;
    return lower ? lower->Send(data) : 0;
}

void CImplLayerHttpsProxy::SetEvents(ILayerSimple::IEvents* events)
{
    m_events = events;
    m_lower = events ? events->GetLower() : nullptr;
}

void CImplLayerHttpsProxy::OnLowerData(const BufferRef* data)
{
    if (ComPtr<ILayerSimple::IEvents> events = m_events)
        events->OnTunnelDataIn(data);
}

// ---- ILayerHttpsProxy ----------------------------------------------------------------------------------------

void CImplLayerHttpsProxy::SetHttpLayer(ILayerHttp* layer)
{
    CSerialLock lock(ChainProcessor());
    m_http = layer;
}

void CImplLayerHttpsProxy::SetTargetHost(const AStrRef& host)
{
    CSerialLock lock(ChainProcessor());
    m_host.Assign(host);
}

void CImplLayerHttpsProxy::GetTargetHost(AStrRef& out)
{
    CSerialLock lock(ChainProcessor());
    out = m_host;
}

// ---- the proxy's reply -----------------------------------------------------------------------------------------

void CImplLayerHttpsProxy::CEvents::OnHttpHeader(IHttpHeader* header)
{
    ComPtr<CImplLayerHttpsProxy> hold(m_owner);
    try {
        m_owner->OnHttpHeader(header);
    } catch (...) {
        m_owner->Fail();
    }
}

void CImplLayerHttpsProxy::CEvents::OnHttpContentOver()
{
    ComPtr<CImplLayerHttpsProxy> hold(m_owner);
    try {
        // The reply to CONNECT ended instead of turning into a tunnel.
        SYSUtils::RaiseError(E_FAIL, &ILayerHttpsProxy::kIID);
    } catch (...) {
        m_owner->Fail();
    }
}

void CImplLayerHttpsProxy::OnHttpHeader(IHttpHeader* header)
{
    ComQIPtr<IHttpHeaderResponse> response(header);
    const LONG code = response ? response->GetStatusCode() : 0;
    if (code >= 200 && code <= 299) {
        if (ComPtr<ILayerSimple::IEvents> events = m_events)
            events->OnTunnelState(StateOpen);
        return;
    }
    AStrRef reason;
    if (response)
        response->GetReason(reason);
    const WStrRef format = LoadNetResText(5010);
    std::u16string description = win::FormatW(format.c_str(), static_cast<int>(code));
    WStrRef reasonText;
    if (reason.Ptr())
        WStrFactory()->CreateWStrFromMultiByte(reason.Ptr(), -1, 0, reasonText);
    description += reasonText.View();
    if (description.size() > kDescriptionLimit - 1)
        description.resize(kDescriptionLimit - 1);
    WStrRef descriptionText;
    descriptionText.Assign(description);
    const WStrRef source = LoadNetResText(5009);
    SYSUtils::RaiseError(E_FAIL, &ILayerHttp::kIID, static_cast<DWORD>(code), &source, &descriptionText);
}

void CImplLayerHttpsProxy::Fail()
{
    ComPtr<SYSUtils::IErrorInfoEx> error;
    error.Attach(ErrorInfoFromCurrentException());
    // The wrapper's error path closes the chain below and reports the error once.
    if (ComPtr<ILayerSimple::IEvents> events = m_events) {
        try {
            events->OnError(error);
        } catch (...) {
            LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerHttpsProxy::Fail() - the error sink raised");
        }
    }
}

void CreateLayerHttpsProxyObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplLayerHttpsProxy>(iid, out); }

void CreateLayerHttpsProxy(ILayerHttpsProxy** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerHttpsProxy, CreateLayerHttpsProxyObject, out);
}

} // namespace NETUtils
