#include "netutils/LayerHttpProxyAuth.h"

#include "netutils/HttpText.h"
#include "netutils/NetSocketStream.h"
#include "runtime/Log.h"
#include "runtime/Mutators.h"

#include <algorithm>
#include <cstring>

namespace NETUtils {

using SYSUtils::AStrRef;
using SYSUtils::BufferRef;
using SYSUtils::WStrRef;

namespace {

// The first n bytes of `value` equal `name` (n bytes) ignoring ASCII case.
bool StartsWithNoCase(const char* value, const std::string& name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        if (!value[i] || httptext::LowerAscii(value[i]) != httptext::LowerAscii(name[i]))
            return false;
    }
    return true;
}

bool FieldEquals(IHttpHeader* header, const char* name, const char* value)
{
    IHttpHeader::IField* field = FindObjectByNameA(header->GetFirstField(), name);
    if (!field)
        return false;
    AStrRef text;
    field->GetValue(text);
    return httptext::EqualNoCase(text.Ptr(), value);
}

} // namespace

CImplLayerHttpProxyAuth::~CImplLayerHttpProxyAuth()
{
    try {
        Unbind();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR),
                 u"CImplLayerHttpProxyAuth::~CImplLayerHttpProxyAuth() - the marshaller failed to detach");
    }
}

void* CImplLayerHttpProxyAuth::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerHttpProxyAuth::kIID || iid == ILayerHttp::kIID)
        return static_cast<ILayerHttpProxyAuth*>(this);
    if (iid == ILayerEx::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerEx*>(this);
    return nullptr;
}

SYSUtils::ITaskProcessorSerial* CImplLayerHttpProxyAuth::ContextProcessor()
{
    return m_context ? m_context->GetProcessor() : nullptr;
}

void CImplLayerHttpProxyAuth::Unbind()
{
    if (m_marshaller)
        m_marshaller->Marshal(nullptr, nullptr, false);
}

// ---- ILayerHttp ----------------------------------------------------------------------------------------------

void CImplLayerHttpProxyAuth::SetEvents(ILayerHttp::IEvents* events)
{
    CSerialLock lock(m_processor);
    m_events = events;
}

void CImplLayerHttpProxyAuth::SendHeader(IHttpHeader* header)
{
    if (!header)
        SYSUtils::RaiseError(E_POINTER, &ILayerHttpProxyAuth::kIID);
    ComPtr<CImplLayerHttpProxyAuth> hold(this);
    CSerialLock lock(m_processor);
    ComPtr<ILayerHttp> http = m_http;
    if (!http)
        RaiseUnexpected(ILayerHttpProxyAuth::kIID);
    if (m_state == STATE_PASSED) {
        // Every new request is authenticated afresh.
        m_state = STATE_WAITING;
        if (m_current) {
            m_current->Reset();
            m_schemeDone = false;
        }
    }
    if (m_pending || m_state != STATE_WAITING) {
        m_recording = false;
        http->SendHeader(header);
        return;
    }
    m_pending = header;
    m_body.Reset();
    m_recording = true;
    if (m_current)
        BuildAuthorization(std::string()); // a scheme kept from an earlier exchange answers at once
    else
        http->SendHeader(header);
}

// ---- ILayerHttpProxyAuth -------------------------------------------------------------------------------------

void CImplLayerHttpProxyAuth::SetHttpLayer(ILayerHttp* layer)
{
    CSerialLock lock(m_processor);
    m_http = layer;
}

void CImplLayerHttpProxyAuth::SetAuthScheme(IAuthScheme* scheme)
{
    CSerialLock lock(m_processor);
    m_configured = scheme;
}

void CImplLayerHttpProxyAuth::SetUser(const WStrRef& user)
{
    CSerialLock lock(ContextProcessor());
    m_user.Assign(user);
}

void CImplLayerHttpProxyAuth::GetUser(WStrRef& out)
{
    CSerialLock lock(ContextProcessor());
    out = m_user;
}

void CImplLayerHttpProxyAuth::SetPassword(const WStrRef& password)
{
    CSerialLock lock(ContextProcessor());
    m_password.Assign(password);
}

void CImplLayerHttpProxyAuth::GetPassword(WStrRef& out)
{
    CSerialLock lock(ContextProcessor());
    out = m_password;
}

