// An IPv4 end point: the address as a socket address holds it (network byte order), the port in host
// byte order, and the `valid` flag, false in every end point made from an address and a port: only the
// embedded relay server's port list sets it.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

struct sockaddr_in;

class CIPEndPoint {
public:
    CIPEndPoint() = default;
    // `address` in network byte order, `port` in host byte order.
    CIPEndPoint(DWORD address, WORD port) : m_dwAddress(address), m_wPort(port) {}
    explicit CIPEndPoint(const sockaddr_in& sa);
    virtual ~CIPEndPoint() = default;
    CIPEndPoint(const CIPEndPoint&) = default;
    CIPEndPoint& operator=(const CIPEndPoint&) = default;

    void ToSockAddr(sockaddr_in& sa) const;
    // "a.b.c.d:port": the address bytes in memory order, then the port.
    std::u16string ToString() const;

    bool operator==(const CIPEndPoint& o) const { return m_dwAddress == o.m_dwAddress && m_wPort == o.m_wPort; }

    DWORD m_dwAddress = 0;
    WORD m_wPort = 0;
    BYTE valid = 0;
};
