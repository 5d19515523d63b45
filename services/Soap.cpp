#include "services/Soap.h"

#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/Mutators.h"
#include "runtime/SysUtilsException.h"
#include "services/Activity.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/WorkerRuntime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

using NETUtils::IXmlElement;
using NETUtils::IXmlNamedNode;
using SYSUtils::IErrorInfoEx;

namespace {

std::atomic<ISignedInCredentials*> g_credentials{nullptr};

// The error of a request that ended before its reply: E_ABORT with no interface id.
ComPtr<IErrorInfoEx> AbortError()
{
    ComPtr<IErrorInfoEx> out;
    try {
        SYSUtils::RaiseError(E_ABORT, nullptr);
    } catch (...) {
        out.Attach(ErrorInfoFromCurrentException());
    }
    return out;
}

SYSUtils::IThreadCtx* CallerCtx()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    return rt ? rt->ThreadCtx() : nullptr;
}

using SYSUtils::AStr;
using SYSUtils::WStr;

// Constant texts of the envelope.
constexpr std::string_view kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap12:Body><";
static_assert(kEnvelopeOpen.size() == 223);
constexpr std::string_view kXmlns = " xmlns=\"";
static_assert(kXmlns.size() == 8);
constexpr std::string_view kEnvelopeClose = "></soap12:Body></soap12:Envelope>";
static_assert(kEnvelopeClose.size() == 33);

} // namespace

void SetSignedInCredentials(ISignedInCredentials* source) { g_credentials.store(source, std::memory_order_release); }

void GetSignedInCredentials(std::u16string& userName, std::u16string& password, std::u16string& authKey)
{
    if (ISignedInCredentials* source = g_credentials.load(std::memory_order_acquire))
        source->GetSignedInCredentials(userName, password, authKey);
}

namespace SOAPUtils {

// ---- the body ------------------------------------------------------------------------------------------

class CStreamMultiChunk::CChunk_Raw final : public CChunk {
public:
    explicit CChunk_Raw(const SYSUtils::BufferRef& data) : m_data(data) {}
    void Read(BYTE* out, DWORD count) override
    {
        std::memcpy(out, m_data.Data() + (m_data.Length() - m_dwLeft), count);
    }
    void Reset() override { m_dwLeft = m_data.Length(); }

private:
    SYSUtils::BufferRef m_data;
};

void* CStreamMultiChunk::FindInterface(REFIID iid)
{
    return SYSUtils::FindIn<IStreamRandomAccess, IStreamSeq>(this, iid);
}

void CStreamMultiChunk::Write(const void*, DWORD) { SYSUtils::RaiseError(E_NOTIMPL, &IStreamSeq::kIID); }

void CStreamMultiChunk::ReadAt(void*, DWORD, DWORD) { SYSUtils::RaiseError(E_NOTIMPL, &IStreamRandomAccess::kIID); }

DWORD CStreamMultiChunk::Read(void* buffer, DWORD length)
{
    const DWORD n = std::min(length, m_dwToRead);
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    while (done < n) {
        if (m_current >= m_chunks.size())
            SYSUtils::RaiseError(E_UNEXPECTED, &IStreamSeq::kIID);
        CChunk& chunk = *m_chunks[m_current];
        if (chunk.m_dwLeft == 0) {
            ++m_current;
            continue;
        }
        const DWORD part = std::min(n - done, chunk.m_dwLeft);
        chunk.Read(out ? out + done : nullptr, part);
        chunk.m_dwLeft -= part;
        done += part;
    }
    m_dwToRead -= n;
    return n;
}

void CStreamMultiChunk::AddRaw(const SYSUtils::BufferRef& data)
{
    m_chunks.push_back(std::make_unique<CChunk_Raw>(data));
    m_chunks.back()->Reset();
    m_dwToRead += data.Length();
}

void CStreamMultiChunk::AddText(std::string_view text)
{
    AddRaw(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(const_cast<char*>(text.data())), static_cast<DWORD>(text.size())));
}

void CStreamMultiChunk::AddBase64(SYSUtils::IStreamRandomAccess* source)
{
    m_chunks.push_back(std::make_unique<CChunk_Base64>(source));
    m_chunks.back()->Reset();
    m_dwToRead += m_chunks.back()->m_dwLeft;
}

