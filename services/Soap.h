// The SOAP 1.2 client of the web services: a request class writes its whole HTTP request (path, content
// type and an envelope whose parameters carry an escaped "iq" document, prepared texts or Base64 data)
// into a CInputData on the sender's thread; the body is a list of chunks that the connection reads
// piece by piece, so an upload is never assembled in memory. The request then travels as a send task
// to the shared web worker, becomes an HTTP engine entry, and its reply is unwrapped and handed back
// to the sender's sink on the GUI thread exactly once (never after an abort).
#pragma once

#include "netutils/Http.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"
#include "services/Downloads.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The signed-in user's account values as the request writer needs them. The application model
// implements it and registers it at start-up; services never reach into the model itself.
struct ISignedInCredentials {
    // Any of the three may come back empty (nobody signed in, no key yet).
    virtual void GetSignedInCredentials(std::u16string& userName, std::u16string& password,
                                        std::u16string& authKey) = 0;

protected:
    ~ISignedInCredentials() = default;
};

// Registers (or, with null, removes) the source. Not owned; the owner removes it before it goes away.
void SetSignedInCredentials(ISignedInCredentials* source);
// The registered source's values; all empty without a source.
void GetSignedInCredentials(std::u16string& userName, std::u16string& password, std::u16string& authKey);

namespace SOAPUtils {

// The identifier of every failure the service itself reports (first "iq" attribute not "0").
inline constexpr GUID kSoapServiceErrorId = MakeGuid("2B364D03-8137-4612-A859-F1843628AEF8");
// Bodies above this size travel as uploads (connection class 2).
inline constexpr DWORD kSmallBodyLimit = 0x5000;
// Bytes of the request body copied for the completion log and the failure record.
inline constexpr DWORD kContentCopyLimit = 1000;

// The request body: constant texts, escaped values and Base64 parameters as a chain of chunks, each
// read only while the connection sends. Not seekable; Prepare rewinds it.
class CStreamMultiChunk final : public SYSUtils::CImplUncounted<SYSUtils::IStreamRandomAccess> {
public:
    class CChunk {
    public:
        virtual ~CChunk() = default;
        // Copies `count` bytes from the chunk's position (never more than it has left).
        virtual void Read(BYTE* out, DWORD count) = 0;
        // Recomputes the length and rewinds.
        virtual void Reset() = 0;
        DWORD m_dwLeft = 0;
    };
    class CChunk_Raw;
    class CChunk_Base64;

    CStreamMultiChunk() = default;
    void* FindInterface(REFIID iid) override;

    // Unsupported: raise E_NOTIMPL.
    void Write(const void* data, DWORD length) override;
    void ReadAt(void* buffer, DWORD length, DWORD offset) override;
    DWORD Read(void* buffer, DWORD length) override;
    DWORD GetSize() override { return m_dwToRead; }

    // Appends bytes kept alive by the buffer's holder (none for constant text).
    void AddRaw(const SYSUtils::BufferRef& data);
    // Constant text with static storage.
    void AddText(std::string_view text);
    void AddBase64(SYSUtils::IStreamRandomAccess* source);
    // Rewinds the whole body; its size is then the sum of the chunk lengths.
    void Prepare();
    size_t ChunkCount() const { return m_chunks.size(); }

private:
    ~CStreamMultiChunk() override = default;
    std::vector<std::unique_ptr<CChunk>> m_chunks;
    DWORD m_dwToRead = 0;
    size_t m_current = 0;
};

// A Base64 parameter: the source is read and encoded 3072 bytes (4096 characters) at a time while
// the body is read. Its length leaves out the "=" fill of the last group.
class CStreamMultiChunk::CChunk_Base64 final : public CChunk {
public:
    static constexpr DWORD kSourceBlock = 3072;
    static constexpr DWORD kTextBlock = 4096;
    explicit CChunk_Base64(SYSUtils::IStreamRandomAccess* source) : m_source(source) {}
    void Read(BYTE* out, DWORD count) override;
    void Reset() override;
    // Base64 characters of n bytes without the fill.
    static DWORD TextLength(DWORD n) { return n + (n + 2) / 3; }

private:
    void Refill();
    ComPtr<SYSUtils::IStreamRandomAccess> m_source;
    ComPtr<SYSUtils::IMutator> m_encoder;
    ComPtr<SYSUtils::IStreamMem> m_target;
    BYTE m_buffer[kTextBlock];
    DWORD m_dwFill = 0;
    DWORD m_dwPos = 0;
    DWORD m_dwSourceSize = 0;
    DWORD m_dwSourceOffset = 0;
};

// An optional text field of a request: absent writes nothing, present writes its value even when
// that is empty.
struct COptStr {
    std::u16string value;
    bool absent = true;
    COptStr& operator=(std::u16string_view v)
    {
        value.assign(v);
        absent = false;
        return *this;
    }
};

// One request under construction: its HTTP header and body.
class CInputData {
public:
    CInputData();

