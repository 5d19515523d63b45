#include "HttpTestSupport.h"

#include <string>
#include <thread>
#include <vector>

using namespace httptest;

namespace {

class HttpReader : public HttpTest {};

std::string ReadAll(const std::string& wire, bool responses = true)
{
    auto reader = NewReader();
    reader->SetParseResponses(responses);
    CFeeder feeder(reader);
    feeder.Feed(wire);
    return feeder.Transcript();
}

struct WireCase {
    const char* name;
    std::string wire;
    std::string transcript;
};

const std::string kChunked = "HTTP/1.1 200 OK\r\n"
                             "Transfer-Encoding: chunked\r\n"
                             "\r\n"
                             "5;name=value;x\r\n"
                             "hello\r\n"
                             "6\r\n"
                             " world\r\n"
                             "0; last\r\n"
                             "X-Trailer: t\r\n"
                             "Another: u\r\n"
                             "\r\n";

} // namespace

TEST_F(HttpReader, ResponsesAreFramedByTheirFields)
{
    const WireCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "H HTTP/1.1 200 OK / D hello / E"},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "H HTTP/1.1 200 OK / E"},
        {"chunked with extensions and trailers", kChunked, "H HTTP/1.1 200 OK / D hello world / E"},
        {"chunked last in a list", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "H HTTP/1.1 200 OK / D abc / E"},
        {"chunked in capitals", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         "H HTTP/1.1 200 OK / D z / E"},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nhi",
         "H HTTP/1.1 200 OK / D hi / E"},
        {"both framings where no body can follow",
         "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n",
         "H HTTP/1.1 304 Not Modified / E"},
        {"something after chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc",
         "H HTTP/1.1 200 OK / D 3\r\nabc"},
        {"until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of this\r\nHTTP/1.1 200 no header", 
         "H HTTP/1.0 200 OK / D all of this\r\nHTTP/1.1 200 no header"},
        {"interim then final",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nContent-Length: 4\r\n\r\n"
         "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         "H HTTP/1.1 100 Continue / E / H HTTP/1.1 102 Processing / E / H HTTP/1.1 201 Created / D ok / E"},
        {"204 and 304 have no body",
         "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!",
         "H HTTP/1.1 204 No Content / E / H HTTP/1.1 304 Not Modified / E / H HTTP/1.1 200 OK / D ! / E"},
        {"two responses", "HTTP/1.1 200 A\r\nContent-Length: 1\r\n\r\naHTTP/1.1 404 B\r\ncontent-length: 2\r\n\r\nbb",
         "H HTTP/1.1 200 A / D a / E / H HTTP/1.1 404 B / D bb / E"},
        {"bare LF and several CRs", "HTTP/1.1 200 OK\nContent-Length: 2\r\r\r\n\r\r\nhi",
         "H HTTP/1.1 200 OK / D hi / E"},
        {"reason with inner spaces", "HTTP/1.1 500 Internal  Server   Error  \r\nContent-Length: 0\r\n\r\n",
         "H HTTP/1.1 500 Internal  Server   Error / E"},
        {"malformed status line", "HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n", "H HTTP/1.1 0 <null> / E"},
        {"non-numeric length", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", "H HTTP/1.1 200 OK / E"},
        {"hex digits only start a chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n",
         "H HTTP/1.1 200 OK / E"},
    };
    for (const WireCase& c : cases)
        EXPECT_EQ(ReadAll(c.wire), c.transcript) << c.name;
}

TEST_F(HttpReader, EverySplitPointGivesTheSameResult)
{
    const std::string wire = kChunked + "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnopHTTP/1.0 200 OK\r\n\r\ntail";
    const std::string expected = "H HTTP/1.1 200 OK / D hello world / E / H HTTP/1.1 404 Not Found / D nop / E"
                                 " / H HTTP/1.0 200 OK / D tail";
    ASSERT_EQ(ReadAll(wire), expected);
    for (size_t a = 1; a < wire.size(); ++a) {
        for (size_t b = a; b < wire.size(); b += 7) {
            auto reader = NewReader();
            CFeeder feeder(reader);
            feeder.Feed(wire.substr(0, a));
            feeder.Feed(wire.substr(a, b - a));
            feeder.Feed(wire.substr(b));
            ASSERT_EQ(feeder.Transcript(), expected) << "split at " << a << " and " << b;
        }
    }
    auto reader = NewReader();
    CFeeder feeder(reader);
    for (char c : wire)
        feeder.Feed(std::string(1, c));
    EXPECT_EQ(feeder.Transcript(), expected);
}

