// The network library's small HTTP/1.x message model: header fields, request and response headers,
// a writer that puts a header onto a sequential stream, and a reader that builds headers from received
// bytes line by line and then hands out the body (plain, chunked or lasting until the connection ends)
// as slices of the received buffer.
//
// Every text of the model (method, URI, version, reason, field names and values) is an AStrRef; a null
// text is absent, an empty one present. No text of the model may hold CR or LF: the setters refuse them
// with E_INVALIDARG, and so does the writer for headers of other implementations, so a value can never
// smuggle in a header line of its own. (A NUL cannot be inside a text: texts end at their first NUL.)
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ObjBase.h"
#include "runtime/StrRef.h"
#include "runtime/Streams.h"

#include "netutils/NetUtils.h"

namespace NETUtils {

struct IHttpHeader : IUnknown {
    static constexpr IID kIID = MakeGuid("641A41F5-AB9E-490A-B99D-6011B54DD5ED");

    // One header field and the link to the next one.
    struct IField : IUnknown {
        static constexpr IID kIID = MakeGuid("DEA7966A-3297-43C7-9AB7-A86956FB8537");
        virtual void SetNext(IField* next) = 0;                   // adds a reference, releases the old one
        virtual IField* GetNext() = 0;                            // no reference added
        virtual void SetName(const SYSUtils::AStrRef& name) = 0;
        virtual void GetName(SYSUtils::AStrRef& out) = 0;
        virtual void SetValue(const SYSUtils::AStrRef& value) = 0;
        virtual void GetValue(SYSUtils::AStrRef& out) = 0;
    };

    virtual void SetFirstField(IField* first) = 0;
    virtual IField* GetFirstField() = 0;                          // no reference added
    virtual void SetVersion(const SYSUtils::AStrRef& version) = 0;
    virtual void GetVersion(SYSUtils::AStrRef& out) = 0;
};

struct IHttpHeaderRequest : IHttpHeader {
    static constexpr IID kIID = MakeGuid("CE9E0FBD-76B3-4986-BDC6-7EF586F108E7");
    virtual void SetMethod(const SYSUtils::AStrRef& method) = 0;
    virtual void GetMethod(SYSUtils::AStrRef& out) = 0;
    virtual void SetUri(const SYSUtils::AStrRef& uri) = 0;
    virtual void GetUri(SYSUtils::AStrRef& out) = 0;
};

struct IHttpHeaderResponse : IHttpHeader {
    static constexpr IID kIID = MakeGuid("07321E73-FBA0-4735-86CB-AB7B209EC58A");
    virtual void SetStatusCode(LONG code) = 0;
    virtual LONG GetStatusCode() = 0;
    virtual void SetReason(const SYSUtils::AStrRef& reason) = 0;
    virtual void GetReason(SYSUtils::AStrRef& out) = 0;
};

// Serialises headers onto a sequential stream.
struct IHttpWriter : IUnknown {
    static constexpr IID kIID = MakeGuid("8C874E7B-8D33-4D79-9882-198C3DE1ED39");
    virtual void SetStream(SYSUtils::IStreamSeq* stream) = 0;
    virtual SYSUtils::IStreamSeq* GetStream() = 0;               // no reference added
    // The start line, the fields and the closing blank line. A text holding CR or LF raises
    // E_INVALIDARG (IHttpWriter ID) before anything is written; stream failures pass through.
    virtual void WriteHeader(IHttpHeader* header) = 0;
};

// Parses received bytes into headers and body slices. The caller keeps the bytes it has not seen
// consumed (GetBuffer after the calls) and presents them again, followed by newer bytes, next time.
struct IHttpReader : IUnknown {
    static constexpr IID kIID = MakeGuid("54928C3D-23A8-445B-807C-78B5FA6096A1");
    virtual void SetBuffer(const SYSUtils::BufferRef& buffer) = 0;
    virtual void GetBuffer(SYSUtils::BufferRef& out) = 0;          // the unparsed rest
    // Forgets the header under construction, the body state and the bytes.
    virtual void Reset() = 0;
    virtual void SetParseResponses(bool responses) = 0;
    virtual bool GetParseResponses() = 0;
    // Parses whole lines. True when the blank line that ends a header was reached: the header is handed
    // to `out` (releasing what the slot held). False when the bytes ran out first: `out` is untouched
    // and the partial header is kept.
    virtual bool ReadHeader(IHttpHeader** out) = 0;
    virtual void SetContentRemaining(DWORD remaining) = 0;
    virtual DWORD GetContentRemaining() = 0;
    // The next part of the body present in the buffer; an empty slice when nothing is available now.
    virtual void ReadContent(SYSUtils::BufferRef& out) = 0;
};

// Content remaining while the body lasts until the connection ends (or while a chunked body runs).
inline constexpr DWORD HTTP_CONTENT_UNTIL_CLOSE = 0xFFFFFFFF;

// Bounds on what a peer can make the reader collect.
inline constexpr DWORD HTTP_MAX_LINE_LENGTH = 64 * 1024;      // one start, field, chunk-size or trailer line
inline constexpr DWORD HTTP_MAX_HEADER_SIZE = 256 * 1024;     // all lines of one header
inline constexpr DWORD HTTP_MAX_HEADER_FIELDS = 1000;         // field lines of one header

// Context numbers of the reader's errors (E_FAIL with the IHttpReader ID unless said otherwise).
enum HttpReaderError : DWORD {
    HTTP_ERR_NO_START_LINE = 0,     // a blank line before any start line
    HTTP_ERR_LINE_TOO_LONG = 1,     // raised with E_INVALIDARG
    HTTP_ERR_HEADER_TOO_LARGE = 2,  // size or number of fields (raised with E_INVALIDARG)
    HTTP_ERR_BAD_LENGTH = 3,        // a negative Content-Length, or one beyond 2^31 - 1
    HTTP_ERR_BAD_CHUNK_SIZE = 4,    // a chunk size beyond 32 bits
    HTTP_ERR_BAD_CHARACTER = 5,     // CR or NUL inside a header line (raised with E_INVALIDARG)
    HTTP_ERR_AMBIGUOUS_FRAMING = 6, // Transfer-Encoding with Content-Length, or lengths that disagree
};

// Body states of the reader.
enum HttpBodyState : LONG {
    HTTP_BODY_PLAIN = 0,
    HTTP_BODY_CHUNK_SIZE = 1,
    HTTP_BODY_CHUNK_DATA = 2,
    HTTP_BODY_CHUNK_END = 3,
    HTTP_BODY_TRAILER = 4,
};

namespace httptext {
class CHttpFieldLines;
}

class CImplHttpReader : public CImplObj<IHttpReader> {
public:
    CImplHttpReader() = default;
    ~CImplHttpReader() override;

