// Shared parts of the XMPP worker tests: the service tests' worker runtime on a headless GUI loop, a context that records the calls its GUI tasks make, and the connect task
// filled for a test account.
#pragma once

#include "im/JabberEventTasks.h"
#include "im/JabberTasks.h"
#include "netutils/LayerTls.h"
#include "netutils/NetUtils.h"
#include "platform/net/HostLookup.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "services/NetUsage.h"
#include "services/TaskEx.h"
#include "services/WorkerRuntime.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"
#include "testing/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jabber_worker_tests {

// A file of the tests' certificate authority (test-pki/).
inline std::string Pki(const std::string& name) { return std::string(VELMO_TEST_PKI_DIR) + "/" + name; }

using SYSUtils::WStrRef;
using NETUtils::IXmlElement;

// The key of the test context's worker context.
constexpr GUID kCtxKey = MakeGuid("2E9D4C17-8B3A-4F60-A5D2-91C7E3B80F64");

inline std::string U8(const WStrRef& t) { return win::Utf16ToUtf8(t.View()); }

// The calls a context received, and whether each came on the GUI thread.
class CallLog {
public:
    explicit CallLog(win::ui::IGuiLoop* loop) : m_loop(loop) {}

    std::vector<std::string> calls;
    bool offGuiThread = false;

    bool Has(const std::string& prefix) const
    {
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

protected:
    void Add(std::string call)
    {
        if (!m_loop->IsGuiThread())
            offGuiThread = true;
        calls.push_back(std::move(call));
    }

private:
    win::ui::IGuiLoop* m_loop;
};

// Records the calls of the connection's GUI tasks.
class RecordingCtx : public IJabberGuiEvents, public CallLog {
public:
    explicit RecordingCtx(win::ui::IGuiLoop* loop) : CallLog(loop) {}

    void OnError(SYSUtils::IErrorInfoEx* e) override
    {
        std::string text = "Error";
        if (e) {
            WStrRef d;
            e->GetDescription(d);
            text += " " + U8(d);
        }
        Add(text);
    }
    void OnJabberBind(const WStrRef& jid) override { Add("Bind " + U8(jid)); }
    void OnJabberPresence(IXmlElement*, const WStrRef& from, const WStrRef&, int32_t, const WStrRef& status,
                          const WStrRef&) override
    {
        Add("Presence " + U8(from) + " " + U8(status));
    }
    void OnJabberRoster(IXmlElement*, IXmlElement* first) override
    {
        int items = 0;
        for (NETUtils::IXmlNamedNode* n = first; n; n = n->GetNext())
            items += n->GetKind() == NETUtils::XML_NODE_ELEMENT;
        Add("Roster " + std::to_string(items));
    }
    void OnJabberXcpPush(IXmlElement*, IXmlElement*) override { Add("Push"); }
    void OnJabberQueryPrivate(IXmlElement*, IXmlElement*) override { Add("Private"); }
    void OnJabberMsg(IXmlElement*, const WStrRef& from, const WStrRef&, const WStrRef& body, const WStrRef&, bool,
                     const WStrRef&, bool) override
    {
        Add("Msg " + U8(from) + " " + U8(body));
    }
    void OnJabberVCard(IXmlElement*, const WStrRef& from, bool, bool) override { Add("VCard " + U8(from)); }
    void OnJabberVCardError(IXmlElement*, const WStrRef&, bool) override { Add("VCardError"); }
    void OnJabberSubscribe(IXmlElement*, const WStrRef& from, bool, const WStrRef&) override { Add("Subscribe " + U8(from)); }
    void OnJabberSubscribeReply(IXmlElement*, const WStrRef&, bool) override { Add("SubscribeReply"); }
    void OnJabberPrefs(IXmlElement*) override { Add("Prefs"); }
    void OnJabberBlacklist(IXmlElement*) override { Add("Blacklist"); }
    void OnJabberConnected() override { Add("Connected"); }
    void OnJabberRcvUnknown(const WStrRef&, bool) override { Add("RcvUnknown"); }
    void OnConnect(DWORD address, DWORD port) override
    {
        Add("Connect " + std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
            std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24) + ":" + std::to_string(port));
    }
    void OnDisconnect() override { Add("Disconnect"); }
    void OnDBGetRoster(CGUIUsers*) override { Add("DBGetRoster"); }
    void OnDBOfflineAction(int32_t, const std::u16string&, const std::u16string&) override { Add("DBOfflineAction"); }
    void OnDBOfflineRequestSubscribtion(const std::u16string&, const std::u16string&) override { Add("DBOfflineSub"); }
    void OnDBRemoveUsers(CGUIUsers*) override { Add("DBRemoveUsers"); }
    void OnDBGetUserVCard(CVCard*) override { Add("DBGetUserVCard"); }
    void OnDBVCardNotAlive(CGUIUser*) override { Add("DBVCardNotAlive"); }
};

