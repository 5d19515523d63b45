// The relay-server list (its texts, the call options' override, the web replies that let a waiting call
// go on, its order after joins) and the messages around a join that go over IM.
#include "model/UserDataFile.h"
#include "runtime/SettingsReg.h"
#include "testing/XmlReply.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

using Hosts = std::vector<std::u16string>;

class ServerListTest : public SignedInCallTest {};

TEST_F(ServerListTest, HostsAreKeptAndPortsDropped)
{
    struct Row {
        const char* name;
        const char16_t* text;
        Hosts hosts;
        bool result;
    };
    const Row rows[] = {
        {"two servers", u"host1:443;host2:80", {u"host1", u"host2"}, true},
        {"empty pieces and a piece without a host", u";;:5;c:1", {u"c"}, true},
        {"hosts without ports, blanks around them", u" a ; b:", {u"a", u"b"}, true},
        {"nothing but ports", u":1;:2", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mgr->UpdateServerList(row.text, true), row.result);
        EXPECT_EQ(mgr->GetAvsServers(), row.hosts);
    }
    // Without apply the list stays.
    mgr->UpdateServerList(u"x:1", true);
    EXPECT_FALSE(mgr->UpdateServerList(u"y:1", false));
    EXPECT_EQ(mgr->GetAvsServers(), Hosts{u"x"});

    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Updating AVS server list: ';;:5;c:1'"), nullptr);
    EXPECT_NE(FindLine(records, u"VCALL: Get update outer server list"), nullptr);
    const auto* failed = FindLine(records, u"VCALL: Can't get servers list");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->level, LOG_ERROR);
}

TEST_F(ServerListTest, SignInListSchedulesTheNextCheckOnlyWhenItGaveHosts)
{
    windows.serverCheckPeriod = 30;
    mgr->m_NextServerCheck = 0;
    mgr->SetServerList(u"");
    mgr->SetServerList(u":443");
    EXPECT_TRUE(mgr->GetAvsServers().empty());
    EXPECT_EQ(mgr->m_NextServerCheck, 0u) << "no check is scheduled for a list without hosts";

    mgr->SetServerList(u"old:443");
    const ULONGLONG before = CVideoCallMgr::FileTimeNow();
    mgr->SetServerList(u"avs1:443;avs2:443");
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"avs1", u"avs2"}));
    EXPECT_GE(mgr->m_NextServerCheck, before + 30ULL * 600000000ULL);

    // An empty text changes nothing.
    mgr->SetServerList(u"");
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"avs1", u"avs2"}));
    EXPECT_EQ(CountLines(Records(), u"VCALL: Server list is empty"), 2u);
}

TEST_F(ServerListTest, TheCallOptionsServersReplaceEveryReceivedList)
{
    WriteCallOptions("[config]\nServers=own1:443;own2:8080\n");
    mgr->LoadCallConfig();
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"own1", u"own2"}));
    mgr->SetServerList(u"service1:443");
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"own1", u"own2"}));
    mgr->OnSoapRes(testsupport::ParseReply("<iq r='0'><name>service2:443</name></iq>").Get());
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"own1", u"own2"}));

    // Without the option the received lists count again.
    WriteCallOptions("[config]\n");
    mgr->LoadCallConfig();
    mgr->SetServerList(u"service1:443");
    EXPECT_EQ(mgr->GetAvsServers(), Hosts{u"service1"});
}

