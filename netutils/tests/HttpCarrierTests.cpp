#include "netutils/tests/LayerHttpTestSupport.h"

#include "netutils/LayerQos.h"

using namespace http_tests;

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class HttpCarrierTest : public NetTest {
protected:
    // A carrier over an HTTP layer over an in-memory tunnel (with a QoS layer between when a budget
    // is given).
    void Make(DWORD qosBudget = 0)
    {
        lower = new CMemTunnel(&log);
        ComPtr<ITunnel> bottom = lower.Get();
        if (qosBudget) {
            CreateLayerQos(&qos);
            qos->SetBudget(qosBudget);
            qos->SetPeriod(100);
            ChainLayerSimple(lower, qos, &qosChain);
            bottom = qosChain;
        }
        CreateLayerHttp(&http);
        ChainLayerSimple(bottom, ComQIPtr<ILayerSimple>(http.Get()), &chain);
        CreateHttpRequestCarrier(&carrier);
        carrier->SetTunnel(chain);
        carrier->SetHttpLayer(http);
        rec = new CCarrierRecorder(waiter.get());
        carrier->SetEvents(rec.Get());
        EXPECT_EQ(carrier->GetTunnel(), chain.Get());
        EXPECT_EQ(carrier->GetHttpLayer(), http.Get());
        EXPECT_EQ(carrier->GetEvents(), static_cast<IHttpRequestCarrier::IEvents*>(rec.Get()));
    }
    void TearDown() override
    {
        carrier.Reset();
        chain.Reset();
        http.Reset();
        qosChain.Reset();
        qos.Reset();
        lower.Reset();
        rec.Reset();
        NetTest::TearDown();
    }

    // Starts a request and, unless the connection is reused, opens the tunnel for it.
    void Request(IHttpHeader* header, SYSUtils::IStreamSeq* body = nullptr, bool open = true)
    {
        carrier->Request(header, body, sink);
        RunReady(*waiter);
        if (open) {
            lower->Raise(StateOpen);
            RunReady(*waiter);
        }
    }
    void Peer(const std::string& bytes)
    {
        lower->Deliver(bytes);
        RunReady(*waiter);
    }
    void PeerState(DWORD state)
    {
        lower->Raise(state);
        RunReady(*waiter);
    }
    std::string TakeSent() { return std::exchange(lower->sent, std::string()); }
    LONG State() { return static_cast<CImplHttpRequestCarrier*>(carrier.Get())->GetStateValue(); }

    std::vector<std::string> log;
    ComPtr<CMemTunnel> lower;
    ComPtr<ILayerQos> qos;
    ComPtr<ITunnel> qosChain;
    ComPtr<ILayerHttp> http;
    ComPtr<ITunnel> chain;
    ComPtr<IHttpRequestCarrier> carrier;
    ComPtr<CCarrierRecorder> rec;
    ComPtr<CTextStream> sink{new CTextStream};
};

TEST_F(HttpCarrierTest, ARequestWithoutBodyCarriesLength0TheExtraFieldsAndHttp11)
{
    Make();
    ComPtr<IHttpHeaderRequest> extras = NewRequest("X", "/");
    AppendHttpField(extras, SYSUtils::AStrRef("User-Agent"), SYSUtils::AStrRef("Velmo"));
    AppendHttpField(extras, SYSUtils::AStrRef("X-Trace"), SYSUtils::AStrRef("1"));
    carrier->SetExtraFields(extras->GetFirstField());
    EXPECT_EQ(carrier->GetExtraFields(), extras->GetFirstField());

    auto request = NewRequest("GET", "/index", "HTTP/1.0");
    AppendHttpField(request, SYSUtils::AStrRef("Host"), SYSUtils::AStrRef("example"));
    carrier->Request(request, nullptr, sink);
    EXPECT_EQ(log, (std::vector<std::string>{"lower:connect"}));
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_CONNECTING);
    EXPECT_EQ(TakeSent(), "") << "nothing before the connection is up";
    PeerState(StateOpen);
    EXPECT_EQ(TakeSent(), "GET /index HTTP/1.1\r\nHost: example\r\nUser-Agent: Velmo\r\nX-Trace: 1\r\n"
                          "Content-Length: 0\r\n\r\n");
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
    EXPECT_EQ(sink->written, "ok");
}

TEST_F(HttpCarrierTest, ASizedBodyGoesOutInPortionsOf4096AfterItsLength)
{
    Make();
    const std::string body = Pattern(10000);
    Request(NewRequest("POST", "/upload"), SizedBody(body));
    const std::string sent = TakeSent();
    EXPECT_EQ(sent, "POST /upload HTTP/1.1\r\nContent-Length: 10000\r\n\r\n" + body);
    EXPECT_EQ(SendSizes(log), (std::vector<DWORD>{4096, 4096, 1808}));
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
}