TEST_F(HttpReader, PartialLinesAreNotConsumed)
{
    auto reader = NewReader();
    std::string part = "HTTP/1.1 200 OK\r\nContent-Le";
    reader->SetBuffer(Held(part));
    ComPtr<IHttpHeader> header;
    EXPECT_FALSE(reader->ReadHeader(&header));
    EXPECT_FALSE(header);
    EXPECT_EQ(Remaining(reader), 10u); // only the partial field line is left
    reader->SetBuffer(Held("Content-Length: 2\r\n\r\nab"));
    ASSERT_TRUE(reader->ReadHeader(&header));
    EXPECT_EQ(Fields(header), "Content-Length=2");
    EXPECT_EQ(reader->GetContentRemaining(), 2u);
}

TEST_F(HttpReader, FieldLinesAreSplitAndTrimmed)
{
    auto reader = NewReader();
    reader->SetBuffer(Held("HTTP/1.1 200 OK\r\n"
                           "Spaced:   two  words  \r\n"
                           "  Padded Name  :v\r\n"
                           "Bare:\r\n"
                           "Tabbed:\tv\t\r\n"
                           " folded continuation \r\n"
                           "NoColon\r\n"
                           "Url: http://h:1/x\r\n"
                           "\r\n"));
    ComPtr<IHttpHeader> header;
    ASSERT_TRUE(reader->ReadHeader(&header));
    EXPECT_EQ(Fields(header), "Spaced=two  words|Padded Name=v|Bare=|Tabbed=\tv\t|folded continuation=<null>|"
                              "NoColon=<null>|Url=http://h:1/x");
    AStrRef version;
    header->GetVersion(version);
    EXPECT_EQ(Text(version), "HTTP/1.1");
    EXPECT_EQ(Remaining(reader), 0u);
}

// A header keeps its fields as text until they are asked for: they outlive the received bytes, the
// first asks from two threads make one chain, and a chain set before any ask replaces them.
TEST_F(HttpReader, FieldsOfAReadHeaderAreMadeOnceWhenAsked)
{
    const std::string wire = "HTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 0\r\nB\r\n\r\n"
                             "HTTP/1.1 204 No Content\r\nC: 3\r\n\r\n";
    auto reader = NewReader();
    ComPtr<IHttpHeader> first, second;
    {
        std::string received = wire;
        reader->SetBuffer(BufferRef(reinterpret_cast<BYTE*>(received.data()), DWORD(received.size()), nullptr));
        ASSERT_TRUE(reader->ReadHeader(&first));
        ASSERT_TRUE(reader->ReadHeader(&second));
        received.assign(received.size(), '#');
    }
    IHttpHeader::IField* seen[2] = {};
    std::thread other([&] { seen[0] = first->GetFirstField(); });
    seen[1] = first->GetFirstField();
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(Fields(first), "A=1|Content-Length=0|B=<null>");
    EXPECT_EQ(GetContentLength(first), 0);

    auto replacement = Make<IHttpHeader::IField>(CreateHttpFieldObject);
    replacement->SetName(AStrRef("D"));
    replacement->SetValue(AStrRef("4"));
    second->SetFirstField(replacement);
    EXPECT_EQ(Fields(second), "D=4");
}

TEST_F(HttpReader, RequestsParseWhenAskedAndHaveNoBodyWithoutLength)
{
    EXPECT_EQ(ReadAll("GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n"
                      "POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                      "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nxy\r\n0\r\n\r\n"
                      "OPTIONS *\r\n\r\n",
                      false),
              "H GET /a?b=c HTTP/1.1 / E / H POST /up HTTP/1.1 / D abc / E / H PUT /c HTTP/1.1 / D xy / E"
              " / H OPTIONS * <null> / E");
}

TEST_F(HttpReader, RepliesFollowTheMethodOfTheSentRequest)
{
    auto reader = NewReader();
    auto& impl = *static_cast<CImplHttpReader*>(reader.Get());
    CFeeder feeder(reader);

    // HEAD: the length describes what a GET would give; the note survives an interim response.
    impl.ExpectReplyTo(NewHeaderRequest("HEAD", "/f", "HTTP/1.1"));
    feeder.Feed("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n");
    // The next reply, to a GET, has its body again.
    impl.ExpectReplyTo(NewHeaderRequest("GET", "/f", "HTTP/1.1"));
    feeder.Feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    // Without a new note, a later reply is framed by its fields too.
    feeder.Feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!");
    EXPECT_EQ(feeder.Transcript(), "H HTTP/1.1 100 Continue / E / H HTTP/1.1 200 OK / E / H HTTP/1.1 200 OK / D ok / E"
                                   " / H HTTP/1.1 200 OK / D ! / E");

    // CONNECT: a refusal is an ordinary response; a 2xx makes everything after it tunnel data.
    auto tunnel = NewReader();
    auto& timpl = *static_cast<CImplHttpReader*>(tunnel.Get());
    CFeeder tfeeder(tunnel);
    timpl.ExpectReplyTo(NewHeaderRequest("CONNECT", "h:443", "HTTP/1.0"));
    tfeeder.Feed("HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 3\r\n\r\nno!");
    timpl.ExpectReplyTo(NewHeaderRequest("CONNECT", "h:443", "HTTP/1.0"));
    tfeeder.Feed("HTTP/1.0 200 Connection established\r\nContent-Length: 0\r\n\r\n\x16\x03\x01");
    tfeeder.Feed("HTTP/1.1 200 not a header\r\n\r\n");
    EXPECT_EQ(tfeeder.Transcript(), "H HTTP/1.0 407 Proxy Authentication Required / D no! / E"
                                    " / H HTTP/1.0 200 Connection established / D \x16\x03\x01"
                                    "HTTP/1.1 200 not a header\r\n\r\n");
    EXPECT_EQ(tunnel->GetContentRemaining(), HTTP_CONTENT_UNTIL_CLOSE);

    // A sent response means requests come back.
    auto server = NewReader();
    static_cast<CImplHttpReader*>(server.Get())->ExpectReplyTo(NewResponse());
    EXPECT_FALSE(server->GetParseResponses());
    static_cast<CImplHttpReader*>(server.Get())->ExpectReplyTo(NewHeaderRequest("GET", "/", "HTTP/1.1"));
    EXPECT_TRUE(server->GetParseResponses());
}

