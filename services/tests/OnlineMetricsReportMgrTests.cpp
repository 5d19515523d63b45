#include "ServicesTestSupport.h"

#include "services/OnlineMetricsReportMgr.h"
#include "services/AppShell.h"
#include "services/UsageReporting.h"
#include "services/VelmoStatistics.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/TestPaths.h"

using namespace services_tests;

namespace {

class OnlineMetricsTest : public WebEngineTest {};

using PostRecorder = testsupport::MetricsPostRecorder;

TEST_P(OnlineMetricsTest, PostsEventsInOrderToTheHostTheyWereMadeWith)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    PostRecorder recorder;
    ASSERT_TRUE(recorder.Start());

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
    recorder.server.Stop();
    const std::string p = "/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/";
    EXPECT_EQ(testsupport::ReadTextFile(recorder.posts),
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

// The application object's start-up: the statistics take the thread's reports, the sender posts to
// the host of the "WebRTM" setting, and exit lets the queued posts finish before it returns.
TEST_P(OnlineMetricsTest, StartUpMakesTheStatisticsAndTheSenderAndExitEndsThem)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    PostRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    WriteConnText(u"WebRTM", u"127.0.0.1");

    AddMetric(new CMetricEvent_AddFriends("g", "os", "inst", "u", "", "1", "Win PC", "")); // no sender yet
    StartUsageReporting();
    ASSERT_NE(GetVelmoStatistics(), nullptr);
    PostStatistic(26, 0);
    EXPECT_EQ(GetVelmoStatistics()->GetValue(26), 1);
    AddMetric(new CMetricEvent_VMPlayed("g", "os", "inst", "u", "", "1", "Win PC", ""));
    StopUsageReporting();
    EXPECT_EQ(GetVelmoStatistics(), nullptr);
    PostStatistic(26, 0); // nobody to take it
    recorder.server.Stop();
    EXPECT_EQ(testsupport::ReadTextFile(recorder.posts),
              "[\"127.0.0.1\", \"/VelmoAnalyticsWeb/ActivityMetrics/CreateEventJson/1035\", \"\", {\"VMsgID\": \"\"}]\n");
}

INSTANTIATE_TEST_SUITE_P(Headless, OnlineMetricsTest, ::testing::Values(GuiLoopKind::Headless), LoopName);

} // namespace
