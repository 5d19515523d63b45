// Where a call's relay session is hosted and joined: the choice of server, the join parameters, the
// fall-back to the central server, the results told to the peer and the telephone credit check.
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

class HostingTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        mgr->m_PeerId = u"bob@velmo.com/Res";
        mgr->m_ConfId = u"conf-1";
    }
    void PeerOffers(const std::u16string& external, const std::u16string& local, WORD port1, WORD port2)
    {
        CObjPtr<CCalleeInfo> info(new CCalleeInfo);
        info->m_SenderId = u"bob@velmo.com/Res";
        info->m_ExternalHost = external;
        info->m_LocalHost = local;
        info->m_Port1 = port1;
        info->m_Port2 = port2;
        mgr->m_CalleeInfos.SetAt(info->m_SenderId, info);
    }
    CJoinSessionParams* LastJoin() const { return avs->pendingJoins.empty() ? nullptr : avs->pendingJoins.back().Get(); }
    size_t FedFails() const
    {
        return size_t(std::count_if(state->fed.begin(), state->fed.end(),
                                    [](const auto& f) { return f.code == vcConnectFail; }));
    }
};

// One hosting situation: what each side offers, what the peer reported, then one step of the
// connect procedure, and where the join goes.
struct HostingRow {
    const char* name;
    bool selfCanHost;
    bool peerCanHost;
    int16_t calleeState;
    BYTE calleeKind;
    WORD tcp, udp;
    const char16_t* peerExternal;
    WORD peerPort1;
    const char16_t* center;
    int16_t step;
    // The join expected: host and port, or no host for none.
    const char16_t* host;
    WORD port;
    int16_t ownStateAfter;
    size_t fails;
};

