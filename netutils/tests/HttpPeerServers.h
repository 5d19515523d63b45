// The real HTTP peers of testing/HttpPeers.h for the HTTP layer, proxy and carrier tests, and a
// fixture that builds socket stacks and runs requests through a carrier.
#pragma once

#include "netutils/HttpRequestCarrier.h"
#include "netutils/TunnelSockStream.h"
#include "netutils/tests/LayerHttpTestSupport.h"
#include "platform/net/HostLookup.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace http_peers {

using namespace http_tests;

// Builds stacks over socket tunnels and runs requests through a carrier on this thread.
class HttpPeerTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        m_objects = NetUtilsObjectCountValue();
        rec = new CCarrierRecorder(waiter.get());
    }
    void TearDown() override
    {
        if (carrier)
            carrier->Abort();
        carrier.Reset();
        http.Reset();
        keep.clear();
        rec.Reset(); // it keeps the response headers
        // Operations aborted by the closes complete in this thread's waits.
        winsock::JoinLookupThread();
        EXPECT_TRUE(waiter->Drain(
            [&] { return NetEngUseCount().load() == 0 && NetUtilsObjectCountValue() == m_objects; }));
        NetTest::TearDown();
    }

    // A socket tunnel to a loopback port.
    ComPtr<ITunnel> Socket(uint16_t port)
    {
        ComPtr<ITunnelSockStream> socket;
        CreateTunnelSockStream(&socket);
        socket->SetAddress(Loopback(), port);
        keep.push_back(ComPtr<IUnknown>(socket.Get()));
        return ComPtr<ITunnel>(socket.Get());
    }
    // A simple layer chained over `lower`; the chain is kept for the test.
    ComPtr<ITunnel> Chain(ITunnel* lower, ILayerSimple* layer)
    {
        ComPtr<ITunnel> chain;
        ChainLayerSimple(lower, layer, &chain);
        keep.push_back(ComPtr<IUnknown>(chain.Get()));
        keep.push_back(ComPtr<IUnknown>(layer));
        return chain;
    }
    ComPtr<ITunnel> ChainEx(ITunnel* lower, ILayerEx* layer)
    {
        ComPtr<ITunnel> chain;
        ChainLayerEx(lower, layer, &chain);
        keep.push_back(ComPtr<IUnknown>(chain.Get()));
        keep.push_back(ComPtr<IUnknown>(layer));
        return chain;
    }
    // An HTTP layer over `lower`, with the carrier on top.
    void CarrierOver(ITunnel* lower)
    {
        CreateLayerHttp(&http);
        ComPtr<ITunnel> chain = Chain(lower, ComQIPtr<ILayerSimple>(http.Get()));
        keep.push_back(ComPtr<IUnknown>(http.Get()));
        CreateHttpRequestCarrier(&carrier);
        carrier->SetTunnel(chain);
        carrier->SetHttpLayer(http);
        carrier->SetEvents(rec.Get());
    }
    // Runs one request; true when it completed (false: it failed or hung).
    bool Run(IHttpHeader* header, ComPtr<CTextStream>& body, SYSUtils::IStreamSeq* upload = nullptr)
    {
        body = new CTextStream;
        const int completed = rec->completed;
        const size_t errors = rec->errors.size();
        carrier->Request(header, upload, body);
        EXPECT_TRUE(waiter->Until([&] { return rec->completed > completed || rec->errors.size() > errors; }))
            << "hung";
        if (rec->errors.size() > errors) {
            const ReportedError& e = rec->errors.back();
            ADD_FAILURE() << "error " << Hex(static_cast<DWORD>(e.hr)) << " "
                          << std::string(e.description.begin(), e.description.end());
        }
        return rec->completed > completed;
    }
    // The last response's status code.
    LONG LastCode() const { return rec->responses.empty() ? -1 : rec->responses.back()->GetStatusCode(); }

    ComPtr<CCarrierRecorder> rec;
    ComPtr<ILayerHttp> http;
    ComPtr<IHttpRequestCarrier> carrier;
    std::vector<ComPtr<IUnknown>> keep;

private:
    LONG m_objects = 0;
};

} // namespace http_peers