void CStreamMultiChunk::Prepare()
{
    m_dwToRead = 0;
    m_current = 0;
    for (auto& chunk : m_chunks) {
        chunk->Reset();
        m_dwToRead += chunk->m_dwLeft;
    }
}

void CStreamMultiChunk::CChunk_Base64::Reset()
{
    m_dwSourceSize = m_source ? m_source->GetSize() : 0;
    m_dwLeft = TextLength(m_dwSourceSize);
    m_dwFill = m_dwPos = 0;
    m_dwSourceOffset = 0;
}

void CStreamMultiChunk::CChunk_Base64::Refill()
{
    const DWORD g = std::min(m_dwSourceSize - m_dwSourceOffset, kSourceBlock);
    // A source that now holds less than it announced fails the body instead of leaving the
    // connection waiting for bytes that never come.
    if (g == 0 || m_source->GetSize() < m_dwSourceOffset + g)
        SYSUtils::RaiseError(E_FAIL, &IStreamRandomAccess::kIID);
    BYTE in[kSourceBlock];
    m_source->ReadAt(in, g, m_dwSourceOffset);
    m_dwSourceOffset += g;
    if (!m_encoder)
        SYSUtils::NewBase64Encoder(&m_encoder);
    if (!m_target)
        SYSUtils::NewStreamMem(&m_target);
    m_encoder->Reset();
    m_target->SetBuffer(SYSUtils::BufferRef(m_buffer, kTextBlock));
    m_encoder->Transform(nullptr, in, g, m_target, 0);
    if (g < kSourceBlock)
        m_encoder->Flush(m_target);
    m_dwFill = kTextBlock - m_target->GetSize();
    m_dwPos = 0;
}

void CStreamMultiChunk::CChunk_Base64::Read(BYTE* out, DWORD count)
{
    while (count) {
        if (m_dwPos == m_dwFill)
            Refill();
        const DWORD part = std::min(count, m_dwFill - m_dwPos);
        if (out) {
            std::memcpy(out, m_buffer + m_dwPos, part);
            out += part;
        }
        m_dwPos += part;
        count -= part;
    }
}

// ---- the request writer ----------------------------------------------------------------------------------

CInputData::CInputData()
{
    ComPtr<NETUtils::IHttpHeaderRequest> header;
    NETUtils::CreateHttpHeaderRequestObject(NETUtils::IHttpHeaderRequest::kIID, header.OutVoid());
    if (!header)
        SYSUtils::RaiseError(E_OUTOFMEMORY, &NETUtils::IHttpHeaderRequest::kIID);
    m_header = header;
    m_body = new CStreamMultiChunk;
}

void CInputData::Init(std::string_view nameSpace, std::string_view servicePath, std::string_view service,
                      std::string_view method)
{
    CActivity activity(CallerCtx(), "CInputData::Init (soap)");
    std::string path;
    path.reserve(servicePath.size() + service.size() + 7);
    path.append("/").append(servicePath).append("/").append(service).append(".asmx");
    m_header->SetMethod(AStr("POST"));
    m_header->SetUri(AStr(path));
    NETUtils::AppendHttpField(m_header, AStr("Content-Type"), AStr("application/soap+xml; charset=utf-8"));
    m_body = new CStreamMultiChunk;
    m_method.assign(method);
    m_body->AddText(kEnvelopeOpen);
    m_body->AddText(method);
    m_body->AddText(kXmlns);
    m_body->AddText(nameSpace);
    m_body->AddText("\">");
}

void CInputData::Finish(std::string_view method)
{
    m_body->AddText("</");
    m_body->AddText(method);
    m_body->AddText(kEnvelopeClose);
}

void CInputData::OpenEscapedTag(std::string_view name)
{
    m_body->AddText("&lt;");
    m_body->AddText(name);
}

void CInputData::CloseTag(std::string_view name)
{
    m_body->AddText("</");
    m_body->AddText(name);
    m_body->AddText(">");
}

void CInputData::CloseEscapedTag(std::string_view name)
{
    m_body->AddText("&lt;/");
    m_body->AddText(name);
    m_body->AddText("&gt;");
}

