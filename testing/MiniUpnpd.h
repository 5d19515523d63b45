// Test support: a UPnP home router (miniupnpd) inside the test's own network namespace. A veth pair
// joins the router's LAN side (kLanAddress, where this machine sits too) and its "external" side;
// nftables gets the chains miniupnpd fills. upnpc reads the mappings back and maps ports for another
// computer. The router may also run apart, in a network namespace of its own behind a veth pair
// (ApartSetup), so that the ports this machine listens on are not the router's own: miniupnpd refuses
// to forward a port that one of its own sockets uses. Or it runs in the network namespace of another
// process (a server that a program under measure talks to), which gets the same LAN for the while.
#pragma once

#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class MiniUpnpd {
public:
    static constexpr const char* kLanAddress = "192.168.7.1";
    static constexpr const char* kOtherComputer = "192.168.7.9";

    // The setup commands for RerunInOwnNetworkNamespace: the interfaces, the multicast route that
    // discovery takes and the firewall chains.
    static std::string NamespaceSetup()
    {
        return "ip link set lo up && ip link add lan0 type veth peer name wan0 && "
               "ip addr add 192.168.7.1/24 dev lan0 && ip addr add 45.33.0.1/24 dev wan0 && "
               "ip link set lan0 up && ip link set wan0 up && ip route add 239.0.0.0/8 dev lan0";
    }

    // The setup commands for RerunInOwnNetworkNamespace(ApartSetup(), kApartUnshare): this machine
    // on lan0 (kLanAddress), the router in the namespace "router" on rlan0 (kRouterAddress), its
    // external side a dummy interface there.
    static constexpr const char* kRouterAddress = "192.168.7.254";
    static constexpr const char* kApartUnshare = "-n -m";
    static std::string ApartSetup()
    {
        return "mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns && ip netns add router && "
               "ip link set lo up && ip link add lan0 type veth peer name rlan0 netns router && "
               "ip addr add 192.168.7.1/24 dev lan0 && ip link set lan0 up && ip route add 239.0.0.0/8 dev lan0 && "
               "ip -n router link set lo up && ip -n router addr add 192.168.7.254/24 dev rlan0 && "
               "ip -n router link set rlan0 up && ip -n router link add wan0 type veth peer name wan1 && "
               "ip -n router addr add 45.33.0.1/24 dev wan0 && ip -n router link set wan0 up && ip -n router link set wan1 up && "
               "ip -n router route add 239.0.0.0/8 dev rlan0";
    }

    MiniUpnpd() = default;
    // `apart`: the router runs in the namespace "router" of ApartSetup.
    explicit MiniUpnpd(bool apart) : m_apart(apart) {}
    // The router in the network namespace of another process (its `pid`), as nsenter enters it; that
    // namespace gets NamespaceSetup's interfaces by Start and loses them again at the end.
    explicit MiniUpnpd(const std::string& pid) : m_enter({"nsenter", "-t", pid, "-n"}) {}
    ~MiniUpnpd()
    {
        if (m_enter.empty())
            return;
        m_process.Stop();
        RunTool(InRouter({"sh", "-c", "ip link del lan0; nft delete table inet filter"}));
    }
    MiniUpnpd(const MiniUpnpd&) = delete;
    MiniUpnpd& operator=(const MiniUpnpd&) = delete;

    // Starts the router; false (with the reason recorded as a failure) when it does not come up.
    bool Start()
    {
        if (m_dir.Path().empty())
            return false;
        if (!m_enter.empty()) {
            const ToolRun setup = RunTool(InRouter({"sh", "-c", NamespaceSetup()}));
            EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
            if (setup.status != 0)
                return false;
        }
        const std::string rules = m_dir.WriteFile("rules.nft", R"(table inet filter {
  chain miniupnpd {
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
  chain forward {
    type filter hook forward priority 0; policy accept;
    jump miniupnpd
  }
  chain prerouting {
    type nat hook prerouting priority dstnat; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    jump postrouting_miniupnpd
  }
}
)");
        const ToolRun nft = RunTool(InRouter({"nft", "-f", rules}));
        EXPECT_EQ(nft.status, 0) << nft.out;
        // Not secure mode, so that upnpc can map a port to another computer.
        const std::string conf = m_dir.WriteFile("miniupnpd.conf", std::string("ext_ifname=wan0\nlistening_ip=") +
                                                                       (m_apart ? "rlan0" : "lan0") + "\n"
                                                                   "http_port=5555\nenable_upnp=yes\n"
                                                                   "enable_natpmp=no\nsecure_mode=no\n"
                                                                   "ext_ip=45.33.0.1\n"
                                                                   "allow 1-65535 0.0.0.0/0 1-65535\n");
        std::string error;
        const bool started = m_process.Start(InRouter({"miniupnpd", "-f", conf, "-d", "-4", "-P", m_dir.Path() + "/pid"}),
                                             m_dir.Path(), m_dir.Path() + "/miniupnpd.log", &error);
        EXPECT_TRUE(started) << error;
        // Its HTTP port (on the LAN address only, so nothing to connect to on loopback) is open before
        // the discovery socket. Apart, the router's sockets are seen only from its namespace.
        const bool ready =
            started && (m_apart || !m_enter.empty() ? WaitBoundApart() : m_process.WaitBound(1900, Transport::Udp));
        EXPECT_TRUE(ready) << "miniupnpd did not come up";
        return ready;
    }

    // What the router logged so far (with -d: each request it took).
    std::string Log() const { return ReadTextFile(m_dir.Path() + "/miniupnpd.log"); }

    // upnpc's listing of the mappings.
    static std::string List() { return RunTool({"upnpc", "-m", "lan0", "-l"}).out; }
    // The mappings of a listing, each as "TCP 443->192.168.7.1:443 'description'" (lease times left out).
    static std::set<std::string> Mappings(const std::string& listing)
    {
        static const std::regex entry(R"(^\s*\d+\s+(TCP|UDP)\s+(\d+)->([0-9.]+):(\d+)\s+'([^']*)')");
        std::set<std::string> out;
        std::istringstream lines(listing);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line))
            if (std::regex_search(line, m, entry))
                out.insert(m[1].str() + " " + m[2].str() + "->" + m[3].str() + ":" + m[4].str() + " '" + m[5].str() + "'");
        return out;
    }
    // Maps a port for another computer through upnpc.
    static bool MapFor(const std::string& client, int port, const char* protocol)
    {
        const ToolRun run = RunTool({"upnpc", "-m", "lan0", "-a", client, std::to_string(port), std::to_string(port), protocol});
        return run.status == 0 && run.out.find("is redirected to internal") != std::string::npos;
    }

private:
    std::vector<std::string> InRouter(std::vector<std::string> argv) const
    {
        if (m_apart)
            argv.insert(argv.begin(), {"ip", "netns", "exec", "router"});
        argv.insert(argv.begin(), m_enter.begin(), m_enter.end());
        return argv;
    }
    // A bounded wait (about 20 s) for the discovery socket inside the router's own namespace.
    bool WaitBoundApart()
    {
        const ToolRun run = RunTool(InRouter({"sh", "-c",
                                              "for i in $(seq 400); do ss -lunH 'sport = :1900' | grep -q . && exit 0; "
                                              "sleep 0.05; done; exit 1"}));
        return run.status == 0 && m_process.IsRunning();
    }

    bool m_apart = false;
    std::vector<std::string> m_enter; // the command prefix that enters another process's namespace
    TempFolder m_dir{"velmo-upnpd"};
    ServerProcess m_process;
};

} // namespace testsupport
