#include "netutils/tests/LayerHttpTestSupport.h"

#include "netutils/LayerHttpMarshaller.h"

using namespace http_tests;

namespace {

class LayerHttpTest : public NetTest {
protected:
    // The HTTP layer over an in-memory tunnel, opened; its events go straight to the recorder.
    void Open()
    {
        lower = new CMemTunnel(&log);
        CreateLayerHttp(&http);
        ComQIPtr<ILayerSimple> simple(http.Get());
        ASSERT_TRUE(simple);
        ChainLayerSimple(lower, simple, &chain);
        rec = new CHttpRecorder(waiter.get());
        chain->SetEvents(static_cast<ITunnel::IEvents*>(rec.Get()));
        http->SetEvents(rec.Get());
        chain->Connect();
        lower->Raise(StateOpen);
        ASSERT_EQ(rec->Transcript(), "S 0x38") << "open at once, no handshake";
        rec->Clear();
    }
    void TearDown() override
    {
        chain.Reset();
        http.Reset();
        lower.Reset();
        rec.Reset();
        NetTest::TearDown();
    }

    std::vector<std::string> log;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerHttp> http;
    ComPtr<ITunnel> chain;
    ComPtr<CHttpRecorder> rec;
};

TEST_F(LayerHttpTest, StatusLineSplitAcrossTwoBuffersIsParsedWhenItsLineEnds)
{
    Open();
    // Each part lives only for its delivery, as a receive buffer would.
    lower->Deliver(std::string("HTTP/1.1 2"));
    EXPECT_EQ(rec->Transcript(), "");
    lower->Deliver(std::string("00 OK\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D abc / E");
}

TEST_F(LayerHttpTest, TwoResponsesInOneBufferArriveInOrder)
{
    Open();
    lower->Deliver("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"
                   "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\ncde");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / D ab / E / H HTTP/1.1 404 Not Found / D cde / E");
}

TEST_F(LayerHttpTest, ChunkedBodyDeliversOnlyTheChunkData)
{
    const std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nTrailer: x\r\n\r\n"
                                 "HTTP/1.1 204 No Content\r\n\r\n";
    const char* expected = "H HTTP/1.1 200 OK / D hello world / E / H HTTP/1.1 204 No Content / E";
    Open();
    lower->Deliver(response);
    EXPECT_EQ(rec->Transcript(), expected);
    EXPECT_EQ(rec->slices, 2) << "one slice per chunk";

    rec->Clear();
    for (char c : response)
        lower->Deliver(std::string(1, c));
    EXPECT_EQ(rec->Transcript(), expected) << "delivered byte by byte";
    EXPECT_EQ(rec->received, "hello world");
}

TEST_F(LayerHttpTest, MessagesWithoutBodyEndInTheSamePass)
{
    Open();
    lower->Deliver("HTTP/1.1 100 Continue\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 100 Continue / E / H HTTP/1.1 200 OK / E");
}

TEST_F(LayerHttpTest, BodyWithoutLengthLastsUntilTheConnectionEnds)
{
    Open();
    lower->Deliver("HTTP/1.0 200 OK\r\n\r\nfirst ");
    lower->Deliver("second");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.0 200 OK / D first second");
}

TEST_F(LayerHttpTest, RequestHeaderAndBodyGoOutAndTheReplyFramingFollowsTheMethod)
{
    Open();
    auto head = NewRequest("HEAD", "/file");
    AppendHttpField(head, SYSUtils::AStrRef("Host"), SYSUtils::AStrRef("example"));
    http->SendHeader(head);
    EXPECT_EQ(lower->sent, "HEAD /file HTTP/1.1\r\nHost: example\r\n\r\n");
    // A reply to HEAD has no body whatever its length says.
    lower->Deliver("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 200 OK / E");

    rec->Clear();
    lower->sent.clear();
    auto post = NewRequest("POST", "/form");
    AppendHttpField(post, SYSUtils::AStrRef("Content-Length"), SYSUtils::AStrRef("4"));
    http->SendHeader(post);
    const std::string body = "a=bc";
    const SYSUtils::BufferRef b = Block(body);
    EXPECT_TRUE(chain->Post(&b));
    EXPECT_EQ(lower->sent, "POST /form HTTP/1.1\r\nContent-Length: 4\r\n\r\na=bc");

    // A 2xx reply to CONNECT makes the connection a tunnel.
    rec->Clear();
    http->SendHeader(NewRequest("CONNECT", "host:443", "HTTP/1.0"));
    lower->Deliver("HTTP/1.0 200 Connection established\r\n\r\n\x16\x03\x01");
    lower->Deliver("HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.0 200 Connection established / D \x16\x03\x01HTTP/1.1 200 OK\r\n\r\n");
}

TEST_F(LayerHttpTest, AfterSendingAResponseTheLayerParsesRequests)
{
    Open();
    http->SendHeader(NewResponse(200, "OK"));
    EXPECT_EQ(lower->sent, "HTTP/1.1 200 OK\r\n\r\n");
    lower->Deliver("GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "H GET /next HTTP/1.1 / E");
}

TEST_F(LayerHttpTest, ReconnectingAfterACloseInTheMiddleOfAHeaderParsesAfresh)
{
    Open();
    lower->Deliver("HTTP/1.1 200 OK\r\nContent-Le");
    chain->Close();
    chain->Connect();
    lower->Raise(StateOpen);
    rec->Clear();
    lower->Deliver("HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 201 Created / D z / E");
}

TEST_F(LayerHttpTest, ABlankLineBeforeAnyStartLineFailsTheChain)
{
    Open();
    lower->Deliver("\r\nHTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "X");
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_TRUE(rec->errors[0].iid == IHttpReader::kIID);
    EXPECT_EQ(chain->GetState(), 0u);
}

// ---- the HTTP layer's event marshaller ------------------------------------------------------------------------

class LayerHttpMarshallerTest : public NetTest {
protected:
    void TearDown() override
    {
        marshaller.Reset();
        processor.Reset();
        rec.Reset();
        NetTest::TearDown();
    }
    void Bind(bool alwaysQueue)
    {
        CreateLayerHttpMarshaller(&marshaller);
        NewSerialProcessor(&processor);
        rec = new CHttpRecorder(waiter.get());
        marshaller->Marshal(processor, static_cast<ILayerHttp::IEvents*>(rec.Get()), alwaysQueue);
    }

    ComPtr<SYSUtils::IMarshaller> marshaller;
    ComPtr<SYSUtils::ITaskProcessorSerial> processor;
    ComPtr<CHttpRecorder> rec;
};

TEST_F(LayerHttpMarshallerTest, QueuedEventsKeepTheHeaderAndTheirOrder)
{
    Bind(true);
    ILayerHttp::IEvents* proxy = EventsProxy<ILayerHttp::IEvents>(marshaller);
    ASSERT_NE(proxy, nullptr);
    proxy->OnHttpHeader(NewResponse(404, "Not Found")); // the caller's reference is gone at once
    proxy->OnHttpContentOver();
    EXPECT_EQ(rec->Transcript(), "") << "always-queue: nothing inside the call";
    ASSERT_TRUE(waiter->Until([&] { return rec->events.size() == 2; }));
    EXPECT_EQ(rec->Transcript(), "H HTTP/1.1 404 Not Found / E");
}

TEST_F(LayerHttpMarshallerTest, InlineWhenNothingIsPendingAndSilentOnceDetached)
{
    Bind(false);
    ComPtr<ILayerHttp::IEvents> proxy(EventsProxy<ILayerHttp::IEvents>(marshaller));
    proxy->OnHttpContentOver();
    EXPECT_EQ(rec->Transcript(), "E");

    marshaller->Marshal(nullptr, nullptr, false);
    EXPECT_EQ(marshaller->GetProxy(), nullptr);
    proxy->OnHttpHeader(NewResponse(200, "OK"));
    proxy->OnHttpContentOver();
    RunReady(*waiter);
    EXPECT_EQ(rec->Transcript(), "E");
}

} // namespace