void CInputData::WriteText(std::u16string_view value, LONG kind, bool doubleAmpersands)
{
    value = value.substr(0, std::min(value.size(), value.find(u'\0')));
    // Each value gets a block of its own that the body's chunks keep alive.
    ComPtr<SYSUtils::IStreamBufSolid> scratch;
    SYSUtils::NewStreamBufSolid(&scratch);
    {
        NETUtils::XmlEmitter emitter(scratch);
        emitter.WriteText(value.data(), value.size(), kind);
        emitter.Flush();
    }
    const DWORD length = scratch->GetSize();
    if (length == 0)
        return;
    SYSUtils::BufferSpan span;
    scratch->GetBuffer(span);
    BYTE* const text = span.buffer.Data();
    IUnknown* holder = scratch.Get();
    if (!doubleAmpersands) {
        m_body->AddRaw(SYSUtils::BufferRef(text, length, holder));
        return;
    }
    DWORD start = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] != '&')
            continue;
        if (i > start)
            m_body->AddRaw(SYSUtils::BufferRef(text + start, i - start, holder));
        m_body->AddText("&amp;");
        start = i + 1;
    }
    if (length > start)
        m_body->AddRaw(SYSUtils::BufferRef(text + start, length - start, holder));
}

void CInputData::WriteAttribute(std::string_view name, std::u16string_view value)
{
    m_body->AddText(" ");
    m_body->AddText(name);
    m_body->AddText("='");
    WriteText(value, NETUtils::XML_ESCAPE_ATTRIBUTE, true);
    m_body->AddText("'");
}

void CInputData::WriteIqHeader(std::u16string_view from, std::u16string_view pwd, std::u16string_view authkey,
                               bool anonymous)
{
    OpenEscapedTag("iq");
    if (!from.empty()) {
        WriteAttribute("from", from);
        if (!authkey.empty())
            WriteAttribute("authkey", authkey);
        if (!pwd.empty())
            WriteAttribute("pwd", pwd);
        WriteAttribute("pid", u"");
    } else if (!anonymous) {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        if (!user.empty())
            WriteAttribute("from", user);
        if (!password.empty())
            WriteAttribute("pwd", password);
        if (!key.empty())
            WriteAttribute("authkey", key);
        WriteAttribute("pid", u"");
    }
    WriteAttribute("clienttype", u"0");
    WriteAttribute("clientversion", GetAppVersionString());
}

void CInputData::WriteBase64Element(std::string_view name, SYSUtils::IStreamRandomAccess* source)
{
    OpenTag();
    AddName(name);
    EndStartTag();
    m_body->AddBase64(source);
    CloseTag(name);
}

void CInputData::WriteTextElement(std::string_view name, const std::optional<std::u16string>& text)
{
    OpenTag();
    AddName(name);
    EndStartTag();
    if (text)
        WriteText(*text, NETUtils::XML_ESCAPE_TEXT, false);
    CloseTag(name);
}

// ---- documents built beforehand ----------------------------------------------------------------------------