TEST_F(ServerListTest, ReplyParsing)
{
    struct Row {
        const char* name;
        const char* xml;
        bool found;
        std::u16string text;
    };
    const Row rows[] = {
        {"the first name element", "<iq r='0'><a><name>h1:443</name></a><name>h2:443</name></iq>", true, u"h1:443"},
        {"an empty name element", "<iq r='0'><name/></iq>", true, u""},
        {"no name element", "<iq r='0'><p1>x</p1></iq>", false, u"untouched"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::u16string text = u"untouched";
        EXPECT_EQ(CVideoCallMgr::ParseServerListReply(testsupport::ParseReply(row.xml).Get(), text), row.found);
        EXPECT_EQ(text, row.text);
    }
    std::u16string text;
    EXPECT_FALSE(CVideoCallMgr::ParseServerListReply(nullptr, text));
}

// The pending request of the server list: what its reply or failure does with the waiting call.
TEST_F(ServerListTest, TheWaitingCallGoesOnOrEndsByTheReply)
{
    struct Row {
        const char* name;
        bool endsCall;
        bool localServer;
        // A reply with this text, or a web failure without one.
        const char* reply;
        int event;
        const char16_t* center;
    };
    const Row rows[] = {
        {"a list: the call goes on with its first server", true, false, "<name>a:443;b:443</name>", vcSendCall, u"a"},
        {"no list, the failure may not end the call", false, false, "<name>:1</name>", vcSendCall, u""},
        {"no list, the failure ends the call", true, false, "<x/>", vcEndOfCall, u"old"},
        {"no list, hosted on the own server", true, true, "<name/>", vcSendCall, u""},
        {"web failure that ends the call", true, false, nullptr, vcEndOfCall, u"old"},
        {"web failure: the call goes on with the old list", false, false, nullptr, vcSendCall, u"kept"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        state->fed.clear();
        mgr->SetServerList(u"kept:443");
        mgr->m_CenterServer = u"old";
        mgr->m_bLocalServerCall = row.localServer;
        mgr->m_pPendingSendCall = new CSendCall;
        mgr->m_bListFailureEndsCall = row.endsCall;
        mgr->m_bWebRequestActive = 1;
        if (row.reply)
            mgr->OnSoapRes(testsupport::ParseReply(row.reply).Get());
        else
            mgr->OnWebErr(nullptr);
        ASSERT_EQ(state->fed.size(), 1u);
        EXPECT_EQ(state->fed[0].code, row.event);
        EXPECT_EQ(mgr->m_CenterServer, row.center);
        EXPECT_FALSE(mgr->m_pPendingSendCall);
        EXPECT_EQ(mgr->m_bListFailureEndsCall, 0);
        if (!row.reply) {
            EXPECT_EQ(mgr->m_bWebRequestActive, 0);
        }
    }
    // A reply without a waiting call feeds nothing.
    state->fed.clear();
    mgr->OnSoapRes(testsupport::ParseReply("<name>z:443</name>").Get());
    EXPECT_TRUE(state->fed.empty());
    EXPECT_EQ(mgr->GetAvsServers(), Hosts{u"z"});
}

TEST_F(ServerListTest, ASuccessfulCentralJoinOnTheFirstServerReversesTheList)
{
    mgr->SetServerList(u"a:443;b:443;c:443");
    mgr->m_CenterServer = u"b";
    mgr->OnConnect(2);
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"a", u"b", u"c"})) << "joined on another server: order kept";
    mgr->m_CenterServer = u"a";
    mgr->OnConnect(2);
    EXPECT_EQ(mgr->GetAvsServers(), (Hosts{u"c", u"b", u"a"}));
}

TEST_F(ServerListTest, CentralJoinHandsTheViewedSenderToTheHighQualityView)
{
    struct Render : RecordingRender {
        std::vector<CVCUser*> senders;
        void SetHighQualitySender(CVCUser* sender, DWORD a, DWORD b) override
        {
            EXPECT_EQ(a + b, 0u);
            senders.push_back(sender);
        }
    } hq;
    VCallHosts hosts;
    hosts.render = &hq;
    SetVCallHosts(hosts);
    mgr->m_CenterServer = u"relay.velmo.com";
    mgr->m_pViewUser = mgr->GetCVCUser(u"bob@velmo.com", true);
    mgr->ConnectTo(1);
    EXPECT_TRUE(hq.senders.empty()) << "only joins on the central server";
    mgr->ConnectTo(3);
    ASSERT_EQ(hq.senders.size(), 1u);
    EXPECT_EQ(hq.senders[0], mgr->m_pViewUser.Get());
    SetVCallHosts({});
}

// ---- Messages over IM -------------------------------------------------------------------------------

