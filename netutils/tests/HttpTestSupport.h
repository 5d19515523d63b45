// Helpers shared by the HTTP message tests: made objects, texts, held buffers, a driver that feeds a
// reader the way a connection does, and checks of raised errors.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Http.h"
#include "netutils/NetUtils.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "testing/MakeObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace httptest {

using namespace NETUtils;
using SYSUtils::AStrRef;
using SYSUtils::BufferRef;

using testsupport::Make;

inline ComPtr<IHttpReader> NewReader() { return Make<IHttpReader>(CreateHttpReaderObject); }
inline ComPtr<IHttpWriter> NewWriter() { return Make<IHttpWriter>(CreateHttpWriterObject); }
inline ComPtr<IHttpHeaderResponse> NewResponse() { return Make<IHttpHeaderResponse>(CreateHttpHeaderResponseObject); }

inline ComPtr<IHttpHeaderRequest> NewHeaderRequest(const char* method, const char* uri, const char* version)
{
    auto r = Make<IHttpHeaderRequest>(CreateHttpHeaderRequestObject);
    r->SetMethod(AStrRef(method));
    r->SetUri(AStrRef(uri));
    r->SetVersion(AStrRef(version));
    return r;
}

// The text, or "<null>" when absent.
inline std::string Text(const AStrRef& s) { return s.Ptr() ? std::string(s.Ptr()) : std::string("<null>"); }

inline std::string NameOf(IHttpHeader::IField* f)
{
    AStrRef s;
    f->GetName(s);
    return Text(s);
}
inline std::string ValueOf(IHttpHeader::IField* f)
{
    AStrRef s;
    f->GetValue(s);
    return Text(s);
}

// "name=value" of every field in order, joined with "|".
inline std::string Fields(IHttpHeader* h)
{
    std::string out;
    for (IHttpHeader::IField* f = h->GetFirstField(); f; f = f->GetNext()) {
        if (!out.empty())
            out += "|";
        out += NameOf(f) + "=" + ValueOf(f);
    }
    return out;
}

// The bytes in a new runtime buffer with a holder, as a socket would deliver them.
inline BufferRef Held(const std::string& bytes)
{
    BufferRef b;
    if (bytes.empty())
        return b;
    SYSUtils::GetBufferFactory()->CreateBuffer(static_cast<DWORD>(bytes.size()), b);
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    return b;
}

inline std::string BufferBytes(const BufferRef& b)
{
    return b.Length() ? std::string(reinterpret_cast<const char*>(b.Data()), b.Length()) : std::string();
}

inline DWORD Remaining(IHttpReader* r)
{
    BufferRef rest;
    r->GetBuffer(rest);
    return rest.Length();
}

// Feeds a reader received pieces as a connection's HTTP handling does: the unparsed rest of the last
// piece is presented again in front of the next one; headers are read while no body is pending, body
// slices follow, and the end of each body is noted. The transcript lists "H <start line>", "D <bytes>"
// (consecutive slices merged) and "E" (end of content), separated by " / ".
class CFeeder {
public:
    explicit CFeeder(IHttpReader* reader) : m_reader(reader) {}

    void Feed(const std::string& bytes)
    {
        BufferRef rest;
        m_reader->GetBuffer(rest);
        m_reader->SetBuffer(Held(BufferBytes(rest) + bytes));
        rest.Clear();
        for (;;) {
            DWORD before = Remaining(m_reader);
            if (m_reader->GetContentRemaining() == 0) {
                ComPtr<IHttpHeader> header;
                if (!m_reader->ReadHeader(&header))
                    break;
                headers.push_back(header);
                Add("H " + StartLine(header));
            }
            BufferRef slice;
            m_reader->ReadContent(slice);
            if (slice.Length()) {
                ++slices;
                if (!m_events.empty() && m_events.back().rfind("D ", 0) == 0)
                    m_events.back() += BufferBytes(slice);
                else
                    Add("D " + BufferBytes(slice));
            }
            if (m_reader->GetContentRemaining() == 0)
                Add("E");
            if (Remaining(m_reader) == before)
                break;
        }
    }

    std::string Transcript() const
    {
        std::string out;
        for (const auto& e : m_events)
            out += (out.empty() ? "" : " / ") + e;
        return out;
    }

    static std::string StartLine(IHttpHeader* h)
    {
        ComQIPtr<IHttpHeaderResponse> response(h);
        AStrRef version;
        h->GetVersion(version);
        if (response) {
            AStrRef reason;
            response->GetReason(reason);
            return Text(version) + " " + std::to_string(response->GetStatusCode()) + " " + Text(reason);
        }
        ComQIPtr<IHttpHeaderRequest> request(h);
        AStrRef method, uri;
        request->GetMethod(method);
        request->GetUri(uri);
        return Text(method) + " " + Text(uri) + " " + Text(version);
    }

    std::vector<ComPtr<IHttpHeader>> headers;
    int slices = 0;

private:
    void Add(std::string e) { m_events.push_back(std::move(e)); }

    IHttpReader* m_reader;
    std::vector<std::string> m_events;
};

// Runs `f`, which must raise SYSUtilsException with `hr`, the interface `iid` and, when given, the
// context number `context`.
template <class F>
void ExpectRaise(F&& f, HRESULT hr, const IID& iid, LONG context = -1, const std::string& what = {})
{
    try {
        f();
        ADD_FAILURE() << "nothing raised: " << what;
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), hr) << what;
        ASSERT_NE(e.Iid(), nullptr) << what;
        EXPECT_TRUE(*e.Iid() == iid) << what;
        if (context >= 0) {
            EXPECT_EQ(e.Context(), static_cast<DWORD>(context)) << what;
        }
    }
}

inline ULONG Refs(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// Starts the library and checks that every network object made in the test is gone at its end.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetUtilsInitialize();
        m_baseline = NetUtilsObjectCountValue();
    }
    void TearDown() override { EXPECT_EQ(NetUtilsObjectCountValue(), m_baseline) << "network objects leaked"; }

private:
    LONG m_baseline = 0;
};

} // namespace httptest