void XmlToStr(IXmlNamedNode* node, std::u16string& text)
{
    CActivity activity(CallerCtx(), "XmlToStr (soap)");
    text.clear();
    if (!node)
        return;
    ComPtr<SYSUtils::IStreamBufSolid> scratch;
    SYSUtils::NewStreamBufSolid(&scratch);
    {
        NETUtils::XmlEmitter emitter(scratch);
        // The node alone with its subtree, not its following siblings.
        ComPtr<IXmlNamedNode> keep(node);
        ComPtr<IXmlNamedNode> next(node->GetNext());
        node->SetNext(nullptr);
        try {
            emitter.WriteNodes(node);
            emitter.Flush();
        } catch (...) {
            node->SetNext(next);
            throw;
        }
        node->SetNext(next);
    }
    std::string bytes(scratch->GetSize(), '\0');
    if (!bytes.empty())
        scratch->ReadAt(bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    text = win::Utf8ToUtf16(bytes);
}

namespace {

void AddAttribute(IXmlElement* element, IXmlNamedNode*& last, std::u16string_view name, std::u16string_view value)
{
    ComPtr<NETUtils::IXmlAttribute> attribute;
    NETUtils::CreateXmlAttributeObject(NETUtils::IXmlAttribute::kIID, attribute.OutVoid());
    attribute->SetName(WStr(name));
    attribute->SetValue(WStr(value));
    if (last)
        last->SetNext(attribute);
    else
        element->SetFirstAttribute(attribute);
    last = attribute.Get();
}

} // namespace

void XmlToStr_UserPass(IXmlNamedNode* content, std::u16string_view from, std::u16string_view pwd,
                       std::u16string_view authkey, std::u16string_view pidMarker, std::u16string& text,
                       std::u16string_view rv)
{
    CActivity activity(CallerCtx(), "XmlToStr_UserPass (soap)");
    ComPtr<IXmlElement> iq;
    NETUtils::CreateXmlElementObject(IXmlElement::kIID, iq.OutVoid());
    iq->SetName(WStr(u"iq"));
    IXmlNamedNode* last = nullptr;
    const bool withRv = rv != u"-1";
    if (!from.empty()) {
        AddAttribute(iq, last, u"from", from);
        if (withRv)
            AddAttribute(iq, last, u"rv", rv);
        if (!pwd.empty())
            AddAttribute(iq, last, u"pwd", pwd);
        if (!authkey.empty())
            AddAttribute(iq, last, u"authkey", authkey);
        if (!pidMarker.empty())
            AddAttribute(iq, last, u"pid", u"");
        AddAttribute(iq, last, u"clienttype", u"0");
        AddAttribute(iq, last, u"clientversion", GetAppVersionString());
    } else if (withRv) {
        AddAttribute(iq, last, u"rv", rv);
    }
    iq->SetFirstChild(content);
    XmlToStr(iq, text);
}

// ---- replies ---------------------------------------------------------------------------------------------

int SoapConnectionClass(bool replyStream, DWORD bodySize, bool statisticsTraffic)
{
    if (replyStream)
        return 1;
    if (bodySize > kSmallBodyLimit)
        return 2;
    return statisticsTraffic ? 3 : 0;
}

namespace {

[[noreturn]] void RaiseBadReply() { SYSUtils::RaiseError(E_FAIL, &NETUtils::IXmlParser::kIID); }

// One document from UTF-8 bytes: a leading XML declaration (or other "<?" instruction) is dropped,
// blanks around the root are allowed. The reader's size and depth limits apply.
ComPtr<IXmlNamedNode> ReadDocument(const BYTE* data, DWORD length)
{
    ComPtr<NETUtils::IXmlParser> parser;
    NETUtils::CreateXmlParserObject(NETUtils::IXmlParser::kIID, parser.OutVoid());
    auto skipBlanks = [&] {
        while (length && (*data == ' ' || *data == '\t' || *data == '\r' || *data == '\n')) {
            ++data;
            --length;
        }
    };
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        length -= 3;
    }
    skipBlanks();
    while (length >= 2 && data[0] == '<' && data[1] == '?') {
        DWORD declLength = 0;
        if (parser->ClassifyDeclaration(NETUtils::XmlView{data, length}, declLength) != NETUtils::XML_DECL_COMPLETE ||
            declLength == 0 || declLength > length)
            RaiseBadReply();
        data += declLength;
        length -= declLength;
        skipBlanks();
    }
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(const_cast<BYTE*>(data), length));
    ComPtr<IXmlNamedNode> root;
    if (!reader->ReadElement(&root) || !root || root->GetKind() != NETUtils::XML_NODE_ELEMENT)
        RaiseBadReply();
    return root;
}

IXmlElement* FirstChildElement(IXmlNamedNode* node)
{
    ComQIPtr<IXmlElement> element(node);
    if (!element)
        return nullptr;
    for (IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext())
        if (child->GetKind() == NETUtils::XML_NODE_ELEMENT)
            return static_cast<IXmlElement*>(ComQIPtr<IXmlElement>(child).Get());
    return nullptr;
}

} // namespace