TEST_F(ServerListTest, CalleeInfoCarriesTheOwnServerInItsFieldOrder)
{
    mgr->SetAddress(u"198.51.100.7", true);
    mgr->SetAddress(u"10.0.0.5", false);
    mgr->SetLocalPorts(7000, 7001, 5000);
    mgr->SendCalleeInfo(u"bob@velmo.com");
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(messages.sentAIMsgs[0].to, u"bob@velmo.com");
    EXPECT_EQ(messages.sentAIMsgs[0].type, AIMSGID_VIDEO_CALLEE_INFO);
    // The independent peer reads the external address, the local one and the two TCP ports.
    EXPECT_EQ(PeerReads(messages.sentAIMsgs[0].message.Get()),
              std::to_string(AIMSGID_VIDEO_CALLEE_INFO) + " t:" + "3100390038002e00350031002e003100300030002e003700" +
                  " t:" + "310030002e0030002e0030002e003500" + " n:7000 n:7001\n");
}

TEST_F(ServerListTest, CustomMessagesOverIMReachOnlyOtherParticipantsOfTheService)
{
    CObjPtr<CVCUser> self = mgr->GetSelfUser();
    self->SetRemoteId(1);
    mgr->AddAVSUser(self.Get());
    const std::pair<const char16_t*, DWORD> participants[] = {
        {u"bob@velmo.com", 2}, {u"15551234@phone", 3}, {u"MOBILE:+15557654@velmo.com", 4}, {u"carol@velmo.com", 5}};
    for (const auto& [id, rid] : participants) {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id, true);
        user->SetRemoteId(rid);
        mgr->AddAVSUser(user.Get());
    }
    auto recipients = [&] {
        std::vector<std::u16string> to;
        for (const auto& m : messages.sentAIMsgs) {
            EXPECT_EQ(m.type, AIMSGID_VIDEO_AVS_CM);
            to.push_back(m.to);
        }
        messages.sentAIMsgs.clear();
        return to;
    };
    mgr->SendCustomMsgOverIM(u"5:1:2", u"");
    EXPECT_EQ(recipients(), (std::vector<std::u16string>{u"bob@velmo.com", u"carol@velmo.com"}));
    mgr->SendCustomMsgOverIM(u"5:1:2", u"carol@velmo.com");
    EXPECT_EQ(recipients(), std::vector<std::u16string>{u"carol@velmo.com"});
    for (const char16_t* never : {u"15551234@phone", u"me@velmo.com/Home"}) {
        mgr->SendCustomMsgOverIM(u"5:1:2", never);
        EXPECT_TRUE(recipients().empty());
    }
    // The quality manager's relay request takes the same road.
    mgr->SendCM(u"bob@velmo.com", u"5:1:2");
    ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
    EXPECT_EQ(AIMsgAs<CImplAIMsg_VIDEO_AVS_CM>(messages.sentAIMsgs[0].message.Get())->GetText(), u"5:1:2");
}

TEST_F(ServerListTest, InvitationTimeoutEndsTheCallAndOpensTheChatInvitation)
{
    struct Windows : RecordingWindows {
        std::vector<std::pair<UINT, CObjPtr<CAObject>>> posted;
        void PostObjectsToMainDlg(UINT message, CAObject* w, CAObject*) override
        {
            posted.emplace_back(message, CObjPtr<CAObject>(w));
        }
    } chat;
    struct Render : RecordingRender {
        std::vector<std::u16string> accepted;
        void CallAccepted(const std::u16string& from, const std::u16string& to, bool flag) override
        {
            accepted.push_back(from + u" " + to + (flag ? u" 1" : u" 0"));
        }
    } rendered;
    VCallHosts hosts;
    hosts.windows = &chat;
    hosts.render = &rendered;
    SetVCallHosts(hosts);

    // Nothing pending: the time-out does nothing.
    mgr->OnDirOraTimeout();
    EXPECT_TRUE(chat.posted.empty());

    for (const int regular : {1, 2}) {
        SCOPED_TRACE(regular);
        state->fed.clear();
        chat.posted.clear();
        mgr->ClearCallUsers();
        mgr->AddUserToCall(u"me@velmo.com/Home", false, 0);
        if (regular == 2)
            mgr->AddUserToCall(u"dave@velmo.com", false, 0);
        CObjPtr<CGUIUser> friendOf = User(u"fb.friend@chat.facebook.com");
        mgr->m_pSendCall = new CSendCall;
        mgr->m_pSendCall->m_pUsers = new CGUIUsers;
        mgr->m_pSendCall->m_pUsers->SetAt(u"fb", friendOf);
        mgr->StartDirOraTimeout();
        mgr->OnDirOraTimeout();
        EXPECT_FALSE(mgr->m_pSendCall);
        EXPECT_FALSE(mgr->m_pDirOraTimeout);
        ASSERT_EQ(chat.posted.size(), 1u);
        EXPECT_EQ(chat.posted[0].first, WM_INVITE_TO_CHAT);
        auto* invited = dynamic_cast<CGUIUsers*>(chat.posted[0].second.Get());
        ASSERT_NE(invited, nullptr);
        ASSERT_EQ(invited->GetCount(), 1u);
        EXPECT_EQ(invited->GetAt(0).Get(), friendOf.Get());
        const bool ended = std::any_of(state->fed.begin(), state->fed.end(), [](auto& f) { return f.code == vcEndOfCall; });
        EXPECT_EQ(ended, regular == 2) << "a call of two (or none) ends; a larger one goes on";
    }
    ASSERT_EQ(rendered.accepted.size(), 2u);
    EXPECT_EQ(rendered.accepted[0], mgr->GetSelfUser()->GetId() + u" fb.friend@chat.facebook.com 0");
    SetVCallHosts({});
}

} // namespace