void CImplLayerHttpProxyAuth::SetDomain(const WStrRef& domain)
{
    CSerialLock lock(ContextProcessor());
    m_domain.Assign(domain);
}

void CImplLayerHttpProxyAuth::GetDomain(WStrRef& out)
{
    CSerialLock lock(ContextProcessor());
    out = m_domain;
}

// ---- ILayerEx ------------------------------------------------------------------------------------------------

void CImplLayerHttpProxyAuth::Close()
{
    ComPtr<CImplLayerHttpProxyAuth> hold(this);
    m_schemeDone = false;
    if (m_current) {
        m_current->Reset();
        // A scheme that succeeded stays for the next request.
        if (m_state != STATE_PASSED)
            m_current.Reset();
    }
    if (m_context)
        m_context->AttachLower(false);
    if (ComPtr<ITunnel> lower = m_lower)
        lower->Close();
    Unbind();
    m_state = STATE_WAITING;
    m_pending.Reset();
    m_body.Reset();
}

void CImplLayerHttpProxyAuth::Connect()
{
    ComPtr<CImplLayerHttpProxyAuth> hold(this);
    if (m_context)
        m_context->AttachLower(true);
    if (!m_marshaller)
        m_marshaller = new CImplLayerHttpMarshaller;
    m_marshaller->Marshal(m_processor, &m_eventsSink, false);
    if (ComPtr<ILayerHttp> http = m_http)
        http->SetEvents(m_marshaller->GetEventsProxy());
    if (ComPtr<ITunnel> lower = m_lower)
        lower->Connect();
}

void CImplLayerHttpProxyAuth::ShutdownReceive()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownReceive();
}

void CImplLayerHttpProxyAuth::ShutdownSend()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownSend();
}

DWORD CImplLayerHttpProxyAuth::Send(const BufferRef* data)
{
    ComPtr<ITunnel> lower = m_lower;
    if (!data || !lower)
        return 0;
    const DWORD taken = lower->Send(data);
    if (taken != 0 && m_pending && m_recording) {
        // Kept for a repetition after a 407: by reference when the block has a holder, else copied.
        if (!m_body)
            SYSUtils::NewStreamBufList(&m_body);
        SYSUtils::BufferSpan span;
        span.buffer = data->Slice(0, taken);
        m_body->AppendBuffer(span);
    }
    return taken;
}

void CImplLayerHttpProxyAuth::SetEvents(ILayerEx::IEvents* events)
{
    m_context = events;
    m_lower = events ? events->GetLower() : nullptr;
    m_processor = events ? events->GetProcessor() : nullptr;
}

void CImplLayerHttpProxyAuth::OnLowerState(DWORD state)
{
    ComPtr<CImplLayerHttpProxyAuth> hold(this);
    if (m_state == STATE_RECONNECTING) {
        if (state == StateConnecting)
            return;
        if ((state & (StateReceive | StateSend)) == (StateReceive | StateSend)) {
            // The new connection is up: the request goes out with the scheme's first answer.
            m_state = STATE_WAITING;
            BuildAuthorization(std::string());
            return;
        }
        Close();
        if (ComPtr<ILayerEx::IEvents> context = m_context)
            context->OnTunnelState(0);
        return;
    }
    if (ComPtr<ILayerEx::IEvents> context = m_context)
        context->OnTunnelState(state);
}

void CImplLayerHttpProxyAuth::OnLowerData(const BufferRef* data)
{
    // The body of a 407 never reaches the user.
    if (m_state != STATE_PASSED)
        return;
    if (ComPtr<ILayerEx::IEvents> context = m_context)
        context->OnTunnelDataIn(data);
}

void CImplLayerHttpProxyAuth::OnLowerError(SYSUtils::IErrorInfoEx* error)
{
    if (ComPtr<ILayerEx::IEvents> context = m_context)
        context->OnError(error);
}

// ---- the HTTP layer's events -----------------------------------------------------------------------------------

void CImplLayerHttpProxyAuth::CEvents::OnHttpHeader(IHttpHeader* header)
{
    ComPtr<CImplLayerHttpProxyAuth> hold(m_owner);
    try {
        m_owner->OnHttpHeader(header);
    } catch (...) {
        m_owner->Fail();
    }
}

