// Test support: what listens here, as `ss` (iproute2) shows it.
#pragma once

#include "testing/RunTool.h"

#include <set>
#include <sstream>
#include <string>

namespace testsupport {

// "tcp:443", "udp:37674", ... for every socket that listens (TCP) or is bound (UDP) in this network.
inline std::set<std::string> ListeningPorts()
{
    std::set<std::string> out;
    std::istringstream lines(RunShell("ss -ltnuH").out);
    std::string line, proto, state, recv, send, local;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        if (fields >> proto >> state >> recv >> send >> local)
            out.insert(proto + ":" + local.substr(local.rfind(':') + 1));
    }
    return out;
}

} // namespace testsupport