    NETUtils::IHttpHeaderRequest* GetHeader() const { return m_header.Get(); }
    CStreamMultiChunk* GetBody() const { return m_body.Get(); }
    // The method element's name given to Init.
    const std::string& GetMethod() const { return m_method; }

    // "POST" to "/<servicePath>/<service>.asmx", the SOAP content type, and the envelope up to the
    // method's start tag. The texts are constants of the request classes and are referenced.
    void Init(std::string_view nameSpace, std::string_view servicePath, std::string_view service,
              std::string_view method);
    void Finish(std::string_view method);

    void OpenTag() { m_body->AddText("<"); }
    void EndStartTag() { m_body->AddText(">"); }
    void EndEscapedStartTag() { m_body->AddText("&gt;"); }
    void OpenEscapedTag(std::string_view name);
    void CloseTag(std::string_view name);
    void CloseEscapedTag(std::string_view name);
    void AddName(std::string_view name) { m_body->AddText(name); }

    // The value as UTF-8 with the XML escaping of `kind` (0 element text, 1 attribute value);
    // characters XML does not allow are left out. With `doubleAmpersands` every ampersand of the
    // escaped text is escaped once more. A value ends at its first NUL.
    void WriteText(std::u16string_view value, LONG kind, bool doubleAmpersands);
    // An attribute of the embedded document: " name='value'", the value escaped twice.
    void WriteAttribute(std::string_view name, std::u16string_view value);
    // Opens the embedded "iq" element with the account attributes, "clienttype" and "clientversion";
    // the start tag stays open.
    void WriteIqHeader(std::u16string_view from, std::u16string_view pwd, std::u16string_view authkey,
                       bool anonymous);
    // A parameter element holding the Base64 text of the source, encoded while the body is read.
    void WriteBase64Element(std::string_view name, SYSUtils::IStreamRandomAccess* source);
    // A parameter element holding a prepared text escaped once; a null text writes an empty element.
    void WriteTextElement(std::string_view name, const std::optional<std::u16string>& text);

private:
    ComPtr<NETUtils::IHttpHeaderRequest> m_header;
    ComPtr<CStreamMultiChunk> m_body;
    std::string m_method;
};

// The reply sink of a request; called on the GUI thread; not reference counted.
class CEvents : public WEBUtils::CEvents {
public:
    // The result node (null when the reply's "iq" has no child, and for downloads into a stream).
    virtual void OnSoapRes(NETUtils::IXmlNamedNode* result) = 0;

protected:
    ~CEvents() = default;
};

// Who sends: the usage whose previous request a new one aborts, and the optional progress receivers
// of the body and of the reply.
struct COwner {
    NetUsage& usage;
    CNetProgress* uploadProgress = nullptr;
    CNetProgress* downloadProgress = nullptr;
};

// A web-method request; one subclass per method (SoapMethods.h).
class CInput {
public:
    virtual ~CInput() = default;
    virtual void Write(CInputData& data) = 0;
    // 0 WebApi, 1 WebStats, 2 WebCdr, 3 WebGraph.
    virtual unsigned GetEndpointGroup() = 0;