ComPtr<IXmlNamedNode> ExtractXmlRes(const BYTE* data, DWORD length)
{
    CActivity activity(CallerCtx(), "CSoapEntry::ExtractXmlRes");
    ComPtr<IXmlNamedNode> envelope = ReadDocument(data, length);
    IXmlNamedNode* level = envelope;
    for (int i = 0; i < 3; ++i) {
        level = FirstChildElement(level);
        if (!level)
            RaiseBadReply();
    }
    IXmlNamedNode* textNode = ComQIPtr<IXmlElement>(level)->GetFirstChild();
    if (!textNode || textNode->GetKind() != NETUtils::XML_NODE_TEXT)
        RaiseBadReply();
    SYSUtils::WStrRef text;
    textNode->GetName(text);
    const std::string inner = win::Utf16ToUtf8(std::u16string(text.View()));
    ComPtr<IXmlNamedNode> document =
        ReadDocument(reinterpret_cast<const BYTE*>(inner.data()), static_cast<DWORD>(inner.size()));
    SYSUtils::WStrRef rootName;
    document->GetName(rootName);
    if (rootName.View() != u"iq")
        return document;
    ComQIPtr<IXmlElement> iq(document.Get());
    SYSUtils::WStrRef code;
    if (NETUtils::IXmlAttribute* first = iq->GetFirstAttribute())
        first->GetValue(code);
    if (code.View() != u"0") {
        const std::u16string codeText(code.View());
        const long number = std::strtol(win::Utf16ToUtf8(codeText).c_str(), nullptr, 10);
        std::u16string replyText;
        XmlToStr(document, replyText);
        const SYSUtils::WStrRef source = WStr(u"SOAP Service"), description = WStr(codeText), help = WStr(replyText);
        SYSUtils::RaiseErrorHelp(E_FAIL, &kSoapServiceErrorId, static_cast<DWORD>(number), &source, &description,
                                 &help);
    }
    return ComPtr<IXmlNamedNode>(iq->GetFirstChild());
}

std::string BlankCredentials(std::string content)
{
    // Attribute values of the embedded documents, single- or double-quoted. An outside program's
    // application key is its credential for the user's consent; the user search carries the linked
    // social network's access token as the value of its "fbtoken" element.
    for (const char* name : {" pwd=", " authkey=", " userpassword=", " appKey=", "&lt;fbtoken value="}) {
        for (size_t at = content.find(name); at != std::string::npos; at = content.find(name, at + 1)) {
            const size_t quotePos = at + std::strlen(name);
            if (quotePos >= content.size() || (content[quotePos] != '\'' && content[quotePos] != '"'))
                continue;
            const size_t end = std::min(content.find(content[quotePos], quotePos + 1), content.size());
            content.erase(quotePos + 1, end - (quotePos + 1));
        }
    }
    // Element texts that carry secrets: escaped elements of prepared texts, and the third and fourth
    // parameters of the watched-message report (password and authorisation key).
    struct Pair {
        const char* open;
        const char* close;
    };
    for (const Pair& p : {Pair{"&lt;password&gt;", "&lt;"}, Pair{"&lt;pwd&gt;", "&lt;"}, Pair{"&lt;authkey&gt;", "&lt;"},
                          Pair{"&lt;userpassword&gt;", "&lt;"}, Pair{"<p3>", "<"}, Pair{"<p4>", "<"}}) {
        for (size_t at = content.find(p.open); at != std::string::npos; at = content.find(p.open, at + 1)) {
            const size_t from = at + std::strlen(p.open);
            const size_t end = std::min(content.find(p.close, from), content.size());
            content.erase(from, end - from);
        }
    }
    return content;
}

// ---- sending ------------------------------------------------------------------------------------------------

// What stands between the connection and a caller's reply stream. The response's header decides:
// a body of "application/octet-stream" is the caller's bytes and goes to its stream; any other body
// is the service's reply (an envelope with its answer or its error), kept up to a bound for reading
// and never written to the stream.
class CReplyGate final : public SYSUtils::CImplUncounted<SYSUtils::IStreamSeq> {
public:
    // A reply envelope is small; anything beyond this is not a reply either.
    static constexpr DWORD kReplyLimit = 256 * 1024;

