#include "platform/net/HardwareAdapters.h"

#include <algorithm>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace netif {

bool ListHardwareAdapters(std::vector<HardwareAdapter>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK) || !i->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
        if (length == 0)
            continue;
        HardwareAdapter adapter;
        adapter.name = i->ifa_name;
        adapter.index = static_cast<unsigned>(link->sll_ifindex);
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        out.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    std::stable_sort(out.begin(), out.end(),
                     [](const HardwareAdapter& a, const HardwareAdapter& b) { return a.index < b.index; });
    return true;
}

} // namespace netif
