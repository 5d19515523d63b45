#include "services/MetricEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/RunTool.h"

namespace {

#define COMMON_ARGS "GUID-1", "Linux 6", "INST", "alice", "", "1.2.3", "Win PC", "FB9"

const std::string kHead = "{\"Event\": { \"Type\": \"Usage\", \"ID\": \"";
const std::string kCommonTail =
    "\"UserID\": \"alice\",\t\t\t\t\t \"FBID\": \"FB9\",\t\t\t\t\t \"VelmoVer\": \"1.2.3\", \t\t\t\t\t "
    "\"OS\": \"Linux 6\",\t\t\t\t\t \"CT\": \"Windows\",\t\t\t\t\t \"SubCT\": \"Win PC\",\t\t\t\t\t "
    "\"Manu\": \"\",\t\t\t\t\t \"DeviceModel\": \"\",\t\t\t\t\t \"InstID\": \"INST\",\t\t\t\t\t ";

std::string Expected(const std::string& id, const std::string& platform, const std::string& att)
{
    return kHead + id + "\",\t\t\t\t\t " + kCommonTail + "\"Platform\": \"" + platform +
           "\",\t\t\t\t\t \"RTMGUID\": \"GUID-1\" },\"Att\":{" + att + "}}";
}

// Python's json module reads the text and hands back the attribute object re-serialised in order,
// so a layout fault or an escaping fault shows up as a parse error or a changed value.
std::string PythonAtt(const std::string& json)
{
    const auto run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import json,sys; e=json.loads(sys.stdin.read()); "
         "assert e['Event']['Type']=='Usage' and e['Event']['CT']=='Windows'; "
         "sys.stdout.write(json.dumps(e['Att'], ensure_ascii=False, separators=(',', ': ')))"},
        json);
    EXPECT_EQ(run.status, 0) << run.err << "\n" << json;
    return run.out;
}

TEST(MetricEvents, LayoutByteForByteAndEmptyAttributes)
{
    CMetricEvent_AddFriends ev(COMMON_ARGS);
    EXPECT_EQ(ev.GetID(), "1010");
    EXPECT_EQ(ev.Serialize(""), Expected("1010", "Client", ""));
    EXPECT_EQ(PythonAtt(ev.Serialize("")), "{}");
}

