#include "netutils/HttpRequestCarrier.h"

#include "netutils/HttpText.h"
#include "netutils/LayerHttpMarshaller.h"
#include "netutils/NetSocketStream.h"
#include "netutils/TunnelMarshaller.h"
#include "runtime/Log.h"

#include <algorithm>
#include <string>

namespace NETUtils {

using SYSUtils::AStrRef;
using SYSUtils::BufferRef;

namespace {

bool FieldIs(IHttpHeader* header, const char* name, const char* value)
{
    IHttpHeader::IField* field = FindObjectByNameA(header->GetFirstField(), name);
    if (!field)
        return false;
    AStrRef text;
    field->GetValue(text);
    return httptext::EqualNoCase(text.Ptr(), value);
}

// The response's body runs until the connection ends: it has neither a length nor chunks.
bool EndsWithClose(IHttpHeader* response)
{
    if (FindObjectByNameA(response->GetFirstField(), "Content-Length"))
        return false;
    IHttpHeader::IField* coding = FindObjectByNameA(response->GetFirstField(), "Transfer-Encoding");
    if (!coding)
        return true;
    AStrRef value;
    coding->GetValue(value);
    const size_t n = value.Length();
    return !(n >= 7 && httptext::EqualNoCase(value.Ptr() + n - 7, 7, "chunked"));
}

} // namespace

CImplHttpRequestCarrier::CImplHttpRequestCarrier() { NewSerialProcessor(&m_processor); }

CImplHttpRequestCarrier::~CImplHttpRequestCarrier()
{
    try {
        Unbind();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"CImplHttpRequestCarrier::~CImplHttpRequestCarrier() - the marshallers failed to detach");
    }
    m_eventsSink->Orphan();
}

void* CImplHttpRequestCarrier::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IHttpRequestCarrier::kIID || iid == SYSUtils::IServer::kIID ||
        iid == SYSUtils::IEventsNotifier::kIID)
        return static_cast<IHttpRequestCarrier*>(this);
    return nullptr;
}

// ---- the user's operations -----------------------------------------------------------------------------------

void CImplHttpRequestCarrier::SetEvents(IUnknown* events)
{
    CSerialLock lock(m_processor);
    m_events.Reset();
    if (!events)
        return;
    const HRESULT hr = events->QueryInterface(IHttpRequestCarrier::IEvents::kIID, m_events.OutVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE)
        RaiseCreateObjectError(hr, nullptr, &IHttpRequestCarrier::IEvents::kIID, 0);
}

void CImplHttpRequestCarrier::SetTunnel(ITunnel* tunnel)
{
    CSerialLock lock(m_processor);
    m_tunnel = tunnel;
}

void CImplHttpRequestCarrier::SetHttpLayer(ILayerHttp* layer)
{
    CSerialLock lock(m_processor);
    m_http = layer;
}

void CImplHttpRequestCarrier::SetExtraFields(IHttpHeader::IField* first)
{
    CSerialLock lock(m_processor);
    m_extraFields = first;
}

void CImplHttpRequestCarrier::Abort()
{
    ComPtr<CImplHttpRequestCarrier> hold(this);
    CSerialLock lock(m_processor);
    try {
        DropRequest();
        Unbind();
        CloseTunnel();
        m_state = STATE_IDLE;
        Advance();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_WARNING), u"CImplHttpRequestCarrier::Abort() - closing failed");
    }
}

void CImplHttpRequestCarrier::Request(IHttpHeader* header, SYSUtils::IStreamSeq* body, SYSUtils::IStreamSeq* sink)
{
    ComPtr<CImplHttpRequestCarrier> hold(this);
    CSerialLock lock(m_processor);
    Guarded([&] { StartRequest(header, body, sink); });
}

void CImplHttpRequestCarrier::StartRequest(IHttpHeader* header, SYSUtils::IStreamSeq* body,
                                           SYSUtils::IStreamSeq* sink)
{
    if (m_request) {
        // One request at a time: the one in progress is abandoned with its connection.
        DropRequest();
        Unbind();
        CloseTunnel();
        m_state = STATE_IDLE;
    }
    if (!header)
        SYSUtils::RaiseError(E_POINTER, &IHttpRequestCarrier::kIID);
    m_request = header;
    m_response.Reset();
    m_bytesSent = 0;
    m_bodyEnded = false;
    m_body = body;
    m_sink = sink;
    m_bodyLength = 0;
    if (body) {
        ComQIPtr<SYSUtils::IStreamRandomAccess> sized(body);
        m_bodyLength = sized ? sized->GetSize() : kLengthUnknown;
    }
    if (m_state == STATE_CONNECTED)
        SendRequest(); // the connection of the last exchange is still open
    else
        Advance();
}

// ---- the connection --------------------------------------------------------------------------------------------

template <class Fn>
void CImplHttpRequestCarrier::Guarded(Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        try {
            Failure(error);
        } catch (...) {
            LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplHttpRequestCarrier::Guarded() - the failure raised");
        }
    }
}

