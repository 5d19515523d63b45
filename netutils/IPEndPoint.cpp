#include "netutils/IPEndPoint.h"

#include "platform/win/Format.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

CIPEndPoint::CIPEndPoint(const sockaddr_in& sa)
    : m_dwAddress(sa.sin_addr.s_addr), m_wPort(ntohs(sa.sin_port))
{
}

void CIPEndPoint::ToSockAddr(sockaddr_in& sa) const
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = m_dwAddress;
    sa.sin_port = htons(m_wPort);
}

std::u16string CIPEndPoint::ToString() const
{
    BYTE b[4];
    std::memcpy(b, &m_dwAddress, 4); // the bytes as they lie in memory: network order
    return win::FormatW(u"%u.%u.%u.%u:%u", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]), unsigned(b[3]),
                        unsigned(m_wPort));
}