namespace {

// ---- The join ---------------------------------------------------------------------------------------

class JoinSessionTest : public SignedInCallTest {
protected:
    // Puts `count` regular users into the call, each with a relay id.
    void Connected(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::u16string id = u"user" + win::Utf8ToUtf16(std::to_string(i)) + u"@velmo.com";
            mgr->AddUserToCall(id, false, 0);
            mgr->FindCallUser(id)->nRegularRelayId = 100 + i;
        }
    }
    CJoinSessionParams* Join()
    {
        CObjPtr<CJoinSessionParams> params(new CJoinSessionParams);
        params->m_Host = u"127.0.0.1";
        params->m_Port = 7000;
        mgr->zJoinSession(params.Get());
        return avs->pendingJoins.empty() ? nullptr : avs->pendingJoins.back().Get();
    }
};

TEST_F(JoinSessionTest, RenderModeAndVideoFormatOfTheJoin)
{
    struct Row {
        const char* name;
        int mode;
        bool viewed;
        int connected;
        int expectedMode;
        int format;
    };
    const Row rows[] = {
        {"High while a participant is viewed high, 8 connected: Small", 1, true, 8, 3, 2},
        {"High while a participant is viewed high, 7 connected: the default", 1, true, 7, 0, 3},
        {"Super with nobody viewed keeps Super", 2, false, 8, 2, 12},
        {"High with nobody viewed keeps High", 1, false, 0, 1, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mgr->ClearCallUsers();
        Connected(row.connected);
        mgr->m_nDefaultRenderMode = 0;
        mgr->m_nRenderMode = row.mode;
        mgr->GetSelfUser()->m_Status.SetVideoQuality(static_cast<BYTE>(row.mode));
        CObjPtr<CVCUser> viewed = mgr->GetCVCUser(u"bob@velmo.com", true);
        viewed->m_Status.SetVideoQuality(2);
        mgr->m_pViewUser = row.viewed ? viewed : nullptr;
        ASSERT_NE(Join(), nullptr);
        EXPECT_EQ(mgr->m_nRenderMode, row.expectedMode);
        EXPECT_EQ(mgr->GetSelfUser()->m_Status.VideoQuality(), row.expectedMode);
        const CVideoOutParams& out = *mgr->GetMediaParams()->m_pVideoOut;
        EXPECT_EQ(out.m_VideoFormat, row.format);
        EXPECT_EQ(out.m_Bitrate, DWORD(row.expectedMode) * 100) << "the bandwidth table's entry of the mode";
        EXPECT_EQ(out.m_Value2, 15u) << "the quality manager's frame rate";
        EXPECT_EQ(out.m_Value3, 45u);
        EXPECT_EQ(mgr->GetConnectedRegularCount(), 0u) << "every relay id is forgotten";
    }
}

TEST_F(JoinSessionTest, TheJoinResetsTheSessionAndCarriesTheOwnState)
{
    mgr->SetLocalPorts(7000, 7001, 5000);
    mgr->m_bMicOff = 1;
    CObjPtr<CVCUser> peer = mgr->GetCVCUser(u"bob@velmo.com", true);
    peer->SetRemoteId(9);
    mgr->AddAVSUser(peer.Get());
    mgr->GetSelfUser()->m_Status.SetSharingFlags(1);
    {
        // The relay link goes through the configured proxy.
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.ProxyType = CSettingsReg::CConn::kProxyUse;
        conn.Proxy.Host = u"127.0.0.1";
        conn.Proxy.Port = 3128;
        ASSERT_TRUE(conn.Save());
    }
    CJoinSessionParams* params = Join();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(avs->calls, (std::vector<std::string>{"LeaveSession", "JoinSession"}));
    EXPECT_EQ(mgr->m_OwnConnectState, 3);
    EXPECT_EQ(mgr->m_JoinStamp, params->m_Stamp);
    EXPECT_EQ(params->m_LocalUdpPort, 5000);
    ASSERT_TRUE(params->m_pEvents);
    EXPECT_EQ(params->m_pEvents.Get(), mgr->GetMediaParams()->m_pEvents.Get()) << "a new sink of this session";
    EXPECT_EQ(mgr->GetRelayUsersCount(), 0u);
    EXPECT_EQ(events.Count(CEvt_CLIENT_DOWN().GetType()), 1u) << "every participant went down";
    CObjPtr<CVCUser> self = mgr->GetSelfUser();
    EXPECT_EQ(self->GetId(), mgr->GetLocalCallId());
    EXPECT_EQ(self->m_Status.SharingFlags(), 1);
    EXPECT_EQ(mgr->GetDesktopSharingUser().Get(), self.Get()) << "the sharing sender of the new session";
    EXPECT_EQ(self->m_Status.MicState(), 0);
    ASSERT_EQ(avs->proxies.size(), 1u);
    EXPECT_EQ(avs->proxies[0]->m_bUse, 1);
    EXPECT_EQ(avs->proxies[0]->m_Host, u"127.0.0.1");
    EXPECT_EQ(avs->proxies[0]->m_Port, 3128);
    EXPECT_EQ(avs->udpEnabled, std::vector<bool>{true});
    EXPECT_EQ(avs->audioOptions, std::vector<int16_t>{1});

    // No proxy: the parameters stay empty with the use flag clear.
    {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.ProxyType = CSettingsReg::CConn::kProxyNone;
        conn.Proxy.Host = u"127.0.0.1";
        ASSERT_TRUE(conn.Save());
    }
    ASSERT_NE(Join(), nullptr);
    ASSERT_EQ(avs->proxies.size(), 2u);
    EXPECT_EQ(avs->proxies[1]->m_bUse, 0);
    EXPECT_TRUE(avs->proxies[1]->m_Host.empty());

    const auto records = Records();
    EXPECT_NE(FindLine(records, u"VCALL: Connecting to 127.0.0.1:7000 "), nullptr);
    EXPECT_NE(FindLine(records, u"Notify CLIENT_DOWN all"), nullptr);
}

} // namespace

