// Signalling sent by the call manager: the connect-to-server message, the kind of server a join goes
// to, leaving the session and the call sounds.
#include "im/AIMsgChat.h"
#include "im/tests/AIMsgTestSupport.h"
#include "testing/RunTool.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

class SignalTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        mgr->ResetForSignIn();
        own = mgr->GetSelfUser()->GetId();
    }
    void TearDown() override
    {
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
    }
    std::u16string own;
};

TEST_F(SignalTest, ConnectToServerSwapsTheOwnAndThePeersServer)
{
    mgr->m_PeerId = u"bob@velmo.com";
    for (int16_t kind : {1, 2, 3})
        mgr->SendConnectToServer(kind);
    EXPECT_EQ(mgr->m_nServerKind, 3);
    mgr->m_PeerId.clear();
    mgr->SendConnectToServer(1);

    ASSERT_EQ(messages.sentAIMsgs.size(), 3u) << "nothing goes out without a peer";
    std::vector<int> kinds;
    for (const auto& m : messages.sentAIMsgs) {
        EXPECT_EQ(m.to, u"bob@velmo.com");
        EXPECT_EQ(m.type, AIMSGID_VIDEO_CONNECT_TO_SERVER);
        kinds.push_back(AIMsgAs<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>(m.message.Get())->GetServerKind());
    }
    EXPECT_EQ(kinds, (std::vector<int>{2, 1, 3}));
    const auto records = Records();
    for (const char16_t* line : {u"VCALL: Send to bob@velmo.com connect to our server",
                                 u"VCALL: Send to bob@velmo.com connect to self server",
                                 u"VCALL: Send to bob@velmo.com connect to center server",
                                 u"VCALL: Send to NULL connect to our server"})
        EXPECT_NE(FindLine(records, line), nullptr) << win::Utf16ToUtf8(line);
}

TEST_F(SignalTest, ServerKindOfAJoin)
{
    mgr->m_CenterServer = u"avs1.velmo.com";
    mgr->m_PeerId = u"bob@velmo.com";
    mgr->m_nServerKind = 3;
    auto kindOf = [&](const std::u16string& host) {
        CObjPtr<CJoinSessionParams> params(new CJoinSessionParams);
        params->m_Host = host;
        return mgr->GetServerKind(params.Get());
    };
    EXPECT_EQ(kindOf(u"10.0.0.7"), 3) << "no peer record: the current kind";
    CObjPtr<CCalleeInfo> peer(new CCalleeInfo);
    peer->m_SenderId = u"bob@velmo.com/home";
    peer->m_ExternalHost = u"203.0.113.5";
    peer->m_LocalHost = u"10.0.0.7";
    mgr->m_CalleeInfos.SetAt(peer->m_SenderId, peer);
    EXPECT_EQ(kindOf(u"203.0.113.5"), 2);
    EXPECT_EQ(kindOf(u"10.0.0.7"), 2);
    EXPECT_EQ(kindOf(u"198.51.100.1"), 3);
    EXPECT_EQ(kindOf(u"avs1.velmo.com"), 3);
    mgr->m_CenterServer = u"127.0.0.1";
    peer->m_LocalHost = u"127.0.0.1";
    EXPECT_EQ(kindOf(u"127.0.0.1"), 1) << "the own server whatever else is configured";
}

TEST_F(SignalTest, LeaveSessionDropsTheClientsQueuedCallbacks)
{
    ComPtr<CUIMarshal> token = mgr->GetUIMarshal();
    mgr->m_bConnected = 1;
    mgr->LeaveSession();
    EXPECT_EQ(mgr->m_bConnected, 0);
    EXPECT_NE(mgr->GetUIMarshal().Get(), token.Get()) << "the old token was dropped";
    EXPECT_EQ(avs->calls, std::vector<std::string>{"LeaveSession"});
}

struct SoundCase {
    const char* name;
    int code;
    int ownCalls;   // ordinary calls of the local user
    int ownPhones;  // telephone calls of the local user
    bool popUp;     // a visible incoming pop-up
    const char16_t* played;
};

