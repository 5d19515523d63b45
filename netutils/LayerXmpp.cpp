#include "netutils/LayerXmpp.h"

#include "netutils/NetSocketStream.h"
#include "netutils/XmlParser.h"
#include "runtime/Log.h"

namespace NETUtils {

namespace {

// Texts of the stream failures (string resources 5005 to 5008, and the refusal of TLS).
constexpr WCHAR kXmppErrorSource[] = u"XMPP Protocol";
const WCHAR* const kXmppErrorTexts[] = {
    u"",
    u"Stream closed unexpectedly",
    u"Stream error reported by the server",
    u"Your account has been used on another machine",
    u"The server refused to secure the connection",
};

std::u16string NameOf(IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return name.Str();
}

std::u16string AttributeOf(IXmlElement* element, const WCHAR* name)
{
    IXmlAttribute* attribute = FindObjectByName(element->GetFirstAttribute(), name);
    if (!attribute)
        return {};
    SYSUtils::WStrRef value;
    attribute->GetValue(value);
    return value.Str();
}

ComPtr<IXmlElement> NewXmppElement(const WCHAR* name)
{
    ComPtr<IXmlElement> element;
    CreateThroughRecord(CF_XmlElement, CreateXmlElementObject, &element);
    if (!element)
        SYSUtils::RaiseError(E_NOINTERFACE, &IXmlElement::kIID);
    element->SetName(SYSUtils::WStrRef(name));
    return element;
}

ComPtr<IXmlAttribute> NewXmppAttribute(const WCHAR* name, const WCHAR* value)
{
    ComPtr<IXmlAttribute> attribute;
    CreateThroughRecord(CF_XmlAttribute, CreateXmlAttributeObject, &attribute);
    if (!attribute)
        SYSUtils::RaiseError(E_NOINTERFACE, &IXmlAttribute::kIID);
    attribute->SetName(SYSUtils::WStrRef(name));
    attribute->SetValue(SYSUtils::WStrRef(value));
    return attribute;
}

// The first child that is an element (whitespace between children is skipped).
ComPtr<IXmlElement> FirstChildElement(IXmlElement* element)
{
    for (IXmlNamedNode* node = element->GetFirstChild(); node; node = node->GetNext())
        if (node->GetKind() == XML_NODE_ELEMENT)
            return ComQIPtr<IXmlElement>(node);
    return nullptr;
}

bool IsWhitespace(IXmlNamedNode* node)
{
    for (WCHAR c : NameOf(node))
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    return true;
}

// The byte sink of one write: the TLS layer when TLS carries the stream, else the lower tunnel.
// Lives on the stack for one write.
class COutStream final : public SYSUtils::CImplEmbedded<SYSUtils::IStreamSeq> {
public:
    COutStream(ITunnel* lower, CImplLayerTls* tls) : m_lower(tls ? nullptr : lower), m_tls(tls) {}
    void Write(const void* data, DWORD length) override
    {
        if (length == 0)
            return;
        const SYSUtils::BufferRef block(static_cast<BYTE*>(const_cast<void*>(data)), length);
        if (m_tls) {
            if (m_tls->Send(&block) < length)
                SYSUtils::RaiseError(E_UNEXPECTED, &SYSUtils::IStreamSeq::kIID);
        } else if (m_lower) {
            m_lower->Post(&block); // the tunnel copies a block without holder
        }
    }
    DWORD Read(void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, &SYSUtils::IStreamSeq::kIID); }

private:
    ITunnel* m_lower;
    CImplLayerTls* m_tls;
};

} // namespace

CImplLayerXmpp::CImplLayerXmpp()
{
    CreateThroughRecord(CF_XmlReader, CreateXmlReaderObject, &m_reader);
    if (!m_reader)
        SYSUtils::RaiseError(E_NOINTERFACE, &IXmlReader::kIID);
    m_header = NewXmppElement(u"stream:stream");
    ComPtr<IXmlAttribute> ns = NewXmppAttribute(u"xmlns:stream", kXmppStreamNamespace);
    ComPtr<IXmlAttribute> client = NewXmppAttribute(u"xmlns", u"jabber:client");
    ComPtr<IXmlAttribute> version = NewXmppAttribute(u"version", u"1.0");
    client->SetNext(version);
    ns->SetNext(client);
    m_header->SetFirstAttribute(ns);
}