    explicit CReplyGate(SYSUtils::IStreamSeq* stream) : m_stream(stream) { SYSUtils::NewStreamBufSolid(&m_reply); }

    void Write(const void* data, DWORD length) override
    {
        if (m_bytes) {
            m_stream->Write(data, length);
            return;
        }
        const DWORD room = m_reply->GetSize() < kReplyLimit ? kReplyLimit - m_reply->GetSize() : 0;
        m_overflow |= length > room;
        if (length && room)
            m_reply->Write(data, std::min(length, room));
    }
    DWORD Read(void*, DWORD) override { return 0; }

    // Called with every response's header, before any of its body.
    void TakeHeader(NETUtils::IHttpHeaderResponse* header)
    {
        m_bytes = false;
        SYSUtils::AStrRef value;
        if (NETUtils::IHttpHeader::IField* field = header ? NETUtils::FindObjectByNameA(header->GetFirstField(), "Content-Type")
                                                          : nullptr)
            field->GetValue(value);
        std::string type(value.View().substr(0, value.View().find(';')));
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        type.erase(0, std::min(type.find_first_not_of(" \t"), type.size()));
        type.erase(std::min(type.find_last_not_of(" \t") + 1, type.size()));
        m_bytes = type == "application/octet-stream";
    }
    bool BodyWasBytes() const { return m_bytes; }
    // The reply read from a body that was not bytes: its inner result, or raises (the service's error,
    // or a bad reply for anything else, an envelope that answers success included).
    void RaiseReplyError()
    {
        SYSUtils::BufferSpan span;
        m_reply->GetBuffer(span);
        const DWORD size = m_reply->GetSize();
        if (!m_overflow)
            ExtractXmlRes(size ? span.buffer.Data() : nullptr, size);
        SYSUtils::RaiseError(E_FAIL, &NETUtils::IXmlParser::kIID);
    }

private:
    ComPtr<SYSUtils::IStreamSeq> m_stream;
    ComPtr<SYSUtils::IStreamBufSolid> m_reply;
    bool m_bytes = false;
    bool m_overflow = false;
};

void CInput::Send(CEvents* sink, const COwner& owner, SYSUtils::IStreamSeq* reply)
{
    CActivity activity(CallerCtx(), "CInput::Send (soap)");
    ComPtr<CTaskINet_SoapSnd> task(new CTaskINet_SoapSnd);
    Write(task->data);
    task->sink = sink;
    task->uploadProgress = owner.uploadProgress;
    task->downloadProgress = owner.downloadProgress;
    task->reply = reply;
    task->endpointGroup = GetEndpointGroup();
    task->statisticsTraffic = statisticsTraffic;
    task->Start(owner.usage);
}

void CTaskINet_SoapSnd::Run(IUnknown*)
{
    CActivity activity(CallerCtx(), "SoapSnd - init");
    ComPtr<CSoapEntry> entry(new CSoapEntry(*this));
    entry->Start(m_key, static_cast<int>(endpointGroup <= 3 ? endpointGroup : 0));
}

CSoapEntry::CSoapEntry(CTaskINet_SoapSnd& task)
    : m_sink(task.sink), m_uploadProgress(task.uploadProgress), m_downloadProgress(task.downloadProgress),
      m_replyStream(task.reply), m_body(task.data.GetBody()), m_method(task.data.GetMethod())
{
    m_owner = task.GetOwner();
    m_request = task.data.GetHeader();
    m_body->Prepare();
    m_connectionClass = SoapConnectionClass(m_replyStream, m_body->GetSize(), task.statisticsTraffic != 0);
}

CSoapEntry::~CSoapEntry()
{
    if (!m_owner || !m_owner->IsAlive())
        return;
    try {
        // An aborted request reports the system's own abort (no interface id), which its sender
        // tells apart from a failure.
        if (!m_error)
            m_error = AbortError();
        Report(nullptr);
    } catch (...) {
        // Nothing may escape a destructor; the sender then hears nothing, as after a hard abort.
    }
}