void CImplLayerHttpProxyAuth::CEvents::OnHttpContentOver()
{
    ComPtr<CImplLayerHttpProxyAuth> hold(m_owner);
    try {
        m_owner->OnHttpContentOver();
    } catch (...) {
        m_owner->Fail();
    }
}

void CImplLayerHttpProxyAuth::Fail()
{
    ComPtr<SYSUtils::IErrorInfoEx> error;
    error.Attach(ErrorInfoFromCurrentException());
    // The event may run as a queued task, where nothing would hear an exception: the layer closes
    // and reports the error up the stack itself.
    try {
        Close();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerHttpProxyAuth::Fail() - closing failed");
    }
    if (ComPtr<ILayerEx::IEvents> context = m_context) {
        try {
            context->OnError(error);
        } catch (...) {
            LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerHttpProxyAuth::Fail() - the error sink raised");
        }
    }
}

void CImplLayerHttpProxyAuth::OnHttpHeader(IHttpHeader* header)
{
    if (m_state == STATE_PASSED) {
        if (ComPtr<ILayerHttp::IEvents> events = m_events)
            events->OnHttpHeader(header);
        return;
    }
    ComQIPtr<IHttpHeaderResponse> response(header);
    if (!response || response->GetStatusCode() != 407) {
        m_state = STATE_PASSED;
        m_pending.Reset();
        m_body.Reset();
        m_recording = false;
        if (ComPtr<ILayerHttp::IEvents> events = m_events)
            events->OnHttpHeader(header);
        return;
    }
    if (HandleChallenge(response)) {
        // The proxy closes this connection: the request waits for a new one (pending request and
        // scheme stay).
        if (m_context)
            m_context->AttachLower(false);
        if (ComPtr<ITunnel> lower = m_lower)
            lower->Close();
        Unbind();
        m_state = STATE_RECONNECTING;
        Connect();
    }
}

void CImplLayerHttpProxyAuth::OnHttpContentOver()
{
    if (m_state != STATE_PASSED)
        return;
    if (ComPtr<ILayerHttp::IEvents> events = m_events)
        events->OnHttpContentOver();
}

bool CImplLayerHttpProxyAuth::HandleChallenge(IHttpHeaderResponse* response)
{
    const bool closing = FieldEquals(response, "Connection", "close");
    std::string challenge;
    if (m_current) {
        if (!FindChallenge(response, challenge)) {
            m_current->Reset();
            m_current.Reset();
            m_schemeDone = false;
        }
        if (m_current) {
            // Refused after a complete exchange, or a multi-leg exchange cut by a close.
            if (closing || m_schemeDone)
                RaiseAccessDenied();
            BuildAuthorization(challenge);
            return false;
        }
    }
    m_schemeDone = false;
    m_current = m_configured;
    while (!FindChallenge(response, challenge)) {
        if (!m_current)
            SYSUtils::RaiseError(E_FAIL, &ILayerHttpProxyAuth::kIID); // nothing we can answer
        ComPtr<IAuthScheme> next(m_current->GetNext());
        m_current = next;
    }
    if (closing)
        return true;
    BuildAuthorization(challenge);
    return false;
}

bool CImplLayerHttpProxyAuth::FindChallenge(IHttpHeader* response, std::string& challenge)
{
    std::string name;
    if (m_current) {
        AStrRef text;
        m_current->GetName(text);
        name = text.c_str();
    }
    for (IHttpHeader::IField* field = response->GetFirstField(); field; field = field->GetNext()) {
        AStrRef fieldName;
        field->GetName(fieldName);
        if (!httptext::EqualNoCase(fieldName.Ptr(), "Proxy-Authenticate"))
            continue;
        AStrRef valueText;
        field->GetValue(valueText);
        const char* value = valueText.c_str();
        if (!m_current) {
            // The proxy's offers in its order: the first one this side supports wins.
            const char* space = std::strchr(value, ' ');
            const DWORD length = static_cast<DWORD>(space ? space - value : std::strlen(value));
            ComPtr<IAuthScheme> scheme;
            CreateAuthSchemeByName(value, length, &scheme);
            if (!scheme)
                continue;
            m_current = scheme;
            name.assign(value, length);
        }
        if (!StartsWithNoCase(value, name))
            continue;
        const char next = value[name.size()];
        if (next == 0) {
            challenge.clear();
            return true;
        }
        if (next == ' ') {
            challenge = value + name.size() + 1;
            return true;
        }
        // A longer scheme name that merely begins with this one.
    }
    return false;
}

