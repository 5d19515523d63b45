// A lossy network link for media over UDP, inside a test's own network namespace (see NetNamespace.h):
// nftables drops a share of the datagrams arriving at the given ports (on arrival, so the sender
// sees nothing fail) that carry media messages of the
// given types (the message type is the second 16-bit word of a media datagram, low byte first), and
// counts what it dropped per port and type, so that a receiver can be waited for until everything that
// was not dropped has arrived. Other datagrams (the UDP pings that choose the transport) and every
// stream connection pass untouched. Closing removes the rules.
#pragma once

#include "testing/RunTool.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class LossyLink {
public:
    LossyLink() = default;
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;
    ~LossyLink() { Close(); }

    // Drops `lossPercent` % (0 to 100) of the datagrams of `types` arriving at `ports`. False, with the
    // reason, when nftables refused (no network namespace of the test's own, no nft).
    bool Open(int lossPercent, const std::vector<uint16_t>& ports, const std::vector<uint16_t>& types, std::string* why)
    {
        Close();
        std::string rules = "table inet " + std::string(kTable) +
                            " {\n chain in {\n  type filter hook input priority 0; policy accept;\n";
        std::string counters;
        for (uint16_t port : ports)
            for (uint16_t type : types) {
                const std::string name = CounterName(port, type);
                counters += " counter " + name + " {}\n";
                rules += "  udp dport " + std::to_string(port) + " @th,80,16 " + std::to_string(WireWord(type)) +
                         " numgen random mod 100 < " + std::to_string(lossPercent) + " counter name " + name +
                         " drop\n";
            }
        rules += " }\n" + counters + "}\n";
        const ToolRun run = RunTool({"nft", "-f", "-"}, rules);
        if (run.status != 0) {
            if (why)
                *why = run.out + "\n" + rules;
            return false;
        }
        m_open = true;
        return true;
    }
    void Close()
    {
        if (m_open)
            RunTool({"nft", "delete", "table", "inet", kTable});
        m_open = false;
    }
    // The datagrams of `type` to `port` dropped so far.
    uint64_t Dropped(uint16_t port, uint16_t type) const
    {
        if (!m_open)
            return 0;
        const ToolRun run = RunTool({"nft", "list", "counter", "inet", kTable, CounterName(port, type)});
        const size_t at = run.out.find("packets ");
        return at == std::string::npos ? 0 : std::strtoull(run.out.c_str() + at + 8, nullptr, 10);
    }

private:
    static constexpr char kTable[] = "velmo_lossy";
    static std::string CounterName(uint16_t port, uint16_t type)
    {
        return "p" + std::to_string(port) + "_t" + std::to_string(type);
    }
    // The type as nftables reads its two bytes: the low byte first on the wire.
    static unsigned WireWord(uint16_t type) { return unsigned((type & 0xFF) << 8 | type >> 8); }

    bool m_open = false;
};

} // namespace testsupport