void CImplHttpRequestCarrier::Bind()
{
    if (!m_tunnel || !m_http)
        RaiseUnexpected(IHttpRequestCarrier::kIID);
    if (!m_tunnelMarshaller)
        CreateTunnelMarshaller(&m_tunnelMarshaller);
    if (!m_httpMarshaller)
        CreateLayerHttpMarshaller(&m_httpMarshaller);
    IUnknown* sink = static_cast<ITunnel::IEvents*>(m_eventsSink.Get());
    m_tunnelMarshaller->Marshal(m_processor, sink, true);
    m_httpMarshaller->Marshal(m_processor, sink, true);
    m_tunnel->SetEvents(EventsProxy<ITunnel::IEvents>(m_tunnelMarshaller));
    m_http->SetEvents(EventsProxy<ILayerHttp::IEvents>(m_httpMarshaller));
}

void CImplHttpRequestCarrier::Unbind()
{
    if (m_tunnelMarshaller)
        m_tunnelMarshaller->Marshal(nullptr, nullptr, true);
    if (m_httpMarshaller)
        m_httpMarshaller->Marshal(nullptr, nullptr, true);
}

void CImplHttpRequestCarrier::CloseTunnel()
{
    if (ComPtr<ITunnel> tunnel = m_tunnel)
        tunnel->Close();
}

void CImplHttpRequestCarrier::DropRequest()
{
    m_request.Reset();
    m_response.Reset();
    m_sink.Reset();
    m_body.Reset();
}

void CImplHttpRequestCarrier::Advance()
{
    switch (m_state) {
    case STATE_IDLE:
        if (m_request) {
            m_state = STATE_CONNECTING;
            Bind();
            m_tunnel->Connect();
        }
        break;
    case STATE_CONNECTING:
        if (!m_request) {
            Unbind();
            CloseTunnel();
            m_state = STATE_IDLE;
        }
        break;
    case STATE_CONNECTED:
        if (!m_request) {
            // The connection is not kept for later requests.
            m_state = STATE_CLOSING;
            m_tunnel->ShutdownSend();
        }
        break;
    default:
        break; // closing: the peer's close is awaited
    }
}

void CImplHttpRequestCarrier::SendRequest()
{
    ComPtr<IHttpHeader> header = m_request;
    ComPtr<ILayerHttp> http = m_http;
    if (!http)
        RaiseUnexpected(IHttpRequestCarrier::kIID);
    header->SetVersion(AStrRef("HTTP/1.1"));
    for (IHttpHeader::IField* extra = m_extraFields.Get(); extra; extra = extra->GetNext()) {
        AStrRef name, value;
        extra->GetName(name);
        extra->GetValue(value);
        AppendHttpField(header, name, value);
    }
    if (m_bodyLength == kLengthUnknown) {
        // The end of the body is the end of the sending direction.
        AppendHttpField(header, AStrRef("Connection"), AStrRef("close"));
    } else {
        const std::string length = std::to_string(m_bodyLength);
        AppendHttpField(header, AStrRef("Content-Length"), AStrRef(length.c_str()));
    }
    http->SendHeader(header);
    SendBody();
}

void CImplHttpRequestCarrier::SendBody()
{
    if (!m_body || m_bodyEnded)
        return;
    ComPtr<SYSUtils::IStreamSeq> body = m_body;
    ComPtr<ITunnel> tunnel = m_tunnel;
    BYTE area[kBodyPortion];
    while (m_bytesSent < m_bodyLength) {
        const DWORD wanted = std::min(m_bodyLength - m_bytesSent, kBodyPortion);
        const DWORD got = body->Read(area, wanted);
        if (got == 0) {
            // The body ends here; shutting the sending direction marks its end for the peer. The
            // response is still to come on this connection.
            m_bodyLength = kLengthUnknown;
            m_bodyEnded = true;
            tunnel->ShutdownSend();
            return;
        }
        m_bytesSent += got;
        const BufferRef block(area, got);
        if (!tunnel->Post(&block))
            return; // resumed when the tunnel takes data again
        if (m_body != body)
            return; // the exchange ended meanwhile
    }
}

void CImplHttpRequestCarrier::Complete()
{
    ComPtr<IHttpHeaderResponse> response = m_response;
    DropRequest();
    if (ComPtr<IHttpRequestCarrier::IEvents> events = m_events)
        events->OnHttpResponse(response, true);
}

void CImplHttpRequestCarrier::Failure(SYSUtils::IErrorInfoEx* error)
{
    const LONG was = m_state;
    Unbind();
    CloseTunnel();
    m_state = STATE_IDLE;
    if (was != STATE_CLOSING) {
        DropRequest();
        if (ComPtr<IHttpRequestCarrier::IEvents> events = m_events)
            events->OnError(error);
        return;
    }
    // The exchange had completed; a request issued since then gets a connection of its own.
    if (m_request)
        Advance();
}