class Sounds : public SignalTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(Sounds, StopTheLoopThenRingByTheCallsLeft)
{
    const SoundCase& c = GetParam();
    for (int i = 0; i < c.ownCalls; ++i)
        mgr->zAddCall(own, u"user" + std::u16string(1, char16_t(u'0' + i)) + u"@velmo.com", false);
    for (int i = 0; i < c.ownPhones; ++i)
        mgr->zAddCall(own, u"1555000" + std::u16string(1, char16_t(u'0' + i)) + u"@phone", true);
    mgr->zAddCall(u"bob@velmo.com", u"carol@velmo.com", false); // someone else's call counts for nothing
    if (c.popUp)
        mgr->m_pPopInfo = new CPopInfo(new CCallQuery);
    windows.popupVisible = c.popUp;

    mgr->SoundChange(c.code);

    EXPECT_EQ(sounds.stopped, std::vector<int>{kSoundFacilityCallLoop});
    const std::vector<std::u16string> expected =
        c.played ? std::vector<std::u16string>{c.played} : std::vector<std::u16string>{};
    EXPECT_EQ(sounds.named, expected);
    const bool in = c.played && std::u16string(c.played) == u"SOMEONE_CALLS_ME";
    const bool out = c.played && !in;
    const std::u16string summary = u"VCALL: SoundChange(" + CallEventName(c.code) + u") callers: " +
                                   std::u16string(1, char16_t(u'0' + c.ownCalls)) + u" phones: " +
                                   std::u16string(1, char16_t(u'0' + c.ownPhones)) + u" pop up: " +
                                   (c.popUp ? u"1" : u"0") + u" in: " + (in ? u"1" : u"0") + u" out: " +
                                   (out ? u"1" : u"0") + u" out_ph: " + (c.ownPhones ? u"1" : u"0");
    EXPECT_NE(FindLine(Records(), summary), nullptr) << win::Utf16ToUtf8(summary);
}

