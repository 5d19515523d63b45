// The connect time-out over a real connection: the peer accepts the TCP connection but never
// answers the layer's handshake, so the chain never reports itself connected.
#include "netutils/tests/TunnelTestSupport.h"

#include "netutils/LayerTimeout.h"
#include "netutils/TunnelSockStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace NETUtils;
using namespace net_tests;

namespace {

// A listener that the kernel completes connections on; nobody ever reads or writes.
class SilentPeer {
public:
    SilentPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "listener";
        m_port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace

TEST_F(NetTest, ASilentPeerEndsTheChainWithOneTimeoutError)
{
    SilentPeer peer;
    ComPtr<ITunnelSockStream> socketTunnel;
    CreateTunnelSockStream(&socketTunnel);
    socketTunnel->SetAddress(htonl(INADDR_LOOPBACK), peer.Port());

    ComPtr<CHandshakeLayer> handshake(new CHandshakeLayer);
    ComPtr<ITunnel> secured;
    ChainLayerSimple(socketTunnel, handshake, &secured);

    ComPtr<ILayerTimeout> timeout;
    CreateLayerTimeoutConnect(&timeout);
    timeout->SetTimeout(300);
    ComPtr<ITunnel> chain;
    ChainLayerEx(secured, timeout, &chain);

    ComPtr<CTunnelSink> sink(new CTunnelSink(waiter.get()));
    chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
    chain->Connect();

    ASSERT_TRUE(waiter->Until([&] { return !sink->errors.empty(); }));
    EXPECT_EQ(handshake->starts, 1); // the TCP connection was made and the handshake began
    EXPECT_EQ(handshake->dataSeen, "");
    ASSERT_EQ(sink->errors.size(), 1u);
    EXPECT_EQ(sink->errors[0].iid, ILayerTimeout::kIID);
    EXPECT_EQ(sink->errors[0].source, u"Timeout Controller");
    EXPECT_EQ(sink->errors[0].description, u"Connection timeout expired.");
    EXPECT_EQ(sink->errors[0].hr, 1);
    for (DWORD s : sink->states)
        EXPECT_EQ(s & StateConnected, 0u) << std::hex << s;

    chain->SetEvents(nullptr);
    chain.Reset();
    timeout.Reset();
    secured.Reset();
    handshake.Reset();
    socketTunnel.Reset();
    waiter->Drain([] { return NetEngUseCount().load() == 0; });
}