    // Writes the request now and queues it on the shared worker; a failure while writing raises here
    // and nothing is queued. With a reply stream a reply body of "application/octet-stream" is written
    // there and not parsed; any other body (a SOAP envelope) is read as a reply and ends in OnWebErr:
    // the service's own error when it holds one, else a bad reply. The stream then receives nothing.
    void Send(CEvents* sink, const COwner& owner, SYSUtils::IStreamSeq* reply = nullptr);

    BYTE statisticsTraffic = 0;
    std::u16string from;
    std::u16string pwd;
    std::u16string authkey;
    BYTE anonymous = 0;
};

// The connection class of a request: 1 a download into the sender's stream, 2 a body above 20480
// bytes, else 3 for statistics and 0 for the rest.
int SoapConnectionClass(bool replyStream, DWORD bodySize, bool statisticsTraffic);

// Unwraps a reply: envelope > body > response > result, whose text is the inner document. An inner
// "iq" whose first attribute is not "0" raises the service's error (HRESULT the attribute as a
// decimal number, source "SOAP Service", help text the inner reply); otherwise the result is the first
// child of "iq" (null without one), or the whole inner document when its root is not "iq". A reply
// that misses a level raises E_FAIL.
ComPtr<NETUtils::IXmlNamedNode> ExtractXmlRes(const BYTE* data, DWORD length);

// The logged copy of request content: the values of credentials left empty.
std::string BlankCredentials(std::string content);

// The first node and its subtree as text (empty for null).
void XmlToStr(NETUtils::IXmlNamedNode* node, std::u16string& text);
// `content` and its following siblings inside an "iq" with the account attributes; rv "-1" means none.
void XmlToStr_UserPass(NETUtils::IXmlNamedNode* content, std::u16string_view from, std::u16string_view pwd,
                       std::u16string_view authkey, std::u16string_view pidMarker, std::u16string& text,
                       std::u16string_view rv);

// The send task: carries the written request to the worker.
class CTaskINet_SoapSnd : public CTaskINet {
public:
    void Run(IUnknown* context) override;

    BYTE statisticsTraffic = 0;
    CEvents* sink = nullptr;
    CNetProgress* uploadProgress = nullptr;
    CNetProgress* downloadProgress = nullptr;
    CInputData data;
    ComPtr<SYSUtils::IStreamSeq> reply;
    unsigned endpointGroup = 0;
};

class CReplyGate;

// The HTTP engine's entry of one request.
class CSoapEntry : public CHttpEng::CTask {
public:
    explicit CSoapEntry(CTaskINet_SoapSnd& task);
    // Destroyed before it reported while its sender still waits (a soft abort of a queued request):
    // the sender hears E_ABORT.
    ~CSoapEntry() override;

    void StartOnPooler(CHttpEng::CPooler& pooler) override;
    void OnHeaderReceived(NETUtils::IHttpHeaderResponse* header) override;
    void OnContentOver() override;
    void ReportCompletion() override;
    int GetKind() override { return m_connectionClass; }

private:
    void ExtractXmlRes();
    void Report(NETUtils::IXmlNamedNode* result);

    CEvents* m_sink;
    CNetProgress* m_uploadProgress;
    CNetProgress* m_downloadProgress;
    DWORD m_dwStart = 0;
    DWORD m_dwHeaderTime = 0;
    DWORD m_dwTotalTime = 0;
    ComPtr<SYSUtils::IStreamBufSolid> m_replyBuffer;
    ComPtr<SYSUtils::IStreamSeq> m_replyStream;
    // Between the connection and the reply stream: the body reaches the stream only when it is bytes.
    ComPtr<CReplyGate> m_replyGate;
    ComPtr<CStreamMultiChunk> m_body;
    std::string m_method;
    int m_connectionClass = 0;
};

// The outcome on the GUI thread.
class CTaskGui_SoapRcv : public CTaskGui {
public:
    CTaskGui_SoapRcv(CEvents* sink, NETUtils::IXmlNamedNode* result, SYSUtils::IErrorInfoEx* error,
                     std::string content)
        : m_sink(sink), m_result(result), m_error(error), m_content(std::move(content))
    {
    }
    void Execute() override;

private:
    CEvents* m_sink;
    ComPtr<NETUtils::IXmlNamedNode> m_result;
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
    std::string m_content;
};

} // namespace SOAPUtils
