#include "netutils/tests/NetTestSupport.h"

using namespace NETUtils;
using namespace net_tests;

namespace {

using NetEngTest = NetTest;

TEST_F(NetEngTest, StartsTheSocketLibraryOnceAndAgainAfterTearDown)
{
    ASSERT_EQ(winsock::StartupCount(), 0);
    ComPtr<INetSocketStream::IFactory> streams;
    ComPtr<INetAddrResolver> addresses;
    GetNetEng(&streams);
    GetNetEng(&addresses);
    EXPECT_EQ(winsock::StartupCount(), 1);
    EXPECT_EQ(NetEngUseCount().load(), 2);
    EXPECT_EQ(static_cast<void*>(NetEngAddrResolver()), static_cast<void*>(addresses.Get()));

    // A live socket keeps the engine and the library.
    ComPtr<INetSocketStream> socket;
    streams->Create(IPPROTO_TCP, &socket);
    streams.Reset();
    addresses.Reset();
    EXPECT_GT(NetUtilsCollect(), 0);
    EXPECT_EQ(winsock::StartupCount(), 1);
    socket.Reset();
    EXPECT_EQ(NetUtilsCollect(), 0);
    EXPECT_EQ(NetEngStreamFactory(), nullptr);
    EXPECT_EQ(winsock::StartupCount(), 0) << "the engine's destruction ends the library";

    GetNetEng(&streams);
    EXPECT_EQ(winsock::StartupCount(), 1);
}

TEST_F(NetEngTest, AnswersItsFourFacesAndNothingElse)
{
    ComPtr<INetSocketStream::IFactory> streams;
    GetNetEng(&streams);
    ComPtr<INetSocketDGram::IFactory> datagrams;
    ComPtr<INetDnsResolver::IFactory> resolvers;
    ComPtr<INetAddrResolver> addresses;
    EXPECT_EQ(streams->QueryInterface(INetSocketDGram::IFactory::kIID, datagrams.OutVoid()), S_OK);
    EXPECT_EQ(datagrams->QueryInterface(INetDnsResolver::IFactory::kIID, resolvers.OutVoid()), S_OK);
    EXPECT_EQ(resolvers->QueryInterface(INetAddrResolver::kIID, addresses.OutVoid()), S_OK);
    ComPtr<INetSocketStream> notAFace;
    EXPECT_EQ(addresses->QueryInterface(INetSocketStream::kIID, notAFace.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(NetEngUseCount().load(), 4);
}

TEST_F(NetEngTest, ParseAddressReadsOnlyDottedAddresses)
{
    ComPtr<INetDnsResolver::IFactory> resolvers;
    GetNetEng(&resolvers);
    const DWORD a = resolvers->ParseAddress("10.0.0.1");
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&a);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);
    for (const char* name : {"example.com", "localhost", "1.2.3.4.5", "300.1.1.1"})
        EXPECT_EQ(resolvers->ParseAddress(name), 0xFFFFFFFFu) << name;
}

TEST_F(NetEngTest, LocalAddressesAreTheUpInterfacesWithoutLoopback)
{
    ComPtr<INetAddrResolver> addresses;
    GetNetEng(&addresses);
    SYSUtils::BufferRef list;
    addresses->GetLocalAddresses(&list);
    std::vector<uint32_t> expected;
    ASSERT_EQ(winsock::LocalIPv4Addresses(expected), 0);
    ASSERT_EQ(list.Length(), 4 * expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const BYTE* p = list.Data() + 4 * i;
        EXPECT_NE(p[0], 127) << "loopback is left out";
        EXPECT_EQ(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24), expected[i]);
    }
}

TEST_F(NetEngTest, AnAddressOfAnotherLengthThanSixteenIsUnexpected)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5000);
    a.sin_addr.s_addr = Loopback();
    const NetAddress ok = AddressFromSockaddr(a, 16);
    EXPECT_EQ(ok.address, Loopback());
    EXPECT_EQ(ok.port, 5000u);
    for (int length : {0, 8, 28}) {
        Raised r = RaisedBy([&] { AddressFromSockaddr(a, length); });
        EXPECT_EQ(r.hr, E_UNEXPECTED) << length;
        EXPECT_EQ(r.iid, INetSocket::kIID);
    }
}

} // namespace
