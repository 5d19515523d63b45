// The XMPP worker without a server: the stacks the topology functions build for each connection mode,
// the stream header and STARTTLS settings, the presence status sent, and the worker tasks that find no
// worker context or raise.
#include "im/tests/JabberWorkerTestSupport.h"

#include "im/JabberSettings.h"
#include "netutils/JabberStanza.h"

#include <stdexcept>
#include <tuple>

namespace jabber_worker_tests {
namespace {

class JabberTasksTest : public WorkerTest {
protected:
    // Runs `fn` on the worker and waits for it.
    void OnWorker(std::function<void()> fn)
    {
        NetUsage none;
        ComPtr<CTaskEx> task(new FnTaskEx([fn](IUnknown*) { fn(); }));
        task->PostToWorker(none);
        WorkerBarrier();
    }
};

std::string StreamTo(NETUtils::ILayerXmpp* xmpp)
{
    SYSUtils::WStrRef to;
    NETUtils::JabberXml::GetAttribute(xmpp->GetStreamHeader(), u"to", to);
    return U8(to);
}

TEST_P(JabberTasksTest, StacksFollowThePortAndTheProxy)
{
    struct Case {
        const char* name;
        int32_t storedType; // -1: nothing stored
        uint16_t proxyPort;
        int32_t proxyMode;
        uint16_t port;
        const char16_t* layers;
        bool startTls;
    } cases[] = {
        {"direct 5222", -1, 0, 3, 5222, u"socket>xmpp", true},
        {"direct 5223", -1, 0, 3, 5223, u"socket>tls>xmpp", false},
        {"direct 443", -1, 0, 3, 443, u"socket>tls>xmpp", false},
        {"proxy 5222", 1, 3128, 0, 5222, u"socket>http>proxy-auth>https-proxy>xmpp", true},
        {"proxy 443", 2, 3128, 0, 443, u"socket>http>proxy-auth>https-proxy>tls>xmpp", false},
        {"proxy mode 3 forces direct", 1, 3128, 3, 5222, u"socket>xmpp", true},
        {"stored proxy without port", 1, 0, 0, 5222, u"socket>xmpp", true},
        {"system proxy, none found", 0, 0, 0, 5222, u"socket>xmpp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedType >= 0)
            UseProxy(c.proxyPort, c.storedType);
        else
            WriteConn(u"ProxyType", 3);
        OnWorker([&] {
            CSettingsReg::CConn conn;
            conn.Reset();
            conn.Load();
            JabberXmppTopology t = BuildXmppTopology(conn, "xmpp.example", c.port, u"velmo", c.proxyMode);
            EXPECT_EQ(t.layers, c.layers);
            EXPECT_EQ(t.viaProxy, std::u16string(c.layers).find(u"proxy") != std::u16string::npos);
            EXPECT_EQ(t.xmpp->GetStartTls(), c.startTls);
            NETUtils::NetAddress target;
            t.socket->GetAddress(&target);
            EXPECT_EQ(target.port, t.viaProxy ? c.proxyPort : c.port);
        });
    }
}

TEST_P(JabberTasksTest, StreamHeaderDomainAndTlsSetting)
{
    WriteConnText(kJabberDomainValue, u"im.velmo.test");
    OnWorker([] {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        EXPECT_EQ(StreamTo(BuildXmppTopology(conn, "h", 5222, u"velmo", 3).xmpp), "im.velmo.test");
        EXPECT_EQ(StreamTo(BuildXmppTopology(conn, "h", 5222, u"facebook", 3).xmpp),
                  win::Utf16ToUtf8(GetSocialChatDomain()));
        EXPECT_EQ(StreamTo(BuildXmppTopology(conn, "h", 5222, u"other", 3).xmpp), "");
    });
    WriteConn(kJabberTlsValue, 0);
    OnWorker([] {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        EXPECT_FALSE(BuildXmppTopology(conn, "h", 5222, u"velmo", 3).xmpp->GetStartTls());
    });
}

TEST_P(JabberTasksTest, PresenceStatusesFromFiveOnGoOutAsOnline)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {2, 2}, {4, 4}, {5, 2}, {7, 2}};
    for (auto [given, sent] : cases) {
        ComPtr<CTaskEx_JabOut_SetPresence> task(new CTaskEx_JabOut_SetPresence(given, u"", nullptr));
        EXPECT_EQ(task->Status(), sent) << given;
    }
}

// A request task that records whether it reached a Jabber layer and whether it raised.
class RecordingSendMsg : public CTaskEx_JabOut_SendMsg {
public:
    RecordingSendMsg(std::atomic<int>& sends, std::atomic<int>& errors)
        : CTaskEx_JabOut_SendMsg(u"bob@x", u"hi", u"", u""), m_sends(sends), m_errors(errors)
    {
    }
    void Send(NETUtils::ILayerJabber* j) override
    {
        ++m_sends;
        CTaskEx_JabOut_SendMsg::Send(j);
    }
    void OnUnhandledError(SYSUtils::IErrorInfoEx*) override { ++m_errors; }

private:
    std::atomic<int>& m_sends;
    std::atomic<int>& m_errors;
};

TEST_P(JabberTasksTest, TasksWithoutAWorkerContextDoNothingAndARaisingTaskDoesNotStopTheWorker)
{
    std::atomic<int> sends{0}, errors{0};
    // No connect task ran (as after one that failed): the context's tasks find no worker context.
    usage.Init(kCtxKey);
    std::atomic<bool> raised{false};
    ComPtr<CTaskEx> raising(new FnTaskEx([&](IUnknown*) {
        raised = true;
        throw std::runtime_error("a task failed");
    }));
    Post(raising);
    ComPtr<CTaskEx> msg(new RecordingSendMsg(sends, errors));
    Post(msg);
    ComPtr<CTaskEx> flush(new CTaskEx_FlushOut);
    Post(flush);
    WorkerBarrier();
    EXPECT_TRUE(raised);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(ctx->calls.empty());
}

TEST_P(JabberTasksTest, ProxyLookupForTheXmppHostAnswersTheProxyType)
{
    for (auto [stored, port, expected] : {std::tuple{1, 3128, 1}, std::tuple{3, 0, 3}, std::tuple{0, 0, 3}}) {
        UseProxy(port, stored);
        ComPtr<CTaskEx_GetProxy> lookup(new CTaskEx_GetProxy(u"xmpp.example"));
        NetUsage none;
        lookup->PostToWorker(none);
        ASSERT_TRUE(lookup->Wait(10000));
        EXPECT_EQ(lookup->ProxyType(), expected) << stored;
    }
}

INSTANTIATE_ON_HEADLESS_LOOP(JabberTasksTest);

} // namespace
} // namespace jabber_worker_tests