TEST(MetricEvents, EveryKindInAttributeOrderWithDefaults)
{
    struct Case {
        std::unique_ptr<CMetricEventBase> ev;
        const char* id;
        const char* platform;
        std::string att;
    };
    Case cases[] = {
        {std::make_unique<CMetricEvent_InviteFromSource>(COMMON_ARGS), "1011", "Client",
         R"("InviteFrom": "Twitter")"},
        {std::make_unique<CMetricEvent_InviteSent>(COMMON_ARGS), "1013", "Client",
         R"("InviteFrom": "Twitter","InviteesCount": "","IsVelmoID": "")"},
        {std::make_unique<CMetricEvent_ChatStarted>(COMMON_ARGS), "1014", "Client",
         R"("GUI": "0","PartsID": "")"},
        {std::make_unique<CMetricEvent_ChatEnded>(COMMON_ARGS), "1015", "Client",
         R"("Duration": "","PartsCount": "")"},
        {std::make_unique<CMetricEvent_FacebookConnect>(COMMON_ARGS), "1016", "Client",
         R"("GUI": "0","FirstAllow": "0")"},
        {std::make_unique<CMetricEvent_VideoStarted>(COMMON_ARGS, "Web"), "1020", "Web",
         R"("ConfID": "","CallerStatus": "","StartCallStatus": "","GUI": "0","PartsCount": "0","PartsID": "")"},
        {std::make_unique<CMetricEvent_VideoEnded>(COMMON_ARGS, "Client"), "1021", "Client",
         R"("ConfID": "","Duration": "","EndVideoReason": "","PartsCount": "0")"},
        {std::make_unique<CMetricEvent_WTPanel>(COMMON_ARGS), "1024", "Client", R"("ConfID": "","GUI": "0")"},
        {std::make_unique<CMetricEvent_WTSelectVideo>(COMMON_ARGS), "1025", "Client",
         R"("ConfID": "","CallerStatus": "","WatchVidType": "","PartsCount": "0","URL": "","ErrCode": "0")"},
        {std::make_unique<CMetricEvent_WTVideoEnded>(COMMON_ARGS), "1026", "Client",
         R"("ConfID": "","PartsCount": "0","URL": "","Duration": "0","TimelinePublish": "0")"},
        {std::make_unique<CMetricEvent_VideoAdStart>(COMMON_ARGS), "1027", "Client",
         R"("ConfID": "","PartsCount": "0","AdID": "","AdStartType": "")"},
        {std::make_unique<CMetricEvent_VideoAdEnd>(COMMON_ARGS), "1028", "Client",
         R"("ConfID": "","AdID": "","AdEndReason": "","Duration": "0")"},
        {std::make_unique<CMetricEvent_VMSent>(COMMON_ARGS), "1030", "Client",
         R"("VMsgID": "","PartsCount": "0","Duration": "0","TextIncluded": "")"},
        {std::make_unique<CMetricEvent_VMUploadYT>(COMMON_ARGS), "1031", "Client", R"("VMsgID": "")"},
        {std::make_unique<CMetricEvent_VMPlayed>(COMMON_ARGS), "1035", "Client", R"("VMsgID": "")"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.ev->GetID(), c.id);
        // Kinds with attributes write their own, whatever text they are handed.
        const std::string json = c.ev->Serialize("\"x\": \"y\"");
        EXPECT_EQ(json, Expected(c.id, c.platform, c.att));
        EXPECT_EQ(PythonAtt(json), "{" + c.att + "}");
    }
}

TEST(MetricEvents, InviteSourceTexts)
{
    const std::pair<int32_t, const char*> table[] = {
        {0, "Twitter"}, {1, "IM"}, {4, "ConLst"}, {5, "Email"}, {6, "Email"}, {7, "Video Window"},
        {10, "After Chat"}, {16, "People you may know"}, {17, "Email"}, {-1, "Email"}, {1000, "Email"}};
    for (const auto& [n, text] : table) EXPECT_STREQ(InviteSourceText(n), text) << n;

    CMetricEvent_InviteSent ev(COMMON_ARGS);
    ev.m_nInviteSource = 5;
    ev.SetInviteesCount("3");
    ev.SetIsVelmoID(true);
    EXPECT_EQ(PythonAtt(ev.Serialize("")), R"({"InviteFrom": "Email","InviteesCount": "3","IsVelmoID": "1"})");
}

TEST(MetricEvents, HostileValuesStayValidJsonAndLongTextsAreKept)
{
    CMetricEvent_WTSelectVideo ev("G\"1", "O\\S", "I\nD", "bob\"}", "", "v\t1", "Win PC", "\x01");
    ev.m_strURL = "http://h/" + std::string(5000, 'u') + "?q=\"a\\b\"";
    ev.m_nErrCode = -7;
    ev.m_nPartsCount = 2147483647;
    const std::string json = ev.Serialize("");
    EXPECT_GT(json.size(), 5000u);

    const auto jq = testsupport::RunTool({"jq", "-e", "-r", ".Att.URL, .Att.ErrCode, .Att.PartsCount, .Event.UserID, .Event.FBID"}, json);
    ASSERT_EQ(jq.status, 0) << jq.err;
    EXPECT_EQ(jq.out, ev.m_strURL + "\n-7\n2147483647\nbob\"}\n\x01\n");
    const auto py = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import json,sys; e=json.loads(sys.stdin.read())['Event']; "
         "sys.stdout.write('|'.join([e['RTMGUID'],e['OS'],e['InstID'],e['VelmoVer']]))"},
        json);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "G\"1|O\\S|I\nD|v\t1");
}

} // namespace