void CImplLayerHttpProxyAuth::BuildAuthorization(const std::string& challenge)
{
    ComPtr<IAuthScheme> scheme = m_current;
    ComPtr<IHttpHeader> pending = m_pending;
    if (!scheme || !pending)
        RaiseUnexpected(ILayerHttpProxyAuth::kIID);
    AStrRef nameText;
    scheme->GetName(nameText);
    const std::string name = nameText.c_str();

    // Basic reads its challenge as text; the packages take theirs Base64-decoded.
    BufferRef input;
    ComPtr<SYSUtils::IStreamBufSolid> decoded;
    if (httptext::EqualNoCase(name.c_str(), "Basic")) {
        input = BufferRef(reinterpret_cast<BYTE*>(const_cast<char*>(challenge.data())),
                          static_cast<DWORD>(challenge.size()));
    } else if (!challenge.empty()) {
        SYSUtils::NewStreamBufSolid(&decoded);
        ComPtr<SYSUtils::IMutator> decoder;
        SYSUtils::NewBase64Decoder(&decoder);
        decoder->Transform(nullptr, challenge.data(), static_cast<DWORD>(challenge.size()), decoded, 0);
        SYSUtils::BufferSpan span;
        decoded->GetBuffer(span);
        input = span.buffer;
    }

    // "<name> <Base64 of the answer>"
    ComPtr<SYSUtils::IStreamBufSolid> text;
    SYSUtils::NewStreamBufSolid(&text);
    text->Write(name.data(), static_cast<DWORD>(name.size()));
    text->Write(" ", 1);
    ComPtr<SYSUtils::IMutator> encoder;
    SYSUtils::NewBase64Encoder(&encoder);
    ComPtr<SYSUtils::IStreamMutator> encoding;
    SYSUtils::NewStreamMutator(&encoding);
    encoding->SetInner(text);
    encoding->SetWriteMutator(encoder);
    m_schemeDone = scheme->Step(input, encoding, m_user, m_password, m_domain);
    encoder->Flush(text);
    text->Write("", 1);
    SYSUtils::BufferSpan value;
    text->GetBuffer(value);

    IHttpHeader::IField* field = FindObjectByNameA(pending->GetFirstField(), "Proxy-Authorization");
    if (!field) {
        ComPtr<IHttpHeader::IField> added;
        CreateHttpFieldObject(IHttpHeader::IField::kIID, added.OutVoid());
        if (!added)
            SYSUtils::RaiseError(E_NOINTERFACE, &IHttpHeader::IField::kIID);
        added->SetName(AStrRef("Proxy-Authorization"));
        added->SetNext(pending->GetFirstField());
        pending->SetFirstField(added);
        field = added;
    }
    field->SetValue(AStrRef(reinterpret_cast<const char*>(value.buffer.Data())));

    // The request again, with the body recorded so far.
    ComPtr<ITunnel> lower = m_lower;
    ComPtr<ILayerHttp> http = m_http;
    if (!lower || !http)
        RaiseUnexpected(ILayerHttpProxyAuth::kIID);
    ComPtr<SYSUtils::IStreamBufList> body = m_body;
    CSerialLock lock(lower->GetProcessor());
    http->SendHeader(pending);
    if (!body)
        return;
    const DWORD size = body->GetSize();
    BYTE area[kReplayPortion];
    for (DWORD offset = 0; offset < size;) {
        const DWORD n = std::min(kReplayPortion, size - offset);
        body->ReadAt(area, n, offset);
        const BufferRef portion(area, n);
        lower->Post(&portion);
        offset += n;
    }
}

void CImplLayerHttpProxyAuth::RaiseAccessDenied()
{
    const WStrRef source = LoadNetResText(5009);
    const WStrRef description = LoadNetResText(5011);
    SYSUtils::RaiseError(E_FAIL, &ILayerHttpProxyAuth::kIID, kProxyAuthDenied, &source, &description);
}

void CreateLayerHttpProxyAuthObject(REFIID iid, void** out)
{
    SYSUtils::CreateObjectAs<CImplLayerHttpProxyAuth>(iid, out);
}

void CreateLayerHttpProxyAuth(ILayerHttpProxyAuth** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerHttpProxyAuth, CreateLayerHttpProxyAuthObject, out);
}

} // namespace NETUtils