    void SetBuffer(const SYSUtils::BufferRef& buffer) override;
    void GetBuffer(SYSUtils::BufferRef& out) override;
    void Reset() override;
    void SetParseResponses(bool responses) override { m_parseResponses = responses; }
    bool GetParseResponses() override { return m_parseResponses; }
    bool ReadHeader(IHttpHeader** out) override;
    void SetContentRemaining(DWORD remaining) override { m_contentRemaining = remaining; }
    DWORD GetContentRemaining() override { return m_contentRemaining; }
    void ReadContent(SYSUtils::BufferRef& out) override;

    // Called with each header the owner sends: a request means responses come back, a response means
    // requests do. It also notes the method, because it decides the framing of the answer: a response to
    // HEAD carries no body whatever its fields say, and a 2xx response to CONNECT turns the connection
    // into a tunnel (everything after its header is body until the connection ends). The note lasts
    // through interim (1xx) responses until the final response's header is complete.
    void ExpectReplyTo(IHttpHeader* sent);

    LONG GetBodyState() const { return m_bodyState; }
    DWORD GetChunkRemaining() const { return m_chunkRemaining; }

private:
    enum ReplyTo { REPLY_PLAIN, REPLY_HEAD, REPLY_CONNECT };

    // Offset of the first LF in the unparsed bytes, or -1.
    LONG FindLineEnd() const;
    // Consumes the line that ends at `lf` and returns its length with trailing CRs cut.
    DWORD TakeLine(DWORD lf, const char*& line);
    void Advance(DWORD count);
    void CheckPartialLine() const;
    void AddStartLine(const char* line, DWORD length);
    void AddFieldLine(const char* line, DWORD length);
    void FinishHeader();
    void EndOfMessage();

