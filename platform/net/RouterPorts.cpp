#include "platform/net/RouterPorts.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <cstdlib>
#include <string>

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

std::unique_ptr<Router> Router::Discover(int waitMs)
{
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
