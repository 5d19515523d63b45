// The home router's static port mappings through UPnP (an Internet gateway device on the local
// network), in place of the system's UPnP NAT port-mapping collection: finding the router, looking
// up the mapping of one external port and adding one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace routerports {

enum class Protocol { Tcp, Udp };

// Where the router forwards an external port.
struct Mapping {
    std::string client; // the internal address as text
    uint16_t port = 0;  // the internal port
};

// One answer to the search for devices (SSDP): where the device's description lies, what it answers
// for and its unique name.
struct SearchAnswer {
    std::string location; // an http:// address
    std::string target;
    std::string name;
};
// The answer that `datagram` holds: a "200" status line and a LOCATION header of an http://
// address; none for anything else.
std::optional<SearchAnswer> ParseSearchAnswer(std::string_view datagram);

class Router {
public:
    // Looks for a gateway device for at most `waitMs`; null when no usable one answers, and at once
    // (without a search) when the machine has no route to the discovery's multicast group. The wait
    // goes in short slices between which `stop` (when given) is asked, so that a search nobody waits
    // for any more ends within a slice; once a device answered, the others get a short while more.
    static std::unique_ptr<Router> Discover(int waitMs = 2000, const std::function<bool()>& stop = {});
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The result of a look-up of one external port.
    enum class Lookup { Free, Mapped, Failed };
    // `out` gets the mapping when there is one; a router that answers "no such entry" leaves the port
    // free. Any other error answers Failed.
    Lookup Find(uint16_t externalPort, Protocol protocol, Mapping* out) const;
    // Forwards `port` (external and internal the same) to `client`, enabled and without a lease
    // time; 0, or the router's UPnP error code (negative for a transport failure).
    int Add(uint16_t port, Protocol protocol, const std::string& client, const std::string& description) const;

private:
    struct Impl;
    explicit Router(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace routerports
