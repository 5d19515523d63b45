// The IPv4 addresses of this machine, as its host name resolves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace net {

// The addresses of the host name, in host byte order and resolver order; none when the name cannot
// be taken or resolved.
std::optional<std::vector<uint32_t>> HostIPv4Addresses();

} // namespace net
