// The router face against a real UPnP router (miniupnpd) in a network of the test's own.
#include "platform/net/RouterPorts.h"

#include "testing/MiniUpnpd.h"
#include "testing/NetNamespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using routerports::ParseSearchAnswer;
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

// A search that is told to stop ends at once, however long its wait.
TEST(RouterPorts, StoppedSearchEndsBeforeItsWait)
{
    if (testsupport::RerunInOwnNetworkNamespace(MiniUpnpd::NamespaceSetup()))
        return;
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto found = std::make_shared<std::promise<bool>>();
    std::future<bool> result = found->get_future();
    // On a thread of its own, so that a search that goes on fails the test instead of holding it.
    std::thread([asked, found] {
        found->set_value(Router::Discover(600000, [asked] { return ++*asked > 3; }) != nullptr);
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_GT(asked->load(), 3) << "the search went on between its looks at the question";
}

// The answers to a search that name a device's description, and those that do not.
TEST(RouterPorts, SearchAnswers)
{
    const std::string miniupnpd = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                                  "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                  "USN: uuid:1234::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                  "EXT:\r\nSERVER: Debian/12 UPnP/1.1 MiniUPnPd/2.3.1\r\n"
                                  "LOCATION: http://192.168.7.254:5000/rootDesc.xml\r\n\r\n";
    const auto answer = ParseSearchAnswer(miniupnpd);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->location, "http://192.168.7.254:5000/rootDesc.xml");
    EXPECT_EQ(answer->target, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    EXPECT_EQ(answer->name, "uuid:1234::urn:schemas-upnp-org:device:InternetGatewayDevice:1");

    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string datagram;
        const char* location; // null: no answer
    };
    const Case cases[] = {
        {"bare line ends, lower-case name, spaces", "HTTP/1.1 200 OK\nlocation:   http://10.0.0.1/d.xml \t\n", "http://10.0.0.1/d.xml"},
        {"no target or name", "HTTP/1.0 200 OK\r\nLocation: http://h/x\r\n", "http://h/x"},
        {"an error status", "HTTP/1.1 404 Not Found\r\nLOCATION: http://h/x\r\n", nullptr},
        {"a notification", "NOTIFY * HTTP/1.1\r\nLOCATION: http://h/x\r\n", nullptr},
        {"no location", "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n", nullptr},
        {"an empty location", "HTTP/1.1 200 OK\r\nLOCATION:\r\n", nullptr},
        {"not http", "HTTP/1.1 200 OK\r\nLOCATION: https://h/x\r\n", nullptr},
        {"only the scheme", "HTTP/1.1 200 OK\r\nLOCATION: http://\r\n", nullptr},
        {"a terminator inside", "HTTP/1.1 200 OK\r\nLOCATION: http://h/\0x\r\n"s, nullptr},
        {"a header named longer", "HTTP/1.1 200 OK\r\nLOCATIONS: http://h/x\r\n", nullptr},
        {"too long", "HTTP/1.1 200 OK\r\nLOCATION: http://" + std::string(600, 'h') + "\r\n", nullptr},
        {"nothing", "", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseSearchAnswer(c.datagram);
        if (c.location) {
            ASSERT_TRUE(parsed) << c.what;
            EXPECT_EQ(parsed->location, c.location) << c.what;
        } else {
            EXPECT_FALSE(parsed) << c.what;
        }
    }
}

} // namespace