TEST_F(HttpReader, ChunkedBodyAdvancesOneStepPerCall)
{
    auto reader = NewReader();
    auto& impl = *static_cast<CImplHttpReader*>(reader.Get());
    reader->SetBuffer(Held("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5;ext=\"q\"\r\nhello\r\n0\r\nTrailer: x\r\n\r\nHTTP/1.1"));
    ComPtr<IHttpHeader> header;
    ASSERT_TRUE(reader->ReadHeader(&header));
    EXPECT_EQ(impl.GetBodyState(), HTTP_BODY_CHUNK_SIZE);
    EXPECT_EQ(reader->GetContentRemaining(), HTTP_CONTENT_UNTIL_CLOSE);

    BufferRef slice;
    reader->ReadContent(slice); // size line, the data and its line end
    EXPECT_EQ(BufferBytes(slice), "hello");
    EXPECT_EQ(impl.GetBodyState(), HTTP_BODY_CHUNK_SIZE);
    reader->ReadContent(slice); // the last chunk, then the trailer field, skipped
    EXPECT_EQ(slice.Length(), 0u);
    EXPECT_EQ(impl.GetBodyState(), HTTP_BODY_TRAILER);
    EXPECT_EQ(reader->GetContentRemaining(), HTTP_CONTENT_UNTIL_CLOSE);
    EXPECT_EQ(Remaining(reader), 10u);
    reader->ReadContent(slice); // the blank line ends the body
    EXPECT_EQ(reader->GetContentRemaining(), 0u);
    EXPECT_EQ(impl.GetBodyState(), HTTP_BODY_PLAIN);
    EXPECT_EQ(Remaining(reader), 8u);
}

