// A lossy, slow network link for a test's calls, from the test's own network namespace (see
// NetNamespace.h) to a second one, the far end, where a peer's process runs (FarCommand): two vde
// switches joined by a wirefilter that delays every frame by the delay and a random part of the
// jitter (in order), a tap at each end (kNearAddress, kFarAddress), and at each end nftables dropping
// the share of what arrives over the link (on arrival, so the sender sees nothing fail): the media
// datagrams of the given types (the message type is the second 16-bit word of a media datagram, low
// byte first), counted per type at that end (Dropped, DroppedHere) so that a receiver can be waited
// for until everything that was not dropped has arrived, and with `streamsToo` the segments of the
// stream connections to given ports but for their opening handshake: a join on a peer's relay
// server is given 1.5 s to connect, the first lost SYN or SYN-ACK costs the system's one second
// before it is sent again, and a join that misses its time moves to the central servers, which the
// tests have none of (at a tenth lost, about one join in 30 would miss it). Other datagrams (the UDP
// pings that choose the transport) pass. Stream ports of the near end's loopback (a server listening
// there only) are reached from the far end's loopback through a pair of forwarders (ForwardToNear).
// Closing removes the rules and ends every process the link started; the far end's namespace goes
// with them.
#pragma once

#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

// What a link does to what crosses it, each way.
struct LinkConditions {
    int lossPercent = 0;
    int delayMs = 0;
    int jitterMs = 0;
    // The segments of the stream connections to the near end's `streamPorts` (OpenLink) are dropped
    // too (the connections resend them), not only the media datagrams.
    bool streamsToo = false;
};

class LossyLink {
public:
    static constexpr char kNearAddress[] = "10.194.0.1";
    static constexpr char kFarAddress[] = "10.194.0.2";

    LossyLink() = default;
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;
    ~LossyLink() { Close(); }

    // The link to a far end with `conditions`; the media datagrams of `types`, and with `streamsToo`
    // the segments of the connections to the near end's `streamPorts`, are what the loss drops (the
    // datagrams counted). False, with the reason, when a tool failed (vde2, nft, ip).
    bool OpenLink(const LinkConditions& conditions, const std::vector<uint16_t>& types, std::string* why,
                  const std::vector<uint16_t>& streamPorts = {})
    {
        Close();
        m_dir = std::make_unique<TempFolder>("velmo-link");
        const std::string d = m_dir->Path();
        std::string delay = std::to_string(conditions.delayMs);
        if (conditions.jitterMs > 0)
            delay += "+" + std::to_string(conditions.jitterMs);
        const std::string near = "velmo-near";
        m_table = true;
        const std::string rules = ArrivalRules(near, conditions, types, streamPorts, "dport");
        m_dir->WriteFile("near.nft", rules);
        m_dir->WriteFile("far.nft", ArrivalRules(kFarTap, conditions, types, streamPorts, "sport"));
        const std::string script =
            "set -e\n"
            "vde_switch -d -p " + d + "/near-switch.pid -s " + d + "/near\n"
            "vde_switch -d -p " + d + "/far-switch.pid -s " + d + "/far\n"
            "wirefilter -v " + d + "/near:" + d + "/far -d " + delay + " --daemon --pidfile " + d + "/wire.pid\n"
            "vde_plug2tap -d -P " + d + "/near-plug.pid -s " + d + "/near " + near + "\n" + AwaitTap(near) + "\n"
            "ip addr add " + kNearAddress + "/24 dev " + near + "\n"
            "ip link set " + near + " up\n"
            "nft -f " + d + "/near.nft\n";
        const ToolRun run = RunShell(script);
        if (run.status != 0) {
            if (why)
                *why = run.out + run.err + "\n" + script + rules;
            Close();
            return false;
        }
        m_open = true;
        return true;
    }
    // Forwards connections from the far end's loopback `port` to the near end's loopback `port` (a
    // server that listens on loopback only); call before FarCommand.
    bool ForwardToNear(uint16_t port, std::string* why)
    {
        if (!m_dir)
            return false;
        const std::string p = std::to_string(port);
        const std::string pid = m_dir->Path() + "/near-forward-" + p + ".pid";
        const ToolRun run = RunShell("socat TCP-LISTEN:" + p + ",bind=" + kNearAddress + ",reuseaddr,fork TCP:127.0.0.1:" +
                                     p + " </dev/null >/dev/null 2>&1 & echo $! > " + pid);
        if (run.status != 0) {
            if (why)
                *why = run.out + run.err;
            return false;
        }
        m_farForwards.push_back(port);
        return true;
    }
    // `argv` run in the far end: a network namespace of its own with its loopback up, its tap on the
    // link, its drops and the forwarders asked for; the process's exit status is argv's.
    std::vector<std::string> FarCommand(const std::vector<std::string>& argv) const
    {
        const std::string d = m_dir ? m_dir->Path() : std::string();
        std::string script = "set -e; ip link set lo up; vde_plug2tap -d -P " + d + "/far-plug.pid -s " + d + "/far " +
                             kFarTap + "; " + AwaitTap(kFarTap) + "; ip addr add " + kFarAddress + "/24 dev " + kFarTap + "; ip link set " +
                             kFarTap + " up; nft -f " + d + "/far.nft; ";
        for (uint16_t port : m_farForwards) {
            const std::string p = std::to_string(port);
            script += "socat TCP-LISTEN:" + p + ",bind=127.0.0.1,reuseaddr,fork TCP:" + kNearAddress + ":" + p +
                      " </dev/null >/dev/null 2>&1 & echo $! > " + d + "/far-forward-" + p + ".pid; ";
        }
        script += "exec \"$@\"";
        std::vector<std::string> command = {"/usr/bin/unshare", "-n", "/bin/sh", "-c", script, "sh"};
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }
    // What the loss dropped of `type` arriving at this end of the link (near or far: the namespace the
    // caller runs in).
    static uint64_t DroppedHere(uint16_t type)
    {
        const ToolRun run = RunTool({"nft", "list", "counter", "inet", kTable, "t" + std::to_string(type)});
        const size_t at = run.out.find("packets ");
        return at == std::string::npos ? 0 : std::strtoull(run.out.c_str() + at + 8, nullptr, 10);
    }
    uint64_t Dropped(uint16_t type) const { return m_open && m_dir ? DroppedHere(type) : 0; }

