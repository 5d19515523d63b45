#include "platform/net/ConnectivityWatch.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win::net {

namespace {

// Whether the main routing table of `family` holds a unicast default route (asks the kernel for a
// dump of its routes). A family whose dump cannot be had counts as without one.
bool HasDefaultRoute(int family)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = static_cast<unsigned char>(family);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }
    alignas(nlmsghdr) char buffer[16384];
    for (bool done = false; !done;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        int left = static_cast<int>(got);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(msg, left); msg = NLMSG_NEXT(msg, left)) {
            if (msg->nlmsg_type == NLMSG_DONE || msg->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (msg->nlmsg_type != RTM_NEWROUTE || msg->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                continue;
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(msg));
            if (route->rtm_family != family || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
                continue;
            DWORD table = route->rtm_table;
            int attrLeft = static_cast<int>(RTM_PAYLOAD(msg));
            for (auto* attr = RTM_RTA(route); RTA_OK(attr, attrLeft); attr = RTA_NEXT(attr, attrLeft)) {
                if (attr->rta_type == RTA_TABLE && RTA_PAYLOAD(attr) >= sizeof(uint32_t))
                    std::memcpy(&table, RTA_DATA(attr), sizeof(uint32_t));
            }
            if (table == RT_TABLE_MAIN)
                found = true;
        }
    }
    ::close(fd);
    return found;
}

} // namespace

DWORD CurrentConnectivity()
{
    DWORD flags = 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
                continue;
            if (a->ifa_addr->sa_family == AF_INET)
                flags |= kConnectivityIPv4Local;
            else if (a->ifa_addr->sa_family == AF_INET6 &&
                     !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr))
                flags |= kConnectivityIPv6Local; // every up interface has a link-local one: no network
        }
        ::freeifaddrs(list);
    }
    if (HasDefaultRoute(AF_INET))
        flags |= kConnectivityIPv4Internet;
    if (HasDefaultRoute(AF_INET6))
        flags |= kConnectivityIPv6Internet;
    return flags;
}

ConnectivityWatcher::~ConnectivityWatcher() { Stop(); }

bool ConnectivityWatcher::Start(DWORD initial, ChangeHandler onChange)
{
    if (m_thread.joinable())
        return false;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
        ::close(fd);
        return false;
    }
    m_socket = fd;
    m_stop = stop;
    m_last = initial;
    m_onChange = std::move(onChange);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ConnectivityWatcher::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The thread polls the event and ends at its next wake, which this write is.
        [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_stop >= 0)
        ::close(m_stop);
    m_socket = m_stop = -1;
    m_onChange = nullptr;
}

void ConnectivityWatcher::Run()
{
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_socket, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[0].revents)
            return;
        // The notifications only say that something changed; the state is read afresh. An overrun
        // (ENOBUFS) loses notifications, not the state.
        for (;;) {
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS)))
                continue;
            break;
        }
        const DWORD now = CurrentConnectivity();
        if (now != m_last) {
            m_last = now;
            if (m_onChange)
                m_onChange(now);
        }
    }
}

} // namespace win::net