TEST_F(HttpCarrierTest, TheBodyWaitsWhileTheTunnelIsBlockedAndResumesAfterwards)
{
    Make();
    const std::string body = Pattern(10000);
    lower->capacity = 5000;
    Request(NewRequest("POST", "/upload"), SizedBody(body));
    EXPECT_EQ(lower->sent.size() - lower->sent.find("\r\n\r\n") - 4, 5000u);
    EXPECT_EQ(SendSizes(log), (std::vector<DWORD>{4096, 904}));
    log.clear();

    lower->capacity = UINT_MAX;
    PeerState(StateOpen | StateSendResumed);
    EXPECT_TRUE(lower->sent.ends_with(body)) << "the rest in order";
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
}

TEST_F(HttpCarrierTest, ABodyOfUnknownSizeAsksToCloseAndEndsWithTheSendingDirection)
{
    Make();
    ComPtr<CTextStream> body(new CTextStream(Pattern(9000), 1000));
    Request(NewRequest("PUT", "/stream"), body);
    EXPECT_EQ(TakeSent(), "PUT /stream HTTP/1.1\r\nConnection: close\r\n\r\n" + Pattern(9000));
    EXPECT_EQ(lower->shutdownSends, 1);
    EXPECT_TRUE(rec->events.empty());

    // The response still comes on this connection.
    Peer("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(rec->Transcript(), "R 201 / C 201");
    PeerState(StateConnected);
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);
    EXPECT_EQ(lower->closes, 1);
}

TEST_F(HttpCarrierTest, AnInterimResponseIsNeitherReportedNorKept)
{
    Make();
    Request(NewRequest("POST", "/"), SizedBody("x"));
    Peer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
    ASSERT_EQ(rec->responses.size(), 2u);
    EXPECT_EQ(rec->responses[0].Get(), rec->responses[1].Get());
}

TEST_F(HttpCarrierTest, TheCloseEndsOnlyABodyWithoutLengthOrChunks)
{
    struct Case {
        std::string response;
        std::string transcript;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\nuntil the end", "R 200 / C 200"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short", "R 200 / X"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\ncut short", "R 200 / X"},
        {"", "X"},
    };
    for (const Case& c : cases) {
        Make();
        Request(NewRequest("GET", "/"));
        Peer(c.response);
        PeerState(StateConnected | StateSend); // the peer closed its side
        EXPECT_EQ(rec->Transcript(), c.transcript) << c.response;
        if (!rec->errors.empty()) {
            EXPECT_TRUE(rec->errors[0].iid == IHttpRequestCarrier::kIID);
        }
        EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);
        EXPECT_EQ(lower->state, 0u) << "closed";
        TearDown();
        SetUp();
        waiter = std::make_unique<Waiter>();
        sink = new CTextStream;
    }
}

TEST_F(HttpCarrierTest, AResponseThatClosesCompletesAndTheNextRequestConnectsAgain)
{
    Make();
    Request(NewRequest("GET", "/a"));
    Peer("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
    EXPECT_EQ(lower->shutdownSends, 1);
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_CLOSING);
    PeerState(StateConnected);
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);

    Request(NewRequest("GET", "/b"));
    EXPECT_EQ(lower->connects, 2);
    Peer(kOk);
    EXPECT_EQ(rec->completed, 2);
}

TEST_F(HttpCarrierTest, TheNextRequestFromTheCompletionReportReusesTheConnection)
{
    Make();
    ComPtr<IHttpHeaderRequest> second = NewRequest("GET", "/second");
    rec->onResponse = [&](IHttpHeaderResponse*, bool complete) {
        if (complete && rec->completed == 1)
            carrier->Request(second, nullptr, sink);
    };
    Request(NewRequest("GET", "/first"));
    TakeSent();
    Peer(kOk);
    EXPECT_EQ(TakeSent(), "GET /second HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(lower->connects, 1);
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200 / R 200 / C 200");

    // Issued later, a request does not find the connection open.
    EXPECT_EQ(lower->shutdownSends, 1);
    PeerState(StateConnected);
    Request(NewRequest("GET", "/third"));
    EXPECT_EQ(lower->connects, 2);
    Peer(kOk);
    EXPECT_EQ(rec->completed, 3);
}

// The user lets the carrier go from within its own reports: the event being delivered keeps what it
// runs on until it has returned (under ASan, a freed carrier or event face would be reported here).
TEST_F(HttpCarrierTest, TheLastReferenceMayGoFromWithinAReport)
{
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "the completion report" : "the header report");
        Make();
        rec->onResponse = [&](IHttpHeaderResponse*, bool isComplete) {
            if (isComplete == complete)
                carrier.Reset();
        };
        Request(NewRequest("GET", "/"));
        TakeSent();
        Peer(kOk);
        EXPECT_FALSE(carrier);
        EXPECT_EQ(rec->Transcript(), complete ? "R 200 / C 200" : "R 200");
        PeerState(StateConnected); // a late event reaches nobody
        TearDown();
        SetUp();
        waiter = std::make_unique<Waiter>();
        sink = new CTextStream;
    }
}