    void Close()
    {
        if (m_open || m_table)
            RunTool({"nft", "delete", "table", "inet", kTable});
        m_open = m_table = false;
        if (m_dir) {
            // Every process the link started wrote its pid (the far plug ends the far namespace).
            const ToolRun pids = RunShell("cat " + m_dir->Path() + "/*.pid 2>/dev/null");
            std::vector<pid_t> ended;
            size_t at = 0;
            while (at < pids.out.size()) {
                const long pid = std::strtol(pids.out.c_str() + at, nullptr, 10);
                if (pid > 1 && ::kill(pid_t(pid), SIGTERM) == 0)
                    ended.push_back(pid_t(pid));
                const size_t line = pids.out.find('\n', at);
                at = line == std::string::npos ? pids.out.size() : line + 1;
            }
            // They remove their own sockets and pid files as they go: the folder goes once they are
            // gone (a bounded wait; a process that outlives it still has its folder removed).
            for (int round = 0; round < 500 && !ended.empty(); ++round) {
                std::erase_if(ended, [](pid_t pid) { return ::kill(pid, 0) != 0 || Ended(pid); });
                if (!ended.empty())
                    ::usleep(10000);
            }
            m_dir.reset();
        }
        m_farForwards.clear();
    }
private:
    static constexpr char kTable[] = "velmo_lossy";
    static constexpr char kFarTap[] = "velmo-far";
    // A daemon that ended but is not yet reaped (its parent is the system's first process) shows as
    // a zombie.
    static bool Ended(pid_t pid)
    {
        const ToolRun stat = RunTool({"cat", "/proc/" + std::to_string(pid) + "/stat"});
        const size_t close = stat.out.rfind(')');
        return stat.status != 0 || close == std::string::npos || stat.out.compare(close, 3, ") Z") == 0;
    }
    // Shell lines that wait (a bounded number of rounds) for the daemon to have made its tap.
    static std::string AwaitTap(const std::string& tap)
    {
        return "i=0; until ip link show " + tap + " >/dev/null 2>&1; do i=$((i+1)); [ $i -lt 400 ] || exit 1; sleep 0.05; done";
    }
    // The drops of what arrives over `tap`: the media datagrams of `types`, counted per type, and
    // with `streamsToo` the segments but SYN and SYN-ACK whose `side` ("dport" at the near end,
    // "sport" at the far end) is one of `streamPorts`.
    static std::string ArrivalRules(const std::string& tap, const LinkConditions& c, const std::vector<uint16_t>& types,
                                    const std::vector<uint16_t>& streamPorts, const std::string& side)
    {
        const std::string share = " numgen random mod 100 < " + std::to_string(c.lossPercent);
        std::string rules = "table inet " + std::string(kTable) +
                            " {\n chain in {\n  type filter hook input priority 0; policy accept;\n";
        std::string counters;
        for (uint16_t type : types) {
            const std::string name = "t" + std::to_string(type);
            counters += " counter " + name + " {}\n";
            rules += "  iifname \"" + tap + "\" meta l4proto udp @th,80,16 " + std::to_string(WireWord(type)) + share +
                     " counter name " + name + " drop\n";
        }
        if (c.streamsToo)
            for (uint16_t port : streamPorts)
                rules += "  iifname \"" + tap + "\" tcp " + side + " " + std::to_string(port) + " tcp flags & syn == 0" +
                         share + " drop\n";
        return rules + " }\n" + counters + "}\n";
    }
    // The type as nftables reads its two bytes: the low byte first on the wire.
    static unsigned WireWord(uint16_t type) { return unsigned((type & 0xFF) << 8 | type >> 8); }

    bool m_open = false;
    bool m_table = false;
    std::unique_ptr<TempFolder> m_dir;
    std::vector<uint16_t> m_farForwards;
};

} // namespace testsupport
