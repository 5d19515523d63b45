// The call options file, the switching on of a call's media, the client-down time-outs and the
// participant time records.
#include "platform/ui/HeadlessLoop.h"
#include "testing/XmlReply.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

// What the client announces with no codec options: the default set with VP8 for video and desktop view.
constexpr char16_t kAnnouncedDefault[] = u"dv=1;dvc=vp8,vp7;r=all;vc=vp8,vp7,h264";

struct CallOptionsCase {
    const char* name;
    const char* ini; // null: no file
    std::vector<std::u16string> servers;
    int normalVideoFormat;
    bool confOnly;
    const char16_t* codecInfo;
    DWORD bitrateLevel2;   // GetVideoBitrate(2, false)
    // Logged while the options are read; null: no server-list line at all.
    const char16_t* serverLine;
};

class CallOptions : public CallMgrTest, public ::testing::WithParamInterface<CallOptionsCase> {};

TEST_P(CallOptions, AreReadFromTheConfigSection)
{
    const CallOptionsCase& c = GetParam();
    if (c.ini)
        WriteCallOptions(c.ini);
    mgr->SetLocalPorts(0, 5000, 0);
    mgr->LoadCallConfig();

    EXPECT_EQ(mgr->GetAvsServers(), c.servers);
    EXPECT_EQ(CVideoCallMgr::GetNormalVideoFormat(), c.normalVideoFormat);
    EXPECT_EQ(mgr->m_bConfOnly, c.confOnly ? 1 : 0);
    EXPECT_EQ(mgr->m_bSelfCanHost, c.confOnly ? 0 : 1) << "conference-only offers no own server";
    EXPECT_EQ(avs->codecInfo, c.codecInfo);
    EXPECT_EQ(mgr->GetVideoBitrate(2, false), c.bitrateLevel2);
    EXPECT_EQ(mgr->GetVideoBitrate(2, true), 10200u) << "the high-definition entry wins over the file";
    const auto records = Records();
    if (c.serverLine)
        EXPECT_NE(FindLine(records, c.serverLine), nullptr) << win::Utf16ToUtf8(c.serverLine);
    else
        EXPECT_EQ(CountLines(records, u"VCALL: Can't get servers list"), 0u) << "no option, no list to rebuild";
}

INSTANTIATE_TEST_SUITE_P(
    VelmoIni, CallOptions,
    ::testing::Values(
        CallOptionsCase{"NoFile", nullptr, {}, 3, false, kAnnouncedDefault, 200, nullptr},
        CallOptionsCase{"Everything",
                        "[config]\nServers=avs1.velmo.com;avs2.velmo.com:443;avs3.velmo.com\nNormalVideoFormat=5\n"
                        "ConfOnly=1\nCodecInfo=r=all;vc=vp8\nBitrate=320\n",
                        {u"avs1.velmo.com", u"avs2.velmo.com", u"avs3.velmo.com"},
                        5,
                        true,
                        u"dv=1;r=all;vc=vp8",
                        320000,
                        u"VCALL: Updating AVS server list: 'avs1.velmo.com;avs2.velmo.com:443;avs3.velmo.com'"},
        CallOptionsCase{"OtherValuesAreNotConfOnly", "[config]\nConfOnly=2\nBitrate=0\n", {}, 3, false,
                        kAnnouncedDefault, 0, nullptr},
        CallOptionsCase{"NegativeBitrateTakesTheTable", "[config]\nBitrate=-5\n[other]\nServers=x\n", {}, 3, false,
                        kAnnouncedDefault, 200, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallMgrTest, NormalVideoFormatOfTheFileIsTheNewManagersVideoFormat)
{
    WriteCallOptions("[config]\nNormalVideoFormat=4\n");
    mgr.reset();
    mgr = std::make_unique<CVideoCallMgr>(std::make_unique<ScriptedAvsClient>());
    EXPECT_EQ(mgr->GetMediaParams()->m_pVideoOut->m_VideoFormat, 4);
    WriteCallOptions("");
    mgr->LoadCallConfig();
}

TEST_F(CallMgrTest, ClientDownTimeoutRemovesTheUserAndEndsAnEmptyCall)
{
    ScopedCallLoop loop(*mgr);
    StartCall({u"bob@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->GetCommandHandler().SwitchTo(kInCallOneOnOne);
    CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.com");

    mgr->StartClientDownTimeout(mgr->GetSelfUser().Get());
    mgr->StartClientDownTimeout(bob.Get());
    mgr->StartClientDownTimeout(bob.Get()); // restarted, still one
    CTimerNode* timer = mgr->FindClientDownTimer(u"bob@velmo.com");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->IsArmed());
    EXPECT_EQ(mgr->FindClientDownTimer(mgr->GetSelfUser()->GetId()), nullptr) << "never for the own participant";

    // The timer fires (its procedure is called as the loop would).
    CTimerNode::TimerProc(nullptr, 0, timer->GetTimerId(), 0);
    EXPECT_EQ(mgr->FindClientDownTimer(u"bob@velmo.com"), nullptr);
    EXPECT_EQ(mgr->GetLegsInCallCount(), 0u);

    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Client down timeout for bob@velmo.com"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Remove USER From Call bob@velmo.com"), nullptr);
    EXPECT_EQ(CountLines(records, u"VCALL: InCallOneOne:EndOfCall"), 1u)
        << "the call left without users is ended through the state machine";
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kIdleCall);
}

