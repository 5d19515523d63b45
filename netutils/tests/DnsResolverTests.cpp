#include "netutils/DnsResolver.h"
#include "netutils/tests/NetTestSupport.h"
#include "platform/net/HostLookup.h"

#include <cstring>
#include <thread>

using namespace NETUtils;
using namespace net_tests;

namespace {

// Records what a resolver reports, and on which thread.
class CResolverEvents : public CTestObj<INetDnsResolver::IEvents> {
public:
    explicit CResolverEvents(Waiter* waiter) : m_waiter(waiter) {}

    void OnError(SYSUtils::IErrorInfoEx* error) override
    {
        errors.push_back(error ? error->GetHResult() : S_OK);
        threads.push_back(std::this_thread::get_id());
        m_waiter->Check();
    }
    void OnResolved(DWORD address) override
    {
        resolved.push_back(address);
        threads.push_back(std::this_thread::get_id());
        if (raiseOnResolved)
            SYSUtils::RaiseHResult(E_ACCESSDENIED);
        if (onResolved)
            onResolved();
        m_waiter->Check();
    }

    std::vector<DWORD> resolved;
    std::vector<HRESULT> errors;
    std::vector<std::thread::id> threads;
    bool raiseOnResolved = false;
    std::function<void()> onResolved;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<INetDnsResolver::IEvents*>(this);
    }

private:
    Waiter* m_waiter;
};

DWORD Address(BYTE a, BYTE b, BYTE c, BYTE d) { return DWORD(a) | DWORD(b) << 8 | DWORD(c) << 16 | DWORD(d) << 24; }

// The HRESULTs of a failed lookup: host not found, or -- where the machine asks a name server that
// cannot be reached -- a temporary or final failure.
bool IsLookupFailure(HRESULT hr)
{
    return hr == static_cast<HRESULT>(0x80072AF9) || hr == static_cast<HRESULT>(0x80072AFA) ||
           hr == static_cast<HRESULT>(0x80072AFB);
}

class DnsResolverTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        objects = NetUtilsObjectCountValue();
        GetNetEng(&factory);
    }
    void TearDown() override
    {
        resolvers.clear();
        sinks.clear();
        // Answers already on their way come in as tasks of this thread.
        winsock::JoinLookupThread();
        EXPECT_TRUE(
            waiter->Drain([&] { return NetEngUseCount().load() == 1 && NetUtilsObjectCountValue() == objects; }));
        factory.Reset();
        NetTest::TearDown();
    }

    // A resolver for `host` reporting to a new recording sink.
    std::pair<INetDnsResolver*, CResolverEvents*> Make(const char* host)
    {
        ComPtr<INetDnsResolver> r;
        factory->Create(&r);
        ComPtr<CResolverEvents> s(new CResolverEvents(waiter.get()));
        r->SetEvents(static_cast<INetDnsResolver::IEvents*>(s.Get()));
        SYSUtils::AStrRef name(host);
        r->SetHost(&name);
        resolvers.push_back(r);
        sinks.push_back(s);
        return {r.Get(), s.Get()};
    }

    ComPtr<INetDnsResolver::IFactory> factory;
    std::vector<ComPtr<INetDnsResolver>> resolvers;
    std::vector<ComPtr<CResolverEvents>> sinks;
    LONG objects = 0;
};

