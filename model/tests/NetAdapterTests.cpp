// The adapter list inside network namespaces of the test's own: one with an interface of a known
// hardware address (a bridge: the kernel here has no dummy interfaces), one with a pair of virtual
// Ethernet interfaces, one with only the loopback interface.
#include "ModelTestSupport.h"

#include "model/AppHelpers.h"
#include "model/NetAdapterList.h"
#include "testing/NetNamespace.h"

namespace {

TEST(NetAdapterList, AnInterfaceIsTheOneAdapterWithItsAddressAsText)
{
    if (testsupport::RerunInOwnNetworkNamespace(
            "ip link set lo up && ip link add d0 type bridge && ip link set d0 address 00:1a:ff:00:00:01"))
        return;
    CNetAdapterList list;
    ASSERT_EQ(list.GetCount(), 1);
    NetAdapterText texts[1];
    ASSERT_EQ(list.GetAdapterTexts(texts), 0);
    EXPECT_EQ(texts[0].macAddress, u"00 1A FF 00 00 01");
    EXPECT_EQ(texts[0].adapterName, u"d0");
    EXPECT_EQ(texts[0].description, u"d0");
    EXPECT_EQ(GetMacAddressText(), u"00 1A FF 00 00 01");
}

TEST(NetAdapterList, AdaptersComeInInterfaceIndexOrder)
{
    // The peer b0 is made first, so it has the lower index though its name sorts last.
    if (testsupport::RerunInOwnNetworkNamespace("ip link add a0 type veth peer name b0 && "
                                                "ip link set a0 address 02:00:00:00:00:0a && "
                                                "ip link set b0 address 02:00:00:00:00:0b"))
        return;
    CNetAdapterList list;
    ASSERT_EQ(list.GetCount(), 2);
    NetAdapterText texts[2];
    ASSERT_EQ(list.GetAdapterTexts(texts), 0);
    EXPECT_EQ(texts[0].adapterName, u"b0");
    EXPECT_EQ(texts[0].macAddress, u"02 00 00 00 00 0B");
    EXPECT_EQ(texts[1].adapterName, u"a0");
    EXPECT_EQ(texts[1].macAddress, u"02 00 00 00 00 0A");
    EXPECT_EQ(GetMacAddressText(), u"02 00 00 00 00 0B") << "the first adapter's";
}

TEST(NetAdapterList, OnlyLoopbackGivesNoAdapterAndLeavesTheArrayAlone)
{
    if (testsupport::RerunInOwnNetworkNamespace("ip link set lo up"))
        return;
    CNetAdapterList list;
    EXPECT_EQ(list.GetCount(), 0);
    NetAdapterText texts[1];
    texts[0].macAddress = u"untouched";
    EXPECT_EQ(list.GetAdapterTexts(texts), -1);
    EXPECT_EQ(texts[0].macAddress, u"untouched");
    EXPECT_EQ(GetMacAddressText(), u"");
}

} // namespace
