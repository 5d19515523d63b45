// The HTTP writer: a header as start line, fields and blank line on a sequential stream.
#include "netutils/Http.h"
#include "netutils/HttpText.h"

#include "runtime/ComPtr.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace NETUtils {

using SYSUtils::AStrRef;

namespace {

// Collects output in a fixed area and writes it to the stream when an item would not fit and at the
// end, to keep the number of stream writes (and tunnel sends) low.
class CStaging {
public:
    explicit CStaging(SYSUtils::IStreamSeq* stream) : m_stream(stream) {}

    void Put(const char* data, size_t length)
    {
        if (length == 0)
            return;
        if (m_fill + length > CImplHttpWriter::kStagingSize)
            Flush();
        if (length > CImplHttpWriter::kStagingSize) {
            m_stream->Write(data, static_cast<DWORD>(length));
            return;
        }
        std::memcpy(m_area + m_fill, data, length);
        m_fill += length;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Put(const AStrRef& text) { Put(text.c_str(), text.Length()); }

    void Flush()
    {
        if (m_fill == 0)
            return;
        DWORD n = static_cast<DWORD>(std::exchange(m_fill, 0));
        m_stream->Write(m_area, n);
    }

private:
    SYSUtils::IStreamSeq* m_stream;
    char m_area[CImplHttpWriter::kStagingSize];
    size_t m_fill = 0;
};

void Check(const AStrRef& text)
{
    if (httptext::HasLineBreak(text.Ptr()))
        SYSUtils::RaiseError(E_INVALIDARG, &IHttpWriter::kIID);
}

} // namespace

CImplHttpWriter::~CImplHttpWriter()
{
    if (m_stream)
        m_stream->Release();
}

void CImplHttpWriter::SetStream(SYSUtils::IStreamSeq* stream)
{
    if (stream)
        stream->AddRef();
    if (SYSUtils::IStreamSeq* old = std::exchange(m_stream, stream))
        old->Release();
}

void CImplHttpWriter::WriteHeader(IHttpHeader* header)
{
    if (!header)
        SYSUtils::RaiseError(E_POINTER, &IHttpWriter::kIID);
    if (!m_stream)
        SYSUtils::RaiseError(E_POINTER, &SYSUtils::IStreamSeq::kIID);

    // Gather and check the texts first, so that a refused header writes nothing.
    ComQIPtr<IHttpHeaderResponse> response(header);
    ComQIPtr<IHttpHeaderRequest> request;
    if (!response) {
        request = header;
        if (!request)
            SYSUtils::RaiseError(E_NOINTERFACE, &IHttpHeaderRequest::kIID);
    }
    AStrRef version, first, second;
    header->GetVersion(version);
    Check(version);
    if (response) {
        response->GetReason(second);
    } else {
        request->GetMethod(first);
        request->GetUri(second);
    }
    Check(first);
    Check(second);
    for (IHttpHeader::IField* f = header->GetFirstField(); f; f = f->GetNext()) {
        AStrRef name, value;
        f->GetName(name);
        f->GetValue(value);
        Check(name);
        Check(value);
    }

    CStaging out(m_stream);
    if (response) {
        if (version.Ptr()) {
            out.Put(version);
            out.Put(" ", 1);
        }
        char number[64];
        int n = std::snprintf(number, sizeof number, "%d", static_cast<int>(response->GetStatusCode()));
        if (n <= 0)
            SYSUtils::RaiseLastError();
        out.Put(number, static_cast<size_t>(n));
        if (second.Ptr()) {
            out.Put(" ", 1);
            out.Put(second);
        }
    } else {
        bool written = false;
        auto part = [&](const AStrRef& text) {
            if (!text.Ptr())
                return;
            if (written)
                out.Put(" ", 1);
            out.Put(text);
            written = true;
        };
        part(first);
        part(second);
        part(version);
    }
    out.Put("\r\n", 2);

    for (IHttpHeader::IField* f = header->GetFirstField(); f; f = f->GetNext()) {
        AStrRef name, value;
        f->GetName(name);
        f->GetValue(value);
        if (name.Ptr())
            out.Put(name);
        if (value.Ptr()) {
            if (name.Ptr())
                out.Put(": ", 2);
            out.Put(value);
        }
        if (name.Ptr() || value.Ptr())
            out.Put("\r\n", 2);
    }
    out.Put("\r\n", 2);
    out.Flush();
}

void CreateHttpWriterObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplHttpWriter>(iid, out); }

} // namespace NETUtils