namespace {

// ---- Participants coming up -------------------------------------------------------------------------

class ClientUpTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        mgr->m_bNoCall = 0;
    }
    // The call events fed, without the contact changes that naming a telephone line raises.
    std::vector<CAObject*> Fed(std::vector<int>& codes) const
    {
        std::vector<CAObject*> records;
        for (const auto& f : state->fed) {
            if (f.code == vcUserChanged)
                continue;
            codes.push_back(f.code);
            records.push_back(f.record.Get());
        }
        return records;
    }
};

TEST_F(ClientUpTest, EachKindOfArrival)
{
    struct Row {
        const char* name;
        const char16_t* id; // null: the local user's id for the session
        bool phone;
        bool accepted;
        bool dialled; // the line is the telephone contact being dialled
        // Expected: the relay id in the call-user record, the line's client-up flag and mode, the call
        // events fed, custom messages sent (the status query of the own client).
        DWORD recordRelayId;
        BYTE clientUp;
        BYTE clientUpMode;
        std::vector<int> fed;
        size_t queries;
    };
    const Row rows[] = {
        {"the own client", nullptr, false, true, false, 0, 0, 0, {}, 1},
        {"a remote participant before the call is accepted", u"bob@velmo.com", false, false, false, 0, 0, 0, {}, 0},
        {"a remote participant of the accepted call", u"bob@velmo.com", false, true, false, 7, 0, 0, {}, 0},
        {"the line of the dialled number", u"15551234@phone", true, false, true, 7, 1, 2,
         {vcCallAnswer, vcCaleeConnectOK}, 0},
        {"a line nobody dialled", u"15559999@phone", true, true, false, 7, 0, 3, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::u16string id = row.id ? row.id : mgr->GetLocalCallId();
        mgr->ClearCallUsers();
        mgr->GetAVSUsers().RemoveAll();
        mgr->AddUserToList(id, row.phone, 0);
        mgr->m_bAccepted = row.accepted;
        mgr->m_bConnected = 0;
        mgr->m_pPhoneUser = row.dialled ? User(id) : nullptr;
        mgr->m_nPhoneUpMode = 2;
        state->fed.clear();
        avs->customMsgs.clear();
        // The own client first, so that it has a relay id for its query.
        if (!row.id)
            mgr->GetSelfUser()->SetRemoteId(0);
        mgr->ClientUp(id, 7, row.phone);

        CObjPtr<CVCUser> user = mgr->GetAVSUsers().Lookup(7);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->GetRemoteId(), 7u);
        EXPECT_EQ(user.Get() == mgr->GetSelfUser().Get(), row.id == nullptr);
        CObjPtr<CVCUserInfo> record = mgr->FindCallUser(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(row.phone ? record->nPhoneRelayId : record->nRegularRelayId, row.recordRelayId);
        std::vector<int> codes;
        const std::vector<CAObject*> fed = Fed(codes);
        EXPECT_EQ(codes, row.fed);
        EXPECT_EQ(avs->customMsgs.size(), row.queries);
        EXPECT_EQ(mgr->m_bConnected, row.id ? 1 : 0) << "a remote client connects the call, the own one only in rooms";
        if (row.phone) {
            EXPECT_EQ(user->m_bClientUp.load(), row.clientUp);
            EXPECT_EQ(user->m_bClientUpMode.load(), row.clientUpMode);
            EXPECT_EQ(user->m_Status.IsTelephone(), 1);
            EXPECT_EQ(user->m_Status.CameraPresent(), 0);
            EXPECT_EQ(user->m_Status.MicState(), 1);
        }
        if (row.dialled) {
            ASSERT_EQ(fed.size(), 2u);
            auto* answer = dynamic_cast<CCallAnswer*>(fed[0]);
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->m_Answer, vcAccept);
            EXPECT_EQ(answer->m_SenderId, id);
            auto* result = dynamic_cast<CCalleeResult*>(fed[1]);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->m_Value, 65539u);
            EXPECT_EQ(mgr->m_bAccepted, 1);
        }
    }
    EXPECT_EQ(mgr->GetQocMgr().m_nOwnId, 7u);
    EXPECT_EQ(CountLines(Records(), u"VCALL: Phone: Connected"), 1u);
}