void* CImplLayerXmpp::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerXmpp::kIID || iid == ILayerSimple::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerXmpp*>(this);
    return nullptr;
}

SYSUtils::ITaskProcessorSerial* CImplLayerXmpp::Processor() const
{
    return m_context ? m_context->GetProcessor() : nullptr;
}

ITunnel* CImplLayerXmpp::Lower() const { return m_context ? m_context->GetLower() : nullptr; }

// ---- ILayerSimple ----------------------------------------------------------------------------------------

void CImplLayerXmpp::Reset()
{
    ClearInput();
    m_peerHeader.Reset();
    m_timer.Cancel();
    m_streamOpen = false;
    m_tlsPending = false;
    m_tlsHandshaking = false;
    m_tlsStarted = false;
    if (ComPtr<CImplLayerTls> tls = m_tls) {
        tls->Reset();
        // A layer that once went secure asks for it again at once on its next connection.
        if (!m_startTls) {
            tls->SetEvents(nullptr);
            m_tls.Reset();
        }
    }
}

void CImplLayerXmpp::Start()
{
    if (m_startTls)
        m_tlsPending = true;
    OpenStream(m_startTls);
}

void CImplLayerXmpp::ShutdownReceive() { ClearInput(); }

void CImplLayerXmpp::ShutdownSend()
{
    // An open stream is closed first (RFC 6120, 4.4): a server that keeps TLS connections until the
    // closing tag or a closure alert then ends its side too.
    if (m_streamOpen && !m_tlsPending && Lower()) {
        m_streamOpen = false;
        m_timer.Cancel();
        try {
            static constexpr char kClose[] = "</stream:stream>";
            WriteRaw(kClose, sizeof kClose - 1);
        } catch (...) {
            // The sending side goes all the same.
        }
    }
    if (ITunnel* lower = Lower())
        lower->ShutdownSend();
}

DWORD CImplLayerXmpp::Send(const SYSUtils::BufferRef*)
{
    // Raw bytes never pass this layer.
    RaiseUnexpected(ILayerXmpp::kIID);
}

void CImplLayerXmpp::SetEvents(ILayerSimple::IEvents* context) { m_context = context; }

void CImplLayerXmpp::OnLowerData(const SYSUtils::BufferRef* data)
{
    if (!data)
        return;
    ComPtr<CImplLayerXmpp> hold(this);
    if (TlsInForce()) {
        // Decrypted bytes come back through CEventsTls.
        ComPtr<CImplLayerTls> tls = m_tls;
        tls->OnLowerData(data);
        return;
    }
    m_tlsStarted = false;
    Parse(*data);
    if (m_tlsStarted && m_tls) {
        m_tlsStarted = false;
        // Bytes after "proceed" are the server's first handshake bytes: they belong to TLS.
        SYSUtils::BufferRef rest;
        if (m_input) {
            SYSUtils::BufferSpan span;
            m_input->GetBuffer(span);
            rest = span.buffer;
        }
        ClearInput();
        if (rest.Length() != 0) {
            ComPtr<CImplLayerTls> tls = m_tls;
            tls->OnLowerData(&rest);
        }
    }
}

// ---- ILayerXmpp ------------------------------------------------------------------------------------------

void CImplLayerXmpp::SetEvents(ILayerXmpp::IEvents* events)
{
    CSerialLock lock(Processor());
    m_events = events;
}

void CImplLayerXmpp::SetStreamHeader(IXmlElement* header)
{
    CSerialLock lock(Processor());
    m_header = header;
}

void CImplLayerXmpp::SetPeerStreamHeader(IXmlElement* header)
{
    CSerialLock lock(Processor());
    m_peerHeader = header;
}

