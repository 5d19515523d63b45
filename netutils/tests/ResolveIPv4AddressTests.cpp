#include "netutils/IPEndPoint.h"
#include "netutils/ResolveIPv4Address.h"
#include "netutils/Utf8ToWide.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

TEST(ResolveIPv4Address, DottedAddressesNamesAndFailures)
{
    const DWORD loopback = htonl(INADDR_LOOPBACK); // bytes 127, 0, 0, 1 from the lowest
    EXPECT_EQ(ResolveIPv4Address("127.0.0.1"), loopback);
    EXPECT_EQ(ResolveIPv4Address("localhost"), loopback); // from the hosts file
    EXPECT_EQ(ResolveIPv4Address("10.1.2.3"), htonl(0x0A010203));
    // Texts that are neither an address nor a name give INADDR_NONE, without asking any server.
    EXPECT_EQ(ResolveIPv4Address(""), 0xFFFFFFFFu);
    EXPECT_EQ(ResolveIPv4Address("no such host"), 0xFFFFFFFFu);
}

TEST(IPEndPoint, TextOfTheLoopbackEndPoint)
{
    const CIPEndPoint ep(htonl(INADDR_LOOPBACK), 80);
    EXPECT_EQ(ep.ToString(), u"127.0.0.1:80");
    EXPECT_EQ(ep.valid, 0);
    EXPECT_EQ(CIPEndPoint(0xFFFFFFFF, 65535).ToString(), u"255.255.255.255:65535");
    const CIPEndPoint none;
    EXPECT_EQ(none.ToString(), u"0.0.0.0:0");
    CIPEndPoint listed(htonl(INADDR_LOOPBACK), 443);
    listed.valid = 1;
    const CIPEndPoint copy(listed);
    EXPECT_EQ(copy.valid, 1);
}

TEST(Utf8ToWide, InvalidSequencesBecomeReplacementCharacters)
{
    EXPECT_EQ(Utf8ToWide("caf\xc3\xa9 \xf0\x9f\x98\x80"), u"caf\u00e9 \U0001F600");
    EXPECT_EQ(Utf8ToWide("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide(""), u"");
}

} // namespace
