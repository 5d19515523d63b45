#include "ServicesTestSupport.h"

#include "services/OnlineMetricsReportMgr.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/TestPaths.h"

using namespace services_tests;

namespace {

class OnlineMetricsTest : public WebEngineTest {};

// A POST recorder on port 80: one JSON line per request (Host header, path, content type, body).
constexpr char kRecorder[] =
    "import http.server, json, sys\n"
    "class H(http.server.BaseHTTPRequestHandler):\n"
    "    def do_POST(self):\n"
    "        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode()\n"
    "        with open(sys.argv[1], 'a') as f:\n"
    "            f.write(json.dumps([self.headers.get('Host'), self.path,\n"
    "                                self.headers.get('Content-Type', ''), json.loads(body)['Att']]) + '\\n')\n"
    "        self.send_response(200)\n"
    "        self.send_header('Content-Length', '0')\n"
    "        self.end_headers()\n"
    "    def log_message(self, *args):\n"
    "        pass\n"
    "http.server.HTTPServer(('0.0.0.0', 80), H).serve_forever()\n";

TEST_P(OnlineMetricsTest, PostsEventsInOrderToTheHostTheyWereMadeWith)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::TempFolder dir("velmo-metrics");
    const std::string script = dir.WriteFile("rec.py", kRecorder);
    const std::string posts = dir.Path() + "/posts.txt";
    testsupport::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", script, posts}, dir.Path(), dir.Path() + "/out.log", &error)) << error;
    ASSERT_TRUE(server.WaitReady(80));

    {
        COnlineMetricsReportMgr mgr;
        mgr.SetHost("127.0.0.1");
        mgr.AddMetric(nullptr);
        mgr.AddMetric(new CMetricEvent_AddFriends("g", "os", "inst", "u", "", "1", "Win PC", ""));
        auto* ended = new CMetricEvent_ChatEnded("g", "os", "inst", "u", "", "1", "Win PC", "");
        ended->m_strDuration = "12";
        ended->m_strPartsCount = "2";
        mgr.AddMetric(ended);
        mgr.SetHost("127.0.0.2");
        mgr.AddMetric(new CMetricEvent_VMPlayed("g", "os", "inst", "u", "", "1", "Win PC", ""));
        // The sender's destructor lets the queued posts finish first.
    }
    server.Stop();
    const std::string p = "/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/";
    EXPECT_EQ(testsupport::ReadTextFile(posts),
              "[\"127.0.0.1\", \"" + p + "1010\", \"\", {}]\n"
              "[\"127.0.0.1\", \"" + p + "1015\", \"\", {\"Duration\": \"12\", \"PartsCount\": \"2\"}]\n"
              "[\"127.0.0.2\", \"" + p + "1035\", \"\", {\"VMsgID\": \"\"}]\n");
}

TEST_P(OnlineMetricsTest, HostComesFromTheConnSettingWithADefault)
{
    EXPECT_EQ(COnlineMetricsReportMgr::ReadHostSetting(), "rtm.velmo.com");
    WriteConnText(u"WebRTM", u"metrics.example");
    EXPECT_EQ(COnlineMetricsReportMgr::ReadHostSetting(), "metrics.example");
}

INSTANTIATE_TEST_SUITE_P(Headless, OnlineMetricsTest, ::testing::Values(GuiLoopKind::Headless), LoopName);

} // namespace