    BYTE* m_data = nullptr;
    DWORD m_remaining = 0;
    IUnknown* m_holder = nullptr;
    bool m_parseResponses = true;
    DWORD m_contentRemaining = 0;
    DWORD m_chunkRemaining = 0;
    LONG m_bodyState = HTTP_BODY_PLAIN;
    IHttpHeader* m_header = nullptr;
    // The field lines of m_header (which keeps them alive).
    httptext::CHttpFieldLines* m_lines = nullptr;
    // The fields that frame the body of the header under construction, noted as their lines come (as
    // indexes into m_lines, or -1): the first Content-Length, whether a later one names another
    // length, and the first Transfer-Encoding.
    struct Framing {
        LONG length = -1;
        LONG encoding = -1;
        bool lengthsDiffer = false;

        // A message whose fields frame it in two ways. Peers and proxies that pick different ones
        // would split the stream at different places (response desynchronisation), so it is not read
        // at all: the error ends the connection as well. Refused: Transfer-Encoding together with
        // Content-Length, and two Content-Length fields that name different lengths.
        bool Ambiguous() const { return length >= 0 && (encoding >= 0 || lengthsDiffer); }
    };
    Framing m_framing;
    bool m_headerIsResponse = false;
    DWORD m_headerBytes = 0;
    DWORD m_fieldCount = 0;
    ReplyTo m_replyTo = REPLY_PLAIN;
};

class CImplHttpWriter : public CImplObj<IHttpWriter> {
public:
    static constexpr DWORD kStagingSize = 1024;

    CImplHttpWriter() = default;
    ~CImplHttpWriter() override;

    void SetStream(SYSUtils::IStreamSeq* stream) override;
    SYSUtils::IStreamSeq* GetStream() override { return m_stream; }
    void WriteHeader(IHttpHeader* header) override;

    // A stack-lived stream over a tunnel: each write goes to the tunnel's Post as one block without
    // holder (the tunnel takes the whole block; its answer is not looked at). Reading is not possible.
    // Its reference counting does nothing.
    template <class Tunnel>
    class CStreamToTunnel : public SYSUtils::CImplEmbedded<SYSUtils::IStreamSeq> {
    public:
        explicit CStreamToTunnel(Tunnel* tunnel) : m_tunnel(tunnel) {}
        void Write(const void* data, DWORD length) override
        {
            const SYSUtils::BufferRef block(static_cast<BYTE*>(const_cast<void*>(data)), length);
            // ITunnel::Post takes the block by pointer; simpler stand-ins take a reference.
            if constexpr (requires(Tunnel* t) { t->Post(&block); })
                m_tunnel->Post(&block);
            else
                m_tunnel->Post(block);
        }
        DWORD Read(void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, &SYSUtils::IStreamSeq::kIID); }

    private:
        Tunnel* m_tunnel;
    };

private:
    SYSUtils::IStreamSeq* m_stream = nullptr;
};

// Creation routines, for the library's records (CF_HttpHeaderRequest, CF_HttpField) or direct use.
void CreateHttpHeaderRequestObject(REFIID iid, void** out);
void CreateHttpHeaderResponseObject(REFIID iid, void** out);
void CreateHttpFieldObject(REFIID iid, void** out);
// A new field that takes over `name` and `value` (texts without line breaks, as a reader's lines are),
// for the reader, which makes many: no copies and no reference counting beyond the moves.
void CreateHttpFieldTaking(SYSUtils::AStrRef&& name, SYSUtils::AStrRef&& value, IHttpHeader::IField** out);
void CreateHttpReaderObject(REFIID iid, void** out);
void CreateHttpWriterObject(REFIID iid, void** out);

// The first field of the chain starting at `first` whose name equals `name` ignoring ASCII case (an
// absent name is the empty text), or null. No reference is added.
IHttpHeader::IField* FindObjectByNameA(IHttpHeader::IField* first, const char* name);

// The first "Content-Length" field (any case) read by the C library's atol rules: leading blanks, an
// optional sign, digits up to the first other character (0 when there are none); a value beyond the
// 32-bit range gives the nearest limit. -1 when the header has no such field.
LONG GetContentLength(IHttpHeader* header);

// Adds a new field behind the last one of `header`; returns it (no reference added: the header keeps it).
IHttpHeader::IField* AppendHttpField(IHttpHeader* header, const SYSUtils::AStrRef& name,
                                     const SYSUtils::AStrRef& value);

} // namespace NETUtils