INSTANTIATE_TEST_SUITE_P(
    SoundChange, Sounds,
    ::testing::Values(SoundCase{"CallToRingsOut", vcCallTo, 1, 0, false, u"I_CALL_SOMEONE"},
                      SoundCase{"CallToWithoutOwnCallsIsQuiet", vcCallTo, 0, 1, false, nullptr},
                      SoundCase{"AnswerSelfRingsOut", vcCallAnswerSelf, 2, 0, true, u"I_CALL_SOMEONE"},
                      SoundCase{"LastAnsweredWithPopUpRingsIn", vcCallAnswer, 0, 0, true, u"SOMEONE_CALLS_ME"},
                      SoundCase{"AnsweredWithCallsLeftRingsOut", vcCallAnswer, 1, 0, true, u"I_CALL_SOMEONE"},
                      SoundCase{"CancelWhileAPhoneRingsIsQuiet", vcCallCancel, 0, 1, true, nullptr},
                      SoundCase{"CancelWithoutPopUpIsQuiet", vcCallCancel, 0, 0, false, nullptr},
                      SoundCase{"QueryRingsIn", vcCallQuery, 0, 0, false, u"SOMEONE_CALLS_ME"},
                      SoundCase{"AlienQueryRingsIn", vcCallQueryAlien, 1, 0, false, u"SOMEONE_CALLS_ME"},
                      SoundCase{"OtherEventsOnlyStopTheLoop", vcEndOfCall, 1, 0, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A call with Erin and Bob in it, Frank still being called and a telephone line in it.
class SenderTest : public SignalTest {
protected:
    void SetUp() override
    {
        SignalTest::SetUp();
        mgr->m_bNoCall = 0;
        for (const char16_t* id : {u"erin@velmo.com", u"bob@velmo.com"})
            mgr->AddUserToCall(id, false, 0);
        mgr->AddUserToList(u"frank@velmo.com", false, 0);
        mgr->AddUserToCall(u"15551234@phone", true, 0);
        messages.sent.clear();
    }
};

TEST_F(SenderTest, EndOfCallGoesOnceToEachRegularUserInTheCall)
{
    mgr->AddUserToCall(mgr->GetLocalCallId(), false, 0); // the local user listed too
    messages.sent.clear();
    mgr->SendEndOfCall();
    EXPECT_EQ(messages.sent, (std::vector<std::u16string>{u"ENDOFCALL erin@velmo.com", u"ENDOFCALL bob@velmo.com"}));
    ASSERT_EQ(messages.sentAIMsgs.size(), 2u);
    EXPECT_EQ(messages.sentAIMsgs[0].message.Get(), messages.sentAIMsgs[1].message.Get()) << "one message";

    // Nothing at all while IM is down.
    messages.sent.clear();
    messages.connected = false;
    mgr->SendEndOfCall();
    mgr->SendCancelToAll();
    EXPECT_TRUE(messages.sent.empty());
}

TEST_F(SenderTest, CancelTellsTheCalleeAndTheUsersOfTheCall)
{
    mgr->SendCancel(u"me@velmo.com", u"frank@velmo.com", false);
    EXPECT_EQ(messages.sent, (std::vector<std::u16string>{
                                 u"CANCEL frank@velmo.com",
                                 u"CALLINFO erin@velmo.com me@velmo.com frank@velmo.com vcCancel",
                                 u"CALLINFO bob@velmo.com me@velmo.com frank@velmo.com vcCancel",
                             })) << "the telephone line gets nothing, frank (only called) no call information";
    messages.sent.clear();
    mgr->SendCancel(u"me@velmo.com", u"15559999@phone", true);
    EXPECT_EQ(messages.sent.front(), u"CALLINFO erin@velmo.com me@velmo.com 15559999@phone vcPhoneCancel")
        << "no cancel message to a telephone line";
    EXPECT_EQ(messages.sent.size(), 2u);
}

TEST_F(SenderTest, CancelToAllCancelsTheCalleesStillBeingCalled)
{
    mgr->SendCancelToAll();
    std::vector<std::u16string> cancels;
    size_t infos = 0;
    for (const auto& line : messages.sent) {
        if (line.rfind(u"CANCEL ", 0) == 0)
            cancels.push_back(line);
        else if (line.find(u" vcPhoneCancel") != std::u16string::npos)
            EXPECT_NE(line.find(u" me@velmo.com 15551234@phone "), std::u16string::npos) << win::Utf16ToUtf8(line);
        else
            ++infos;
    }
    EXPECT_EQ(cancels, std::vector<std::u16string>{u"CANCEL frank@velmo.com"});
    EXPECT_EQ(infos, 3u * 2u) << "a call info about each regular user to each of the two service users in the call "
                                 "(frank is only being called)";
}

TEST_F(SenderTest, ApplicationMessagesSkipTelephoneEntriesAndAppletIds)
{
    ComPtr<CImplAIMsg> msg = CreateAIMsg(AIMSGID_VIDEO_CANCEL);
    for (const char16_t* id : {u"15551234@phone", u"APPLET:7:visitor", u"", u"erin@velmo.com"})
        mgr->SendAIMsgToUser(id, msg.Get());
    EXPECT_EQ(messages.sent, std::vector<std::u16string>{u"CANCEL erin@velmo.com"});
}

} // namespace

namespace {

TEST_F(SenderTest, ThePeerReadsTheKindsAndFieldsSent)
{
    mgr->m_PeerId = u"erin@velmo.com";
    mgr->SendConnectToServer(1);
    mgr->SendEndOfCall();
    mgr->SendCancel(u"me@velmo.com", u"frank@velmo.com", false);

    auto info = AIMsgAs<CImplAIMsg_VIDEO_CALL_INFO>(CreateAIMsg(AIMSGID_VIDEO_CALL_INFO));
    info->SetFrom(u"me@velmo.com");
    info->SetTo(u"frank@velmo.com");
    info->SetAnswer(vcCancel);
    const std::vector<std::pair<std::u16string, std::string>> expected = {
        {u"erin@velmo.com", "12 n:2"},
        {u"erin@velmo.com", "17"},
        {u"bob@velmo.com", "17"},
        {u"frank@velmo.com", "16"},
        {u"erin@velmo.com", aimsg_tests::DumpLine(info.Get())},
        {u"bob@velmo.com", aimsg_tests::DumpLine(info.Get())},
    };
    ASSERT_EQ(messages.sentAIMsgs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages.sentAIMsgs[i].to, expected[i].first) << i;
        EXPECT_EQ(PeerReads(messages.sentAIMsgs[i].message.Get()), expected[i].second + "\n") << i;
    }
}

} // namespace
