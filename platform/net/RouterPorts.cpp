#include "platform/net/RouterPorts.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace routerports {

namespace {

// The "no such entry" answer of a port-mapping look-up.
constexpr int kNoSuchEntry = 714;

const char* ProtocolName(Protocol protocol) { return protocol == Protocol::Tcp ? "TCP" : "UDP"; }

} // namespace

struct Router::Impl {
    UPNPUrls urls{};
    IGDdatas data{};
    ~Impl() { FreeUPNPUrls(&urls); }
};

Router::Router(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Router::~Router() = default;

namespace {

// Whether this machine has a route to the discovery's multicast group (SSDP, 239.255.255.250:1900).
// Without one the library's every search fails with a complaint on the standard error, and no router
// can answer anyway.
bool HasDiscoveryRoute()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    group.sin_addr.s_addr = htonl(0xEFFFFFFA);
    // A datagram socket's connect only looks the route up; nothing is sent.
    const bool routed = ::connect(s, reinterpret_cast<const sockaddr*>(&group), sizeof group) == 0;
    ::close(s);
    return routed;
}

} // namespace

std::unique_ptr<Router> Router::Discover(int waitMs)
{
    if (!HasDiscoveryRoute())
        return nullptr;
    int error = 0;
    UPNPDev* devices = upnpDiscover(waitMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    char lanAddress[64] = {};
    const int found = UPNP_GetValidIGD(devices, &impl->urls, &impl->data, lanAddress, sizeof lanAddress);
    freeUPNPDevlist(devices);
    // 1: a connected gateway; 2 and 3: a device that is not connected or not a gateway, whose URLs
    // were still filled in and must be freed.
    if (found != 1)
        return nullptr;
    return std::unique_ptr<Router>(new Router(std::move(impl)));
}

Router::Lookup Router::Find(uint16_t externalPort, Protocol protocol, Mapping* out) const
{
    const std::string port = std::to_string(externalPort);
    char client[40] = {};
    char internalPort[6] = {};
    char description[80] = {};
    char enabled[4] = {};
    char lease[16] = {};
    const int result = UPNP_GetSpecificPortMappingEntry(m_impl->urls.controlURL, m_impl->data.first.servicetype,
                                                        port.c_str(), ProtocolName(protocol), nullptr, client,
                                                        internalPort, description, enabled, lease);
    if (result == kNoSuchEntry)
        return Lookup::Free;
    if (result != UPNPCOMMAND_SUCCESS)
        return Lookup::Failed;
    if (out) {
        out->client = client;
        const long value = std::strtol(internalPort, nullptr, 10);
        out->port = value > 0 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
    }
    return Lookup::Mapped;
}

int Router::Add(uint16_t port, Protocol protocol, const std::string& client, const std::string& description) const
{
    const std::string text = std::to_string(port);
    return UPNP_AddPortMapping(m_impl->urls.controlURL, m_impl->data.first.servicetype, text.c_str(), text.c_str(),
                               client.c_str(), description.c_str(), ProtocolName(protocol), nullptr, "0");
}

} // namespace routerports