TEST_F(DnsResolverTest, ADottedAddressIsAnsweredDuringResolveWithoutALookup)
{
    auto [resolver, sink] = Make("127.0.0.1");
    const LONG objects = NetUtilsObjectCountValue();
    resolver->Resolve();
    EXPECT_EQ(sink->resolved, (std::vector<DWORD>{Address(127, 0, 0, 1)}));
    EXPECT_EQ(NetUtilsObjectCountValue(), objects) << "no lookup context";
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(DnsResolverTest, TheHostTextIsCopiedUnlessItHasAHolder)
{
    ComPtr<INetDnsResolver> resolver;
    factory->Create(&resolver);
    ComPtr<CResolverEvents> sink(new CResolverEvents(waiter.get()));
    resolver->SetEvents(static_cast<INetDnsResolver::IEvents*>(sink.Get()));
    char text[] = "10.0.0.7";
    SYSUtils::AStrRef name(text);
    resolver->SetHost(&name);
    std::strcpy(text, "10.0.0.8");
    resolver->Resolve();
    resolver->AttachHost(&name); // shared as it is: later changes show
    std::strcpy(text, "10.0.0.9");
    resolver->Resolve();
    EXPECT_EQ(sink->resolved, (std::vector<DWORD>{Address(10, 0, 0, 7), Address(10, 0, 0, 9)}));
}

TEST_F(DnsResolverTest, NamesAreAnsweredLaterOnTheCallingThreadEachByItsOwnResolver)
{
    auto [local, localSink] = Make("localhost");
    auto [missing, missingSink] = Make("no-such-host.invalid");
    local->Resolve();
    missing->Resolve();
    EXPECT_TRUE(localSink->resolved.empty()) << "not inside Resolve";
    ASSERT_TRUE(waiter->Until([&] { return !localSink->resolved.empty() && !missingSink->errors.empty(); }));

    EXPECT_EQ(localSink->resolved, (std::vector<DWORD>{Address(127, 0, 0, 1)}));
    EXPECT_TRUE(localSink->errors.empty());
    ASSERT_EQ(missingSink->errors.size(), 1u);
    EXPECT_TRUE(IsLookupFailure(missingSink->errors[0])) << std::hex << missingSink->errors[0];
    EXPECT_TRUE(missingSink->resolved.empty());
    for (auto* s : {localSink, missingSink})
        for (auto id : s->threads)
            EXPECT_EQ(id, std::this_thread::get_id());

    // Nothing more comes.
    winsock::JoinLookupThread();
    waiter->Drain([] { return false; });
    EXPECT_EQ(localSink->resolved.size() + localSink->errors.size(), 1u);
    EXPECT_EQ(missingSink->resolved.size() + missingSink->errors.size(), 1u);
}

TEST_F(DnsResolverTest, OnlyTheLastResolveReports)
{
    auto [resolver, sink] = Make("no-such-host.invalid");
    resolver->Resolve();
    SYSUtils::AStrRef name("localhost");
    resolver->SetHost(&name);
    resolver->Resolve();
    ASSERT_TRUE(waiter->Until([&] { return !sink->resolved.empty(); }));
    winsock::JoinLookupThread();
    waiter->Drain([] { return false; });
    EXPECT_EQ(sink->resolved, (std::vector<DWORD>{Address(127, 0, 0, 1)}));
    EXPECT_TRUE(sink->errors.empty()) << "the first lookup's answer is dropped";

    // A dotted address drops a pending lookup too.
    resolver->SetHost(&name);
    resolver->Resolve();
    SYSUtils::AStrRef dotted("10.0.0.1");
    resolver->SetHost(&dotted);
    resolver->Resolve();
    winsock::JoinLookupThread();
    waiter->Drain([] { return false; });
    EXPECT_EQ(sink->resolved, (std::vector<DWORD>{Address(127, 0, 0, 1), Address(10, 0, 0, 1)}));
}

TEST_F(DnsResolverTest, ReleasingTheResolverDuringALookupDeliversNothingAndFreesTheContext)
{
    const LONG objects = NetUtilsObjectCountValue();
    auto [resolver, sink] = Make("localhost");
    resolver->Resolve();
    EXPECT_EQ(NetUtilsObjectCountValue(), objects + 1) << "the lookup's context";
    resolvers.clear();
    winsock::JoinLookupThread();
    EXPECT_TRUE(waiter->Drain([&] { return NetUtilsObjectCountValue() == objects; }));
    waiter->Drain([] { return false; });
    EXPECT_TRUE(sink->resolved.empty());
    EXPECT_TRUE(sink->errors.empty());
}

TEST_F(DnsResolverTest, AnExceptionFromOnResolvedComesBackAsOnError)
{
    auto [resolver, sink] = Make("10.0.0.1");
    sink->raiseOnResolved = true;
    resolver->Resolve();
    EXPECT_EQ(sink->errors, (std::vector<HRESULT>{E_ACCESSDENIED}));

    SYSUtils::AStrRef name("localhost");
    resolver->SetHost(&name);
    resolver->Resolve();
    ASSERT_TRUE(waiter->Until([&] { return sink->errors.size() == 2; }));
    EXPECT_EQ(sink->errors[1], E_ACCESSDENIED);
    EXPECT_EQ(sink->resolved.size(), 2u);
}

TEST_F(DnsResolverTest, TheSinkMayReleaseTheResolverWhileItIsAnswered)
{
    auto [resolver, sink] = Make("localhost");
    sink->onResolved = [&] { resolvers.clear(); };
    resolver->Resolve();
    ASSERT_TRUE(waiter->Until([&] { return !sink->resolved.empty(); }));
    EXPECT_TRUE(resolvers.empty());
    EXPECT_EQ(sink->resolved, (std::vector<DWORD>{Address(127, 0, 0, 1)}));
}

TEST_F(DnsResolverTest, AnswersTheResolverInterfacesOnly)
{
    auto [resolver, sink] = Make("localhost");
    for (const IID& iid : {IUnknown::kIID, INetDnsResolver::kIID, SYSUtils::IServer::kIID, SYSUtils::IEventsNotifier::kIID}) {
        ComPtr<IUnknown> p;
        EXPECT_EQ(resolver->QueryInterface(iid, p.OutVoid()), S_OK);
    }
    ComPtr<IUnknown> p;
    EXPECT_EQ(resolver->QueryInterface(INetSocketStream::kIID, p.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(resolver->GetEvents(), static_cast<IUnknown*>(static_cast<INetDnsResolver::IEvents*>(sink)));
    resolver->SetEvents(nullptr);
    EXPECT_EQ(resolver->GetEvents(), nullptr);
}

} // namespace
