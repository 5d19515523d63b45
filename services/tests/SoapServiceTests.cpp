// Web-method requests against a Spyne stand-in of the service behind nginx over TLS, on the service's
// fixed ports in a network namespace of their own: every catalogue class passes Spyne's schema
// validation and arrives as written, faults and the service's result codes reach the sender as
// errors, and each request reports once or, after an abort, not at all.
#include "netutils/LayerTls.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/Soap.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HexText.h"
#include "testing/HttpPeers.h"
#include "testing/TestBytes.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace services_tests;
using namespace SOAPUtils;
using namespace soap_tests;

// What a sender heard.
struct Sink : CEvents {
    void OnSoapRes(NETUtils::IXmlNamedNode* node) override
    {
        ++results;
        name.clear();
        text.clear();
        if (!node)
            return;
        SYSUtils::WStrRef s;
        node->GetName(s);
        name = s.View();
        if (ComQIPtr<NETUtils::IXmlElement> element{node})
            for (NETUtils::IXmlNamedNode* c = element->GetFirstChild(); c; c = c->GetNext())
                if (c->GetKind() == NETUtils::XML_NODE_TEXT) {
                    c->GetName(s);
                    text += s.View();
                }
        for (NETUtils::IXmlNamedNode* n = node->GetNext(); n; n = n->GetNext()) {
            n->GetName(s);
            siblings.insert(std::u16string(s.View()));
        }
    }
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override
    {
        ++errors;
        SYSUtils::WStrRef s;
        error->GetSource(s);
        source = s.View();
        error->GetDescription(s);
        description = s.View();
        error->GetGUID(iid);
        code = error->GetHResult();
    }
    int Reports() const { return results + errors; }

    int results = 0, errors = 0;
    std::u16string name, text, source, description;
    std::set<std::u16string> siblings;
    GUID iid{};
    HRESULT code = 0;
};

// One level of XML escaping undone.
std::string Unescape(const std::string& s)
{
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        for (const auto& [entity, c] : entities)
            if (s.compare(i, std::strlen(entity), entity) == 0) {
                out += c;
                i += std::strlen(entity);
                done = true;
                break;
            }
        if (!done)
            out += s[i++];
    }
    return out;
}

class SoapServiceTest : public WebEngineTest {
protected:
    // The stand-in serves every service of the catalogue; nginx terminates TLS on 443 for the
    // first three endpoints and plain HTTP on 80 for WebGraph.
    bool StartService()
    {
        if (!soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(SoapMethodCatalogue(), {}), dir, standIn, pki,
                                          nginx))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        return true;
    }

    bool SendAndWait(CInput& input, Sink& sink)
    {
        input.Send(&sink, COwner{NewUsage()});
        return Run([&] { return sink.Reports() > 0; });
    }

    testsupport::TempFolder dir{"velmo-soap"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

TEST_P(SoapServiceTest, EveryCatalogueClassReachesSpyneAsWritten)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    ComPtr<TestSource> source(new TestSource("abcd"));
    for (const SoapMethodDesc& row : SoapMethodCatalogue()) {
        AnyMethod req(row.className);
        FillRequest(req, source, u"v&<'\"\u00e9", u"<iq a='1&amp;2'><x>t&lt;</x></iq>");
        const std::string body = BodyOf(req);
        Sink sink;
        ASSERT_TRUE(SendAndWait(req, sink)) << row.className;
        ASSERT_EQ(sink.results, 1) << row.className << ": " << Narrow(sink.description);
        EXPECT_EQ(sink.name, u"p1") << row.className;
        EXPECT_EQ(Narrow(sink.text), Unescape(Param(body, "p1"))) << row.className;
        const bool base64 = row.params == SoapParams::IqData || row.params == SoapParams::DataText;
        EXPECT_EQ(sink.siblings.count(u"p2") == 1, base64 || row.params == SoapParams::FourTexts) << row.className;
    }
}