TEST_F(HttpCarrierTest, AResponseFramedTwoWaysFailsAndItsConnectionIsNotReused)
{
    Make();
    Request(NewRequest("GET", "/"));
    // Whatever follows the chunk would be a second response to a proxy that took the length.
    Peer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1\r\nzHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok\r\n0\r\n\r\n");
    EXPECT_EQ(rec->Transcript(), "X");
    EXPECT_EQ(lower->state, 0u) << "closed";
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);
    EXPECT_EQ(sink->written, "");

    Request(NewRequest("GET", "/next"));
    EXPECT_EQ(lower->connects, 2) << "a new connection";
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "X / R 200 / C 200");
}

TEST_F(HttpCarrierTest, ARequestWhileAnotherIsInProgressAbandonsTheFirst)
{
    Make();
    Request(NewRequest("GET", "/slow"));
    Peer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst");
    log.clear();
    sink = new CTextStream;
    Request(NewRequest("GET", "/fast"));
    EXPECT_EQ(log, (std::vector<std::string>{"lower:close", "lower:connect"}));
    TakeSent();
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / R 200 / C 200");
    EXPECT_EQ(sink->written, "ok");
}

TEST_F(HttpCarrierTest, AbortClosesWithoutReportAndLateEventsAreIgnored)
{
    Make();
    Request(NewRequest("GET", "/"));
    carrier->Abort();
    EXPECT_EQ(lower->state, 0u);
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);
    Peer(kOk);
    EXPECT_TRUE(rec->events.empty());
}

TEST_F(HttpCarrierTest, FailuresOfTheConnectionAndTheStackAreReportedOnce)
{
    Make();
    carrier->Request(NewRequest("GET", "/"), nullptr, sink);
    PeerState(StateFailed);
    EXPECT_EQ(rec->Transcript(), "X");
    EXPECT_TRUE(rec->errors[0].iid == IHttpRequestCarrier::kIID);

    Request(NewRequest("GET", "/"));
    lower->Fail(E_ACCESSDENIED);
    RunReady(*waiter);
    EXPECT_EQ(rec->Transcript(), "X / X");
    EXPECT_EQ(rec->errors[1].hr, E_ACCESSDENIED);
    EXPECT_EQ(State(), CImplHttpRequestCarrier::STATE_IDLE);

    // A request without a stack to run on fails through the events, not the call.
    carrier->SetTunnel(nullptr);
    carrier->Request(NewRequest("GET", "/"), nullptr, sink);
    EXPECT_EQ(rec->Transcript(), "X / X / X");
}

TEST_F(HttpCarrierTest, ThroughAQosLayerAPostOf2500BytesTakesThreePeriods)
{
    TickOffsetScope clock;
    Make(1000);
    const std::string body = Pattern(2500);
    Request(NewRequest("POST", "/"), SizedBody(body));
    const std::string header = "POST / HTTP/1.1\r\nContent-Length: 2500\r\n\r\n";
    EXPECT_EQ(lower->sent.size(), 1000u);
    EXPECT_TRUE(chain->GetState() & StateSendBlocked);

    // The clock moves well past each period's end, so its timer is due whatever the real clock did.
    clock.Advance(150);
    ASSERT_TRUE(waiter->Until([&] { return lower->sent.size() == 2000; }));
    EXPECT_TRUE(chain->GetState() & StateSendBlocked);
    clock.Advance(150);
    ASSERT_TRUE(waiter->Until([&] { return lower->sent.size() == header.size() + body.size(); }));
    EXPECT_EQ(lower->sent, header + body);
    RunReady(*waiter);
    EXPECT_FALSE(chain->GetState() & StateSendBlocked);
    Peer(kOk);
    EXPECT_EQ(rec->Transcript(), "R 200 / C 200");
}

} // namespace
