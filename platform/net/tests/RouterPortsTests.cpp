// The router face against a real UPnP router (miniupnpd) in a network of the test's own.
#include "platform/net/RouterPorts.h"

#include "testing/MiniUpnpd.h"
#include "testing/NetNamespace.h"

#include <gtest/gtest.h>

namespace {

using routerports::Protocol;
using routerports::Router;
using testsupport::MiniUpnpd;

TEST(RouterPorts, FindsTheRouterLooksUpAndAddsMappings)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    MiniUpnpd upnpd;
    ASSERT_TRUE(upnpd.Start());
    ASSERT_TRUE(MiniUpnpd::MapFor(MiniUpnpd::kOtherComputer, 443, "TCP"));

    const std::unique_ptr<Router> router = Router::Discover();
    ASSERT_TRUE(router);

    routerports::Mapping mapping;
    EXPECT_EQ(router->Find(443, Protocol::Tcp, &mapping), Router::Lookup::Mapped);
    EXPECT_EQ(mapping.client, MiniUpnpd::kOtherComputer);
    EXPECT_EQ(mapping.port, 443);
    EXPECT_EQ(router->Find(443, Protocol::Udp, &mapping), Router::Lookup::Free) << "the other protocol is separate";
    EXPECT_EQ(router->Find(6000, Protocol::Tcp, nullptr), Router::Lookup::Free);

    EXPECT_EQ(router->Add(6000, Protocol::Tcp, MiniUpnpd::kLanAddress, "Velmo TCP port 6000"), 0);
    EXPECT_EQ(router->Add(6000, Protocol::Udp, MiniUpnpd::kLanAddress, "Velmo UDP port 6000"), 0);
    EXPECT_EQ(router->Find(6000, Protocol::Udp, &mapping), Router::Lookup::Mapped);
    EXPECT_EQ(mapping.client, MiniUpnpd::kLanAddress);
    EXPECT_EQ(mapping.port, 6000);

    const std::string listed = MiniUpnpd::List();
    EXPECT_NE(listed.find("TCP  6000->192.168.7.1:6000  'Velmo TCP port 6000'"), std::string::npos) << listed;
    EXPECT_NE(listed.find("UDP  6000->192.168.7.1:6000  'Velmo UDP port 6000'"), std::string::npos) << listed;
}

TEST(RouterPorts, NoRouterIsFound)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    EXPECT_FALSE(Router::Discover(500));
}

} // namespace