// A request that streams its reply takes only bytes there: a reply envelope (here the stand-in's echo
// of the request, account attributes included) or the service's error code ends in OnWebErr, and the
// stream receives none of it.
TEST_P(SoapServiceTest, AReplyStreamTakesOnlyBytes)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    const struct {
        const char16_t* name;
        GUID iid; // of the error heard
    } cases[] = {{u"echoed.fms", NETUtils::IXmlParser::kIID}, {u"code=-10", kSoapServiceErrorId}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        FileSender::CInput_DownloadFile request;
        request.Iq().Group("file")["name"] = c.name;
        ComPtr<SYSUtils::IStreamBufSolid> reply;
        SYSUtils::NewStreamBufSolid(&reply);
        Sink sink;
        request.Send(&sink, COwner{NewUsage()}, reply.Get());
        ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
        EXPECT_EQ(sink.results, 0);
        EXPECT_EQ(sink.errors, 1);
        EXPECT_EQ(sink.iid, c.iid) << Narrow(sink.description);
        EXPECT_EQ(reply->GetSize(), 0u) << "the envelope went into the stream";
    }
}

TEST_P(SoapServiceTest, FaultsCodesAbortsAndRepeatedSendsReportAsTheyShould)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    {
        // p1 arrives escaped once: the stand-in sees the "iq" document itself.
        Common3::CInput_InitializeLogin login;
        login.from = u"a&b";
        login.Group("params")["lang"] = u"en";
        Sink sink;
        ASSERT_TRUE(SendAndWait(login, sink));
        ASSERT_EQ(sink.results, 1) << Narrow(sink.description);
        EXPECT_EQ(Narrow(sink.text).rfind("<iq from='a&amp;b' pid='' clienttype='0'", 0), 0u) << Narrow(sink.text);
    }
    {
        VCard::CInput_RegistrationUser fault;
        fault.text() = u"fail-500";
        Sink sink;
        ASSERT_TRUE(SendAndWait(fault, sink));
        EXPECT_EQ(sink.errors, 1);
        EXPECT_EQ(sink.source, u"WEB Server");
        EXPECT_EQ(sink.description.rfind(u"Code=500,", 0), 0u) << Narrow(sink.description);
    }
    {
        AddFriends::CInput_GetFriends coded;
        coded.text() = u"code=-10";
        Sink sink;
        ASSERT_TRUE(SendAndWait(coded, sink));
        EXPECT_EQ(sink.errors, 1);
        EXPECT_EQ(sink.code, -10);
        EXPECT_EQ(sink.source, u"SOAP Service");
        EXPECT_TRUE(sink.iid == kSoapServiceErrorId);
    }
    {
        // An upload above 20480 bytes: the whole Base64 text arrives.
        const std::string bytes = testsupport::Pattern(30000);
        ComPtr<TestSource> source(new TestSource(bytes));
        FileSender::CInput_UploadFile upload;
        upload.anonymous = 1;
        upload.data = source;
        const std::string body = BodyOf(upload);
        EXPECT_GT(body.size(), 20480u);
        Sink sink;
        ASSERT_TRUE(SendAndWait(upload, sink));
        EXPECT_EQ(sink.results, 1) << Narrow(sink.description);
        EXPECT_TRUE(sink.siblings.count(u"p2"));
    }
    {
        // A second send on the same usage drops the first; an aborted usage reports nothing.
        Survey::CInput_RequestPreRoll req;
        Sink first, second, aborted, after;
        NetUsage& usage = NewUsage();
        req.Send(&first, COwner{usage});
        req.Send(&second, COwner{usage});
        NetUsage& gone = NewUsage();
        req.Send(&aborted, COwner{gone});
        gone.Abort();
        ASSERT_TRUE(Run([&] { return second.Reports() > 0; }));
        ASSERT_TRUE(SendAndWait(req, after));
        WorkerBarrier();
        queue->Drain();
        EXPECT_EQ(first.Reports(), 0);
        EXPECT_EQ(second.results, 1);
        EXPECT_EQ(aborted.Reports(), 0);
    }
}