using services_tests::FnTaskEx;

// The worker runtime on a headless GUI loop, a settings store of the test's own and no proxy (the
// service tests' web-engine fixture, on the headless loop only).
class WorkerTest : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        ctx = std::make_unique<RecordingCtx>(loop.get());
    }
    void TearDown() override
    {
        usage.Abort();
        WebEngineTest::TearDown();
        ctx.reset();
    }

    // The connect task for an account of a server on loopback ("localhost").
    ComPtr<CTaskEx_JabInit> MakeInit(uint16_t port, const std::string& user, const std::string& password,
                                     int32_t proxyMode = 3)
    {
        ComPtr<CTaskEx_JabInit> init(new CTaskEx_JabInit);
        init->m_domain = SYSUtils::AStr("localhost");
        init->m_user = SYSUtils::AStr(user);
        init->m_password = SYSUtils::AStr(password);
        init->m_resource = SYSUtils::AStr("velmo");
        init->m_host = SYSUtils::AStr("localhost");
        init->m_port = port;
        init->m_ctxGuid = kCtxKey;
        init->m_ctx = ctx.get();
        init->m_serviceName = u"velmo";
        init->m_proxyMode = proxyMode;
        return init;
    }
    // Starts a connection the way a context does: a fresh token with the context's key, then the task.
    void Connect(CTaskEx_JabInit* init)
    {
        usage.Init(kCtxKey);
        init->PostToWorker(usage);
    }
    // Asks `done` on the worker every 10 ms, at most 10 s, leaving the worker's queue free in between;
    // true once it answered true.
    bool WorkerUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000; ++i) {
            auto answer = std::make_shared<std::atomic<int>>(-1);
            NetUsage none;
            ComPtr<CTaskEx> ask(new FnTaskEx([answer, done](IUnknown*) {
                ComPtr<SYSUtils::IThreadCtx> tc;
                SYSUtils::GetThreadCtx(&tc);
                ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> tick;
                tc->CreateScheduleTimer(&tick);
                tick->Set(10);
                tick->Wait();
                const int result = done() ? 1 : 0;
                ComPtr<CTaskGui> reply(new services_tests::FnTask([answer, result] { *answer = result; }));
                PostGuiTask(reply);
            }));
            ask->PostToWorker(none);
            if (!Run([&] { return answer->load() >= 0; }))
                return false;
            if (*answer == 1)
                return true;
        }
        return false;
    }
    // Posts a worker task under the context's token.
    void Post(CTaskEx* task) { task->PostToWorker(usage); }

    std::unique_ptr<RecordingCtx> ctx;
    NetUsage usage;
};

// A slixmpp peer script of testing/ driven line by line: it prints "ready" once signed in and answers
// each command with a line starting with "ok".
class ScriptPeer {
public:
    explicit ScriptPeer(std::string script) : m_script(std::move(script)) {}

    bool Start(uint16_t port, const std::string& jid, const std::string& password)
    {
        std::string why;
        if (!m_process.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/" + m_script, "127.0.0.1",
                              std::to_string(port), jid, password,
                              std::string(VELMO_TEST_PKI_DIR) + "/ca.pem", m_log.Path() + "/peer.log"},
                             &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        return Until("ready", nullptr);
    }
    // Sends a command and reads its "ok" line (returned without "ok").
    bool Cmd(const std::string& line, std::string* reply = nullptr)
    {
        return m_process.WriteLine(line) && Until("ok", reply);
    }
    void Quit()
    {
        Cmd("quit");
        m_process.Finish();
    }
    std::string Transcript() const { return testsupport::ReadTextFile(m_log.Path() + "/peer.log"); }

private:
    bool Until(const std::string& start, std::string* rest)
    {
        std::string line;
        while (m_process.ReadLine(line))
            if (line.rfind(start, 0) == 0) {
                if (rest)
                    *rest = line.substr(start.size());
                return true;
            }
        ADD_FAILURE() << "the peer did not answer " << start << ": " << m_process.Transcript() << Transcript();
        return false;
    }
    std::string m_script;
    testsupport::PipeProcess m_process;
    testsupport::TempFolder m_log{"velmo-xmpp-peer"};
};

} // namespace jabber_worker_tests

#define INSTANTIATE_ON_HEADLESS_LOOP(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Loops, Suite, ::testing::Values(win::ui::GuiLoopKind::Headless),                 \
                             services_tests::LoopName)