TEST_F(ClientUpTest, TheLargestNumberOfRelayParticipantsNeverShrinks)
{
    mgr->ClientUp(u"bob@velmo.com", 2, false);
    mgr->ClientUp(u"carol@velmo.com", 3, false);
    EXPECT_EQ(mgr->m_nMaxRelayUsers, 2);
    mgr->GetAVSUsers().RemoveAll();
    mgr->ClientUp(u"dave@velmo.com", 4, false);
    EXPECT_EQ(mgr->m_nMaxRelayUsers, 2);
    // Each arrival is filed for the call statistics once, by its user name.
    EXPECT_TRUE(mgr->GetParticipantTime(u"bob"));
    EXPECT_EQ(mgr->GetParticipantTime(u"dave")->Kind(), 0);
}

// A contact in the call under two ids.
TEST_F(ClientUpTest, AliasRecordsMerge)
{
    struct Windows : RecordingWindows {
        std::vector<std::pair<UINT, std::u16string>> posted;
        void PostObjectsToMainDlg(UINT message, CAObject* w, CAObject* l) override
        {
            auto* from = dynamic_cast<CGUIUser*>(w);
            auto* to = dynamic_cast<CGUIUser*>(l);
            posted.emplace_back(message, (from ? from->GetJid() : u"") + u" " + (to ? to->GetJid() : u""));
        }
    } windowsWithPosts;
    VCallHosts hosts;
    hosts.windows = &windowsWithPosts;
    SetVCallHosts(hosts);

    struct Row {
        const char* name;
        const char16_t* carrier;
        bool picture;          // the carrier's contact has its picture loaded
        const char16_t* picId; // else a picture id of its card
        bool keep;
        bool copied; // the other contact shows the picture afterwards
        size_t fetches;
    };
    // A cached picture of one contact, and the same file where an id that is no file name would lead.
    User(u"bob.cache@velmo.com")->SaveCachedPicture(u"pic-3", kOnePixelBmp, sizeof(kOnePixelBmp), true);
    const std::string cached = win::Utf16ToUtf8(CUserDataFile(kPicFileSuffix, false).GetPath(u"bob.cache"));
    const std::string outside = cached.substr(0, cached.rfind('/')) + "/../bob_Pic.bin";
    std::filesystem::copy_file(cached, outside);

    const Row rows[] = {
        {"a loaded picture is copied", u"bob.phone@velmo.com", true, u"", true, true, 0},
        {"a cached picture is loaded and copied", u"bob.cache@velmo.com", false, u"pic-3", false, true, 0},
        {"a picture id without a cached file is fetched", u"bob.tab@velmo.com", false, u"pic-1", false, false, 1},
        {"an id that is no file name is never read, only fetched", u"../bob@velmo.com", false, u"pic-2", false, false,
         1},
        {"no picture at all", u"bob.old@velmo.com", false, u"", false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        windowsWithPosts.posted.clear();
        mgr->ClearCallUsers();
        mgr->AddUserToCall(row.carrier, false, 0);
        mgr->AddUserToCall(u"bob@velmo.com", false, 0);
        CObjPtr<CVCUserInfo> carrier = mgr->FindCallUser(row.carrier);
        ASSERT_TRUE(carrier && carrier->pUser);
        carrier->strAlias = u"bob@velmo.com";
        carrier->pUser->SetDisplayName(u"Bobby");
        carrier->pUser->m_sPictureId = row.picId;
        carrier->pUser->m_Picture.Destroy();
        if (row.picture) {
            ASSERT_TRUE(carrier->pUser->m_Picture.LoadFromImageBytes(kOnePixelBmp, sizeof(kOnePixelBmp)));
        }
        CObjPtr<CGUIUser> target = mgr->FindCallUser(u"bob@velmo.com")->pUser;
        target->m_Picture.Destroy();

        std::u16string id = u"bob@velmo.com";
        bool keep = row.keep;
        CObjPtr<CVCUserInfo> merged = mgr->MergeAliasRecord(id, keep);
        EXPECT_EQ(merged.Get(), row.keep ? carrier.Get() : nullptr);
        EXPECT_EQ(id, carrier->pUser->GetJid());
        EXPECT_EQ(target->GetDisplayName(), u"Bobby");
        EXPECT_EQ(mgr->GetAliasRecord(u"bob@velmo.com").Get(), carrier.Get());
        EXPECT_FALSE(mgr->IsLegInCall(row.carrier, false)) << "the record that carried the alias leaves the call";
        EXPECT_EQ(target->m_Picture.IsEmpty(), !row.copied);
        EXPECT_EQ(windowsWithPosts.posted.size(), row.fetches);
        if (row.fetches) {
            EXPECT_EQ(windowsWithPosts.posted[0],
                      std::make_pair(WM_FETCH_ALIAS_PICTURE, carrier->pUser->GetJid() + u" bob@velmo.com"));
        }
    }
    // Without an alias nothing merges.
    mgr->ClearCallUsers();
    mgr->AddUserToCall(u"bob@velmo.com", false, 0);
    std::u16string id = u"bob@velmo.com";
    bool keep = true;
    EXPECT_FALSE(mgr->MergeAliasRecord(id, keep));
    EXPECT_EQ(id, u"bob@velmo.com");
    SetVCallHosts({});
}

} // namespace
