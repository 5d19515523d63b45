#include "platform/net/RouterPorts.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnpdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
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

sockaddr_in DiscoveryGroup()
{
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    group.sin_addr.s_addr = htonl(0xEFFFFFFA); // 239.255.255.250
    return group;
}

// Whether this machine has a route to the discovery's multicast group (SSDP, 239.255.255.250:1900).
// Without one no router can answer.
bool HasDiscoveryRoute()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in group = DiscoveryGroup();
    // A datagram socket's connect only looks the route up; nothing is sent.
    const bool routed = ::connect(s, reinterpret_cast<const sockaddr*>(&group), sizeof group) == 0;
    ::close(s);
    return routed;
}

// What the search asks for, the gateway device first, as the router library searches.
constexpr const char* kSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
    "upnp:rootdevice",
};
// The longest wait between two looks at the stop question.
constexpr int kSliceMs = 50;
// After the first answer, how long the search waits for other devices of the network.
constexpr int kMoreAnswersMs = 250;
// The devices kept from one search: the network feeds the list.
constexpr size_t kMaxDevices = 16;
constexpr size_t kMaxLocation = 512;

// The value of header `name` in `text`, spaces around it dropped; none when the header is missing.
std::optional<std::string_view> HeaderValue(std::string_view text, std::string_view name)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            ::strncasecmp(line.data(), name.data(), name.size()) != 0)
            continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        return line;
    }
    return std::nullopt;
}

// A list of devices as the router library's own search makes it (each entry one allocation, its
// strings in its buffer, freed by the library), in the order the answers came.
UPNPDev* DeviceList(const std::vector<SearchAnswer>& answers)
{
    UPNPDev* first = nullptr;
    UPNPDev** next = &first;
    for (const SearchAnswer& a : answers) {
        const size_t bytes = sizeof(UPNPDev) + a.location.size() + a.target.size() + a.name.size() + 3;
        auto* dev = static_cast<UPNPDev*>(std::calloc(1, bytes));
        if (!dev)
            break;
        char* at = dev->buffer;
        const auto place = [&at](const std::string& text) {
            char* placed = at;
            std::memcpy(at, text.data(), text.size());
            at += text.size() + 1; // calloc left the terminator
            return placed;
        };
        dev->descURL = place(a.location);
        dev->st = place(a.target);
        dev->usn = place(a.name);
        *next = dev;
        next = &dev->pNext;
    }
    return first;
}

// Sends the search and gathers the answers until the wait ends, a while after the first answer, or
// when `stop` says so.
std::vector<SearchAnswer> Search(int waitMs, const std::function<bool()>& stop)
{
    std::vector<SearchAnswer> answers;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return answers;
    const unsigned char ttl = 2;
    ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    const sockaddr_in group = DiscoveryGroup();
    // The devices spread their answers over MX seconds (1 to 5): half the wait, so that an answer sent
    // late in the spread still comes within it.
    const int mx = std::clamp(waitMs / 2000, 1, 5);
    bool sent = false;
    for (const char* target : kSearchTargets) {
        const std::string request = std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: ") + target +
                                    "\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(mx) + "\r\n\r\n";
        sent |= ::sendto(s, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                         sizeof group) == static_cast<ssize_t>(request.size());
    }
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    char datagram[2048];
    while (sent && !(stop && stop())) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{s, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(s, datagram, sizeof datagram, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        std::optional<SearchAnswer> answer = ParseSearchAnswer(std::string_view(datagram, static_cast<size_t>(n)));
        if (!answer || answers.size() >= kMaxDevices ||
            std::any_of(answers.begin(), answers.end(), [&](const SearchAnswer& a) { return a.location == answer->location; }))
            continue;
        if (answers.empty())
            deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(kMoreAnswersMs));
        answers.push_back(std::move(*answer));
    }
    ::close(s);
    return answers;
}

} // namespace

std::optional<SearchAnswer> ParseSearchAnswer(std::string_view datagram)
{
    const size_t end = datagram.find('\n');
    const std::string_view status = datagram.substr(0, end);
    if (status.substr(0, 7) != "HTTP/1." || status.find(" 200") == std::string_view::npos)
        return std::nullopt;
    const std::string_view headers = end == std::string_view::npos ? std::string_view{} : datagram.substr(end + 1);
    const std::optional<std::string_view> location = HeaderValue(headers, "LOCATION");
    if (!location || location->size() > kMaxLocation || location->size() <= 7 ||
        ::strncasecmp(location->data(), "http://", 7) != 0 || location->find('\0') != std::string_view::npos)
        return std::nullopt;
    SearchAnswer answer;
    answer.location = std::string(*location);
    // The other two are kept as the device gave them, cut at a terminator and bounded.
    const auto kept = [&headers](std::string_view name) {
        const std::string_view value = HeaderValue(headers, name).value_or(std::string_view{});
        return std::string(value.substr(0, std::min(value.find('\0'), kMaxLocation)));
    };
    answer.target = kept("ST");
    answer.name = kept("USN");
    return answer;
}

std::unique_ptr<Router> Router::Discover(int waitMs, const std::function<bool()>& stop)
{
    if (!HasDiscoveryRoute())
        return nullptr;
    const std::vector<SearchAnswer> answers = Search(waitMs, stop);
    if (answers.empty() || (stop && stop()))
        return nullptr;
    UPNPDev* devices = DeviceList(answers);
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