void CImplLayerXmpp::Send(IXmlElement* element)
{
    if (!element)
        SYSUtils::RaiseError(E_POINTER, &ILayerXmpp::kIID);
    CSerialLock lock(Processor());
    ComPtr<CImplLayerXmpp> hold(this);
    // Between "starttls" and TLS in force nothing goes out: it would go in plain.
    if (m_tlsPending) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerXmpp::Send() - refused while STARTTLS is pending");
        RaiseUnexpected(ILayerXmpp::kIID);
    }
    Log(element, true, true);
    const bool startTls = NameOf(element) == u"starttls";
    Write(element, false);
    if (startTls && !TlsInForce())
        m_tlsPending = true; // the user asked for STARTTLS itself
}

void CImplLayerXmpp::SendNode(IXmlNamedNode* node)
{
    if (!node)
        SYSUtils::RaiseError(E_POINTER, &ILayerXmpp::kIID);
    if (node->GetKind() == XML_NODE_ELEMENT) {
        ComQIPtr<IXmlElement> element(node);
        Send(element);
        return;
    }
    CSerialLock lock(Processor());
    ComPtr<CImplLayerXmpp> hold(this);
    if (m_tlsPending || !m_streamOpen || !Lower())
        RaiseUnexpected(ILayerXmpp::kIID);
    SYSUtils::WStrRef text;
    node->GetName(text);
    COutStream out(Lower(), TlsInForce() ? m_tls.Get() : nullptr);
    XmlEmitter emitter(&out);
    emitter.WriteText(text, XML_ESCAPE_TEXT);
    emitter.Flush();
    ArmKeepAlive();
}

void CImplLayerXmpp::SetTlsTargetName(const SYSUtils::WStrRef& name)
{
    CSerialLock lock(Processor());
    SYSUtils::WStrRef kept;
    kept.Assign(name);
    m_tlsTarget = kept;
    if (m_tls)
        m_tls->SetTargetName(m_tlsTarget);
}

void CImplLayerXmpp::SetStanzaLimit(DWORD bytes)
{
    CSerialLock lock(Processor());
    XmlParse::SetReaderElementLimit(m_reader, bytes);
}

void CImplLayerXmpp::SetKeepAliveInterval(DWORD ms)
{
    CSerialLock lock(Processor());
    m_keepAlive = ms;
    if (ms == 0)
        m_timer.Cancel();
}

// ---- writing ---------------------------------------------------------------------------------------------

void CImplLayerXmpp::OpenStream(bool askTls)
{
    if (!m_header)
        SYSUtils::RaiseError(E_POINTER, &ILayerXmpp::kIID);
    ComPtr<IXmlElement> header = m_header;
    Log(header, true, false);
    m_streamOpen = true;
    Write(header, true);
    if (askTls) {
        ComPtr<IXmlElement> starttls = NewXmppElement(u"starttls");
        starttls->SetFirstAttribute(NewXmppAttribute(u"xmlns", kXmppTlsNamespace));
        Log(starttls, true, true);
        Write(starttls, false);
        m_tlsPending = true;
    }
}

void CImplLayerXmpp::Write(IXmlElement* element, bool headerOnly)
{
    COutStream out(Lower(), TlsInForce() ? m_tls.Get() : nullptr);
    XmlEmitter emitter(&out);
    try {
        if (headerOnly) {
            emitter.SetDeclaration(true);
            emitter.WriteStartTag(element, false);
        } else if (IXmlNamedNode* child = element->GetFirstChild()) {
            // The element alone, never the siblings it may have in a tree.
            emitter.WriteStartTag(element, false);
            emitter.WriteNodes(child);
            emitter.WriteEndTag(element);
        } else {
            emitter.WriteStartTag(element, true);
        }
    } catch (...) {
        try {
            emitter.Flush();
        } catch (...) {
            // The write's own failure is the one to report.
        }
        throw;
    }
    emitter.Flush();
    ArmKeepAlive();
}

void CImplLayerXmpp::WriteRaw(const char* bytes, DWORD length)
{
    COutStream out(Lower(), TlsInForce() ? m_tls.Get() : nullptr);
    out.Write(bytes, length);
}