TEST_F(HostingTest, TheServerChosenForEachSituation)
{
    const HostingRow rows[] = {
        {"neither side hosts: nothing joined", false, false, 0, 0, 0, 0, u"", 0, u"relay.velmo.com", 1, nullptr, 0, 2, 0},
        {"the peer offers its server", true, true, 0, 0, 7000, 5000, u"203.0.113.5", 6000, u"relay.velmo.com", 1,
         u"203.0.113.5", 6000, 3, 0},
        {"the callee failed on ours: the peer's server", true, true, 2, 1, 7000, 5000, u"203.0.113.5", 6000, u"", 1,
         u"203.0.113.5", 6000, 3, 0},
        {"the callee joined ours: our own server", true, true, 1, 1, 7000, 5000, u"203.0.113.5", 6000, u"", 1,
         u"127.0.0.1", 7000, 3, 0},
        {"own server with TCP 0 takes the UDP port", true, false, 0, 0, 0, 5000, u"", 0, u"", 1, u"127.0.0.1", 5000, 3,
         0},
        {"the peer offers port 0: no server there", false, true, 0, 0, 0, 0, u"203.0.113.5", 0, u"", 1, nullptr, 0, 0,
         1},
        {"fall back after a failure: central server", false, false, 0, 0, 0, 0, u"", 0, u"relay.velmo.com", 6,
         u"relay.velmo.com", 443, 3, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        avs->pendingJoins.clear();
        state->fed.clear();
        mgr->m_CalleeInfos.RemoveAll();
        mgr->m_bSelfCanHost = row.selfCanHost;
        mgr->m_bPeerCanHost = row.peerCanHost;
        mgr->m_CalleeConnectState = row.calleeState;
        mgr->m_CalleeServerKind = row.calleeKind;
        mgr->m_OwnConnectState = row.step == 6 ? 2 : 0;
        mgr->SetLocalPorts(row.tcp, row.udp, 0);
        if (*row.peerExternal)
            PeerOffers(row.peerExternal, u"", row.peerPort1, 0);
        mgr->m_CenterServer = row.center;

        mgr->ConnectStep(row.step);

        EXPECT_EQ(mgr->m_OwnConnectState, row.ownStateAfter);
        EXPECT_EQ(FedFails(), row.fails);
        if (!row.host) {
            EXPECT_EQ(LastJoin(), nullptr);
            continue;
        }
        ASSERT_NE(LastJoin(), nullptr);
        EXPECT_EQ(LastJoin()->m_Host, row.host);
        EXPECT_EQ(LastJoin()->m_Port, row.port);
        EXPECT_EQ(LastJoin()->m_Session, u"conf-1");
        EXPECT_EQ(LastJoin()->m_User, u"me@velmo.com");
        EXPECT_EQ(mgr->m_JoinStamp, LastJoin()->m_Stamp);
        EXPECT_TRUE(mgr->IsCurrentJoin(LastJoin()));
        if (row.port == 443) {
            EXPECT_EQ(LastJoin()->m_Timeout, 10000);
        }
    }
}

TEST_F(HostingTest, ACentralServerWithoutAddressFailsTheJoinAtOnce)
{
    mgr->m_CenterServer.clear();
    mgr->ConnectTo(3);
    EXPECT_TRUE(avs->pendingJoins.empty());
    ASSERT_EQ(FedFails(), 1u);
    auto* params = dynamic_cast<CJoinSessionParams*>(state->fed.back().record.Get());
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(mgr->IsCurrentJoin(params)) << "the failure is one of the join in progress";
    EXPECT_EQ(mgr->m_nServerKind, 3);

    // Kind 2 without any callee info does nothing at all.
    state->fed.clear();
    mgr->ConnectTo(2);
    EXPECT_TRUE(state->fed.empty());
    EXPECT_TRUE(avs->pendingJoins.empty());
}

TEST_F(HostingTest, ALateResultOfAnAbandonedJoinIsNotTheCurrentOne)
{
    mgr->m_CenterServer = u"relay.velmo.com";
    mgr->ConnectTo(3);
    CObjPtr<CJoinSessionParams> first = LastJoin();
    mgr->SetLocalPorts(7000, 0, 0);
    mgr->ConnectTo(1);
    EXPECT_FALSE(mgr->IsCurrentJoin(first.Get()));
    EXPECT_TRUE(mgr->IsCurrentJoin(LastJoin()));
    // As the call states see the results: an event without the join's record is none of the current join.
    EXPECT_FALSE(mgr->IsCurrentJoinEvent(first.Get()));
    EXPECT_TRUE(mgr->IsCurrentJoinEvent(LastJoin()));
    CObjPtr<CAObject> other(new CCallTo);
    EXPECT_FALSE(mgr->IsCurrentJoinEvent(other.Get()));
    EXPECT_FALSE(mgr->IsCurrentJoinEvent(nullptr));
}

TEST_F(HostingTest, AFailedCentralJoinDropsThatServerAndEndsTheCall)
{
    mgr->m_CenterServer = u"a.velmo.com";
    WriteCallOptions("[config]\nServers=a.velmo.com;b.velmo.com\n");
    mgr->LoadCallConfig();
    PeerOffers(u"203.0.113.5", u"", 6000, 0);
    mgr->m_nServerKind = 3;
    mgr->ConnectStep(3);
    EXPECT_EQ(mgr->GetAvsServers(), std::vector<std::u16string>{u"b.velmo.com"});
    EXPECT_EQ(sounds.played, std::vector<int>{11}) << "the failure sound, not the end-of-call one";
    EXPECT_EQ(mgr->m_SoundGuard, 0);

    // A server that is not first in the list stays.
    mgr->m_CenterServer = u"c.velmo.com";
    mgr->OnJoinResult(3);
    EXPECT_EQ(mgr->GetAvsServers(), std::vector<std::u16string>{u"b.velmo.com"});
}

TEST_F(HostingTest, OwnServerFailureMovesToThePeersServerThenTheCentralOne)
{
    mgr->m_CenterServer = u"relay.velmo.com";
    mgr->m_bSelfCanHost = 1;
    mgr->m_bPeerCanHost = 1;
    mgr->m_bAccepted = 1;
    mgr->m_CalleeServerKind = 1;
    PeerOffers(u"", u"192.168.1.5", 0, 6001);
    mgr->m_nServerKind = 1;
    mgr->ConnectStep(3);
    ASSERT_NE(LastJoin(), nullptr);
    EXPECT_EQ(LastJoin()->m_Host, u"192.168.1.5") << "the local address when no external one";
    EXPECT_EQ(LastJoin()->m_Port, 6001);
    EXPECT_FALSE(mgr->m_bSelfCanHost);

    mgr->ConnectStep(3);
    EXPECT_EQ(LastJoin()->m_Host, u"relay.velmo.com");
    ASSERT_FALSE(messages.sentAIMsgs.empty());
    auto told = AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(messages.sentAIMsgs.back().message.Get());
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->GetServerKind(), 3);
}