TEST_F(CallMgrTest, ARoomCallKeepsGoingWithoutUsers)
{
    StartCall({u"bob@velmo.com"});
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    mgr->m_bRoomCall = 1;
    mgr->RemoveFromCall(u"bob@velmo.com", false);
    EXPECT_EQ(CountLines(Records(), u"VCALL: Task vcEndOfCall ignored"), 0u);
}

TEST_F(CallMgrTest, CloseDlgClosesTheParticipantTimesAndTheCallRecord)
{
    constexpr ULONGLONG kSecond = 10000000ULL;
    const ULONGLONG now = 133000000000000000ULL; // 2022, well before the test runs
    mgr->FileParticipantTime(u"bob@velmo.com/home", 0, now);
    mgr->FileParticipantTime(u"carol@velmo.com", 0, now + 5 * kSecond);
    mgr->FileParticipantTime(u"15551234@phone", 2, now);
    mgr->GetParticipantTime(u"15551234")->Close(now + 90 * kSecond); // went down earlier
    mgr->AddConnectedUserInfo(new CVCUserInfo);
    mgr->AddConnectedUserInfo(new CVCUserInfo);

    mgr->OnCloseDlg();

    EXPECT_EQ(history.ended, 1);
    std::map<DWORD, LONG> posted(usage.statistics.begin(), usage.statistics.end());
    EXPECT_EQ(posted.size(), 11u) << "242, 244 and 245-253";
    EXPECT_EQ(posted.count(243), 0u) << "no applet took part";
    EXPECT_EQ(posted[251], 2);
    EXPECT_EQ(posted[253], 1);
    EXPECT_GT(DWORD(posted[248]), 2u * 60 * 60 * 24 * 365) << "open records closed now";
    EXPECT_EQ(posted[250], 90) << "a closed record keeps its end";
    // The records are gone once reported.
    DWORD totals[6];
    mgr->GetParticipantTimeTotals(totals);
    EXPECT_EQ(std::count(totals, totals + 6, 0u), 6);
    EXPECT_NE(FindLine(Records(), u"VCALL: <-- OnCloseDlg"), nullptr);
}

TEST_F(CallMgrTest, CallInfoForcesTheEndOrIsIgnored)
{
    auto state = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kInCallConference, state);
    mgr->GetCommandHandler().SwitchTo(kInCallConference);
    StartCall({u"bob@velmo.com"});
    CObjPtr<CCallInfo> info(new CCallInfo);
    info->m_From = u"mallory@velmo.com";
    info->m_Answer = vcEndOfCallForce;
    mgr->ProcessEvent(vcCallInfo, info.Get());
    EXPECT_EQ(state->Count(vcEndOfCall), 0u) << "a sender outside the call ends nothing";
    info->m_From = u"bob@velmo.com";
    info->m_Answer = vcOwnCentralJoinFailed;
    mgr->ProcessEvent(vcCallInfo, info.Get());
    EXPECT_EQ(state->Count(vcEndOfCall), 0u);
    info->m_Answer = vcEndOfCallForce;
    mgr->ProcessEvent(vcCallInfo, info.Get());
    EXPECT_EQ(state->Count(vcEndOfCall), 1u);
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: mallory@velmo.com not in our call, ignored"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Force end of call"), nullptr);
}

TEST_F(CallMgrTest, ServerListReplyRefillsTheListAndSendsTheWaitingCall)
{
    auto idle = std::make_shared<RecordingCallState>(mgr.get(), &mgr->GetCommandHandler());
    mgr->GetCommandHandler().ReplaceHandler(kIdleCall, idle);
    StartCall({u"bob@velmo.com"});
    CObjPtr<CSendCall> waiting(new CSendCall);
    mgr->m_pPendingSendCall = waiting;
    mgr->OnSoapRes(testsupport::ParseReply("<services><name> avs1.velmo.com:443;;avs2.velmo.com:8080 </name></services>")
                       .Get());
    EXPECT_EQ(mgr->GetAvsServers(), (std::vector<std::u16string>{u"avs1.velmo.com", u"avs2.velmo.com"}));
    EXPECT_EQ(mgr->m_CenterServer, u"avs1.velmo.com");
    EXPECT_FALSE(mgr->m_pPendingSendCall);

    // A reply without a name element, and a failure, keep the list; a delayed query is handled then.
    mgr->m_pAnsweredQuery = new CCallQuery;
    mgr->OnSoapRes(testsupport::ParseReply("<services/>").Get());
    mgr->OnSoapRes(nullptr);
    mgr->OnWebErr(nullptr);
    EXPECT_EQ(mgr->GetAvsServers().size(), 2u);

    // Without the shared web worker the request cannot start: the call goes on as after a failure.
    mgr->m_pAnsweredQuery = nullptr;
    mgr->m_pPendingSendCall = new CSendCall;
    mgr->RequestServerList();
    EXPECT_FALSE(mgr->m_pPendingSendCall);

    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Updating AVS server list: ' avs1.velmo.com:443;;avs2.velmo.com:8080 '"),
              nullptr);
    EXPECT_EQ(idle->Count(vcSendCall), 2u);
    EXPECT_EQ(idle->Count(vcDelayedQuery), 3u);
    EXPECT_EQ(CountLines(records, u"VCALL: Web service error:  "), 2u) << "the failure and the request that never started";
    EXPECT_EQ(mgr->m_bWebRequestActive, 0);
}

} // namespace
