// The HTTP reader: headers built line by line from received bytes, then the body handed out as
// slices of the received buffer (plain, chunked, or lasting until the connection ends).
#include "netutils/Http.h"
#include "platform/win/HexDigit.h"
#include "netutils/HttpText.h"

#include "runtime/ComPtr.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace NETUtils {

using SYSUtils::AStrRef;
using SYSUtils::BufferRef;

namespace {

[[noreturn]] void Refuse(HttpReaderError what, HRESULT hr = E_FAIL)
{
    SYSUtils::RaiseError(hr, &IHttpReader::kIID, what);
}

// The bytes [begin, end) without leading and trailing spaces (only the space character).
void TrimSpaces(const char*& begin, const char*& end)
{
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
}

// A new runtime string of the bytes; no bytes give the absent text.
AStrRef MakeHttpText(const char* begin, const char* end)
{
    AStrRef text;
    httptext::Strings().CreateAStr(begin, static_cast<LONG>(end - begin), text);
    return text;
}

using win::HexDigit;

bool IsChunked(std::string_view value)
{
    size_t n = value.size();
    return n >= 7 && httptext::EqualNoCase(value.data() + n - 7, 7, "chunked");
}

} // namespace

CImplHttpReader::~CImplHttpReader()
{
    if (m_header)
        m_header->Release();
    if (m_holder)
        m_holder->Release();
}

void CImplHttpReader::SetBuffer(const BufferRef& buffer)
{
    if (IUnknown* h = buffer.Holder())
        h->AddRef();
    if (IUnknown* old = std::exchange(m_holder, buffer.Holder()))
        old->Release();
    m_data = buffer.Data();
    m_remaining = buffer.Length();
}

void CImplHttpReader::GetBuffer(BufferRef& out) { out = BufferRef(m_data, m_remaining, m_holder); }

void CImplHttpReader::Reset()
{
    EndOfMessage();
    m_data = nullptr;
    m_remaining = 0;
    if (IUnknown* old = std::exchange(m_holder, nullptr))
        old->Release();
    m_replyTo = REPLY_PLAIN;
}

void CImplHttpReader::ExpectReplyTo(IHttpHeader* sent)
{
    ComQIPtr<IHttpHeaderRequest> request(sent);
    m_parseResponses = static_cast<bool>(request);
    m_replyTo = REPLY_PLAIN;
    if (!request)
        return;
    AStrRef method;
    request->GetMethod(method);
    // Methods are case-sensitive.
    if (std::strcmp(method.c_str(), "HEAD") == 0)
        m_replyTo = REPLY_HEAD;
    else if (std::strcmp(method.c_str(), "CONNECT") == 0)
        m_replyTo = REPLY_CONNECT;
}

LONG CImplHttpReader::FindLineEnd() const
{
    if (m_remaining == 0)
        return -1;
    const void* lf = std::memchr(m_data, '\n', m_remaining);
    return lf ? static_cast<LONG>(static_cast<const BYTE*>(lf) - m_data) : -1;
}

DWORD CImplHttpReader::TakeLine(DWORD lf, const char*& line)
{
    if (lf > HTTP_MAX_LINE_LENGTH)
        Refuse(HTTP_ERR_LINE_TOO_LONG, E_INVALIDARG);
    line = reinterpret_cast<const char*>(m_data);
    DWORD length = lf;
    while (length > 0 && line[length - 1] == '\r')
        --length;
    return length;
}

void CImplHttpReader::Advance(DWORD count)
{
    m_data += count;
    m_remaining -= count;
    if (m_remaining == 0) {
        if (IUnknown* old = std::exchange(m_holder, nullptr))
            old->Release();
    }
}

void CImplHttpReader::CheckPartialLine() const
{
    // The bytes so far are one unfinished line; the caller would collect them without end.
    if (m_remaining > HTTP_MAX_LINE_LENGTH)
        Refuse(HTTP_ERR_LINE_TOO_LONG, E_INVALIDARG);
}