void CSoapEntry::StartOnPooler(CHttpEng::CPooler& pooler)
{
    CActivity activity(CallerCtx(), "CSoapEntry::StartRequestInternal");
    m_dwStart = GetTickCount();
    // Every start (also the engine's retry) sends the whole body and collects a fresh reply.
    m_body->Prepare();
    m_replyGate.Reset();
    SYSUtils::IStreamSeq* target = nullptr;
    if (m_replyStream) {
        m_replyGate = new CReplyGate(m_replyStream);
        target = m_replyGate;
    } else {
        m_replyBuffer.Reset();
        SYSUtils::NewStreamBufSolid(&m_replyBuffer);
        target = m_replyBuffer;
    }
    StartHelper(pooler, m_body, target, m_uploadProgress, m_downloadProgress);
}

void CSoapEntry::OnHeaderReceived(NETUtils::IHttpHeaderResponse* header)
{
    m_dwHeaderTime = GetTickCount() - m_dwStart;
    if (m_replyGate)
        m_replyGate->TakeHeader(header);
}

void CSoapEntry::OnContentOver()
{
    m_dwTotalTime = GetTickCount() - m_dwStart;
    if (m_error)
        return;
    if (m_replyBuffer) {
        ExtractXmlRes();
        return;
    }
    if (m_replyGate && !m_replyGate->BodyWasBytes()) {
        // A reply where bytes were asked for: whatever it says, the stream got nothing.
        try {
            m_replyGate->RaiseReplyError();
        } catch (...) {
            m_error.Attach(ErrorInfoFromCurrentException());
        }
    }
    Report(nullptr);
}

void CSoapEntry::ExtractXmlRes()
{
    ComPtr<IXmlNamedNode> result;
    try {
        SYSUtils::BufferSpan span;
        m_replyBuffer->GetBuffer(span);
        const DWORD size = m_replyBuffer->GetSize();
        result = SOAPUtils::ExtractXmlRes(size ? span.buffer.Data() : nullptr, size);
    } catch (...) {
        m_error.Attach(ErrorInfoFromCurrentException());
        Report(nullptr);
        return;
    }
    Report(result);
}

void CSoapEntry::ReportCompletion()
{
    if (!m_dwTotalTime && m_dwStart)
        m_dwTotalTime = GetTickCount() - m_dwStart;
    Report(nullptr);
}

void CSoapEntry::Report(IXmlNamedNode* result)
{
    CActivity activity(CallerCtx(), "CSoapEntry::ReportCompletion");
    if (!m_owner)
        return; // reported already
    std::string content;
    if (m_body) {
        m_body->Prepare();
        content.resize(std::min(m_body->GetSize(), kContentCopyLimit));
        try {
            content.resize(m_body->Read(content.data(), static_cast<DWORD>(content.size())));
        } catch (...) {
            content.clear(); // a source that failed: the report goes on without the copy
        }
    }
    content = BlankCredentials(std::move(content));
    LogWrite(LOG_SITE_NAMED("velm", u"SharedEng", LOG_INFO), u"SOAP Method %S executed in %u/%u milli. Content=%S",
             m_method.c_str(), m_dwHeaderTime, m_dwTotalTime, content.c_str());
    m_replyBuffer.Reset();
    m_replyGate.Reset();
    m_replyStream.Reset();
    m_body.Reset();
    ComPtr<CTaskGui> task(new CTaskGui_SoapRcv(m_sink, m_error ? nullptr : result, m_error, std::move(content)));
    ComPtr<CUIMarshal> owner(m_owner);
    ReleaseOwner();
    if (owner->IsAlive())
        owner->PostGuiTask(task);
}

void CTaskGui_SoapRcv::Execute()
{
    if (!m_error) {
        CActivity activity(CallerCtx(), "SoapRcv - Calling OnSoapRes");
        if (m_sink)
            m_sink->OnSoapRes(m_result);
        return;
    }
    SYSUtils::WStrRef description, source;
    m_error->GetDescription(description);
    m_error->GetSource(source);
    LogErrorRecord(win::FormatW(u"Soap method has failed.[%s],[%s] Content=%s ", std::u16string(description.View()).c_str(),
                                std::u16string(source.View()).c_str(), win::Utf8ToUtf16(m_content).c_str())
                       .c_str());
    if (m_sink)
        m_sink->OnWebErr(m_error);
}

} // namespace SOAPUtils
