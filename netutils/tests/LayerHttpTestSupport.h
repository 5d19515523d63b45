// Helpers of the HTTP layer, proxy and carrier tests: a recorder of what an HTTP stack reports (tunnel
// events and HTTP events in one transcript), a recorder of a carrier's reports, byte streams for
// bodies and responses, and request headers.
#pragma once

#include "netutils/HttpRequestCarrier.h"
#include "netutils/LayerHttp.h"
#include "netutils/tests/TunnelTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace http_tests {

using namespace NETUtils;
using namespace net_tests;

// The start line of a header as it would be written.
inline std::string StartLineOf(IHttpHeader* h)
{
    auto text = [](const SYSUtils::AStrRef& s) { return std::string(s.c_str()); };
    SYSUtils::AStrRef version;
    h->GetVersion(version);
    if (ComQIPtr<IHttpHeaderResponse> response{h}) {
        SYSUtils::AStrRef reason;
        response->GetReason(reason);
        return text(version) + " " + std::to_string(response->GetStatusCode()) + " " + text(reason);
    }
    ComQIPtr<IHttpHeaderRequest> request{h};
    SYSUtils::AStrRef method, uri;
    request->GetMethod(method);
    request->GetUri(uri);
    return text(method) + " " + text(uri) + " " + text(version);
}

// The value of the first field `name` (any case), or "<none>".
inline std::string FieldOf(IHttpHeader* h, const char* name)
{
    IHttpHeader::IField* f = FindObjectByNameA(h->GetFirstField(), name);
    if (!f)
        return "<none>";
    SYSUtils::AStrRef v;
    f->GetValue(v);
    return v.c_str();
}

inline ComPtr<IHttpHeaderRequest> NewRequest(const char* method, const char* uri, const char* version = "HTTP/1.1")
{
    ComPtr<IHttpHeaderRequest> r;
    CreateHttpHeaderRequestObject(IHttpHeaderRequest::kIID, r.OutVoid());
    r->SetMethod(SYSUtils::AStrRef(method));
    r->SetUri(SYSUtils::AStrRef(uri));
    r->SetVersion(SYSUtils::AStrRef(version));
    return r;
}

inline ComPtr<IHttpHeaderResponse> NewResponse(LONG code, const char* reason)
{
    ComPtr<IHttpHeaderResponse> r;
    CreateHttpHeaderResponseObject(IHttpHeaderResponse::kIID, r.OutVoid());
    r->SetVersion(SYSUtils::AStrRef("HTTP/1.1"));
    r->SetStatusCode(code);
    r->SetReason(SYSUtils::AStrRef(reason));
    return r;
}

// Reads an error object the way the tests compare it.
inline ReportedError ReadError(SYSUtils::IErrorInfoEx* error)
{
    ReportedError e;
    if (error) {
        e.hr = error->GetHResult();
        error->GetGUID(e.iid);
        SYSUtils::WStrRef s;
        error->GetSource(s);
        e.source = s.Str();
        error->GetDescription(s);
        e.description = s.Str();
    }
    return e;
}

