// The carrier over socket tunnels against real servers, compared with what curl receives.
#include "netutils/tests/HttpPeerServers.h"

using namespace http_peers;

namespace {

class HttpCarrierPeer : public HttpPeerTest {};

ComPtr<IHttpHeaderRequest> Get(const char* path, uint16_t port, const char* encoding = nullptr)
{
    auto request = NewRequest("GET", path);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    AppendHttpField(request, SYSUtils::AStrRef("Host"), SYSUtils::AStrRef(host.c_str()));
    if (encoding)
        AppendHttpField(request, SYSUtils::AStrRef("Accept-Encoding"), SYSUtils::AStrRef(encoding));
    return request;
}

TEST_F(HttpCarrierPeer, ABodyWithALengthFromNginxEqualsWhatCurlReceives)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    CarrierOver(Socket(nginx.port));
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("/file.bin", nginx.port), body));
    EXPECT_EQ(LastCode(), 200);
    EXPECT_EQ(FieldOf(rec->responses.back(), "Content-Length"), "100000");
    const std::string reference = nginx.Curl("http://127.0.0.1:" + std::to_string(nginx.port) + "/file.bin");
    EXPECT_EQ(body->written.size(), reference.size());
    EXPECT_TRUE(body->written == reference);
    EXPECT_TRUE(body->written == BinaryFile());
}

TEST_F(HttpCarrierPeer, TheNextRequestIssuedOnCompletionTravelsOnTheSameConnection)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    CarrierOver(Socket(nginx.port));
    ComPtr<CTextStream> second(new CTextStream);
    ComPtr<IHttpHeaderRequest> next = Get("/text.txt", nginx.port);
    rec->onResponse = [&](IHttpHeaderResponse*, bool complete) {
        if (complete && rec->completed == 1)
            carrier->Request(next, nullptr, second);
    };
    ComPtr<CTextStream> first;
    ASSERT_TRUE(Run(Get("/file.bin", nginx.port), first));
    ASSERT_TRUE(waiter->Until([&] { return rec->completed == 2 || !rec->errors.empty(); }));
    EXPECT_TRUE(rec->errors.empty());
    EXPECT_TRUE(first->written == BinaryFile());
    EXPECT_TRUE(second->written == TextFile());

    // nginx numbers its connections: both responses name the same one.
    ASSERT_EQ(rec->responses.size(), 4u);
    EXPECT_NE(FieldOf(rec->responses[1], "X-Connection"), "<none>");
    EXPECT_EQ(FieldOf(rec->responses[1], "X-Connection"), FieldOf(rec->responses[3], "X-Connection"));
}

TEST_F(HttpCarrierPeer, AChunkedGzipBodyFromNginxEqualsWhatCurlReceives)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    CarrierOver(Socket(nginx.port));
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("/text.txt", nginx.port, "gzip"), body));
    IHttpHeaderResponse* response = rec->responses.back();
    EXPECT_EQ(FieldOf(response, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(FieldOf(response, "Content-Encoding"), "gzip");
    const std::string reference =
        nginx.Curl("http://127.0.0.1:" + std::to_string(nginx.port) + "/text.txt", "-H 'Accept-Encoding: gzip'");
    ASSERT_GE(body->written.size(), 2u);
    EXPECT_EQ(body->written.substr(0, 2), "\x1f\x8b") << "gzip data, without chunk framing";
    EXPECT_TRUE(body->written == reference) << body->written.size() << " vs " << reference.size();
}

TEST_F(HttpCarrierPeer, ABodyThatEndsWithTheConnectionCompletes)
{
    PythonServer server;
    const std::string text = TextFile();
    ASSERT_TRUE(server.Start(text));
    CarrierOver(Socket(server.port));
    ComPtr<CTextStream> body;
    ASSERT_TRUE(Run(Get("/", server.port), body));
    EXPECT_EQ(FieldOf(rec->responses.back(), "Content-Length"), "<none>");
    EXPECT_TRUE(body->written == text) << body->written.size();
}

TEST_F(HttpCarrierPeer, UploadsOfKnownAndUnknownSizeReachTheServerWhole)
{
    PythonServer server;
    ASSERT_TRUE(server.Start(""));
    const std::string upload = Pattern(50000);
    CarrierOver(Socket(server.port));
    ComPtr<CTextStream> echo;
    ASSERT_TRUE(Run(NewRequest("POST", "/sized"), echo, SizedBody(upload)));
    EXPECT_TRUE(echo->written == upload) << echo->written.size();

    // Without a size the body ends with the sending direction; the answer still comes back.
    ComPtr<CTextStream> stream(new CTextStream(upload, 3000));
    ASSERT_TRUE(Run(NewRequest("POST", "/stream"), echo, stream));
    EXPECT_TRUE(echo->written == upload) << echo->written.size();
}

} // namespace
