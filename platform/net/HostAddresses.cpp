#include "platform/net/HostAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace net {

std::optional<std::vector<uint32_t>> HostIPv4Addresses()
{
    char name[64] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    std::vector<uint32_t> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        sockaddr_in sin;
        std::memcpy(&sin, a->ai_addr, sizeof sin);
        const uint32_t address = ntohl(sin.sin_addr.s_addr);
        if (std::find(out.begin(), out.end(), address) == out.end())
            out.push_back(address);
    }
    ::freeaddrinfo(list);
    return out;
}

} // namespace net