// What the top of an HTTP stack reports, in one transcript: "S 0x38" (state), "H <start line>",
// "D <bytes>" (consecutive data merged), "E" (end of content), "X" (error). Kept headers and errors
// are also available one by one.
class CHttpRecorder : public CTestObj<ITunnel::IEvents, ILayerHttp::IEvents> {
public:
    explicit CHttpRecorder(Waiter* waiter) : m_waiter(waiter) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(ReadError(error));
        Add("X");
    }
    void OnTunnelState(DWORD state) override
    {
        states.push_back(state);
        Add("S " + Hex(state));
    }
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override
    {
        const std::string bytes = Text(data);
        received += bytes;
        ++slices;
        if (!events.empty() && events.back().rfind("D ", 0) == 0)
            events.back() += bytes;
        else
            events.push_back("D " + bytes);
        m_waiter->Check();
    }
    void OnHttpHeader(IHttpHeader* header) override
    {
        headers.push_back(ComPtr<IHttpHeader>(header));
        Add("H " + StartLineOf(header));
        if (onHeader)
            onHeader(header);
    }
    void OnHttpContentOver() override { Add("E"); }

    std::string Transcript() const
    {
        std::string out;
        for (const auto& e : events)
            out += (out.empty() ? "" : " / ") + e;
        return out;
    }
    void Clear()
    {
        events.clear();
        headers.clear();
        received.clear();
        states.clear();
        errors.clear();
        slices = 0;
    }

    std::vector<std::string> events;
    std::vector<ComPtr<IHttpHeader>> headers;
    std::vector<DWORD> states;
    std::vector<ReportedError> errors;
    std::string received;
    int slices = 0;
    std::function<void(IHttpHeader*)> onHeader;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<ITunnel::IEvents*>(this);
    }

private:
    void Add(std::string e)
    {
        events.push_back(std::move(e));
        m_waiter->Check();
    }
    Waiter* m_waiter;
};

// What a carrier reports: "R <code>" (response header), "C <code>" (complete), "X" (error).
class CCarrierRecorder : public CTestObj<IHttpRequestCarrier::IEvents> {
public:
    explicit CCarrierRecorder(Waiter* waiter) : m_waiter(waiter) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(ReadError(error));
        events.push_back("X");
        m_waiter->Check();
    }
    void OnHttpResponse(IHttpHeaderResponse* response, bool complete) override
    {
        const LONG code = response ? response->GetStatusCode() : -1;
        events.push_back((complete ? "C " : "R ") + std::to_string(code));
        if (complete)
            ++completed;
        responses.push_back(ComPtr<IHttpHeaderResponse>(response));
        if (onResponse)
            onResponse(response, complete);
        m_waiter->Check();
    }

    std::string Transcript() const
    {
        std::string out;
        for (const auto& e : events)
            out += (out.empty() ? "" : " / ") + e;
        return out;
    }

    std::vector<std::string> events;
    std::vector<ReportedError> errors;
    std::vector<ComPtr<IHttpHeaderResponse>> responses;
    int completed = 0;
    std::function<void(IHttpHeaderResponse*, bool)> onResponse;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<IHttpRequestCarrier::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

// A sequential stream without random access: reads hand out `data`, at most `most` bytes at a time;
// writes are collected in `written`.
class CTextStream : public CTestObj<SYSUtils::IStreamSeq> {
public:
    explicit CTextStream(std::string text = {}, DWORD most = 0xFFFFFFFF) : data(std::move(text)), m_most(most) {}

    void Write(const void* bytes, DWORD length) override
    {
        written.append(static_cast<const char*>(bytes), length);
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        const DWORD n = static_cast<DWORD>(std::min<size_t>({length, m_most, data.size() - m_offset}));
        if (buffer && n)
            std::memcpy(buffer, data.data() + m_offset, n);
        m_offset += n;
        ++reads;
        return n;
    }

    std::string data;
    std::string written;
    int reads = 0;

private:
    DWORD m_most;
    size_t m_offset = 0;
};

// A random-access stream holding `text`.
inline ComPtr<SYSUtils::IStreamSeq> SizedBody(const std::string& text)
{
    ComPtr<SYSUtils::IStreamBufSolid> s;
    SYSUtils::NewStreamBufSolid(&s);
    s->Write(text.data(), static_cast<DWORD>(text.size()));
    return ComPtr<SYSUtils::IStreamSeq>(s.Get());
}

// The "lower:send N" sizes of a log, in order.
inline std::vector<DWORD> SendSizes(const std::vector<std::string>& log)
{
    std::vector<DWORD> sizes;
    for (const auto& e : log)
        if (e.rfind("lower:send ", 0) == 0)
            sizes.push_back(static_cast<DWORD>(std::stoul(e.substr(11))));
    return sizes;
}

} // namespace http_tests