bool CImplHttpReader::ReadHeader(IHttpHeader** out)
{
    for (;;) {
        LONG lf = FindLineEnd();
        if (lf < 0) {
            CheckPartialLine();
            return false;
        }
        const char* line = nullptr;
        DWORD length = TakeLine(static_cast<DWORD>(lf), line);
        if (length == 0) {
            if (!m_header)
                Refuse(HTTP_ERR_NO_START_LINE);
            FinishHeader();
            Advance(static_cast<DWORD>(lf) + 1);
            if (*out)
                (*out)->Release();
            *out = std::exchange(m_header, nullptr);
            m_lines = nullptr;
            m_framing = {};
            m_headerBytes = 0;
            m_fieldCount = 0;
            return true;
        }
        // A CR or NUL left inside a line would end up inside a text of the model.
        for (DWORD i = 0; i < length; ++i)
            if (line[i] == '\r' || line[i] == 0)
                Refuse(HTTP_ERR_BAD_CHARACTER, E_INVALIDARG);
        m_headerBytes += static_cast<DWORD>(lf) + 1;
        if (m_headerBytes > HTTP_MAX_HEADER_SIZE)
            Refuse(HTTP_ERR_HEADER_TOO_LARGE, E_INVALIDARG);
        if (m_header) {
            if (++m_fieldCount > HTTP_MAX_HEADER_FIELDS)
                Refuse(HTTP_ERR_HEADER_TOO_LARGE, E_INVALIDARG);
            AddFieldLine(line, length);
        } else {
            AddStartLine(line, length);
        }
        Advance(static_cast<DWORD>(lf) + 1);
    }
}

void CImplHttpReader::AddStartLine(const char* line, DWORD length)
{
    const char* end = line + length;
    const char* sp = static_cast<const char*>(std::memchr(line, ' ', length));
    const char* firstEnd = sp ? sp : end;
    const char* rest = sp ? sp + 1 : end;
    while (rest < end && *rest == ' ')
        ++rest;
    const char* sp2 = static_cast<const char*>(std::memchr(rest, ' ', static_cast<size_t>(end - rest)));
    const char* secondEnd = sp2 ? sp2 : end;
    const char* third = sp2 ? sp2 + 1 : end;

    const char* b1 = line;
    const char* e1 = firstEnd;
    const char* b2 = rest;
    const char* e2 = secondEnd;
    const char* b3 = third;
    const char* e3 = end;
    TrimSpaces(b1, e1);
    TrimSpaces(b2, e2);
    TrimSpaces(b3, e3);

    if (m_parseResponses) {
        ComPtr<IHttpHeaderResponse> response;
        httptext::CreateHttpHeaderResponseWithLines(&response, &m_lines);
        AStrRef code = MakeHttpText(b2, e2);
        response->SetVersion(MakeHttpText(b1, e1));
        response->SetStatusCode(static_cast<LONG>(httptext::ParseDecimal(code.Ptr()).value));
        response->SetReason(MakeHttpText(b3, e3));
        m_header = response.Detach();
        m_headerIsResponse = true;
    } else {
        ComPtr<IHttpHeaderRequest> request;
        httptext::CreateHttpHeaderRequestWithLines(&request, &m_lines);
        request->SetMethod(MakeHttpText(b1, e1));
        request->SetUri(MakeHttpText(b2, e2));
        request->SetVersion(MakeHttpText(b3, e3));
        m_header = request.Detach();
        m_headerIsResponse = false;
    }
    m_framing = {};
}

void CImplHttpReader::AddFieldLine(const char* line, DWORD length)
{
    const char* end = line + length;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    const char* nb = line;
    const char* ne = colon ? colon : end;
    TrimSpaces(nb, ne);

    const char* vb = colon ? colon + 1 : end;
    const char* ve = end;
    TrimSpaces(vb, ve);

    // The header keeps the line's text; its field object is made only if someone asks for it.
    const std::string_view name(nb, static_cast<size_t>(ne - nb));
    const std::string_view value(vb, static_cast<size_t>(ve - vb));
    m_lines->AddLine(name, value, colon != nullptr);
    const LONG index = static_cast<LONG>(m_lines->Count() - 1);
    if (httptext::EqualNoCase(name.data(), name.size(), "content-length")) {
        if (m_framing.length < 0)
            m_framing.length = index;
        else if (m_lines->Value(static_cast<size_t>(m_framing.length)) != value)
            m_framing.lengthsDiffer = true;
    } else if (m_framing.encoding < 0 && httptext::EqualNoCase(name.data(), name.size(), "transfer-encoding")) {
        m_framing.encoding = index;
    }
}

