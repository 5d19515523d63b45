#include "netutils/ResolveIPv4Address.h"

#include "platform/net/HostLookup.h"

#include <arpa/inet.h>

DWORD ResolveIPv4Address(const std::string& text)
{
    const in_addr_t dotted = ::inet_addr(text.c_str());
    if (dotted != INADDR_NONE)
        return dotted;
    uint32_t address = INADDR_NONE;
    if (winsock::LookupHostByName(text.c_str(), address) != 0)
        return INADDR_NONE;
    return address;
}