// A server that resets the first connection once part of the body arrived: the engine's one retry
// sends the whole body again, read afresh from its start.
TEST_P(SoapServiceTest, ARetryAfterAResetSendsTheWholeBodyAgain)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    dir.WriteFile("reset_once.py",
                  "import socket, ssl, struct, sys\n"
                  "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                  "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                  "srv = socket.socket()\n"
                  "srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "srv.bind(('127.0.0.1', 443))\n"
                  "srv.listen(8)\n"
                  "attempt = 0\n"
                  "while True:\n"
                  "    conn, _ = srv.accept()\n"
                  "    try:\n"
                  "        s = ctx.wrap_socket(conn, server_side=True)\n"
                  "    except Exception:\n"
                  "        conn.close()\n"
                  "        continue\n"
                  "    attempt += 1\n"
                  "    data = b''\n"
                  "    while b'\\r\\n\\r\\n' not in data or (attempt == 1 and len(data) < 8000):\n"
                  "        chunk = s.recv(65536)\n"
                  "        if not chunk:\n"
                  "            break\n"
                  "        data += chunk\n"
                  "    if attempt == 1:\n"
                  "        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
                  "        s.close()\n"
                  "        continue\n"
                  "    head, _, body = data.partition(b'\\r\\n\\r\\n')\n"
                  "    length = [int(l.split(b':')[1]) for l in head.split(b'\\r\\n') if l.lower().startswith(b'content-length:')][0]\n"
                  "    while len(body) < length:\n"
                  "        body += s.recv(65536)\n"
                  "    inner = \"<iq r='0'><got n='%d' attempt='%d' tail='%s'/></iq>\" % (len(body), attempt, body[-40:].hex())\n"
                  "    inner = inner.replace('&', '&amp;').replace('<', '&lt;')\n"
                  "    env = ('<E><B><R><S>' + inner + '</S></R></B></E>').encode()\n"
                  "    s.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Type: application/soap+xml\\r\\nContent-Length: %d\\r\\n\\r\\n' % len(env) + env)\n");
    testsupport::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", dir.Path() + "/reset_once.py", pki.Path("server.pem"),
                              pki.Path("server.key")},
                             dir.Path(), dir.Path() + "/reset_once.log", &error))
        << error;
    ASSERT_TRUE(server.WaitReady(443)) << testsupport::ReadTextFile(dir.Path() + "/reset_once.log");
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    ComPtr<TestSource> source(new TestSource(testsupport::Pattern(60000)));
    FileSender::CInput_UploadFile upload;
    upload.anonymous = 1;
    upload.data = source;
    const std::string body = BodyOf(upload);
    struct Attributes : Sink {
        void OnSoapRes(NETUtils::IXmlNamedNode* node) override
        {
            Sink::OnSoapRes(node);
            if (ComQIPtr<NETUtils::IXmlElement> e{node})
                for (NETUtils::IXmlNamedNode* a = e->GetFirstAttribute(); a; a = a->GetNext()) {
                    SYSUtils::WStrRef name, value;
                    a->GetName(name);
                    ComQIPtr<NETUtils::IXmlAttribute>(a)->GetValue(value);
                    values[Narrow(name.View())] = Narrow(value.View());
                }
        }
        std::map<std::string, std::string> values;
    } got;
    ASSERT_TRUE(SendAndWait(upload, got));
    ASSERT_EQ(got.results, 1) << Narrow(got.source) << " " << std::hex << got.code << " " << Narrow(got.description)
                              << testsupport::ReadTextFile(dir.Path() + "/reset_once.log");
    EXPECT_EQ(got.values["attempt"], "2");
    EXPECT_EQ(got.values["n"], std::to_string(body.size()));
    EXPECT_EQ(got.values["tail"],
              testsupport::HexText(reinterpret_cast<const uint8_t*>(body.data()) + body.size() - 40, 40));
}

// A server that takes connections and never answers: three uploads run, the fourth waits in the
// queue. A soft abort drops the waiting one, whose sender hears E_ABORT, and keeps the running ones.
TEST_P(SoapServiceTest, ASoftAbortDropsAQueuedUploadWithAnAbortErrorAndKeepsARunningOne)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(pki.made);
    dir.WriteFile("silent.py",
                  "import socket, ssl, sys, threading\n"
                  "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                  "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                  "srv = socket.socket()\n"
                  "srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "srv.bind(('127.0.0.1', 443))\n"
                  "srv.listen(16)\n"
                  "held = []\n"
                  "def serve(conn):\n"
                  "    try:\n"
                  "        held.append(ctx.wrap_socket(conn, server_side=True))\n"
                  "    except Exception:\n"
                  "        conn.close()\n"
                  "while True:\n"
                  "    conn, _ = srv.accept()\n"
                  "    threading.Thread(target=serve, args=(conn,), daemon=True).start()\n");
    testsupport::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", dir.Path() + "/silent.py", pki.Path("server.pem"), pki.Path("server.key")},
                             dir.Path(), dir.Path() + "/silent.log", &error))
        << error;
    ASSERT_TRUE(server.WaitReady(443));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    ComPtr<TestSource> source(new TestSource(testsupport::Pattern(30000)));
    FileSender::CInput_UploadFile upload;
    upload.anonymous = 1;
    upload.data = source;
    Sink sinks[4];
    NetUsage* used[4];
    for (int i = 0; i < 4; ++i) {
        used[i] = &NewUsage();
        upload.Send(&sinks[i], COwner{*used[i]});
    }
    WorkerBarrier();
    used[3]->SoftAbort();
    used[0]->SoftAbort();
    ASSERT_TRUE(Run([&] { return sinks[3].Reports() > 0; }));
    EXPECT_EQ(sinks[3].errors, 1);
    EXPECT_EQ(sinks[3].code, E_ABORT);
    EXPECT_EQ(sinks[3].iid, GUID_NULL) << "the system's own abort, no failure of the engine";
    WorkerBarrier();
    queue->Drain();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sinks[i].Reports(), 0) << i;
}