TEST_F(HostingTest, BothJoinedOnOneServerConnectsTheCall)
{
    mgr->m_bAccepted = 1;
    mgr->m_nServerKind = 2;
    mgr->m_CalleeServerKind = 2;
    mgr->m_CalleeConnectState = 1;
    mgr->ConnectStep(2);
    EXPECT_TRUE(mgr->m_bConnected);
    EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kInCallOneOnOne);
    EXPECT_EQ(std::count(avs->calls.begin(), avs->calls.end(), "CreateMedia"), 1);
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].type, AIMSGID_VIDEO_CONNECTED);
    EXPECT_EQ(messages.sentAIMsgs[0].to, u"bob@velmo.com/Res");
}

TEST_F(HostingTest, TheResultReportedToThePeer)
{
    mgr->ReportConnectResult(1, false);
    EXPECT_EQ(mgr->m_OwnConnectState, 2);
    mgr->ReportConnectResult(3, true);
    EXPECT_EQ(mgr->m_OwnConnectState, 1);
    ASSERT_EQ(messages.sentAIMsgs.size(), 2u);
    auto failed = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(messages.sentAIMsgs[0].message.Get());
    auto joined = AIMsgAs<CImplAIMsg_VIDEO_CALLEE_RESULT>(messages.sentAIMsgs[1].message.Get());
    ASSERT_TRUE(failed && joined);
    EXPECT_EQ(failed->GetServerKind(), 1);
    EXPECT_EQ(failed->GetResult(), 0);
    EXPECT_EQ(joined->GetServerKind(), 3);
    EXPECT_EQ(joined->GetResult(), 1);
    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Report connect failed to self"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Report connect succeeded to center"), nullptr);
}

TEST_F(HostingTest, TheTelephoneCreditCheckBothWays)
{
    struct Row {
        bool billing;
        float credits;
        bool dialled;
    };
    for (const Row& row : {Row{true, 0.0005f, false}, Row{false, 0.0005f, true}, Row{true, 5.0f, true}}) {
        SCOPED_TRACE(testing::Message() << row.billing << " " << row.credits);
        avs->calls.clear();
        windows.creditPages = 0;
        mgr->m_PhoneCall.m_pUser = User(u"15551234567@phone.velmo.com");
        mgr->m_PhoneCall.m_Number = u"+15551234567";
        mgr->m_bPhoneBilling = row.billing;
        mgr->SetCredits(row.credits, 0);
        usage.spent = 0;
        mgr->OnJoinResult(2);
        EXPECT_EQ(std::count(avs->calls.begin(), avs->calls.end(), "MakeCall"), row.dialled ? 1 : 0);
        EXPECT_EQ(windows.creditPages, row.dialled ? 0 : 1);
        EXPECT_EQ(mgr->GetCommandHandler().GetCurrentIndex(), kInCallConference);
        mgr->GetCommandHandler().SwitchTo(kIdleCall);
    }
}

} // namespace
