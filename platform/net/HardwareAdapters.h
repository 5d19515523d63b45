// The machine's network interfaces that carry a hardware (link-layer) address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace netif {

struct HardwareAdapter {
    std::string name;             // the interface name ("eth0")
    unsigned index = 0;           // the kernel's interface index
    std::vector<uint8_t> address; // the link-layer address bytes
};

// Every non-loopback interface with a non-empty link-layer address, in interface-index order.
// False (and an empty list) when the interfaces cannot be read.
bool ListHardwareAdapters(std::vector<HardwareAdapter>& out);

} // namespace netif