TEST_F(HttpReader, BodySlicesShareTheReceivedBuffer)
{
    auto reader = NewReader();
    BufferRef received = Held("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    IUnknown* holder = received.Holder();
    ULONG base = Refs(holder);
    reader->SetBuffer(received);
    EXPECT_EQ(Refs(holder), base + 1);
    ComPtr<IHttpHeader> header;
    ASSERT_TRUE(reader->ReadHeader(&header));
    BufferRef slice;
    reader->ReadContent(slice);
    EXPECT_EQ(slice.Data(), received.Data() + received.Length() - 4); // no copy
    EXPECT_EQ(slice.Holder(), holder);
    EXPECT_EQ(Refs(holder), base + 1); // the slice's reference; the reader let go of its own
    slice.Clear();
    EXPECT_EQ(Refs(holder), base);
}

TEST_F(HttpReader, ResetForgetsAPartialMessage)
{
    auto reader = NewReader();
    CFeeder feeder(reader);
    feeder.Feed("HTTP/1.1 200 OK\r\nContent-Len");
    reader->Reset();
    EXPECT_EQ(Remaining(reader), 0u);
    feeder.Feed("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart");
    reader->Reset();
    EXPECT_EQ(reader->GetContentRemaining(), 0u);
    feeder.Feed("HTTP/1.1 201 Again\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(feeder.Transcript(), "H HTTP/1.1 200 OK / D part / H HTTP/1.1 201 Again / D x / E");
}

TEST_F(HttpReader, BlankLineBeforeStartLineIsAnError)
{
    auto reader = NewReader();
    reader->SetBuffer(Held("\r\nHTTP/1.1 200 OK\r\n\r\n"));
    ComPtr<IHttpHeader> header;
    ExpectRaise([&] { reader->ReadHeader(&header); }, E_FAIL, IHttpReader::kIID, HTTP_ERR_NO_START_LINE);
}

TEST_F(HttpReader, HostileInputIsRefusedOrBounded)
{
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    std::string manyFields = ok;
    for (DWORD i = 0; i <= HTTP_MAX_HEADER_FIELDS; ++i)
        manyFields += "a:b\r\n";
    std::string bigHeader = ok;
    while (bigHeader.size() <= HTTP_MAX_HEADER_SIZE)
        bigHeader += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";

    struct Case {
        const char* name;
        std::string wire;
        HRESULT hr;
        LONG context;
    };
    const Case cases[] = {
        {"endless line", std::string(HTTP_MAX_LINE_LENGTH + 1, 'x'), E_INVALIDARG, HTTP_ERR_LINE_TOO_LONG},
        {"long line", ok + "X: " + std::string(HTTP_MAX_LINE_LENGTH, 'x') + "\r\n", E_INVALIDARG, HTTP_ERR_LINE_TOO_LONG},
        {"many fields", manyFields, E_INVALIDARG, HTTP_ERR_HEADER_TOO_LARGE},
        {"large header", bigHeader, E_INVALIDARG, HTTP_ERR_HEADER_TOO_LARGE},
        {"negative length", ok + "Content-Length: -5\r\n\r\n", E_FAIL, HTTP_ERR_BAD_LENGTH},
        {"minus one length", ok + "Content-Length: -1\r\n\r\n", E_FAIL, HTTP_ERR_BAD_LENGTH},
        {"length beyond 31 bits", ok + "Content-Length: 2147483648\r\n\r\n", E_FAIL, HTTP_ERR_BAD_LENGTH},
        {"length beyond 32 bits", ok + "Content-Length: 4294967301\r\n\r\n", E_FAIL, HTTP_ERR_BAD_LENGTH},
        {"chunk size beyond 32 bits", chunked + "100000000\r\n", E_FAIL, HTTP_ERR_BAD_CHUNK_SIZE},
        {"endless chunk size line", chunked + "5" + std::string(HTTP_MAX_LINE_LENGTH, ';'), E_INVALIDARG,
         HTTP_ERR_LINE_TOO_LONG},
        {"endless trailer", chunked + "0\r\nX-T: " + std::string(HTTP_MAX_LINE_LENGTH, 't'), E_INVALIDARG,
         HTTP_ERR_LINE_TOO_LONG},
        {"CR inside a value", ok + "X-A: 1\rX-B: 2\r\n\r\n", E_INVALIDARG, HTTP_ERR_BAD_CHARACTER},
        {"NUL inside a value", ok + std::string("Transfer-Encoding: chunked\0x\r\n\r\n", 32), E_INVALIDARG,
         HTTP_ERR_BAD_CHARACTER},
        {"CR inside the start line", "HTTP/1.1 200 O\rK\r\n\r\n", E_INVALIDARG, HTTP_ERR_BAD_CHARACTER},
        // Framed two ways: whichever one a proxy took, the other would desynchronise the connection.
        {"chunked and length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n1\r\nzHTTP/1.1 204 No Content\r\n\r\n",
         E_FAIL, HTTP_ERR_AMBIGUOUS_FRAMING},
        {"length and chunked", ok + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", E_FAIL,
         HTTP_ERR_AMBIGUOUS_FRAMING},
        {"another coding and length", ok + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", E_FAIL,
         HTTP_ERR_AMBIGUOUS_FRAMING},
        {"lengths that disagree", ok + "Content-Length: 3\r\nContent-Length: 30\r\n\r\nabc", E_FAIL,
         HTTP_ERR_AMBIGUOUS_FRAMING},
    };
    for (const Case& c : cases) {
        auto reader = NewReader();
        CFeeder feeder(reader);
        ExpectRaise([&] { feeder.Feed(c.wire); }, c.hr, IHttpReader::kIID, c.context, c.name);
    }

    // Just inside the bounds everything still reads.
    EXPECT_EQ(ReadAll(ok + "Content-Length: 2147483647\r\n\r\nab"), "H HTTP/1.1 200 OK / D ab");
    EXPECT_EQ(ReadAll(chunked + "00000000000000000003\r\nabc\r\n0\r\n\r\n"), "H HTTP/1.1 200 OK / D abc / E");
    auto reader = NewReader();
    CFeeder feeder(reader);
    feeder.Feed(chunked + "ffffffff\r\n" + std::string(100, 'd'));
    EXPECT_EQ(static_cast<CImplHttpReader*>(reader.Get())->GetChunkRemaining(), 0xFFFFFFFFu - 100);
    std::string longest = ok + "X: " + std::string(HTTP_MAX_LINE_LENGTH - 5, 'x') + "\r\n\r\n";
    EXPECT_EQ(ReadAll(longest), "H HTTP/1.1 200 OK");
}