void CImplHttpReader::FinishHeader()
{
    LONG status = 0;
    if (m_headerIsResponse) {
        ComQIPtr<IHttpHeaderResponse> response(m_header);
        if (response)
            status = response->GetStatusCode();
    }
    const bool response = m_headerIsResponse;
    const bool interim = response && status >= 100 && status <= 199;

    m_bodyState = HTTP_BODY_PLAIN;
    m_chunkRemaining = 0;
    if (response && m_replyTo == REPLY_CONNECT && status >= 200 && status <= 299) {
        // The connection is a tunnel from here on.
        m_contentRemaining = HTTP_CONTENT_UNTIL_CLOSE;
    } else if (response && (interim || status == 204 || status == 304 || m_replyTo == REPLY_HEAD)) {
        // These never carry a body, whatever their fields say.
        m_contentRemaining = 0;
    } else if (m_framing.Ambiguous()) {
        Refuse(HTTP_ERR_AMBIGUOUS_FRAMING);
    } else if (m_framing.length >= 0) {
        // The header's texts end in a NUL.
        httptext::Decimal d = httptext::ParseDecimal(m_lines->Value(static_cast<size_t>(m_framing.length)).data());
        if (d.overflow || d.value < 0)
            Refuse(HTTP_ERR_BAD_LENGTH);
        m_contentRemaining = static_cast<DWORD>(d.value);
    } else if (m_framing.encoding >= 0 && IsChunked(m_lines->Value(static_cast<size_t>(m_framing.encoding)))) {
        m_contentRemaining = HTTP_CONTENT_UNTIL_CLOSE;
        m_bodyState = HTTP_BODY_CHUNK_SIZE;
    } else {
        // A response without length lasts until the connection ends; a request without one has no body.
        m_contentRemaining = response ? HTTP_CONTENT_UNTIL_CLOSE : 0;
    }
    if (response && !interim)
        m_replyTo = REPLY_PLAIN;
}

void CImplHttpReader::EndOfMessage()
{
    if (IHttpHeader* old = std::exchange(m_header, nullptr))
        old->Release();
    m_lines = nullptr;
    m_framing = {};
    m_headerBytes = 0;
    m_fieldCount = 0;
    m_contentRemaining = 0;
    m_chunkRemaining = 0;
    m_bodyState = HTTP_BODY_PLAIN;
}

void CImplHttpReader::ReadContent(BufferRef& out)
{
    out.Clear();
    if (m_bodyState == HTTP_BODY_CHUNK_SIZE) {
        LONG lf = FindLineEnd();
        if (lf < 0) {
            CheckPartialLine();
        } else {
            const char* line = nullptr;
            TakeLine(static_cast<DWORD>(lf), line);
            // Hex digits from the start of the line; extensions and anything else are ignored.
            DWORD size = 0;
            for (LONG i = 0; i < lf; ++i) {
                int d = HexDigit(static_cast<BYTE>(line[i]));
                if (d < 0)
                    break;
                if (size > 0x0FFFFFFF)
                    Refuse(HTTP_ERR_BAD_CHUNK_SIZE);
                size = size * 16 + static_cast<DWORD>(d);
            }
            Advance(static_cast<DWORD>(lf) + 1);
            m_chunkRemaining = size;
            m_bodyState = size ? HTTP_BODY_CHUNK_DATA : HTTP_BODY_TRAILER;
        }
    }
    if (m_bodyState == HTTP_BODY_CHUNK_DATA) {
        DWORD n = m_chunkRemaining < m_remaining ? m_chunkRemaining : m_remaining;
        if (n) {
            out = BufferRef(m_data, n, m_holder);
            Advance(n);
            m_chunkRemaining -= n;
        }
        if (m_chunkRemaining == 0)
            m_bodyState = HTTP_BODY_CHUNK_END;
    }
    if (m_bodyState == HTTP_BODY_CHUNK_END || m_bodyState == HTTP_BODY_TRAILER) {
        LONG lf = FindLineEnd();
        if (lf < 0) {
            CheckPartialLine();
        } else {
            const char* line = nullptr;
            DWORD length = TakeLine(static_cast<DWORD>(lf), line);
            Advance(static_cast<DWORD>(lf) + 1);
            if (m_bodyState == HTTP_BODY_CHUNK_END)
                m_bodyState = HTTP_BODY_CHUNK_SIZE;
            else if (length == 0)
                m_contentRemaining = 0; // the blank line after the last chunk and its trailer
            // any other line in the trailer is a trailer field: skipped
        }
    }
    if (m_bodyState == HTTP_BODY_PLAIN) {
        DWORD n = m_contentRemaining < m_remaining ? m_contentRemaining : m_remaining;
        if (n) {
            out = BufferRef(m_data, n, m_holder);
            Advance(n);
            // A body that lasts until the connection ends keeps its mark however much has passed.
            if (m_contentRemaining != HTTP_CONTENT_UNTIL_CLOSE)
                m_contentRemaining -= n;
        }
    }
    if (m_contentRemaining == 0)
        EndOfMessage();
}

void CreateHttpReaderObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplHttpReader>(iid, out); }

} // namespace NETUtils
