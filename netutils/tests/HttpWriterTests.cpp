#include "HttpTestSupport.h"

#include <string>
#include <vector>

using namespace httptest;

namespace {

class HttpWriter : public HttpTest {};

// A stream that keeps what is written and the size of every write.
class CCollectStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        if (failWrites)
            SYSUtils::RaiseError(E_ACCESSDENIED, &SYSUtils::IStreamSeq::kIID);
        bytes.append(static_cast<const char*>(data), length);
        writes.push_back(length);
    }
    DWORD Read(void*, DWORD) override { return 0; }

    std::string bytes;
    std::vector<DWORD> writes;
    bool failWrites = false;
};

std::string Written(IHttpHeader* header, std::vector<DWORD>* writes = nullptr)
{
    ComPtr<CCollectStream> stream(new CCollectStream);
    auto writer = NewWriter();
    writer->SetStream(stream);
    EXPECT_EQ(writer->GetStream(), stream.Get());
    writer->WriteHeader(header);
    if (writes)
        *writes = stream->writes;
    return stream->bytes;
}

// A header of another implementation whose texts the model would refuse.
class CForeignRequest : public SYSUtils::CImplObj<IHttpHeaderRequest> {
public:
    void SetFirstField(IHttpHeader::IField*) override {}
    IHttpHeader::IField* GetFirstField() override { return nullptr; }
    void SetVersion(const AStrRef&) override {}
    void GetVersion(AStrRef& out) override { out = AStrRef("HTTP/1.1"); }
    void SetMethod(const AStrRef&) override {}
    void GetMethod(AStrRef& out) override { out = AStrRef("GET"); }
    void SetUri(const AStrRef&) override {}
    void GetUri(AStrRef& out) override { out = AStrRef(uri); }
    void* FindInterface(REFIID iid) override
    {
        if (iid == IHttpHeader::kIID)
            return static_cast<IHttpHeader*>(this);
        return SYSUtils::CImplObj<IHttpHeaderRequest>::FindInterface(iid);
    }
    const char* uri = "/";
};

// A tunnel stand-in that records what it is given.
struct CFakeTunnel {
    bool Post(const BufferRef& block)
    {
        blocks.push_back(BufferBytes(block));
        holders.push_back(block.Holder());
        return false;
    }
    std::vector<std::string> blocks;
    std::vector<IUnknown*> holders;
};

} // namespace

TEST_F(HttpWriter, RequestGoesOutAsStartLineFieldsAndBlankLine)
{
    auto request = NewHeaderRequest("POST", "/api/x?y=1", "HTTP/1.1");
    AppendHttpField(request, AStrRef("Host"), AStrRef("example.org"));
    AppendHttpField(request, AStrRef("Content-Length"), AStrRef("5"));
    std::vector<DWORD> writes;
    EXPECT_EQ(Written(request, &writes),
              "POST /api/x?y=1 HTTP/1.1\r\nHost: example.org\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(writes.size(), 1u); // staged into one write
}

TEST_F(HttpWriter, AbsentPartsLeaveOutTheirSeparators)
{
    struct Case {
        const char* method;
        const char* uri;
        const char* version;
        const char* name;  // one field, or none when both are "-"
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"GET", "/", nullptr, "-", "-", "GET /\r\n\r\n"},
        {"GET", nullptr, "HTTP/1.0", "-", "-", "GET HTTP/1.0\r\n\r\n"},
        {nullptr, "/x", "HTTP/1.1", "-", "-", "/x HTTP/1.1\r\n\r\n"},
        {nullptr, nullptr, nullptr, "-", "-", "\r\n\r\n"},
        {"GET", "/", "HTTP/1.1", "X-Flag", nullptr, "GET / HTTP/1.1\r\nX-Flag\r\n\r\n"},
        {"GET", "/", "HTTP/1.1", nullptr, "lonely", "GET / HTTP/1.1\r\nlonely\r\n\r\n"},
        {"GET", "/", "HTTP/1.1", nullptr, nullptr, "GET / HTTP/1.1\r\n\r\n"},
        {"GET", "/", "HTTP/1.1", "Accept-Encoding", "", "GET / HTTP/1.1\r\nAccept-Encoding: \r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto request = NewHeaderRequest(c.method, c.uri, c.version);
        bool hasField = !(c.name && c.value && std::string(c.name) == "-");
        if (hasField)
            AppendHttpField(request, AStrRef(c.name), AStrRef(c.value));
        EXPECT_EQ(Written(request), c.expected);
    }
}

TEST_F(HttpWriter, ResponseLineHasVersionCodeAndReason)
{
    auto response = NewResponse();
    response->SetVersion(AStrRef("HTTP/1.1"));
    response->SetStatusCode(404);
    response->SetReason(AStrRef("Not  Found here"));
    AppendHttpField(response, AStrRef("Content-Length"), AStrRef("0"));
    EXPECT_EQ(Written(response), "HTTP/1.1 404 Not  Found here\r\nContent-Length: 0\r\n\r\n");

    auto bare = NewResponse();
    bare->SetStatusCode(204);
    EXPECT_EQ(Written(bare), "204\r\n\r\n");
    bare->SetVersion(AStrRef("HTTP/1.0"));
    EXPECT_EQ(Written(bare), "HTTP/1.0 204\r\n\r\n");
}

TEST_F(HttpWriter, LongHeadersGiveTheSameBytesInSeveralWrites)
{
    auto request = NewHeaderRequest("GET", "/", "HTTP/1.1");
    std::string expected = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 60; ++i) {
        std::string name = "X-Field-" + std::to_string(i);
        std::string value(i * 7 % 50, static_cast<char>('a' + i % 26));
        AppendHttpField(request, AStrRef(name.c_str()), AStrRef(value.c_str()));
        expected += name + (value.empty() ? ": " : ": " + value) + "\r\n";
    }
    const std::string big(3000, 'B'); // longer than the staging area: goes out on its own
    AppendHttpField(request, AStrRef("X-Big"), AStrRef(big.c_str()));
    expected += "X-Big: " + big + "\r\nX-Last: 1\r\n\r\n";
    AppendHttpField(request, AStrRef("X-Last"), AStrRef("1"));

    std::vector<DWORD> writes;
    EXPECT_EQ(Written(request, &writes), expected);
    ASSERT_GT(writes.size(), 2u);
    bool sawBig = false;
    for (DWORD w : writes) {
        if (w == big.size())
            sawBig = true;
        else
            EXPECT_LE(w, CImplHttpWriter::kStagingSize);
    }
    EXPECT_TRUE(sawBig);
}