void CImplLayerXmpp::Log(IXmlElement* element, bool outgoing, bool complete)
{
    if (ComPtr<ILogger> logger = m_logger)
        logger->OnXmppLog(element, outgoing, complete);
}

void CImplLayerXmpp::ReportOpen()
{
    if (ComPtr<ILayerSimple::IEvents> context = m_context)
        context->OnTunnelState(StateOpen);
}

// ---- reading ---------------------------------------------------------------------------------------------

void CImplLayerXmpp::ClearInput()
{
    ++m_generation;
    if (m_input) {
        const DWORD size = m_input->GetSize();
        if (size)
            m_input->Read(nullptr, size);
    }
    m_reader->Reset();
}

void CImplLayerXmpp::RaiseStreamError(DWORD code)
{
    const SYSUtils::WStrRef source(kXmppErrorSource);
    const SYSUtils::WStrRef description(kXmppErrorTexts[code]);
    SYSUtils::RaiseError(E_FAIL, &ILayerXmpp::kIID, code, &source, &description);
}

void CImplLayerXmpp::Parse(const SYSUtils::BufferRef& block)
{
    if (!m_input)
        SYSUtils::NewStreamBufSolid(&m_input);
    if (block.Length() != 0)
        m_input->Write(block.Data(), block.Length());
    SYSUtils::BufferSpan span;
    m_input->GetBuffer(span);
    const DWORD offered = span.buffer.Length();
    if (offered == 0)
        return;
    m_reader->SetBuffer(span.buffer);
    const DWORD generation = m_generation;

    for (;;) {
        ComPtr<IXmlNamedNode> node;
        ComPtr<IXmlElement> element;
        if (m_peerHeader) {
            if (!m_reader->ReadElement(&node))
                break;
            if (!node)
                RaiseStreamError(XMPP_ERR_STREAM_CLOSED); // the peer closed its stream
            if (node->GetKind() != XML_NODE_ELEMENT)
                continue; // whitespace between stanzas (the peer's keep-alive)
            element = ComQIPtr<IXmlElement>(node.Get());
            if (!element)
                RaiseStreamError(XMPP_ERR_STREAM_CLOSED);
            Log(element, false, true);
            const std::u16string name = NameOf(element);
            if (name == u"stream:error") {
                ComPtr<IXmlElement> first = FirstChildElement(element);
                RaiseStreamError(first && NameOf(first) == u"conflict" ? XMPP_ERR_CONFLICT : XMPP_ERR_STREAM_ERROR);
            }
            if (name == u"proceed") {
                // Only an answer to our own "starttls" turns the stream secure.
                if (!m_tlsPending)
                    RaiseStreamError(XMPP_ERR_STREAM_CLOSED);
                HandleProceed();
                if (m_generation != generation)
                    return;
                break;
            }
            if (name == u"failure" && m_tlsPending && AttributeOf(element, u"xmlns") == kXmppTlsNamespace)
                RaiseStreamError(XMPP_ERR_TLS_REFUSED);
        } else {
            if (!m_reader->ReadNode(&node))
                break;
            if (node && node->GetKind() == XML_NODE_TEXT && m_reader->GetDepth() == 0 && IsWhitespace(node))
                continue; // a line break before the peer's header
            if (!node || m_reader->GetDepth() != 1 || node->GetKind() != XML_NODE_ELEMENT)
                RaiseStreamError(XMPP_ERR_STREAM_CLOSED);
            element = ComQIPtr<IXmlElement>(node.Get());
            if (!element)
                RaiseStreamError(XMPP_ERR_STREAM_CLOSED);
            m_peerHeader = element;
            Log(element, false, false);
        }

        ComPtr<ILayerXmpp::IEvents> events = m_events;
        if (!events)
            continue;
        int result = XMPP_RCV_NONE;
        events->OnXmppRcv(element, &result);
        if (m_generation != generation)
            return; // reset, or the input dropped, from inside the event
        if (result == XMPP_RCV_RESTART) {
            // The peer sends nothing before the new stream header, so nothing of the old stream stays.
            m_peerHeader.Reset();
            ClearInput();
            OpenStream(m_startTls && !TlsInForce());
            ReportOpen();
            return;
        }
        if (result == XMPP_RCV_READY)
            ReportOpen();
        if (m_generation != generation)
            return;
    }

    // Drop what the reader consumed; a partly received element stays for the next block.
    SYSUtils::BufferRef rest;
    m_reader->GetBuffer(rest);
    const DWORD consumed = offered - rest.Length();
    if (consumed)
        m_input->Read(nullptr, consumed);
}