// The completion line and the failure record, read back from a real log file: credentials (the
// account attributes, the password texts of the watched-message report) never reach it.
// During a call a large upload goes out at 1,600 bytes a second: a soft abort while its body is still
// going out drops it, and its sender hears the system's own abort.
TEST_P(SoapServiceTest, ASoftAbortDropsAnUploadWhoseBodyIsStillGoingOut)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    struct TrafficOff {
        ~TrafficOff() { CHttpEng::SetTrafficMode(false); }
    } off;
    CHttpEng::SetTrafficMode(true);
    struct Progress : CNetProgress {
        void OnProgress(DWORD done, DWORD) override { last = done; }
        DWORD last = 0;
    } progress;
    ComPtr<TestSource> source(new TestSource(testsupport::Pattern(100000)));
    FileSender::CInput_UploadFile upload;
    upload.anonymous = 1;
    upload.data = source;
    Sink sink;
    NetUsage& usage = NewUsage();
    upload.Send(&sink, COwner{usage, &progress});
    ASSERT_TRUE(Run([&] { return progress.last > 0 || sink.Reports() > 0; }));
    ASSERT_EQ(sink.Reports(), 0) << Narrow(sink.description);
    usage.SoftAbort();
    ASSERT_TRUE(Run([&] { return sink.Reports() > 0; }));
    EXPECT_EQ(sink.errors, 1);
    EXPECT_EQ(sink.code, E_ABORT);
    EXPECT_EQ(sink.iid, GUID_NULL);
}

TEST_P(SoapServiceTest, CompletionLinesAndFailureRecordsLeaveCredentialsOut)
{
    if (RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(log_tests::StartTestLog());

    Common3::CInput_GetCredits credits;
    credits.from = u"me";
    credits.pwd = u"pw-never-logged";
    credits.authkey = u"key-never-logged";
    Sink ok;
    ASSERT_TRUE(SendAndWait(credits, ok));
    EXPECT_EQ(ok.results, 1) << Narrow(ok.description);
    Messages::CInput_SetWatched2 watched;
    watched.texts = {u"fail-500", u"me", u"pw-never-logged", u"key-never-logged"};
    Sink failed;
    ASSERT_TRUE(SendAndWait(watched, failed));
    EXPECT_EQ(failed.errors, 1);
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    int completions = 0, failures = 0;
    for (const log_tests::LogRecord& r : log.records) {
        EXPECT_EQ(r.text.find(u"never-logged"), std::u16string::npos) << Narrow(r.text);
        if (r.text.rfind(u"SOAP Method WM002 executed in ", 0) == 0) {
            ++completions;
            EXPECT_EQ(r.tag, LogTag("velm"));
            EXPECT_EQ(r.file, u"SharedEng");
            EXPECT_EQ(r.level, static_cast<uint32_t>(LOG_INFO));
            EXPECT_NE(r.text.find(u"pwd='' pid=''"), std::u16string::npos) << Narrow(r.text);
        }
        if (r.text.rfind(u"Soap method has failed.[Code=500, ", 0) == 0) {
            ++failures;
            EXPECT_EQ(r.tag, LogTag("errd"));
            EXPECT_NE(r.text.find(u"],[WEB Server] Content=<?xml"), std::u16string::npos) << Narrow(r.text);
            EXPECT_NE(r.text.find(u"<p2>me</p2><p3></p3><p4></p4>"), std::u16string::npos) << Narrow(r.text);
            EXPECT_EQ(r.text.back(), u' ');
        }
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(failures, 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, SoapServiceTest, ::testing::Values(GuiLoopKind::Headless), services_tests::LoopName);

} // namespace