TEST_F(HttpWriter, RefusedTextsWriteNothing)
{
    ComPtr<CForeignRequest> foreign(new CForeignRequest);
    foreign->uri = "/ HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /other";
    ComPtr<CCollectStream> stream(new CCollectStream);
    auto writer = NewWriter();
    writer->SetStream(stream);
    ExpectRaise([&] { writer->WriteHeader(foreign); }, E_INVALIDARG, IHttpWriter::kIID);
    EXPECT_EQ(stream->bytes, "");

    foreign->uri = "/fine";
    writer->WriteHeader(foreign);
    EXPECT_EQ(stream->bytes, "GET /fine HTTP/1.1\r\n\r\n");
}

TEST_F(HttpWriter, StreamFailuresPassThrough)
{
    ComPtr<CCollectStream> stream(new CCollectStream);
    stream->failWrites = true;
    auto writer = NewWriter();
    writer->SetStream(stream);
    ExpectRaise([&] { writer->WriteHeader(NewHeaderRequest("GET", "/", "HTTP/1.1")); }, E_ACCESSDENIED,
                SYSUtils::IStreamSeq::kIID);
    writer->SetStream(nullptr);
    EXPECT_EQ(writer->GetStream(), nullptr);
    ExpectRaise([&] { writer->WriteHeader(NewHeaderRequest("GET", "/", "HTTP/1.1")); }, E_POINTER,
                SYSUtils::IStreamSeq::kIID);
}

TEST_F(HttpWriter, TunnelStreamPostsBlocksWithoutHolder)
{
    CFakeTunnel tunnel;
    CImplHttpWriter::CStreamToTunnel<CFakeTunnel> stream(&tunnel);
    EXPECT_EQ(stream.AddRef(), 1u);
    EXPECT_EQ(stream.Release(), 1u);
    auto writer = NewWriter();
    writer->SetStream(&stream);
    auto request = NewHeaderRequest("GET", "/", "HTTP/1.1");
    AppendHttpField(request, AStrRef("Host"), AStrRef(std::string(2000, 'h').c_str()));
    writer->WriteHeader(request);
    writer->SetStream(nullptr);

    std::string all;
    for (const auto& b : tunnel.blocks)
        all += b;
    EXPECT_EQ(all, "GET / HTTP/1.1\r\nHost: " + std::string(2000, 'h') + "\r\n\r\n");
    EXPECT_GT(tunnel.blocks.size(), 1u);
    for (IUnknown* h : tunnel.holders)
        EXPECT_EQ(h, nullptr);
    char byte;
    ExpectRaise([&] { stream.Read(&byte, 1); }, E_NOTIMPL, SYSUtils::IStreamSeq::kIID);
}

TEST_F(HttpWriter, WrittenHeaderReadsBackTheSame)
{
    auto request = NewHeaderRequest("PUT", "/files/a%20b?x=1&y", "HTTP/1.1");
    AppendHttpField(request, AStrRef("Host"), AStrRef("h:8080"));
    AppendHttpField(request, AStrRef("X-Empty"), AStrRef(""));
    AppendHttpField(request, AStrRef("Content-Length"), AStrRef("3"));
    const std::string wire = Written(request) + "abc";

    auto reader = NewReader();
    reader->SetParseResponses(false);
    CFeeder feeder(reader);
    feeder.Feed(wire);
    EXPECT_EQ(feeder.Transcript(), "H PUT /files/a%20b?x=1&y HTTP/1.1 / D abc / E");
    ASSERT_EQ(feeder.headers.size(), 1u);
    EXPECT_EQ(Fields(feeder.headers[0]), "Host=h:8080|X-Empty=|Content-Length=3");
}