void CImplLayerXmpp::HandleProceed()
{
    m_peerHeader.Reset();
    m_startTls = true;
    m_tlsPending = false;
    m_tlsHandshaking = true;
    m_tlsStarted = true;
    m_timer.Cancel();
    if (!m_tls) {
        ComPtr<ILayerTls> made;
        CreateLayerTls(&made);
        m_tls = static_cast<CImplLayerTls*>(made.Get());
        m_tls->SetEvents(&m_eventsTls);
        if (!m_tlsTarget.IsEmpty())
            m_tls->SetTargetName(m_tlsTarget);
    }
    ComPtr<CImplLayerTls> tls = m_tls;
    tls->Start();
}

// ---- keep-alive ------------------------------------------------------------------------------------------

bool CImplLayerXmpp::KeepAliveDue() const
{
    return m_keepAlive != 0 && m_streamOpen && !m_tlsPending && (!m_tls || m_tls->IsEstablished()) && Lower();
}

void CImplLayerXmpp::ArmKeepAlive()
{
    if (KeepAliveDue())
        m_timer.Arm(Processor(), &m_keepAliveTask, m_keepAlive);
    else
        m_timer.Cancel();
}

void CImplLayerXmpp::KeepAlive()
{
    if (!KeepAliveDue())
        return;
    try {
        // Whitespace between top-level elements is allowed and ignored by the peer.
        WriteRaw(" ", 1);
        ArmKeepAlive();
    } catch (...) {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        SYSUtils::CaughtException caught;
        SYSUtils::CurrentExceptionRecord(caught);
        ErrorFactory()->FromException(&caught.pointers, &error);
        if (ComPtr<ILayerSimple::IEvents> context = m_context)
            context->OnError(error);
    }
}

void CImplLayerXmpp::CKeepAlive::Execute()
{
    ComPtr<CImplLayerXmpp> hold(m_owner);
    m_owner->KeepAlive();
}

// ---- the inner TLS layer's context -----------------------------------------------------------------------

void CImplLayerXmpp::CEventsTls::OnError(SYSUtils::IErrorInfoEx* error)
{
    if (ComPtr<ILayerSimple::IEvents> context = m_owner->m_context)
        context->OnError(error);
}

void CImplLayerXmpp::CEventsTls::OnTunnelState(DWORD state)
{
    if (m_owner->m_tlsHandshaking && (state & StateConnected)) {
        // The handshake has just finished: the stream opens again, now through TLS.
        m_owner->m_tlsHandshaking = false;
        m_owner->OpenStream(false);
        return;
    }
    if (ComPtr<ILayerSimple::IEvents> context = m_owner->m_context)
        context->OnTunnelState(state);
}

void CImplLayerXmpp::CEventsTls::OnTunnelDataIn(const SYSUtils::BufferRef* data)
{
    if (data)
        m_owner->Parse(*data);
}

void CImplLayerXmpp::CEventsTls::SetProcessor(SYSUtils::ITaskProcessorSerial* processor)
{
    if (ComPtr<ILayerSimple::IEvents> context = m_owner->m_context)
        context->SetProcessor(processor);
}

SYSUtils::ITaskProcessorSerial* CImplLayerXmpp::CEventsTls::GetProcessor() { return m_owner->Processor(); }

ITunnel* CImplLayerXmpp::CEventsTls::GetLower() { return m_owner->Lower(); }

// ---- creation --------------------------------------------------------------------------------------------

void CreateLayerXmppObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplLayerXmpp>(iid, out); }

void CreateLayerXmpp(ILayerXmpp** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerXmpp, CreateLayerXmppObject, out);
}

} // namespace NETUtils