void CImplHttpRequestCarrier::FailHere() { SYSUtils::RaiseError(E_FAIL, &IHttpRequestCarrier::kIID); }

void CImplHttpRequestCarrier::ResetConnection()
{
    Unbind();
    CloseTunnel();
    m_state = STATE_IDLE;
    Advance();
}

// ---- events ----------------------------------------------------------------------------------------------------

void CImplHttpRequestCarrier::OnTunnelState(DWORD state)
{
    switch (m_state) {
    case STATE_CONNECTING:
        if (state == StateConnecting)
            return;
        if ((state & StateOpen) != StateOpen)
            FailHere();
        m_state = STATE_CONNECTED;
        SendRequest();
        return;
    case STATE_CONNECTED:
        if (!(state & StateSend) && m_bodyLength != kLengthUnknown)
            FailHere(); // the sending direction was lost during the exchange
        if (state & StateReceive) {
            if ((state & StateSend) && !(state & StateSendBlocked))
                SendBody();
            return;
        }
        // The peer closed: that ends a response whose body runs until the close.
        if (!m_response || !EndsWithClose(m_response))
            FailHere();
        m_state = STATE_CLOSING;
        m_tunnel->ShutdownSend();
        Complete();
        Unbind();
        CloseTunnel();
        m_state = STATE_IDLE;
        Advance();
        return;
    case STATE_CLOSING:
        if (!(state & StateReceive)) {
            Unbind();
            CloseTunnel();
            m_state = STATE_IDLE;
            Advance();
        }
        return;
    default:
        return;
    }
}

void CImplHttpRequestCarrier::OnTunnelDataIn(const BufferRef* data)
{
    if (m_state != STATE_CONNECTED) {
        ResetConnection(); // late bytes of an abandoned exchange
        return;
    }
    if (data && data->Length() != 0)
        if (ComPtr<SYSUtils::IStreamSeq> sink = m_sink)
            sink->Write(data->Data(), data->Length());
}

void CImplHttpRequestCarrier::OnHttpHeader(IHttpHeader* header)
{
    if (m_state != STATE_CONNECTED) {
        ResetConnection();
        return;
    }
    if (!header)
        return;
    ComPtr<IHttpHeaderResponse> response;
    const HRESULT hr = header->QueryInterface(IHttpHeaderResponse::kIID, response.OutVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE)
        SYSUtils::RaiseError(hr, &IHttpHeaderResponse::kIID);
    if (!response)
        return;
    const LONG code = response->GetStatusCode();
    if (code >= 100 && code <= 199)
        return; // an interim response
    m_response = response;
    if (ComPtr<IHttpRequestCarrier::IEvents> events = m_events)
        events->OnHttpResponse(response, false);
}

void CImplHttpRequestCarrier::OnHttpContentOver()
{
    if (m_state != STATE_CONNECTED) {
        ResetConnection();
        return;
    }
    if (!m_response)
        return; // the end of an interim response
    if (m_bodyLength == kLengthUnknown || FieldIs(m_response, "Connection", "close")) {
        m_state = STATE_CLOSING;
        m_tunnel->ShutdownSend();
    }
    Complete();
    Advance();
}

void* CImplHttpRequestCarrier::CEvents::FindInterface(REFIID iid)
{
    if (iid == SYSUtils::IServer::IEvents::kIID)
        return static_cast<ITunnel::IEvents*>(this);
    return CImplUncounted::FindInterface(iid);
}

template <class Fn>
void CImplHttpRequestCarrier::CEvents::Dispatch(Fn&& fn)
{
    ComPtr<CImplHttpRequestCarrier> hold(m_owner.load(std::memory_order_acquire));
    if (hold)
        hold->Guarded([&] { fn(*hold); });
}

void CImplHttpRequestCarrier::CEvents::OnError(SYSUtils::IErrorInfoEx* error)
{
    Dispatch([&](CImplHttpRequestCarrier& c) { c.Failure(error); });
}

void CImplHttpRequestCarrier::CEvents::OnTunnelState(DWORD state)
{
    Dispatch([&](CImplHttpRequestCarrier& c) { c.OnTunnelState(state); });
}

void CImplHttpRequestCarrier::CEvents::OnTunnelDataIn(const BufferRef* data)
{
    Dispatch([&](CImplHttpRequestCarrier& c) { c.OnTunnelDataIn(data); });
}

void CImplHttpRequestCarrier::CEvents::OnHttpHeader(IHttpHeader* header)
{
    Dispatch([&](CImplHttpRequestCarrier& c) { c.OnHttpHeader(header); });
}

void CImplHttpRequestCarrier::CEvents::OnHttpContentOver()
{
    Dispatch([&](CImplHttpRequestCarrier& c) { c.OnHttpContentOver(); });
}

void CreateHttpRequestCarrierObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplHttpRequestCarrier>(iid, out);
}

void CreateHttpRequestCarrier(IHttpRequestCarrier** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_HttpRequestCarrier, CreateHttpRequestCarrierObject, out);
}

} // namespace NETUtils
