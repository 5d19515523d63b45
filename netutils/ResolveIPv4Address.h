// The IPv4 address of a dotted address or a host name, as the relay server's login code needs it.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// The address in network byte order (first octet in the lowest byte): a dotted address is read as it
// is, without a lookup; otherwise the first IPv4 address the name resolves to; 0xFFFFFFFF (INADDR_NONE)
// when neither gives one.
DWORD ResolveIPv4Address(const std::string& text);
